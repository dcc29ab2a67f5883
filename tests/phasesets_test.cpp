// Phase sets against figures worked out here: the crest factors read from a
// dense sampling of the wave written in this file, Schroeder's phases in his
// own cosine form, and the generator's first draws as its standard gives them.

#include "lab/phasesets.h"
#include "lab/wave.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using lab::PhaseSet;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = kPi / 180;
constexpr int kPointsPerTopPeriod = 64;

double sumAt(const lab::Wave &wave, double theta)
{
    // Component n contributes level·sin(nθ − phase in radians), the convention the tests below
    // take lab::Wave's phases to follow. Components with level zero are skipped.
    double x = 0;
    for (int n = 1; n <= lab::kMaxComponents; ++n)
        if (wave[n].level != 0)
            x += wave[n].level * std::sin(n * theta - wave[n].phaseDegrees * kRadiansPerDegree);
    return x;
}

// The largest |sum| between two points, by golden-section search.
double topBetween(const lab::Wave &wave, double low, double high)
{
    const double golden = (std::sqrt(5.0) - 1) / 2;
    // Golden-section search keeps two inner points at the golden ratio, so each step reuses one of
    // them and needs only one new evaluation. 60 steps shrink the interval to about 0.618^60, or
    // 3e-13, of its width.
    double a = high - golden * (high - low), b = low + golden * (high - low);
    double fa = std::abs(sumAt(wave, a)), fb = std::abs(sumAt(wave, b));
    for (int i = 0; i < 60; ++i) {
        // When fa exceeds fb, the top lies in [low, b], so b becomes the new high and a becomes
        // the new b; the other branch is the mirror image.
        if (fa > fb) {
            high = b;
            b = a;
            fb = fa;
            a = high - golden * (high - low);
            fa = std::abs(sumAt(wave, a));
        } else {
            low = a;
            a = b;
            fa = fb;
            b = low + golden * (high - low);
            fb = std::abs(sumAt(wave, b));
        }
    }
    return std::max(fa, fb);
}

struct Measured
{
    double peak = 0, rms = 0;
    double crest() const { return peak / rms; }
};

// Sampled densely; every sampled top near the largest is searched between its
// neighbours for the true one.
Measured measure(const lab::Wave &wave)
{
    // The highest component with a non-zero level sets the sampling: 64 points per period of that
    // component over one period of the fundamental. With component 7 highest, that is 448 points.
    int highest = 1;
    for (int n = 1; n <= lab::kMaxComponents; ++n)
        if (wave[n].level != 0)
            highest = n;
    const int points = kPointsPerTopPeriod * highest;
    const double step = 2 * kPi / points;
    std::vector<double> x(points);
    Measured m;
    double squares = 0;
    for (int j = 0; j < points; ++j) {
        x[j] = sumAt(wave, j * step);
        m.peak = std::max(m.peak, std::abs(x[j]));
        squares += x[j] * x[j];
    }
    // The RMS from these evenly spaced samples is exact, because there are more points than twice
    // the highest component.
    m.rms = std::sqrt(squares / points);
    const double sampled = m.peak;
    for (int j = 0; j < points; ++j) {
        const double here = std::abs(x[j]);
        // Every local top of |x| within 1 % of the sampled peak is searched between its two
        // neighbouring points, since the true top can fall between samples.
        if (here > 0.99 * sampled && here >= std::abs(x[(j + 1) % points]) &&
            here >= std::abs(x[(j + points - 1) % points]))
            m.peak = std::max(m.peak, topBetween(wave, (j - 1) * step, (j + 1) * step));
    }
    return m;
}

// More points than twice the highest component: the mean square is exact.
double rmsOf(const lab::Wave &wave)
{
    constexpr int kPoints = 1021;
    double squares = 0;
    for (int j = 0; j < kPoints; ++j)
        squares += std::pow(sumAt(wave, 2 * kPi * j / kPoints), 2);
    return std::sqrt(squares / kPoints);
}

lab::Wave waveOf(std::vector<double> levels)
{
    lab::Wave wave;
    // Component i+1 takes levels[i]; the frequency keeps lab::Wave's default.
    for (std::size_t i = 0; i < levels.size(); ++i)
        wave[int(i) + 1].level = levels[i];
    return wave;
}

lab::Wave fundamentalAndSixAt20()
{
    return waveOf({100, 20, 20, 20, 20, 20, 20});
}

lab::Wave equalLevels(int count, double level = 50)
{
    return waveOf(std::vector<double>(count, level));
}

bool onPhaseStep(double degrees)
{
    const double steps = degrees / lab::kPhaseStep;
    // A phase passes when it lies within a millionth of a step of a whole multiple of
    // lab::kPhaseStep.
    return std::abs(steps - std::round(steps)) < 1e-6;
}

TEST(PhaseSets, CrestFactorsOfTheFundamentalWithSixHarmonicsAt20)
{
    const lab::Wave wave = fundamentalAndSixAt20();
    // 1.7018 and 2.7940 are the measured crests of the sine and cosine sets, checked to within
    // 0.0005.
    EXPECT_NEAR(measure(lab::withPhaseSet(wave, PhaseSet::Sine)).crest(), 1.7018, 0.0005);
    EXPECT_NEAR(measure(lab::withPhaseSet(wave, PhaseSet::Cosine)).crest(), 2.7940, 0.0005);
    // all seven tops together: 220 over sqrt((100^2 + 6 * 20^2) / 2)
    EXPECT_NEAR(measure(lab::withPhaseSet(wave, PhaseSet::Cosine)).crest(), 220 / std::sqrt(6200.0), 1e-9);
}

TEST(PhaseSets, LowestCrestBeatsALoneSine)
{
    struct Case
    {
        const char *what;
        lab::Wave wave;
        double below;
    };
    const Case cases[] = {
        {"H1 100, H2 to H7 at 20", fundamentalAndSixAt20(), 1.30},
        {"seven equal levels", equalLevels(7), 1.47},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A lone sine has a crest of √2, about 1.414. The lowest-crest set must fall below both
        // the row's bound and √2, and every phase it gives must lie on the phase step.
        const lab::Wave lowest = lab::withPhaseSet(c.wave, PhaseSet::LowestCrest);
        EXPECT_LT(measure(lowest).crest(), c.below);
        EXPECT_LT(measure(lowest).crest(), std::sqrt(2.0));
        for (int n = 1; n <= 7; ++n)
            EXPECT_TRUE(onPhaseStep(lowest[n].phaseDegrees)) << n << ": " << lowest[n].phaseDegrees;
    }
}

TEST(PhaseSets, LowestCrestIsNoHigherThanAnyOtherSet)
{
    lab::Wave oddInverse; // the square's first terms
    for (int n = 1; n <= 15; n += 2)
        oddInverse[n].level = 100.0 / n;
    lab::Wave missingFundamental = waveOf({0, 50, 40, 30});
    const lab::Wave waves[] = {fundamentalAndSixAt20(), equalLevels(5), equalLevels(12), oddInverse,
                               missingFundamental};
    for (const lab::Wave &wave : waves) {
        const double lowest = measure(lab::withPhaseSet(wave, PhaseSet::LowestCrest)).crest();
        for (PhaseSet other :
             {PhaseSet::Sine, PhaseSet::Cosine, PhaseSet::Alternating, PhaseSet::Schroeder, PhaseSet::Random})
            EXPECT_LE(lowest, measure(lab::withPhaseSet(wave, other, 7)).crest()) << lab::phaseSetName(other);
    }
}

TEST(PhaseSets, LowestCrestGivesTheSamePhasesEachTimeWithTheLowestComponentAtZero)
{
    const lab::Wave wave = waveOf({0, 100, 30, 0, 25, 10});
    const lab::Wave first = lab::withPhaseSet(wave, PhaseSet::LowestCrest);
    const lab::Wave again = lab::withPhaseSet(wave, PhaseSet::LowestCrest);
    // Two calls on the same wave must give identical phases. The lowest component present, n = 2
    // here since component 1 has level 0, is given phase 0.
    for (int n = 1; n <= lab::kMaxComponents; ++n)
        EXPECT_EQ(first[n].phaseDegrees, again[n].phaseDegrees) << n;
    EXPECT_EQ(first[2].phaseDegrees, 0);
}

TEST(PhaseSets, KeepEveryLevelAndTheRms)
{
    lab::Wave flagged = fundamentalAndSixAt20();
    flagged[3].muted = true;
    flagged[5].solo = true;
    for (int n = 1; n <= 7; ++n)
        flagged[n].phaseDegrees = 37.5 * n;
    flagged[9].phaseDegrees = 45; // with no level: a set gives it 0
    lab::Wave sparse = waveOf({100});
    sparse[64].level = 3;
    sparse[64].phaseDegrees = 123.4;
    lab::Wave sawtooth;
    for (int n = 1; n <= 20; ++n)
        sawtooth[n] = {100.0 / n, n % 2 ? 0.0 : 180.0};
    // The last wave is empty, so every set must also cope with all levels at zero.
    const lab::Wave waves[] = {flagged,    sparse, sawtooth, equalLevels(9, 100), waveOf({0, 0, 60}),
                               lab::Wave{}};
    const lab::PhaseSetChoice sets[] = {
        {PhaseSet::Sine},      {PhaseSet::Cosine},     {PhaseSet::Alternating}, {PhaseSet::Schroeder},
        {PhaseSet::Random, 0}, {PhaseSet::Random, 99}, {PhaseSet::LowestCrest}};
    for (const lab::Wave &wave : waves)
        for (const lab::PhaseSetChoice &set : sets) {
            SCOPED_TRACE(lab::phaseSetName(set));
            const lab::Wave phased = lab::withPhaseSet(wave, set.set, set.seed);
            EXPECT_EQ(phased.frequencyHz, wave.frequencyHz);
            double squares = 0;
            for (int n = 1; n <= lab::kMaxComponents; ++n) {
                SCOPED_TRACE(n);
                EXPECT_EQ(phased[n].level, wave[n].level);
                EXPECT_EQ(phased[n].solo, wave[n].solo);
                EXPECT_EQ(phased[n].muted, wave[n].muted);
                EXPECT_GE(phased[n].phaseDegrees, 0);
                EXPECT_LT(phased[n].phaseDegrees, 360);
                // Each set must keep the frequency, every level and the solo and muted flags. Its
                // phases must lie in [0, 360) on the phase step, with phase 0 wherever the level
                // is 0.
                EXPECT_TRUE(onPhaseStep(phased[n].phaseDegrees)) << phased[n].phaseDegrees;
                if (wave[n].level == 0) {
                    EXPECT_EQ(phased[n].phaseDegrees, 0);
                }
                squares += wave[n].level * wave[n].level / 2;
            }
            // Phases leave the RMS as it was: it must equal √(Σ L²/2) within 1e-9.
            EXPECT_NEAR(rmsOf(phased), rmsOf(wave), 1e-9);
            EXPECT_NEAR(rmsOf(phased), std::sqrt(squares), 1e-9);
        }
}

TEST(PhaseSets, SineCosineAndAlternatingPutTheComponentsWhereTheyNameThem)
{
    const lab::Wave wave = waveOf({100, 20, 0, 15, 10, 5, 3});
    const lab::Wave sine = lab::withPhaseSet(wave, PhaseSet::Sine);
    const lab::Wave cosine = lab::withPhaseSet(wave, PhaseSet::Cosine);
    const lab::Wave alternating = lab::withPhaseSet(wave, PhaseSet::Alternating);
    for (double theta : {0.0, 0.3, 1.1, 2.5, 4.0, 5.9}) {
        SCOPED_TRACE(theta);
        double sines = 0, cosines = 0, mixed = 0;
        for (int n = 1; n <= 7; ++n) {
            sines += wave[n].level * std::sin(n * theta);
            cosines += wave[n].level * std::cos(n * theta);
            mixed += wave[n].level * (n % 2 ? std::sin(n * theta) : std::cos(n * theta));
        }
        EXPECT_NEAR(sumAt(sine, theta), sines, 1e-9);
        EXPECT_NEAR(sumAt(cosine, theta), cosines, 1e-9);
        EXPECT_NEAR(sumAt(alternating, theta), mixed, 1e-9);
    }
    // in cosine phase every top falls at t = 0: the sum of the levels, the highest a peak can be
    EXPECT_NEAR(sumAt(cosine, 0), 153, 1e-9);
}

// Schroeder (1970) for L_n cos(n theta + psi_n): psi_1 = 0, psi_n = psi_1 - 2 pi sum_{k<n} (n - k) p_k.
double schroederForm(const lab::Wave &wave, double theta)
{
    // Each p_k is L_k² over the sum of all L². Components with level zero add nothing to any psi,
    // though n still counts up through them.
    double power = 0;
    for (int n = 1; n <= lab::kMaxComponents; ++n)
        power += wave[n].level * wave[n].level;
    double x = 0;
    for (int n = 1; n <= lab::kMaxComponents; ++n) {
        double psi = 0;
        for (int k = 1; k < n; ++k)
            psi -= 2 * kPi * (n - k) * wave[k].level * wave[k].level / power;
        x += wave[n].level * std::cos(n * theta + psi);
    }
    return x;
}

TEST(PhaseSets, SchroederIsHisCosineFormInOurConvention)
{
    lab::Wave falling;
    for (int n = 1; n <= 12; ++n)
        falling[n].level = 100.0 / n;
    const lab::Wave waves[] = {fundamentalAndSixAt20(), equalLevels(31, 10), falling,
                               waveOf({0, 40, 0, 30, 20})};
    for (const lab::Wave &wave : waves) {
        const lab::Wave schroeder = lab::withPhaseSet(wave, PhaseSet::Schroeder);
        double levels = 0;
        for (int n = 1; n <= lab::kMaxComponents; ++n)
            levels += wave[n].level;
        // each phase is rounded to the nearest 0.1 degree
        const double rounding = levels * 0.05 * kRadiansPerDegree;
        for (int j = 0; j < 40; ++j) {
            const double theta = 2 * kPi * j / 40 + 0.01;
            EXPECT_NEAR(sumAt(schroeder, theta), schroederForm(wave, theta), rounding) << j;
        }
    }
}

TEST(PhaseSets, SchroederPressesDownThePeakOfManyEqualComponents)
{
    const lab::Wave wave = equalLevels(31, 10);
    const double cosine = measure(lab::withPhaseSet(wave, PhaseSet::Cosine)).crest();
    const double schroeder = measure(lab::withPhaseSet(wave, PhaseSet::Schroeder)).crest();
    EXPECT_NEAR(cosine, std::sqrt(62.0), 1e-9); // 31 tops over sqrt(31 / 2)
    // Cosine phase stacks all 31 tops, giving a crest of √62, about 7.87; Schroeder's phases must
    // bring it below 2.
    EXPECT_LT(schroeder, 2.0);
}

TEST(PhaseSets, RandomComesFromItsSeed)
{
    const lab::Wave wave = equalLevels(64, 10);
    const lab::Wave first = lab::withPhaseSet(wave, PhaseSet::Random, 12345);
    const lab::Wave again = lab::withPhaseSet(wave, PhaseSet::Random, 12345);
    const lab::Wave other = lab::withPhaseSet(wave, PhaseSet::Random, 12346);
    int differing = 0;
    for (int n = 1; n <= lab::kMaxComponents; ++n) {
        EXPECT_EQ(first[n].phaseDegrees, again[n].phaseDegrees) << n;
        differing += first[n].phaseDegrees != other[n].phaseDegrees;
    }
    // The same seed must repeat every phase, and the neighbouring seed must change more than 60 of
    // the 64.
    EXPECT_GT(differing, 60);

    // The Mersenne Twister's first draws from seed 5489 are fixed by its
    // definition (3499211612, 581869302, 3890346734): each over 2^32 of a turn.
    const lab::Wave fromDefault = lab::withPhaseSet(wave, PhaseSet::Random, 5489);
    // Each draw times 360/2^32, rounded to a tenth of a degree, gives these phases for components
    // 1 to 3.
    EXPECT_NEAR(fromDefault[1].phaseDegrees, 293.3, 1e-9);
    EXPECT_NEAR(fromDefault[2].phaseDegrees, 48.8, 1e-9);
    EXPECT_NEAR(fromDefault[3].phaseDegrees, 326.1, 1e-9);

    // a component's phase does not hang on which others are present
    lab::Wave fewer = wave;
    // Component 2 keeps its phase from the full wave even with component 1 at level zero.
    fewer[1].level = 0;
    EXPECT_EQ(lab::withPhaseSet(fewer, PhaseSet::Random, 5489)[2].phaseDegrees, fromDefault[2].phaseDegrees);
}

TEST(PhaseSets, RandomPhasesFillTheTurnEvenly)
{
    const lab::Wave wave = equalLevels(64, 10);
    int quarters[4] = {};
    for (std::uint32_t seed = 0; seed < 100; ++seed) {
        const lab::Wave phased = lab::withPhaseSet(wave, PhaseSet::Random, seed);
        for (int n = 1; n <= lab::kMaxComponents; ++n)
            ++quarters[int(phased[n].phaseDegrees / 90)];
    }
    for (int count : quarters)
        EXPECT_NEAR(count, 1600, 160); // 6400 draws; one standard deviation is 35
}

TEST(PhaseSets, NamesReadBackAndBadOnesAreRefused)
{
    struct Case
    {
        const char *name;
        PhaseSet set;
        std::uint32_t seed;
    };
    const Case good[] = {
        {"sine", PhaseSet::Sine, 1},
        {"cosine", PhaseSet::Cosine, 1},
        {"alternating", PhaseSet::Alternating, 1},
        {"schroeder", PhaseSet::Schroeder, 1},
        {"lowest-crest", PhaseSet::LowestCrest, 1},
        {"random:0", PhaseSet::Random, 0},
        {"random:42", PhaseSet::Random, 42},
        {"random:4294967295", PhaseSet::Random, 4294967295u},
    };
    // Each good name must read back to its set and seed, and phaseSetName must give the same text
    // back. Names of sets other than Random come back with seed 1.
    for (const Case &c : good) {
        const auto choice = lab::phaseSetFromName(c.name);
        ASSERT_TRUE(choice) << c.name;
        EXPECT_EQ(choice->set, c.set) << c.name;
        EXPECT_EQ(choice->seed, c.seed) << c.name;
        EXPECT_EQ(lab::phaseSetName(*choice), c.name);
    }
    // Random named without a seed prints as "random", which phaseSetFromName refuses below.
    EXPECT_EQ(lab::phaseSetName(PhaseSet::Random), "random");
    // Leading zeros are accepted: "000000000042" reads as 42.
    EXPECT_EQ(lab::phaseSetFromName("random:000000000042")->seed, 42u);

    // Refused: wrong case, trailing space, a missing seed, signs, spaces, decimals, trailing
    // letters, hex, values beyond 2^32 − 1, unknown names, and a seed on a set that takes none.
    for (const char *bad : {"", "Sine", "sine ", "random", "random:", "random:-1", "random:+1", "random: 1",
                            "random:1.5", "random:12a", "random:4294967296", "random:99999999999",
                            "random:0x10", "lowest", "lowest_crest", "schroeder:1"})
        EXPECT_FALSE(lab::phaseSetFromName(bad)) << '"' << bad << '"';
}

} // namespace
