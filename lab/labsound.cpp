#include "lab/labsound.h"

#include "dsp/soundmath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace lab {

namespace {

// The heard wave with what is not played at `rate` silenced: the wave the
// output carries, in level units.
Wave playedWave(const Wave &wave, double rate)
{
    Wave played = wave;
    for (int n = 1; n <= kMaxComponents; ++n) {
        played[n].level = wave.heardLevel(n);
        played[n].solo = false;
        played[n].muted = false;
    }
    for (int n : notPlayed(wave, rate))
        played[n].level = 0;
    return played;
}

// Output units per level unit: level 100 peaks at `level100Dbfs`.
double scaleOf(double level100Dbfs)
{
    return std::pow(10.0, level100Dbfs / 20) / kMaxLevel;
}

double largerPeak(const Wave &played)
{
    const Peak peak = peakOf(played);
    return std::max(std::fabs(peak.positive), std::fabs(peak.negative));
}

} // namespace

partials::Partials partialsOf(const Wave &wave, double rate, double level100Dbfs)
{
    const Wave played = playedWave(wave, rate);
    const double scale = scaleOf(level100Dbfs);
    partials::Partials out;
    out.frequencyHz = wave.frequencyHz;
    out.count = played.highest();
    for (int n = 1; n <= out.count; ++n) {
        out.amplitude[n - 1] = played[n].level * scale;
        out.phaseRadians[n - 1] = played[n].phaseDegrees * dsp::kPi / 180;
    }
    return out;
}

double playedPeakDbfs(const Wave &wave, double rate, double level100Dbfs)
{
    return dsp::decibels(largerPeak(playedWave(wave, rate)) * scaleOf(level100Dbfs));
}

double highestScaleWithoutClipping(const Wave &wave, double rate)
{
    const double peak = largerPeak(playedWave(wave, rate));
    if (peak <= 0)
        return kHighestLevel100Dbfs;
    // The scale at which the peak is at full scale, rounded down to the step;
    // a step lower where rounding left it a hair above.
    const double exact = -dsp::decibels(peak / kMaxLevel);
    double tenths = std::floor(exact * 10);
    while (tenths / 10 + dsp::decibels(peak / kMaxLevel) > kClipsAboveDbfs)
        --tenths;
    return std::min(kHighestLevel100Dbfs, tenths / 10);
}

std::vector<double> renderWave(const Wave &wave, double rate, double seconds, double level100Dbfs)
{
    if (const auto reason = invalidReason(wave))
        throw std::invalid_argument(*reason);
    if (!(rate > 0) || !std::isfinite(rate))
        throw std::invalid_argument("the rate must be above 0 Hz");
    if (!(seconds >= 0) || !std::isfinite(seconds))
        throw std::invalid_argument("the length must be 0 s or more");
    if (!(level100Dbfs >= kLowestLevel100Dbfs && level100Dbfs <= kHighestLevel100Dbfs))
        throw std::invalid_argument("level 100 must be at " + std::to_string(int(kLowestLevel100Dbfs)) +
                                    " to " + std::to_string(int(kHighestLevel100Dbfs)) + " dBFS");
    // Never clipped nor scaled here: a file says exactly what the lab shows.
    if (playedPeakDbfs(wave, rate, level100Dbfs) > kClipsAboveDbfs)
        throw std::invalid_argument("the wave's peak is above full scale at that scale");
    std::vector<double> samples(static_cast<std::size_t>(std::llround(seconds * rate)));
    partials::render(partialsOf(wave, rate, level100Dbfs), rate, 0, samples.data(), samples.size());
    return samples;
}

} // namespace lab
