/*
 * Evaluates a wave's sum of sines, samples one period of it, finds its highest and lowest values,
 * derives figures such as RMS, crest factor and distortion ratios, and checks a wave's settings
 * against their ranges. levelsOf picks the set or the heard levels, and onePeriod, valueAt and
 * peakOf all read through it. peakOf samples a period finely enough for its highest component.
 * highestTop then keeps the sampled local tops that lie within the sampling error of the best one,
 * and refinedTop polishes each with slopesAt's derivatives. figuresOf uses the set levels only, so
 * solo and mute never change its figures.
 */
#include "lab/wave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <sstream>

namespace lab {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180;
constexpr double kFullTurnDegrees = 360;
// Samples per period of the highest component: enough that each top of the
// sum lies between the neighbours of a sampled top.
constexpr int kSamplesPerShortestPeriod = 32;
// A floor on the sampling: a wave up to component 8 still gets 256 points rather than 32 per
// component.
constexpr int kFewestSamples = 256;
// A cap on the rounds of both searches in refinedTop, in case the bracket never narrows below
// kThetaTolerance.
constexpr int kRefinements = 100;
constexpr double kThetaTolerance = 1e-14;

// Default stream formatting: six significant digits, so 2000 prints as "2000" and 0.1 as "0.1".
std::string numberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The levels as set, or as heard; component n at index n - 1.
using Levels = std::array<double, kMaxComponents>;

Levels levelsOf(const Wave &wave, bool heard)
{
    Levels levels;
    for (int n = 1; n <= kMaxComponents; ++n)
        levels[n - 1] = heard ? wave.heardLevel(n) : wave[n].level;
    return levels;
}

// The sum and its first two derivatives in theta, for refining a top.
struct Slopes
{
    double value = 0, first = 0, second = 0;
};

// Derivatives of level sin(n theta - phase) are level n cos(...) and -level n^2 sin(...). Only
// components 1 to `highest` are summed, and zero levels are skipped.
Slopes slopesAt(const Wave &wave, const Levels &levels, int highest, double theta)
{
    Slopes slopes;
    for (int n = 1; n <= highest; ++n) {
        const double level = levels[n - 1];
        if (level == 0)
            continue;
        const double angle = n * theta - wave[n].phaseDegrees * kRadiansPerDegree;
        const double s = std::sin(angle), c = std::cos(angle);
        slopes.value += level * s;
        slopes.first += level * n * c;
        slopes.second -= level * n * n * s;
    }
    return slopes;
}

struct Top
{
    double value, theta;
};

// The top of `sign` times the sum between `low` and `high`, where the sampled
// top lies at `middle`: a safeguarded Newton search on the derivative, which
// halves the bracket whenever a step would leave it. Where the slopes at the
// ends do not bracket one top, a golden-section search.
Top refinedTop(const Wave &wave, const Levels &levels, int highest, double low, double middle, double high,
               double sign)
{
    // Multiplying by `sign` turns a search for a bottom into a search for a top, so one routine
    // serves both.
    const auto at = [&](double theta) {
        const Slopes slopes = slopesAt(wave, levels, highest, theta);
        return Slopes{sign * slopes.value, sign * slopes.first, sign * slopes.second};
    };
    // Starting from the sampled top means the result is never lower than the sample it began from.
    Top best{at(middle).value, middle};
    const auto keep = [&best](double value, double theta) {
        if (value > best.value)
            best = {value, theta};
    };
    // A rising slope at `low` and a falling one at `high` bracket a top. Otherwise the
    // golden-section branch runs instead.
    if (!(at(low).first > 0 && at(high).first < 0)) {
        constexpr double kGolden = 0.6180339887498949;
        for (int round = 0; round < kRefinements && high - low > kThetaTolerance; ++round) {
            // The two inner points sit at 0.382 and 0.618 of the bracket. The side with the lower
            // value is dropped.
            const double a = high - kGolden * (high - low), b = low + kGolden * (high - low);
            if (at(a).value < at(b).value)
                low = a;
            else
                high = b;
        }
        const double theta = (low + high) / 2;
        keep(at(theta).value, theta);
        return best;
    }
    double theta = middle;
    for (int round = 0; round < kRefinements && high - low > kThetaTolerance; ++round) {
        const Slopes slopes = at(theta);
        keep(slopes.value, theta);
        // A positive slope means the top lies to the right, so the bracket shrinks from the left,
        // and the reverse for a negative one.
        if (slopes.first > 0)
            low = theta;
        else
            high = theta;
        // A Newton step on the first derivative is taken only where the curve is concave.
        // Elsewhere the step is 0 and the else branch bisects.
        const double step = slopes.second < 0 ? -slopes.first / slopes.second : 0;
        const double next = theta + step;
        if (slopes.second < 0 && next > low && next < high) {
            if (std::fabs(step) < kThetaTolerance)
                break;
            theta = next;
        } else {
            theta = (low + high) / 2;
        }
    }
    // The loop can end right after moving theta, so the last point is evaluated here.
    keep(at(theta).value, theta);
    return best;
}

// The highest top of `sign` times the sum. Only sampled tops within the
// sampling's error of the best are refined: a sampled value can fall short of
// the top beside it by at most max|f''| h^2 / 8.
Top highestTop(const Wave &wave, const Levels &levels, int highest, const std::vector<double> &sums, double sign)
{
    // The bound on |f''| is the sum of |level| n^2. For a lone level of 100 at component 1 and 256
    // samples, the step is 0.0245 rad and the shortfall is about 0.0075.
    const int count = static_cast<int>(sums.size());
    const double step = 2 * kPi / count;
    double curvature = 0;
    for (int n = 1; n <= highest; ++n)
        curvature += std::fabs(levels[n - 1]) * n * n;
    const double shortfall = curvature * step * step / 8;

    double bestSampled = -HUGE_VAL;
    for (const double sum : sums)
        bestSampled = std::max(bestSampled, sign * sum);
    Top top{-HUGE_VAL, 0};
    for (int i = 0; i < count; ++i) {
        const double here = sign * sums[i];
        // Indices wrap at both ends because the samples cover one whole period.
        const double before = sign * sums[(i + count - 1) % count], after = sign * sums[(i + 1) % count];
        // Equal neighbours do not exclude a sample, so every sample of a plateau is refined.
        if (here < before || here < after || here < bestSampled - shortfall)
            continue;
        const double theta = i * step;
        // The bracket spans one step on each side. For sample 0 it starts below 0, which the wrap
        // below undoes.
        const Top refined = refinedTop(wave, levels, highest, theta - step, theta, theta + step, sign);
        if (refined.value > top.value)
            top = refined;
    }
    // Adding a full turn first brings a slightly negative theta into 0 to 2 pi.
    top.theta = std::fmod(top.theta + 2 * kPi, 2 * kPi);
    return top;
}

} // namespace

// Uses the set levels and ignores solo and mute.
int Wave::highest() const
{
    for (int n = kMaxComponents; n >= 1; --n)
        if ((*this)[n].level > 0)
            return n;
    return 0;
}

// Mute wins over solo. A soloed component that is muted still counts as a solo, so it silences the
// others.
double Wave::heardLevel(int n) const
{
    const Component &component = (*this)[n];
    if (component.muted)
        return 0;
    const bool anySolo = std::any_of(components.begin(), components.end(),
                                     [](const Component &c) { return c.solo; });
    return anySolo && !component.solo ? 0 : component.level;
}

// The first failure found is returned: the frequency first, then components 1 to 64, each checked
// for level then phase. The finiteness checks come first because a NaN fails no range comparison.
// A phase of exactly 360 is accepted.
std::optional<std::string> invalidReason(const Wave &wave)
{
    if (!std::isfinite(wave.frequencyHz))
        return "frequency is not a finite number";
    if (wave.frequencyHz < kLowestHz || wave.frequencyHz > kHighestHz)
        return "frequency " + numberText(wave.frequencyHz) + " Hz is out of " + numberText(kLowestHz) + " to " +
               numberText(kHighestHz) + " Hz";
    for (int n = 1; n <= kMaxComponents; ++n) {
        const Component &c = wave[n];
        const std::string name = "component " + std::to_string(n) + ": ";
        if (!std::isfinite(c.level))
            return name + "level is not a finite number";
        if (c.level < 0 || c.level > kMaxLevel)
            return name + "level " + numberText(c.level) + " is out of 0 to " + numberText(kMaxLevel);
        if (!std::isfinite(c.phaseDegrees))
            return name + "phase is not a finite number";
        if (c.phaseDegrees < 0 || c.phaseDegrees > kFullTurnDegrees)
            return name + "phase " + numberText(c.phaseDegrees) + " is out of 0 to " +
                   numberText(kFullTurnDegrees) + " degrees";
    }
    return std::nullopt;
}

// At 2000 Hz and a rate of 48000, component 12 (24000 Hz) is at half the rate and component 11
// (22000 Hz) is above 20 kHz. Both are listed, while component 10 at 20000 Hz is not. Set levels
// are used, not heard ones.
std::vector<int> notPlayed(const Wave &wave, double rate)
{
    std::vector<int> out;
    for (int n = 1; n <= kMaxComponents; ++n) {
        const double hz = n * wave.frequencyHz;
        if (wave[n].level > 0 && (hz >= rate / 2 || hz > kHighestPlayedHz))
            out.push_back(n);
    }
    return out;
}

double valueAt(const Wave &wave, double theta, bool heard)
{
    const Levels levels = levelsOf(wave, heard);
    double sum = 0;
    for (int n = 1; n <= kMaxComponents; ++n) {
        const double level = levels[n - 1];
        if (level != 0)
            sum += level * std::sin(n * theta - wave[n].phaseDegrees * kRadiansPerDegree);
    }
    return sum;
}

std::vector<double> onePeriod(const Wave &wave, int points, bool heard)
{
    // A zero or negative count gives an empty period.
    std::vector<double> sums(std::max(points, 0), 0.0);
    if (sums.empty())
        return sums;
    const Levels levels = levelsOf(wave, heard);
    const double step = 2 * kPi / points;
    // Each component turns by a fixed rotation per point; set exactly again
    // every block so rounding cannot build up.
    constexpr int kBlock = 256;
    for (int n = 1; n <= kMaxComponents; ++n) {
        const double level = levels[n - 1];
        if (level == 0)
            continue;
        const double phase = wave[n].phaseDegrees * kRadiansPerDegree;
        // The angle-addition rotation moves each component by n steps per point without calling
        // sin and cos at every point.
        const double turnCos = std::cos(n * step), turnSin = std::sin(n * step);
        double c = 0, s = 0;
        for (int i = 0; i < points; ++i) {
            if (i % kBlock == 0) {
                const double angle = n * (i * step) - phase;
                c = std::cos(angle);
                s = std::sin(angle);
            }
            sums[i] += level * s;
            // The old cosine is held aside because the sine's update below still needs it.
            const double nextC = c * turnCos - s * turnSin;
            s = s * turnCos + c * turnSin;
            c = nextC;
        }
    }
    return sums;
}

Peak peakOf(const Wave &wave, bool heard)
{
    const Levels levels = levelsOf(wave, heard);
    // Found from the chosen levels, so with `heard` a soloed wave may have a lower highest
    // component than Wave::highest().
    int highest = 0;
    for (int n = kMaxComponents; n >= 1 && highest == 0; --n)
        if (levels[n - 1] > 0)
            highest = n;
    if (highest == 0)
        return {0, 0, 0};
    const std::vector<double> sums =
        onePeriod(wave, std::max(kFewestSamples, kSamplesPerShortestPeriod * highest), heard);
    const Top top = highestTop(wave, levels, highest, sums, 1);
    const Top bottom = highestTop(wave, levels, highest, sums, -1);
    // The theta of the larger magnitude is reported, and the top's theta wins a tie.
    return {top.value, -bottom.value, top.value >= bottom.value ? top.theta : bottom.theta};
}

Figures figuresOf(const Wave &wave)
{
    Figures figures;
    const Peak peak = peakOf(wave);
    figures.peakPositive = peak.positive;
    figures.peakNegative = peak.negative;
    figures.peakThetaRadians = peak.theta;

    double power = 0, harmonics = 0, rma = 0, shorter = 0, even = 0, odd = 0;
    int divisor = 0;
    for (int n = 1; n <= kMaxComponents; ++n) {
        const double level = wave[n].level;
        if (level <= 0)
            continue;
        // gcd starts from gcd(0, n) = n. Components 2 and 4 at 100 Hz give a divisor of 2, so the
        // wave repeats at 200 Hz.
        divisor = std::gcd(divisor, n);
        const double square = level * level;
        power += square;
        // The fundamental counts in the total power but in none of the harmonic sums.
        if (n == 1)
            continue;
        harmonics += square;
        const double half = n / 2.0;
        // The weights n / 2 and n^2 / 4 apply to amplitudes, so the squared levels are multiplied
        // by their squares.
        rma += square * half * half;
        shorter += square * half * half * half * half;
        (n % 2 == 0 ? even : odd) += square;
    }
    // Each sine contributes level^2 / 2 to the mean square. A lone level of 100 gives an RMS of
    // 70.71, a crest factor of 1.414 and 3.01 dB.
    figures.rms = std::sqrt(power / 2);
    if (figures.rms > 0) {
        figures.crestFactor = std::max(std::fabs(peak.positive), std::fabs(peak.negative)) / figures.rms;
        figures.crestFactorDb = 20 * std::log10(figures.crestFactor);
    }
    figures.repetitionHz = wave.frequencyHz * divisor;
    const double fundamental = wave[1].level;
    // Without a fundamental these ratios have no denominator, so they stay empty.
    if (fundamental > 0) {
        figures.thdF = std::sqrt(harmonics) / fundamental;
        figures.thdR = std::sqrt(harmonics / power);
        figures.thdRma = std::sqrt(rma) / fundamental;
        figures.thdShorter = std::sqrt(shorter) / fundamental;
        figures.even = std::sqrt(even) / fundamental;
        figures.odd = std::sqrt(odd) / fundamental;
    }
    return figures;
}

} // namespace lab
