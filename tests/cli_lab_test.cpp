/*
 * Checks the command-line "lab" command by running it through cli() and comparing its JSON, its
 * text, its one-line errors and the sound files it writes against figures computed here
 * independently. The expected side starts from Series of Term values, built from closed-form
 * Fourier coefficients and scaled so the first term has level 100. sumAt evaluates such a series,
 * largest finds its peaks, and expectedOf turns it into RMS, crest factor, repetition frequency
 * and four THD figures. Written files are read back with libsndfile and measured with a single DFT
 * bin, RMS and peak; each test that writes files uses its own QTemporaryDir.
 */
#include "tests/cli_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

using clitest::cli;
using clitest::Outcome;

constexpr double kPi = 3.14159265358979323846;
// Sample rate the tool is expected to write when --rate is not given; sample counts below derive
// from it, e.g. half a second is 24000 samples.
constexpr double kRate = 48000;

// Term n of a series: s sin(n x) + c cos(n x), scaled so that the fundamental's size is 100.
struct Term
{
    // Harmonic number of the term; the term with n = 1 is the fundamental.
    int n;
    // Coefficients of sin(n x) and cos(n x) respectively.
    double s, c;
    // Amplitude of the term, since s sin(n x) + c cos(n x) is one sinusoid of size hypot(s, c); s
    // = 3 and c = 4 give 5.
    double level() const { return std::hypot(s, c); }
};
using Series = std::vector<Term>;

// Takes the vector by value and rescales every coefficient by 100 over the front term's level, so
// that term reads exactly 100 and the rest keep their ratios to it. The vector must be non-empty
// with a nonzero first level; each generator here pushes n = 1 first for the counts the tests
// pass.
Series scaled(Series terms)
{
    const double first = terms.front().level();
    for (Term &term : terms) {
        term.s *= 100 / first;
        term.c *= 100 / first;
    }
    return terms;
}

// The Fourier series the presets stand for, written here from their textbook forms.
Series square(int count)
{
    // Only odd n are kept, each with 4/(pi n); after scaling term n reads 100/n, so count 15 gives
    // 8 terms and term 3 is 33.33.
    Series terms;
    for (int n = 1; n <= count; n += 2)
        terms.push_back({n, 4 / kPi / n, 0});
    return scaled(terms);
}

// Odd terms only, their sign set by (n / 2) % 2: n = 1 is positive, n = 3 negative, n = 5 positive
// again; after scaling term n reads ±100/n², e.g. −11.11 for n = 3.
Series triangle(int count)
{
    Series terms;
    for (int n = 1; n <= count; n += 2)
        terms.push_back({n, 8 / (kPi * kPi) * ((n / 2) % 2 ? -1 : 1) / (n * n), 0});
    return scaled(terms);
}

Series sawtooth(int count)
{
    Series terms;
    // Every n is kept, positive when odd and negative when even, so after scaling term 2 is −50
    // and term 3 is +33.33.
    for (int n = 1; n <= count; ++n)
        terms.push_back({n, 2 / kPi * (n % 2 ? 1 : -1) / n, 0});
    return scaled(terms);
}

// A train of pulses of height 1 and width d of the period, centred on x = 0.
Series pulse(int count, double d)
{
    Series terms;
    // A term whose coefficient sin(n pi d) vanishes is left out rather than kept at zero, because
    // components are compared by count and a level of 0 is no component. The 1e-9 threshold
    // absorbs rounding, as sin(k pi) is tiny but not zero in doubles: d = 0.25 drops n = 4 and 8,
    // so count 10 gives 8 terms; d = 0.5 drops every even n.
    for (int n = 1; n <= count; ++n)
        if (std::fabs(std::sin(n * kPi * d)) > 1e-9)
            terms.push_back({n, 0, 2 / kPi * std::sin(n * kPi * d) / n});
    return scaled(terms);
}

// |sin(x / 2)|, its DC left out.
Series rectified(int count)
{
    Series terms;
    // Only the ratio 3/(4n² − 1) survives scaling by the first coefficient, so terms 2 and 3 have
    // levels 20 and 8.571, all in cosine phase with negative c.
    for (int n = 1; n <= count; ++n)
        terms.push_back({n, 0, -4 / kPi / (4.0 * n * n - 1)});
    return scaled(terms);
}

// Levels in sine phase (0) or with every peak at x = 0 (cosine phase).
Series levels(const std::vector<std::pair<int, double>> &list, bool cosine = false)
{
    Series terms;
    // The levels are used as given, not rescaled. Sine phase makes every term zero at x = 0;
    // cosine phase puts each level in c, so every term peaks at x = 0 and their peaks add up
    // there.
    for (const auto &[n, level] : list)
        terms.push_back(cosine ? Term{n, 0, level} : Term{n, level, 0});
    return terms;
}

// Value of the wave at x, with x in radians over one period of the fundamental.
double sumAt(const Series &terms, double x)
{
    double sum = 0;
    for (const Term &term : terms)
        sum += term.s * std::sin(term.n * x) + term.c * std::cos(term.n * x);
    return sum;
}

// The largest value of `f` over a period: a fine grid, its best point refined by golden sections.
double largest(const std::function<double(double)> &f)
{
    // Scans 16384 evenly spaced points of one period, about 0.00038 radians apart, and keeps the
    // first index holding the largest value.
    constexpr int kGrid = 1 << 14;
    constexpr double kStep = 2 * kPi / kGrid;
    int best = 0;
    double top = f(0);
    for (int i = 1; i < kGrid; ++i)
        if (const double value = f(i * kStep); value > top) {
            top = value;
            best = i;
        }
    // The bracket spans one grid step either side of the best point; when best is 0 its low end is
    // negative, which the periodic series allows.
    double low = (best - 1) * kStep, high = (best + 1) * kStep;
    // Reciprocal of the golden ratio, about 0.618; each step keeps that fraction of the bracket.
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 80; ++i) {
        // Probes a and b sit symmetrically inside the bracket and the side beyond the smaller
        // value is dropped: f(a) < f(b) moves low up to a, otherwise high comes down to b. After
        // 80 steps the bracket is 0.618^80 of two grid steps, far below what a double resolves.
        const double a = high - ratio * (high - low), b = low + ratio * (high - low);
        (f(a) < f(b) ? low : high) = f(a) < f(b) ? a : b;
    }
    // The midpoint of the final bracket is evaluated, so the result is the function's own value
    // there rather than an interpolation.
    return f((low + high) / 2);
}

// Figures the lab should report for a series; peakNegative is a signed value, not a magnitude, and
// the THD fields stay empty when the series has no term with n = 1.
struct Expected
{
    double peakPositive, peakNegative, rms, crest, crestDb, repetitionHz;
    std::optional<double> thdF, thdR, thdRma, thdShorter; // percent
};

Expected expectedOf(const Series &terms, double frequencyHz)
{
    Expected e{};
    // Positive peak by maximizing the sum; negative peak by maximizing its negation and flipping
    // the sign back.
    e.peakPositive = largest([&](double x) { return sumAt(terms, x); });
    e.peakNegative = -largest([&](double x) { return -sumAt(terms, x); });
    // power sums level²/2 over the terms, the mean square of a sum of sinusoids at distinct n;
    // divisor starts at 0 because gcd(0, n) is n.
    double power = 0, harmonics = 0, rma = 0, shorter = 0, fundamental = 0;
    int divisor = 0;
    for (const Term &term : terms) {
        const double square = term.level() * term.level();
        power += square / 2;
        // The wave repeats at the greatest common divisor of its harmonic numbers: 2, 3, 4 give 1,
        // the fundamental's frequency; 2, 4, 6 give 2, twice it.
        divisor = std::gcd(divisor, term.n);
        // The fundamental's level is kept apart and enters none of the harmonic sums.
        if (term.n == 1) {
            fundamental = term.level();
            continue;
        }
        harmonics += square;
        // Weights each harmonic's power by (n/2)² here and by (n²/4)² below. For levels 100, 1, 1
        // at n = 1, 2, 3 the three sums are 2, 1 + 2.25 = 3.25 and 1 + 5.0625 = 6.0625, giving
        // 1.414, 1.803 and 2.462 percent of the fundamental.
        rma += square * std::pow(term.n / 2.0, 2);
        shorter += square * std::pow(term.n * term.n / 4.0, 2);
    }
    e.rms = std::sqrt(power);
    // The crest factor uses the larger magnitude of the two peaks, so an asymmetric wave is
    // measured by its taller side.
    e.crest = std::max(e.peakPositive, -e.peakNegative) / e.rms;
    e.crestDb = 20 * std::log10(e.crest);
    // Terms are in harmonic numbers, so multiplying by their gcd gives the repetition frequency in
    // Hz, e.g. 200 Hz times 2 is 400 Hz.
    e.repetitionHz = frequencyHz * divisor;
    // Without a fundamental the optionals stay empty and expectPercent then demands JSON null.
    // THD_F relates the harmonics to the fundamental, THD_R to harmonics and fundamental together,
    // so THD_R never exceeds 100.
    if (fundamental > 0) {
        e.thdF = 100 * std::sqrt(harmonics) / fundamental;
        e.thdR = 100 * std::sqrt(harmonics / (harmonics + fundamental * fundamental));
        e.thdRma = 100 * std::sqrt(rma) / fundamental;
        e.thdShorter = 100 * std::sqrt(shorter) / fundamental;
    }
    return e;
}

// Builds a QStringList from string literals, decoding each as UTF-8.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *item : list)
        out << QString::fromUtf8(item);
    return out;
}

QJsonObject labJson(const QStringList &arguments)
{
    // Runs the tool as "lab --json" followed by the given arguments. A failed run is recorded as a
    // failure but still parsed; output that is not JSON yields an empty object, so later key
    // checks fail instead of crashing.
    const Outcome run = cli(QStringList{QStringLiteral("lab"), QStringLiteral("--json")} + arguments);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(run.out.count('\n'), 1) << "one object on one line";
    return QJsonDocument::fromJson(run.out).object();
}

// Compares a percentage from the JSON with expectedOf: an absent expectation requires JSON null,
// otherwise the tolerance is 1e-7 absolute up to 1 and relative above, e.g. 1e-5 at 100 percent.
void expectPercent(const QJsonValue &value, const std::optional<double> &expected, const char *key)
{
    SCOPED_TRACE(key);
    if (!expected) {
        EXPECT_TRUE(value.isNull());
        return;
    }
    ASSERT_TRUE(value.isDouble());
    EXPECT_NEAR(value.toDouble(), *expected, 1e-7 * std::max(1.0, *expected));
}

TEST(CliLab, ItsJsonHoldsExactlyTheLabsKeys)
{
    const QJsonObject object = labJson(args({"--preset", "square", "--count", "5"}));
    // Both key lists are sorted so the comparison does not depend on the order keys come back in.
    QStringList keys = object.keys();
    keys.sort();
    QStringList expected{
        "components",    "crest_factor",    "crest_factor_db",    "frequency_hz", "not_played",
        "peak_negative", "peak_positive",   "repetition_hz",      "rms",          "thd_f_percent",
        "thd_r_percent", "thd_rma_percent", "thd_shorter_percent"};
    expected.sort();
    EXPECT_EQ(keys, expected);
    const QJsonArray components = object[QStringLiteral("components")].toArray();
    ASSERT_EQ(components.size(), 3); // 1, 3 and 5: a level of 0 is no component
    QStringList componentKeys = components[0].toObject().keys();
    componentKeys.sort();
    EXPECT_EQ(componentKeys, (QStringList{"level", "n", "phase_degrees"}));
}

// Each preset's components are its series' terms; every figure is the one its
// closed form gives.
TEST(CliLab, PresetsAndSetsGiveTheirSeriesAndFigures)
{
    // One case: the tool's arguments, the frequency it should report, the series its components
    // should match in order, and the harmonics it should list as not played.
    struct Row
    {
        QStringList arguments;
        double frequencyHz;
        Series terms;
        std::vector<int> notPlayed;
    };
    // The empty row is the default, a 200 Hz sine at level 100. In the first --set row, square
    // count 5 gives 1, 3, 5 at 100, 33.33, 20; 1 is removed, 3 at 90 degrees becomes c = −50, 8 at
    // 270 degrees gives c = +12.5, and 5 keeps 20. Not played: 11 × 2000 Hz is 22 kHz, above 20
    // kHz; at rate 8000 half the rate is 4000 Hz, reached by 20 × 200 Hz while 19 still plays.
    const Row rows[] = {
        {{}, 200, levels({{1, 100}}), {}},
        {args({"--preset", "square", "--count", "15", "--freq", "100"}), 100, square(15), {}},
        {args({"--preset", "triangle", "--count", "9", "--freq", "440.5"}), 440.5, triangle(9), {}},
        {args({"--preset", "sawtooth", "--count", "12", "--freq", "2000"}), 2000, sawtooth(12), {11, 12}},
        {args({"--preset", "pulse:25", "--count", "10"}), 200, pulse(10, 0.25), {}},
        {args({"--preset", "pulse:50", "--count", "6"}), 200, pulse(6, 0.5), {}},
        {args({"--preset", "rectified", "--count", "4"}), 200, rectified(4), {}},
        {args({"--preset", "controls"}),
         200,
         {{1, 100, 0},
          {2, 1, 0},
          {3, 5 * std::cos(20 * kPi / 180), -5 * std::sin(20 * kPi / 180)},
          {4, 1, 0},
          {5, 2 * std::cos(165 * kPi / 180), -2 * std::sin(165 * kPi / 180)},
          {6, 1, 0},
          {7, 1, 0}},
         {}},
        {args({"--preset", "sine", "--count", "40"}), 200, levels({{1, 100}}), {}},
        // --set after the preset: the fundamental taken away, a component changed, one added.
        {args({"--preset", "square", "--count", "5", "--set", "1:0:0,3:50:90,8:12.5:270"}),
         200,
         {{3, 0, -50}, {5, 20, 0}, {8, 0, 12.5}},
         {}},
        // THD 1.414 %, weighted by n/2 1.803 %, by n^2/4 2.462 %.
        {args({"--set", "2:1:0,3:1:0"}), 200, levels({{1, 100}, {2, 1}, {3, 1}}), {}},
        // The missing fundamental's pitch: f for 2, 3, 4; 2f for 2, 4, 6.
        {args({"--set", "1:0:0,2:50:0,3:50:0,4:50:0"}), 200, levels({{2, 50}, {3, 50}, {4, 50}}), {}},
        {args({"--set", "1:0:0,2:50:0,4:50:0,6:50:0"}), 200, levels({{2, 50}, {4, 50}, {6, 50}}), {}},
        // Every peak at t = 0.
        {args({"--set", "2:20:0,3:20:0,4:20:0,5:20:0,6:20:0,7:20:0", "--phase-set", "cosine"}),
         200,
         levels({{1, 100}, {2, 20}, {3, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 20}}, true),
         {}},
        // At or above half the rate, or above 20 kHz: not played.
        {args({"--preset", "sawtooth", "--count", "22", "--rate", "8000"}), 200, sawtooth(22), {20, 21, 22}},
    };
    // Each row runs the tool once; the trace names its arguments so a failing figure points to its
    // row.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        const QJsonObject object = labJson(row.arguments);
        EXPECT_EQ(object[QStringLiteral("frequency_hz")].toDouble(), row.frequencyHz);
        const QJsonArray components = object[QStringLiteral("components")].toArray();
        // Components not played still appear and count towards the figures, since the series
        // compared include them, e.g. all 12 sawtooth terms at 2000 Hz.
        ASSERT_EQ(components.size(), qsizetype(row.terms.size()));
        for (std::size_t i = 0; i < row.terms.size(); ++i) {
            const Term &term = row.terms[i];
            const QJsonObject component = components[qsizetype(i)].toObject();
            SCOPED_TRACE(term.n);
            EXPECT_EQ(component[QStringLiteral("n")].toInt(), term.n);
            // level sin(n x - phase) = s sin(n x) + c cos(n x)
            const double level = component[QStringLiteral("level")].toDouble();
            const double phase = component[QStringLiteral("phase_degrees")].toDouble() * kPi / 180;
            // sin(n x − phase) expands to cos(phase) sin(n x) − sin(phase) cos(n x), so s is
            // level·cos(phase) and c is −level·sin(phase); level 50 at 90 degrees gives s = 0, c =
            // −50.
            EXPECT_NEAR(level * std::cos(phase), term.s, 1e-9);
            EXPECT_NEAR(-level * std::sin(phase), term.c, 1e-9);
        }
        const Expected e = expectedOf(row.terms, row.frequencyHz);
        // Peaks are checked to 1e-6, looser than RMS, since here they come from a numerical search
        // while RMS follows in closed form from the levels.
        EXPECT_NEAR(object[QStringLiteral("peak_positive")].toDouble(), e.peakPositive, 1e-6);
        EXPECT_NEAR(object[QStringLiteral("peak_negative")].toDouble(), e.peakNegative, 1e-6);
        EXPECT_NEAR(object[QStringLiteral("rms")].toDouble(), e.rms, 1e-9);
        EXPECT_NEAR(object[QStringLiteral("crest_factor")].toDouble(), e.crest, 1e-7);
        EXPECT_NEAR(object[QStringLiteral("crest_factor_db")].toDouble(), e.crestDb, 1e-6);
        EXPECT_NEAR(object[QStringLiteral("repetition_hz")].toDouble(), e.repetitionHz, 1e-9);
        expectPercent(object[QStringLiteral("thd_f_percent")], e.thdF, "thd_f_percent");
        expectPercent(object[QStringLiteral("thd_r_percent")], e.thdR, "thd_r_percent");
        expectPercent(object[QStringLiteral("thd_rma_percent")], e.thdRma, "thd_rma_percent");
        expectPercent(object[QStringLiteral("thd_shorter_percent")], e.thdShorter, "thd_shorter_percent");
        // not_played must list the harmonic numbers in the order given, and be empty when every
        // component plays.
        std::vector<int> notPlayed;
        for (const QJsonValue &n : object[QStringLiteral("not_played")].toArray())
            notPlayed.push_back(n.toInt());
        EXPECT_EQ(notPlayed, row.notPlayed);
    }
}

TEST(CliLab, TheTextSaysWhatIsMissingAndWhatIsNotPlayed)
{
    // With 1 removed only 2 and 3 remain, so each THD and even/odd line must end in "no
    // fundamental" instead of a number, while the repetition frequency stays 150 Hz because gcd(2,
    // 3) is 1.
    const Outcome missing = cli(args({"lab", "--set", "1:0:0,2:50:0,3:50:0", "--freq", "150"}));
    ASSERT_EQ(missing.status, 0) << missing.err.toStdString();
    EXPECT_TRUE(missing.err.isEmpty());
    const QString text = QString::fromUtf8(missing.out);
    // Each label picks the first text line containing it; only that first line is checked.
    for (const char *expected : {"THD_F", "THD_R", "n/2", "n²/4", "even", "odd"}) {
        const QStringList lines = text.split(QLatin1Char('\n')).filter(QString::fromUtf8(expected));
        ASSERT_FALSE(lines.isEmpty()) << expected;
        EXPECT_TRUE(lines.first().endsWith(QLatin1String("no fundamental"))) << lines.first().toStdString();
    }
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("repetition frequency +150.0 Hz"))))
        << text.toStdString();
    // The component table must close the output: n, level to four decimals and phase to two, the
    // last row followed by the final newline.
    EXPECT_TRUE(
        text.contains(QRegularExpression(QStringLiteral("\n +2 +50.0000 +0.00\n +3 +50.0000 +0.00\n$"))))
        << text.toStdString();

    // At 1500 Hz, 13 × 1500 is 19.5 kHz and plays, while 15 × 1500 is 22.5 kHz and is reported as
    // not played.
    const Outcome high = cli(args({"lab", "--preset", "square", "--count", "15", "--freq", "1500"}));
    EXPECT_TRUE(high.out.contains("not played at 48000 Hz")) << high.out.toStdString();
    EXPECT_TRUE(high.out.contains("15 (at or above half the rate, or above 20 kHz)"))
        << high.out.toStdString();
    EXPECT_TRUE(high.out.contains("crest factor")) << high.out.toStdString();
}

TEST(CliLab, BadInputIsOneLineNamingTheOptionAndItsRangeAndWritesNothing)
{
    struct Row
    {
        QStringList arguments;
        const char *option, *takes;
    };
    // Each row pairs bad arguments with the option the error must name right after the program
    // name and a piece of wording stating what that option takes.
    const Row rows[] = {
        {args({"--set", "3:120:0"}), "--set", "the level from 0 to 100"},
        {args({"--set", "3:-1:0"}), "--set", "the level from 0 to 100"},
        {args({"--set", "2:nan:0"}), "--set", "the level from 0 to 100"},
        {args({"--set", "3:50"}), "--set", "n:level:phase"},
        {args({"--set", "3:50:0:0"}), "--set", "n:level:phase"},
        {args({"--set", "x"}), "--set", "n:level:phase"},
        {args({"--set", "2:50:0,"}), "--set", "n:level:phase"},
        {args({"--set", "0:50:0"}), "--set", "from 1 to 64"},
        {args({"--set", "65:50:0"}), "--set", "from 1 to 64"},
        {args({"--set", "2.5:50:0"}), "--set", "whole number from 1 to 64"},
        {args({"--set", "2:50:361"}), "--set", "0 to 360 degrees"},
        {args({"--set", "2:50:12.34"}), "--set", "in steps of 0.1"},
        {args({"--set", "2:50:0,2:10:0"}), "--set", "component 2 is given twice"},
        {args({"--preset", "bogus"}), "--preset", "sine, square, triangle"},
        {args({"--preset", "pulse:80"}), "--preset", "1 to 50 %"},
        {args({"--preset", "pulse:0.5"}), "--preset", "1 to 50 %"},
        {args({"--preset", "pulse:nan"}), "--preset", "1 to 50 %"},
        {args({"--count", "0"}), "--count", "1 to 64"},
        {args({"--count", "65"}), "--count", "1 to 64"},
        {args({"--count", "2.5"}), "--count", "whole number"},
        {args({"--count", "nan"}), "--count", "1 to 64"},
        {args({"--freq", "nan"}), "--freq", "20 to 2000 Hz in steps of 0.1"},
        {args({"--freq", "19.9"}), "--freq", "20 to 2000 Hz"},
        {args({"--freq", "2000.1"}), "--freq", "20 to 2000 Hz"},
        {args({"--freq", "200.05"}), "--freq", "in steps of 0.1"},
        {args({"--phase-set", "bogus"}), "--phase-set", "random:SEED"},
        {args({"--phase-set", "random:x"}), "--phase-set", "0 to 4294967295"},
        {args({"--phase-set", "random:4294967296"}), "--phase-set", "0 to 4294967295"},
        {args({"--seconds", "0"}), "--seconds", "0.1 to 60 seconds"},
        {args({"--seconds", "61"}), "--seconds", "0.1 to 60 seconds"},
        {args({"--seconds", "inf"}), "--seconds", "0.1 to 60 seconds"},
        {args({"--rate", "1000"}), "--rate", "8000 to 384000 Hz"},
        {args({"--bits", "20"}), "--bits", "16, 24 or 32"},
        {args({"--levels", "1,2,3,4,5,6"}), "--levels", "not an option of lab"},
    };
    QTemporaryDir folder;
    // Each bad row is run with -o naming a WAV and then a FLAC path; the checks require exit
    // status 2, nothing on standard output, a single error line and no file left at that path.
    for (const bool flac : {false, true}) {
        const QString file = folder.filePath(flac ? QStringLiteral("lab.flac") : QStringLiteral("lab.wav"));
        for (const Row &row : rows) {
            SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
            const Outcome run = cli(args({"lab", "-o"}) + QStringList{file} + row.arguments);
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.startsWith("quenlari-cli: " + QByteArray(row.option)))
                << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(row.takes)) << run.err.toStdString();
            EXPECT_FALSE(QFile::exists(file));
        }
    }
    // What only a file takes, without one; a container the lab does not write.
    const Row others[] = {
        {args({"--seconds", "2"}), "--seconds", "-o FILE"},
        {args({"--no-dither"}), "--no-dither", "-o FILE"},
        {args({"-o"}) + QStringList{folder.filePath(QStringLiteral("lab.mp3"))}, "--output", ".wav or .flac"},
        {args({"--bits", "32", "-o"}) + QStringList{folder.filePath(QStringLiteral("lab.flac"))}, "--bits",
         "16 or 24"},
    };
    // These rows bring their own output handling: the first two give no output file, the last two
    // give one the lab rejects by container or, for FLAC, by bits, whereas the general --bits
    // message above also lists 32.
    for (const Row &row : others) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome run = cli(args({"lab"}) + row.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("quenlari-cli: " + QByteArray(row.option))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(row.takes)) << run.err.toStdString();
    }
    // No case in either loop may leave any file in the folder, the rejected .mp3 path included.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

// A read-back sound: sample rate, libsndfile's format code and the mono samples as doubles.
struct Sound
{
    int rate = 0, format = 0;
    std::vector<double> samples;
};

Sound readSound(const QString &name)
{
    SF_INFO info{};
    // QFile::encodeName gives the path in the local file-system encoding that sf_open takes.
    SNDFILE *file = sf_open(QFile::encodeName(name).constData(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // A file that will not open returns an empty Sound with rate 0, so the caller's checks on rate
    // or size fail.
    if (!file)
        return {};
    EXPECT_EQ(info.channels, 1);
    // Sized to the frame count, which equals the sample count for one channel; sf_read_double
    // scales integer PCM so full scale is 1.0, which the peak checks rely on.
    Sound sound{info.samplerate, info.format, std::vector<double>(std::size_t(info.frames))};
    EXPECT_EQ(sf_read_double(file, sound.samples.data(), info.frames), info.frames);
    sf_close(file);
    return sound;
}

// Bin k of a DFT, as an amplitude: exact for a whole number of periods.
double amplitudeAt(const std::vector<double> &samples, long long k)
{
    // Computes one bin in a single pass, correlating the samples with a cosine and a sine of k
    // cycles over the buffer; (k·i) mod size keeps each angle in [0, 2π) so large products lose no
    // precision. Doubling the magnitude over size gives a real sinusoid's amplitude: 1 s at 48000
    // Hz makes bin k equal k Hz, so harmonic n of 200 Hz sits at bin 200n.
    const long long size = static_cast<long long>(samples.size());
    double re = 0, im = 0;
    for (long long i = 0; i < size; ++i) {
        const double angle = 2 * kPi * double((k * i) % size) / double(size);
        re += samples[std::size_t(i)] * std::cos(angle);
        im -= samples[std::size_t(i)] * std::sin(angle);
    }
    return 2 * std::hypot(re, im) / double(size);
}

double rmsOf(const std::vector<double> &samples)
{
    double sum = 0;
    for (double s : samples)
        sum += s * s;
    return std::sqrt(sum / double(samples.size()));
}

double peakOf(const std::vector<double> &samples)
{
    // Largest magnitude of any sample, 0 for an empty buffer.
    double peak = 0;
    for (double s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

double db(double ratio)
{
    // Amplitude ratio in decibels: 2 gives about 6.02 dB, 7 about 16.90 dB.
    return 20 * std::log10(ratio);
}

// What is heard is the spectrum: a wave and the same wave with other phases
// give files whose spectra and RMS agree, while their shapes do not.
TEST(CliLab, OtherPhasesLeaveTheSpectrumAndTheRmsOfTheFileAsTheyWere)
{
    // Each case pairs a wave with the same levels at other phases, and lists the harmonic numbers
    // and levels to measure in both files.
    struct Row
    {
        QStringList wave, otherPhases;
        std::vector<std::pair<int, double>> levels; // the components, for the bins read
    };
    // Odd harmonics 1 to 15 at 100/n, the levels the square preset gives after scaling.
    std::vector<std::pair<int, double>> squareLevels;
    for (int n = 1; n <= 15; n += 2)
        squareLevels.push_back({n, 100.0 / n});
    const QStringList square = args({"--preset", "square", "--count", "15"});
    // In the second case the first wave keeps the default fundamental at 100 and phase 0, while
    // the other puts the fundamental and every added term at 270 degrees.
    const Row rows[] = {
        {square, square + args({"--phase-set", "lowest-crest"}), squareLevels},
        {args({"--set", "2:20:0,3:20:0,4:20:0,5:20:0,6:20:0,7:20:0"}),
         args({"--set", "1:100:270,2:20:270,3:20:270,4:20:270,5:20:270,6:20:270,7:20:270"}),
         {{1, 100}, {2, 20}, {3, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 20}}},
    };
    QTemporaryDir folder;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.otherPhases.join(QLatin1Char(' ')).toStdString());
        const QString first = folder.filePath(QStringLiteral("first.wav"));
        const QString second = folder.filePath(QStringLiteral("second.wav"));
        for (const auto &[file, wave] : {std::pair{first, row.wave}, std::pair{second, row.otherPhases}}) {
            // Both files are 1 s at 200 Hz, so each holds whole periods and every harmonic falls
            // on a whole DFT bin.
            const Outcome run =
                cli(args({"lab", "--freq", "200", "--seconds", "1", "-o"}) + QStringList{file} + wave);
            ASSERT_EQ(run.status, 0) << run.err.toStdString();
            // An empty error stream means no notice of a lowered level, so both files are at the
            // same scale.
            EXPECT_TRUE(run.err.isEmpty()) << "nothing clips: " << run.err.toStdString();
        }
        const Sound a = readSound(first), b = readSound(second);
        ASSERT_EQ(a.rate, 48000);
        ASSERT_EQ(a.samples.size(), std::size_t(kRate)); // 200 periods
        ASSERT_EQ(b.samples.size(), a.samples.size());
        // Without --bits, a .wav path is written as 24-bit PCM.
        EXPECT_EQ(a.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        // 10^(−12/20) is about 0.2512, so a level of 33.33 should read about 0.0837 of full scale.
        const double level100 = std::pow(10.0, -12 / 20.0); // the lab's scale: level 100 at -12 dBFS
        for (const auto &[n, level] : row.levels) {
            SCOPED_TRACE(n);
            const double inA = amplitudeAt(a.samples, 200LL * n), inB = amplitudeAt(b.samples, 200LL * n);
            // The two files must agree bin by bin to 0.01 dB, and each must match its level on
            // that scale.
            EXPECT_NEAR(db(inA), db(inB), 0.01);
            EXPECT_NEAR(db(inA), db(level / 100 * level100), 0.01);
        }
        // RMS depends only on the levels, so the other phases must leave it within 0.01 dB.
        EXPECT_NEAR(db(rmsOf(a.samples)), db(rmsOf(b.samples)), 0.01);
        // The shapes differ.
        double apart = 0;
        // The largest sample-wise gap must exceed a tenth of the first file's peak, so the two
        // runs cannot have written the same samples.
        for (std::size_t i = 0; i < a.samples.size(); ++i)
            apart = std::max(apart, std::fabs(a.samples[i] - b.samples[i]));
        EXPECT_GT(apart, 0.1 * peakOf(a.samples));
    }
}

TEST(CliLab, AWaveThatWouldClipIsWrittenLowerAndSaysSo)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("loud.wav"));
    // Seven components of level 100 with their peaks together reach 700.
    const Outcome run = cli(args({"lab", "--set", "2:100:0,3:100:0,4:100:0,5:100:0,6:100:0,7:100:0",
                                  "--phase-set", "cosine", "--seconds", "0.5", "--json", "-o"}) +
                            QStringList{file});
    // Cosine phase adds all seven peaks at t = 0: 7 × 0.2512 is about 1.76 of full scale.
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // −db(7) is −16.90; times 10 it is −169.02, floor gives −170, so the scale is −17.0 dBFS.
    const double scale = std::floor(-db(7) * 10) / 10; // the 0.1 dB step at or below full scale
    EXPECT_EQ(scale, -17.0);
    // The notice is one line on standard error naming the usual −12.0 dBFS and the −17.0 dBFS
    // used.
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("-12.0 dBFS")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("written at -17.0 dBFS")) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("{\"components\"")) << "the figures still go to standard output";
    const Sound sound = readSound(file);
    // Half a second at 48000 Hz is 24000 samples.
    EXPECT_EQ(sound.samples.size(), std::size_t(kRate / 2));
    // Sample 0 falls on the peak.
    EXPECT_NEAR(sound.samples[0], 7 * std::pow(10.0, scale / 20), 1e-6);
    EXPECT_LE(peakOf(sound.samples), 1.0);
}

TEST(CliLab, WritesFlacAndStandardOutput)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("tone.flac"));
    // Without --seconds, --bits or --rate, a .flac path gives a 24-bit FLAC file of 5 s at 48000
    // Hz.
    const Outcome flac = cli(args({"lab", "--preset", "triangle", "--count", "7", "-o"}) + QStringList{file});
    ASSERT_EQ(flac.status, 0) << flac.err.toStdString();
    const Sound sound = readSound(file);
    EXPECT_EQ(sound.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(sound.samples.size(), std::size_t(5 * kRate)); // 5 s unless --seconds

    // "-o -" sends the sound to standard output as WAV, so the figures do not appear there.
    const Outcome piped =
        cli(args({"lab", "--seconds", "0.1", "--bits", "16", "--rate", "44100", "-o", "-"}));
    ASSERT_EQ(piped.status, 0) << piped.err.toStdString();
    EXPECT_TRUE(piped.out.startsWith("RIFF")) << "the sound in place of the figures";
    // The piped bytes are saved to a file so libsndfile can read them back like any other output.
    const QString saved = folder.filePath(QStringLiteral("piped.wav"));
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(piped.out);
    out.close();
    const Sound wav = readSound(saved);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 0.1 s at 44100 Hz is 4410 samples.
    EXPECT_EQ(wav.samples.size(), std::size_t(4410));
    // The default sine at level 100 peaks at −12 dBFS, about 0.2512; the tolerance is two 16-bit
    // steps, 2/32768.
    EXPECT_NEAR(peakOf(wav.samples), std::pow(10.0, -12 / 20.0), 2.0 / 32768);
}

} // namespace
