// The lab's wave against closed forms: its presets against their Fourier
// series, its figures, draw and solve, and its fitting to the main window's plot.

#include "lab/drawsolve.h"
#include "lab/plotfit.h"
#include "lab/presets.h"
#include "lab/wave.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPoints = 997; // a prime: no point falls on the same place in every period of a harmonic

// Each triple is harmonic number, level and phase in degrees; the number is cast to int to index
// the wave, and unnamed harmonics keep their defaults.
lab::Wave waveOf(std::initializer_list<std::array<double, 3>> components, double hz = 200)
{
    lab::Wave wave;
    wave.frequencyHz = hz;
    for (const auto &[n, level, phase] : components) {
        wave[int(n)].level = level;
        wave[int(n)].phaseDegrees = phase;
    }
    return wave;
}

lab::Wave presetOf(lab::Preset preset, int count, double duty = 25)
{
    return lab::presetWave({preset, count, duty}, 200);
}

// Si(x), the sine integral, by Simpson's rule.
double sineIntegral(double x)
{
    // Simpson's rule needs an even number of intervals.
    constexpr int kIntervals = 10000;
    const double h = x / kIntervals;
    // sin(t)/t is 0/0 at t = 0; its limit, 1, is used there.
    const auto f = [](double t) { return t == 0 ? 1 : std::sin(t) / t; };
    double sum = f(0) + f(x);
    for (int i = 1; i < kIntervals; ++i)
        sum += (i % 2 ? 4 : 2) * f(i * h);
    return sum * h / 3;
}

} // namespace

TEST(LabPresets, EachPresetIsItsSeriesPartialSum)
{
    // The series, fundamental scaled to 100, summed here term by term.
    using Series = std::function<double(int n, double x)>;
    const double duty = 0.3;
    const struct
    {
        lab::Preset preset;
        Series term;
    } rows[] = {
        {lab::Preset::Sine, [](int n, double x) { return n == 1 ? 100 * std::sin(x) : 0; }},
        {lab::Preset::Square, [](int n, double x) { return n % 2 ? 100 * std::sin(n * x) / n : 0; }},
        {lab::Preset::Triangle,
         [](int n, double x) { return n % 2 ? 100 * std::pow(-1, (n - 1) / 2) * std::sin(n * x) / (n * n) : 0; }},
        {lab::Preset::Sawtooth, [](int n, double x) { return 100 * std::pow(-1, n + 1) * std::sin(n * x) / n; }},
        {lab::Preset::Pulse,
         [duty](int n, double x) {
             // Normalised by sin(pi duty) so that n = 1 gives exactly 100 cos x.
             return 100 * std::sin(n * kPi * duty) / (n * std::sin(kPi * duty)) * std::cos(n * x);
         }},
        {lab::Preset::Rectified, [](int n, double x) { return -300 * std::cos(n * x) / (4 * n * n - 1); }},
    };
    // The rectified first term is -300/3 cos x = -100 cos x, so every row's fundamental is 100 in
    // size.
    for (const auto &row : rows) {
        for (const int count : {1, 2, 7, 15, 64}) {
            const lab::Wave wave = presetOf(row.preset, count, duty * 100);
            EXPECT_DOUBLE_EQ(wave[1].level, 100);
            // The expected highest is the last nonzero term up to count; for Square with count 64,
            // term 64 is zero, so 63.
            int highest = count;
            // Two x values, because one x could land on a zero of a term that is not zero.
            while (std::fabs(row.term(highest, 0.1)) + std::fabs(row.term(highest, 1.3)) < 1e-9)
                --highest;
            EXPECT_EQ(wave.highest(), highest) << lab::presetName(row.preset) << " N = " << count;
            for (int i = 0; i < kPoints; ++i) {
                const double x = 2 * kPi * i / kPoints;
                double sum = 0;
                for (int n = 1; n <= count; ++n)
                    sum += row.term(n, x);
                // ASSERT ends the test at the first point that differs.
                ASSERT_NEAR(lab::valueAt(wave, x), sum, 1e-9)
                    << lab::presetName(row.preset) << " N = " << count << " at " << x;
            }
        }
    }
}

TEST(LabPresets, LongSeriesComeNearTheirFunctions)
{
    // The tail of each series bounds how far N = 63 may stand from the function:
    // triangle (pi^2/8) 100 (2/pi) asin(sin x), within 100 sum_{n > 63, odd} 1/n^2 < 100 / 63;
    // rectified 300 (pi/4) (|sin(x/2)| - 2/pi), within 300 sum_{n > 63} 1/(4n^2 - 1) = 150 / 127.
    const lab::Wave triangle = presetOf(lab::Preset::Triangle, 63), rectified = presetOf(lab::Preset::Rectified, 63);
    for (int i = 0; i < kPoints; ++i) {
        const double x = 2 * kPi * i / kPoints;
        // At x = pi/2 the target is 100 pi^2/8 ≈ 123.4, the sum of 100/n^2 over odd n.
        EXPECT_NEAR(lab::valueAt(triangle, x), kPi * kPi / 8 * 100 * 2 / kPi * std::asin(std::sin(x)), 100.0 / 63);
        // Subtracting 2/pi gives zero mean; at x = pi the target is 300 pi/4 (1 - 2/pi) ≈ 85.6.
        EXPECT_NEAR(lab::valueAt(rectified, x), 300 * kPi / 4 * (std::fabs(std::sin(x / 2)) - 2 / kPi), 150.0 / 127);
    }
}

TEST(LabPresets, SignsAreHalfTurnsAndCosinesQuarterTurns)
{
    const lab::Wave sawtooth = presetOf(lab::Preset::Sawtooth, 10), triangle = presetOf(lab::Preset::Triangle, 9),
                    pulse = presetOf(lab::Preset::Pulse, 12, 50);
    for (int n = 1; n <= 10; ++n) {
        EXPECT_NEAR(sawtooth[n].level, 100.0 / n, 1e-12);
        // A negative coefficient is stored as a positive level with phase 180; sawtooth terms are
        // negative for even n.
        EXPECT_EQ(sawtooth[n].phaseDegrees, n % 2 ? 0 : 180) << n;
    }
    for (const auto &[n, phase] : {std::pair{1, 0}, {3, 180}, {5, 0}, {7, 180}, {9, 0}}) {
        EXPECT_NEAR(triangle[n].level, 100.0 / (n * n), 1e-12);
        // The sign (-1)^((n - 1)/2) is negative for n = 3 and 7.
        EXPECT_EQ(triangle[n].phaseDegrees, phase) << n;
    }
    // A pulse of half the period: cosine terms 1, -1/3, 1/5 ..., its even terms zeros of sin(n pi / 2).
    for (const auto &[n, level, phase] : {std::tuple{1, 100.0, 270}, {2, 0.0, 0}, {3, 100 / 3.0, 90}, {5, 20.0, 270}, {12, 0.0, 0}}) {
        EXPECT_NEAR(pulse[n].level, level, 1e-9) << n;
        EXPECT_EQ(pulse[n].phaseDegrees, phase) << n;
    }
}

TEST(LabPresets, TheSquaresPeakTendsToTheGibbsValue)
{
    // (2/pi) Si(pi) = 1.17898 of the square's height, 100 pi / 4 at a fundamental of 100.
    const double gibbs = 2 / kPi * sineIntegral(kPi);
    EXPECT_NEAR(gibbs, 1.17898, 5e-6);
    double lastError = HUGE_VAL;
    for (const int count : {8, 16, 32, 64}) {
        // The square's height is 100 pi/4 when its fundamental is 100.
        const double ratio = lab::peakOf(presetOf(lab::Preset::Square, count)).positive / (100 * kPi / 4);
        const double error = std::fabs(ratio / gibbs - 1);
        // The error must shrink each time the count doubles.
        EXPECT_LT(error, lastError) << count;
        lastError = error;
    }
    EXPECT_LT(lastError, 0.001);
}

TEST(LabPresets, TheMainWindowsToneAsItStands)
{
    tone::Tone controls;
    controls.frequencyHz = 440;
    // levels[0] is harmonic 2; the fundamental stays at 100.
    controls.levels = {1, 5, 1, 2, 1, 20};
    controls.phases = {0, 20, 0, 165, 0, 355};
    const lab::Wave wave = lab::presetWave({lab::Preset::Controls, 1, 25}, 200, controls);
    EXPECT_EQ(wave.frequencyHz, 440);
    EXPECT_EQ(wave[1].level, 100);
    for (int n = 2; n <= 7; ++n) {
        EXPECT_EQ(wave[n].level, controls.levels[n - 2]);
        EXPECT_EQ(wave[n].phaseDegrees, controls.phases[n - 2]);
    }
    // Harmonic 7 has level 20, so it is the highest.
    EXPECT_EQ(wave.highest(), 7);
}

TEST(LabPresets, NamesAsTheCommandLineWritesThem)
{
    const struct
    {
        const char *name;
        int count;
        bool known;
        lab::Preset preset;
        double duty;
    } rows[] = {
        {"sine", 1, true, lab::Preset::Sine, 25},     {"square", 64, true, lab::Preset::Square, 25},
        {"triangle", 7, true, lab::Preset::Triangle, 25}, {"sawtooth", 9, true, lab::Preset::Sawtooth, 25},
        {"rectified", 3, true, lab::Preset::Rectified, 25}, {"controls", 7, true, lab::Preset::Controls, 25},
        {"pulse", 9, true, lab::Preset::Pulse, 25},   {"pulse:10", 9, true, lab::Preset::Pulse, 10},
        {"pulse:12.5", 9, true, lab::Preset::Pulse, 12.5}, {"pulse:1", 9, true, lab::Preset::Pulse, 1},
        {"pulse:50", 9, true, lab::Preset::Pulse, 50}, {"pulse:80", 9, false, {}, 0},
        {"pulse:0.5", 9, false, {}, 0},               {"pulse:", 9, false, {}, 0},
        {"pulse: 25", 9, false, {}, 0},               {"pulse:nan", 9, false, {}, 0},
        {"pulse:0x19", 9, false, {}, 0},              {"pulse:25%", 9, false, {}, 0},
        {"Square", 9, false, {}, 0},                  {"noise", 9, false, {}, 0},
        {"square", 0, false, {}, 0},                  {"square", 65, false, {}, 0},
    };
    // Counts from 1 to 64 and duties from 1 to 50 are accepted; spaces, NaN, hex and a percent
    // sign are refused, and names are case-sensitive.
    for (const auto &row : rows) {
        const auto choice = lab::presetFromName(row.name, row.count);
        ASSERT_EQ(choice.has_value(), row.known) << row.name << " " << row.count;
        if (!choice)
            continue;
        EXPECT_EQ(choice->preset, row.preset) << row.name;
        EXPECT_EQ(choice->count, row.count);
        EXPECT_EQ(choice->dutyPercent, row.duty) << row.name;
        // A pulse name can carry ":duty", so only the other presets are checked to give back their
        // names.
        if (row.preset != lab::Preset::Pulse) {
            EXPECT_EQ(lab::presetName(row.preset), row.name);
        }
    }
}

TEST(LabFigures, CrestFactors)
{
    // In cosine phase every component peaks at 0: the peak is the sum of the levels.
    const auto h7 = [](double phase) {
        lab::Wave wave = waveOf({{1, 100, phase}});
        for (int n = 2; n <= 7; ++n)
            wave[n] = {20, phase};
        return wave;
    };
    const struct
    {
        lab::Wave wave;
        double crest;
        double tolerance;
    } rows[] = {
        {waveOf({{1, 100, 0}}), std::sqrt(2), 1e-12},
        {waveOf({{1, 100, 270}, {3, 50, 270}}), 150 / std::sqrt((100 * 100 + 50 * 50) / 2.0), 1e-9},
        {h7(0), 1.7018, 5e-4},
        {h7(270), 2.7940, 5e-4},
        {h7(270), 220 / std::sqrt((100 * 100 + 6 * 20 * 20) / 2.0), 1e-9},
    };
    // At phase 270 every component is a cosine and peaks at 0: h7(270) reaches 100 + 6 · 20 = 220
    // against an rms of sqrt((100^2 + 6 · 20^2) / 2).
    for (const auto &row : rows) {
        const lab::Figures figures = lab::figuresOf(row.wave);
        EXPECT_NEAR(figures.crestFactor, row.crest, row.tolerance);
        EXPECT_NEAR(figures.crestFactorDb, 20 * std::log10(row.crest), row.tolerance * 10);
    }
}

TEST(LabFigures, ThePeakIsReachedAndNothingLiesAboveIt)
{
    // Narrow tops between any coarse sampling's points: the highest components
    // at full level, phases at random.
    std::mt19937 random(37);
    std::uniform_real_distribution<double> share(0, 1);
    for (const int highest : {2, 7, 16, 64}) {
        lab::Wave wave;
        for (int n = 1; n <= highest; ++n)
            wave[n] = {n > highest - 2 ? 100 : 100 * share(random), 360 * share(random)};
        const lab::Peak peak = lab::peakOf(wave);
        double top = -HUGE_VAL, bottom = HUGE_VAL;
        constexpr int kDense = 20000;
        for (int i = 0; i < kDense; ++i) {
            const double value = lab::valueAt(wave, 2 * kPi * i / kDense);
            top = std::max(top, value);
            bottom = std::min(bottom, value);
        }
        // peakOf must reach at least every value on the 20000-point grid.
        EXPECT_GE(peak.positive, top - 1e-9) << highest;
        EXPECT_LE(peak.negative, bottom + 1e-9) << highest;
        const double larger = std::max(peak.positive, -peak.negative);
        // theta is where the wave reaches the larger of its two peaks in size.
        EXPECT_NEAR(std::fabs(lab::valueAt(wave, peak.theta)), larger, 1e-9) << highest;
    }
}

TEST(LabFigures, DistortionRelativeToTheFundamental)
{
    // The square's harmonics are 1/n of the fundamental, so THD_F is the square root of the sum of
    // 1/n^2 over odd n from 3 to 15.
    const double squareThd = [] {
        double sum = 0;
        for (int n = 3; n <= 15; n += 2)
            sum += 1.0 / (n * n);
        return std::sqrt(sum);
    }();
    const struct
    {
        lab::Wave wave;
        double thdF, thdR, rma, shorter, even, odd;
    } rows[] = {
        // H2 = H3 = 1 %: sqrt(2), sqrt(1 + 1.5^2), sqrt(1 + 2.25^2), in percent.
        {waveOf({{1, 100, 0}, {2, 1, 0}, {3, 1, 90}}), 1.414e-2, 1.414e-2 / std::sqrt(1.0002), 1.803e-2, 2.462e-2,
         1e-2, 1e-2},
        {presetOf(lab::Preset::Square, 15), squareThd, squareThd / std::sqrt(1 + squareThd * squareThd), -1, -1, 0,
         squareThd},
        // Levels below 100 are taken against the fundamental as it is.
        {waveOf({{1, 50, 0}, {4, 10, 0}}), 0.2, 10 / std::sqrt(2600.0), 0.4, 0.8, 0.2, 0},
    };
    // In the last row, 10 against a fundamental of 50 gives 0.2 for THD_F and even, and 10 /
    // sqrt(50^2 + 10^2) for THD_R; a negative rma means those two figures are not checked.
    for (const auto &row : rows) {
        const lab::Figures figures = lab::figuresOf(row.wave);
        ASSERT_TRUE(figures.thdF && figures.thdR && figures.thdRma && figures.thdShorter && figures.even && figures.odd);
        EXPECT_NEAR(*figures.thdF, row.thdF, 5e-6);
        EXPECT_NEAR(*figures.thdR, row.thdR, 5e-6);
        if (row.rma >= 0) {
            EXPECT_NEAR(*figures.thdRma, row.rma, 5e-6);
            EXPECT_NEAR(*figures.thdShorter, row.shorter, 5e-6);
        }
        EXPECT_NEAR(*figures.even, row.even, 1e-12);
        EXPECT_NEAR(*figures.odd, row.odd, 1e-12);
    }
    // With no fundamental every ratio figure is absent, yet the rms is sqrt((50^2 + 50^2) / 2) =
    // 50.
    const lab::Figures missing = lab::figuresOf(waveOf({{2, 50, 0}, {3, 50, 0}}));
    EXPECT_FALSE(missing.thdF || missing.thdR || missing.thdRma || missing.thdShorter || missing.even || missing.odd);
    EXPECT_NEAR(missing.rms, 50, 1e-12);
}

TEST(LabFigures, TheRepetitionFrequencyIsThePitchHeard)
{
    const struct
    {
        lab::Wave wave;
        double hz;
    } rows[] = {
        {waveOf({{2, 10, 0}, {3, 10, 0}, {4, 10, 0}}, 150), 150},
        {waveOf({{2, 10, 0}, {4, 10, 0}, {6, 10, 0}}, 150), 300},
        {waveOf({{3, 10, 0}, {6, 10, 0}, {9, 10, 0}}, 100), 300},
        {waveOf({{6, 10, 0}, {10, 10, 0}, {15, 10, 0}}, 100), 100},
        {waveOf({{1, 100, 0}, {2, 10, 0}}, 220.5), 220.5},
        {waveOf({{5, 10, 0}}, 100), 500},
        {lab::Wave{}, 0},
    };
    // Each expected value is the frequency times the greatest common divisor of the harmonics
    // present: 2, 4 and 6 give 300; 6, 10 and 15 give 100; an empty wave gives 0.
    for (const auto &row : rows)
        EXPECT_DOUBLE_EQ(lab::figuresOf(row.wave).repetitionHz, row.hz);
}

TEST(LabWave, SoloAndMuteAreHeardNotSeen)
{
    lab::Wave wave = waveOf({{1, 100, 0}, {2, 20, 0}, {3, 10, 0}});
    wave[2].muted = true;
    EXPECT_EQ(wave.heardLevel(1), 100);
    EXPECT_EQ(wave.heardLevel(2), 0);
    wave[3].solo = true;
    // A solo on any component silences every component that is not soloed.
    EXPECT_EQ(wave.heardLevel(1), 0);
    EXPECT_EQ(wave.heardLevel(3), 10);
    wave[2].solo = true; // muted wins
    EXPECT_EQ(wave.heardLevel(2), 0);
    // With heard levels only harmonic 3 sounds, and 3 · pi/6 = pi/2.
    EXPECT_NEAR(lab::valueAt(wave, kPi / 6, true), 10 * std::sin(kPi / 2), 1e-12);
    EXPECT_NEAR(lab::peakOf(wave, true).positive, 10, 1e-9);
    // figuresOf takes the set levels, so solo and mute do not change the rms.
    EXPECT_NEAR(lab::figuresOf(wave).rms, std::sqrt((100 * 100 + 20 * 20 + 10 * 10) / 2.0), 1e-12);
}

TEST(LabWave, OnePeriodIsTheSumAtEachStep)
{
    lab::Wave wave = presetOf(lab::Preset::Sawtooth, 64);
    wave[17].phaseDegrees = 33.3;
    // Sample i is the value at angle 2 pi i / 4096.
    const std::vector<double> period = lab::onePeriod(wave, 4096);
    ASSERT_EQ(period.size(), 4096u);
    for (std::size_t i = 0; i < period.size(); ++i)
        ASSERT_NEAR(period[i], lab::valueAt(wave, 2 * kPi * double(i) / 4096), 1e-9) << i;
}

TEST(LabWave, WhatCannotBeTaken)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct
    {
        double hz;
        int n;
        double level, phase;
        const char *reason;
    } rows[] = {
        {200, 3, 20, 45, nullptr},
        {20, 64, 100, 360, nullptr},
        {2000, 1, 0, 0, nullptr},
        {19.9, 1, 100, 0, "frequency 19.9 Hz is out of 20 to 2000 Hz"},
        {2000.1, 1, 100, 0, "frequency 2000.1 Hz is out of 20 to 2000 Hz"},
        {nan, 1, 100, 0, "frequency is not a finite number"},
        {200, 3, 120, 0, "component 3: level 120 is out of 0 to 100"},
        {200, 64, -0.5, 0, "component 64: level -0.5 is out of 0 to 100"},
        {200, 2, nan, 0, "component 2: level is not a finite number"},
        {200, 2, inf, 0, "component 2: level is not a finite number"},
        {200, 5, 10, 360.5, "component 5: phase 360.5 is out of 0 to 360 degrees"},
        {200, 5, 10, -1, "component 5: phase -1 is out of 0 to 360 degrees"},
        {200, 5, 10, -inf, "component 5: phase is not a finite number"},
    };
    // The frequency runs from 20 to 2000 Hz, the level from 0 to 100 and the phase from 0 to 360,
    // all inclusive; non-finite values get a reason of their own.
    for (const auto &row : rows) {
        lab::Wave wave = waveOf({{1, 100, 0}}, row.hz);
        // Only harmonic n changes, so any reason names that component.
        wave[row.n] = {row.level, row.phase};
        const auto reason = lab::invalidReason(wave);
        if (row.reason)
            EXPECT_EQ(reason.value_or("(none)"), row.reason);
        else
            EXPECT_FALSE(reason) << *reason;
    }
}

TEST(LabWave, ComponentsOutOfTheBandAreNamed)
{
    lab::Wave wave;
    // Odd harmonics 1 to 63 at level 1.
    for (int n = 1; n <= 64; n += 2)
        wave[n].level = 1;
    wave.frequencyHz = 2000;
    // 44.1 kHz: 11 x 2 kHz is above both 20 kHz and half the rate.
    EXPECT_EQ(lab::notPlayed(wave, 44100), (std::vector<int>{11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37,
                                                            39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63}));
    wave.frequencyHz = 1000;
    // A level of 0 takes 21 off the list.
    wave[21].level = 0;
    // 16 kHz: half the rate, 8 kHz, is not played.
    EXPECT_EQ(lab::notPlayed(wave, 16000).front(), 9);
    wave[8].level = 1;
    EXPECT_EQ(lab::notPlayed(wave, 16000).front(), 8);
    wave[8].level = 0;
    // 48 kHz: above 20 kHz, not half the rate, leaves out 23 and up; 21 is silent.
    EXPECT_EQ(lab::notPlayed(wave, 48000).front(), 23);
    wave.frequencyHz = 100;
    // At 100 Hz, harmonic 63 is at 6300 Hz, so every component is played.
    EXPECT_TRUE(lab::notPlayed(wave, 48000).empty());
}

TEST(LabDrawing, ADrawnSawtoothFitsItsSeries)
{
    // One period of x / pi on -pi..pi, height 50 pi, drawn from 0: up to the
    // top at half the period, a stroke straight down, and up again to 0.
    std::vector<lab::DrawnPoint> drawn;
    constexpr int kStrokes = 300;
    const double height = 50 * kPi;
    for (int i = 0; i <= kStrokes; ++i) {
        const double fraction = double(i) / kStrokes;
        if (i == kStrokes / 2)
            drawn.push_back({fraction, height});
        // At x = pi the series 100/n (-1)^(n+1) sin(n x)/n · n sums to 50 pi, which is the height
        // used here.
        drawn.push_back({fraction, height * (fraction < 0.5 ? 2 * fraction : 2 * fraction - 2)});
    }
    // Drawn in any order, the stroke down still drawn down, the same drawing.
    std::vector<lab::DrawnPoint> shuffled = drawn;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    // After the shuffle the top must come before the bottom, so the stroke at 0.5 still runs
    // downward.
    const auto top = std::find_if(shuffled.begin(), shuffled.end(), [&](const auto &p) { return p.value == height; });
    const auto bottom = std::find_if(shuffled.begin(), shuffled.end(), [&](const auto &p) { return p.value == -height; });
    if (bottom < top)
        std::iter_swap(top, bottom);
    for (const auto &points : {drawn, shuffled}) {
        const lab::Solution solution = lab::solveDrawing(points, 16, 220);
        EXPECT_EQ(solution.wave.frequencyHz, 220);
        EXPECT_FALSE(solution.clamped);
        EXPECT_EQ(solution.wave.highest(), 16);
        for (int n = 1; n <= 10; ++n) {
            EXPECT_NEAR(solution.wave[n].level / (100.0 / n), 1, 0.01) << n;
            const double phase = solution.wave[n].phaseDegrees;
            // Phases near 0 or near 360 are both counted as 0.
            EXPECT_NEAR(std::min(phase, 360 - phase), n % 2 ? 0 : 180, 0.5) << n;
        }
        // The drawing is resampled to 1024 points; point 256 is a quarter period, where the drawn
        // line is at height/2.
        ASSERT_EQ(solution.drawing.size(), 1024u);
        EXPECT_NEAR(solution.drawing[256], height / 2, 1e-9);
        EXPECT_NEAR(solution.drawing[512], 0, 1e-9); // the mean of the stroke's ends
        for (std::size_t k = 0; k < solution.fitted.size(); k += 97)
            EXPECT_NEAR(solution.fitted[k], lab::valueAt(solution.wave, 2 * kPi * double(k) / 1024), 1e-9);
        // What 16 terms leave of a sawtooth: sum_{n > 16} (100/n)^2 / 2, about 2500/16.
        EXPECT_NEAR(solution.residualRms, std::sqrt(5000.0 / 16.5), 2);
    }
}

TEST(LabDrawing, ASineDrawnAnywhereAndWhatIsHeldBack)
{
    const struct
    {
        double level, phase, offset;
        int points;
        double fittedLevel;
        bool clamped;
    } rows[] = {
        {60, 30, 0, 400, 60, false},
        {60, 300, 10, 50, 60, false},  // the drawing's mean is not a component: it is left over
        {150, 90, 0, 400, 100, true},
    };
    // The offset is not fitted, so its rms, 10, is left in the residual; a level of 150 is held to
    // 100 and marked clamped.
    for (const auto &row : rows) {
        std::vector<lab::DrawnPoint> drawn;
        for (int i = 0; i < row.points; ++i) {
            const double fraction = double(i) / row.points;
            drawn.push_back(
                {fraction, row.offset + row.level * std::sin(2 * kPi * fraction - row.phase * kPi / 180)});
        }
        const lab::Solution solution = lab::solveDrawing(drawn, 8, 100);
        // Straight lines between 50 points lose (sin(pi/50) / (pi/50))^2 of a sine: 0.13 %.
        EXPECT_NEAR(solution.wave[1].level, row.fittedLevel, row.level * 2e-3);
        EXPECT_NEAR(solution.wave[1].phaseDegrees, row.phase, 0.1);
        // The fitted phase falls on a multiple of 0.1 degree.
        EXPECT_NEAR(std::remainder(solution.wave[1].phaseDegrees, 0.1), 0, 1e-9);
        EXPECT_EQ(solution.clamped, row.clamped);
        if (!row.clamped) {
            EXPECT_NEAR(solution.residualRms, row.offset, row.level * 2e-3);
        }
    }
    // Nothing to fit: no points, two points at one place, or points only at 0 and 1, which are the
    // same place in the period.
    for (const auto &drawn : {std::vector<lab::DrawnPoint>{}, std::vector<lab::DrawnPoint>{{0.3, 40}, {0.3, -40}},
                              std::vector<lab::DrawnPoint>{{0, 40}, {1, -40}}}) {
        const lab::Solution solution = lab::solveDrawing(drawn, 8, 100);
        EXPECT_EQ(solution.wave.highest(), 0);
        EXPECT_EQ(solution.fitted, std::vector<double>(1024, 0.0));
    }
}

TEST(LabPlotFit, TheWaveOnTheMainWindowsControls)
{
    lab::Wave above7 = waveOf({{1, 100, 0}, {2, 10, 0}}, 500);
    for (const int n : {9, 11, 30})
        above7[n].level = 1;
    const struct
    {
        lab::Wave wave;
        int hz;
        std::array<int, 6> levels, phases;
        const char *note;
    } rows[] = {
        {waveOf({{1, 100, 0}, {2, 10, 90}, {7, 3, 357.6}}, 441), 440, {10, 0, 0, 0, 0, 3}, {90, 0, 0, 0, 0, 0},
         "Shown in the plot, with THD = 10.44 %."},
        // Levels relative to the fundamental; the plot's fundamental has phase
        // 0, so the wave is read a quarter period on: harmonic 2 turns by 180 degrees, 3 by 270.
        {waveOf({{1, 50, 90}, {2, 5, 200}, {3, 2.5, 0}}, 200), 200, {10, 5, 0, 0, 0, 0}, {20, 90, 0, 0, 0, 0},
         "Shown in the plot, with THD = 11.18 %."},
        {waveOf({{2, 10, 45}, {3, 10, 0}, {4, 10, 0}}, 100), 100, {10, 10, 10, 0, 0, 0}, {45, 0, 0, 0, 0, 0},
         "Shown in the plot, with THD = 17.32 %: the missing fundamental drawn at 100."},
        {waveOf({{1, 100, 0}, {3, 33.3, 180}}, 2000), 1000, {0, 20, 0, 0, 0, 0}, {0, 180, 0, 0, 0, 0},
         "Shown in the plot, with THD = 20 %: fundamental 2 kHz shown as 1000 Hz; harmonic 3 at 33.3 % shown as 20 %."},
        // Harmonic 5 of the square and the sawtooth is 20 % exactly: it fits.
        {presetOf(lab::Preset::Square, 15), 200, {0, 20, 0, 20, 0, 14}, {0, 0, 0, 0, 0, 0},
         "Shown in the plot, with THD = 31.56 %: components 9, 11, 13 and 15 left out; harmonic 3 at 33.3 % shown as "
         "20 %."},
        {presetOf(lab::Preset::Sawtooth, 64), 200, {20, 20, 20, 20, 17, 14}, {180, 0, 180, 0, 180, 0},
         "Shown in the plot, with THD = 45.66 %: components 8 to 64 left out; harmonic 2 at 50.0 % shown as 20 %; "
         "harmonic 3 at 33.3 % shown as 20 %; harmonic 4 at 25.0 % shown as 20 %."},
        {presetOf(lab::Preset::Square, 64), 200, {0, 20, 0, 20, 0, 14}, {0, 0, 0, 0, 0, 0},
         "Shown in the plot, with THD = 31.56 %: components 9 to 63 (28 of them) left out; harmonic 3 at 33.3 % shown "
         "as 20 %."},
        {above7, 500, {10, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
         "Shown in the plot, with THD = 10 %: components 9, 11 and 30 left out."},
    };
    for (const auto &row : rows) {
        // The expected THD is that of the shown levels: 20, 20 and 14 for the 15-term square give
        // sqrt(996) ≈ 31.56 %, and levels above 20 are shown as 20.
        const analysis::PlotValues values = lab::plotValuesOf(row.wave);
        EXPECT_EQ(values.frequencyHz, row.hz);
        EXPECT_EQ(values.levels, row.levels);
        EXPECT_EQ(values.phases, row.phases);
        EXPECT_EQ(values.note().toStdString(), row.note);
    }
}
