#pragma once

#include "lab/wave.h"
#include "synthesis/tone.h"

#include <optional>
#include <string>

// Waves from their Fourier series. A preset of N components is the series'
// partial sum of its terms 1 to N exactly; a negative coefficient is a level
// with half a turn added to its phase, a cosine term a quarter turn. The sign
// conventions are written here once, for the window, the command line and
// the tests' reading of them.
namespace lab {

enum class Preset { Sine, Square, Triangle, Sawtooth, Pulse, Rectified, Controls };

constexpr int kMinDutyPercent = 1, kMaxDutyPercent = 50;

struct PresetChoice
{
    Preset preset = Preset::Sine;
    int count = 1;             // the highest component, 1 to 64
    double dutyPercent = 25;   // the pulse train's, 1 to 50
};

// The preset's wave at `frequencyHz`, its fundamental's level 100 (the
// rectified sine's DC is left out: the lab has no component 0). The main
// window's tone is given as it stands, for Preset::Controls, which takes its
// frequency and its seven components whatever the count.
Wave presetWave(const PresetChoice &choice, double frequencyHz, const tone::Tone &controls = {});

// "square", "pulse:25", ... as the command line writes them ("pulse" alone is
// a duty of 25 %); empty when unknown, or for a count or duty out of range.
std::optional<PresetChoice> presetFromName(const std::string &name, int count);
std::string presetName(Preset preset);

} // namespace lab
