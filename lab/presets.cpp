#include "lab/presets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace lab {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFundamentalLevel = 100;
// A cosine term: sin(x - 270 degrees) = cos x.
constexpr double kCosinePhase = 270;
// A negative coefficient: half a turn.
constexpr double kHalfTurn = 180;
constexpr double kFullTurn = 360;
// Coefficients this much below the fundamental's are zeros of the series
// (the pulse train's at multiples of 1 / duty), not rounding left over.
constexpr double kZeroCoefficient = 1e-12;

struct Term
{
    double coefficient; // of sin(n x), or of cos(n x) when `cosine`
    bool cosine;
};

// Term n of each series, up to a common factor:
//   square     (4/pi) sum_{n odd} sin(n x) / n
//   triangle   (8/pi^2) sum_{n odd} (-1)^((n-1)/2) sin(n x) / n^2
//   sawtooth   (2/pi) sum_n (-1)^(n+1) sin(n x) / n        (x / pi on -pi..pi)
//   pulse      d + (2/pi) sum_n sin(n pi d) / n cos(n x)   (height 1, width d of the period, centred on 0)
//   rectified  |sin(x/2)| = 2/pi - (4/pi) sum_n cos(n x) / (4 n^2 - 1)
Term termOf(const PresetChoice &choice, int n)
{
    const bool odd = n % 2 == 1;
    switch (choice.preset) {
    case Preset::Sine:
        return {n == 1 ? 1.0 : 0.0, false};
    case Preset::Square:
        return {odd ? 1.0 / n : 0.0, false};
    case Preset::Triangle:
        return {odd ? ((n - 1) / 2 % 2 == 0 ? 1.0 : -1.0) / (double(n) * n) : 0.0, false};
    case Preset::Sawtooth:
        return {(odd ? 1.0 : -1.0) / n, false};
    case Preset::Pulse: {
        // A duty outside the range would leave no fundamental to scale by.
        const double duty = std::clamp<double>(choice.dutyPercent, kMinDutyPercent, kMaxDutyPercent) / 100;
        return {std::sin(n * kPi * duty) / n, true};
    }
    case Preset::Rectified:
        return {-1.0 / (4.0 * n * n - 1), true};
    case Preset::Controls:
        break;
    }
    return {0, false};
}

double normalisedPhase(double degrees)
{
    const double phase = std::fmod(std::fmod(degrees, kFullTurn) + kFullTurn, kFullTurn);
    return phase >= kFullTurn ? 0 : phase;
}

Wave controlsWave(const tone::Tone &controls)
{
    Wave wave;
    wave.frequencyHz = controls.frequencyHz;
    wave[1].level = kFundamentalLevel;
    for (int n = 2; n <= tone::kComponents; ++n) {
        wave[n].level = controls.levels[n - 2];
        wave[n].phaseDegrees = normalisedPhase(controls.phases[n - 2]);
    }
    return wave;
}

struct Named
{
    Preset preset;
    const char *name;
};
constexpr std::array<Named, 7> kNames{{{Preset::Sine, "sine"},
                                       {Preset::Square, "square"},
                                       {Preset::Triangle, "triangle"},
                                       {Preset::Sawtooth, "sawtooth"},
                                       {Preset::Pulse, "pulse"},
                                       {Preset::Rectified, "rectified"},
                                       {Preset::Controls, "controls"}}};

} // namespace

Wave presetWave(const PresetChoice &choice, double frequencyHz, const tone::Tone &controls)
{
    if (choice.preset == Preset::Controls)
        return controlsWave(controls);
    Wave wave;
    wave.frequencyHz = frequencyHz;
    const Term first = termOf(choice, 1);
    for (int n = 1; n <= std::min(choice.count, kMaxComponents); ++n) {
        const Term term = termOf(choice, n);
        const double ratio = term.coefficient / std::fabs(first.coefficient);
        if (std::fabs(ratio) < kZeroCoefficient)
            continue;
        wave[n].level = kFundamentalLevel * std::fabs(ratio);
        wave[n].phaseDegrees =
            normalisedPhase((term.cosine ? kCosinePhase : 0) + (ratio < 0 ? kHalfTurn : 0));
    }
    return wave;
}

std::optional<PresetChoice> presetFromName(const std::string &name, int count)
{
    if (count < 1 || count > kMaxComponents)
        return std::nullopt;
    PresetChoice choice;
    choice.count = count;
    const std::string pulse = presetName(Preset::Pulse) + ":";
    if (name.compare(0, pulse.size(), pulse) == 0) {
        const std::string duty = name.substr(pulse.size());
        char *end = nullptr;
        const double percent = std::strtod(duty.c_str(), &end);
        // Plain decimals only: strtod would also take spaces, hexadecimal and "inf".
        if (duty.empty() || duty.find_first_not_of("0123456789.") != std::string::npos ||
            end != duty.c_str() + duty.size() || percent < kMinDutyPercent || percent > kMaxDutyPercent)
            return std::nullopt;
        choice.preset = Preset::Pulse;
        choice.dutyPercent = percent;
        return choice;
    }
    for (const Named &named : kNames) {
        if (name == named.name) {
            choice.preset = named.preset;
            return choice;
        }
    }
    return std::nullopt;
}

std::string presetName(Preset preset)
{
    for (const Named &named : kNames)
        if (named.preset == preset)
            return named.name;
    return {};
}

} // namespace lab
