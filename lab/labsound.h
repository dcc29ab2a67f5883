#pragma once

#include "lab/wave.h"
#include "synthesis/partials.h"

#include <vector>

// The lab's wave as sound, at a fixed scale: level 100 is a sine whose peak
// is at `level100Dbfs`. Changing phases changes nothing else that is heard.
namespace lab {

constexpr double kDefaultLevel100Dbfs = -12;
constexpr double kLowestLevel100Dbfs = -60, kHighestLevel100Dbfs = 0;

// The heard components (solo and mute applied), those not played at `rate`
// left out, scaled to output units.
partials::Partials partialsOf(const Wave &wave, double rate, double level100Dbfs);

// A peak this far above full scale is the peak search's own precision (1e-9
// of the level), not a clip.
constexpr double kClipsAboveDbfs = 1e-7;

// The peak of what is played at `rate`, in dBFS at that scale: above
// kClipsAboveDbfs it clips.
double playedPeakDbfs(const Wave &wave, double rate, double level100Dbfs);
// The highest scale, in 0.1 dB steps, at which what is played does not clip.
double highestScaleWithoutClipping(const Wave &wave, double rate);

// Exactly what is played (partialsOf) at that scale, `seconds` long, for a
// file: samples in -1..1. Never clips: the caller lowers the scale first
// (highestScaleWithoutClipping). A wave that would clip, or an invalid wave,
// rate, length or scale, throws std::invalid_argument.
std::vector<double> renderWave(const Wave &wave, double rate, double seconds, double level100Dbfs);

} // namespace lab
