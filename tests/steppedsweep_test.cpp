/*
 * Tests a stepped sweep: which stimuli it agrees to sweep, how its status tells progress and how a
 * run ended, which curves it draws for each stimulus, how step figures become points in decibels
 * or percent inside axes that hold them, and how steps become table cells and CSV rows. Each test
 * starts a sweep from a plan and a base stimulus, adds readings in the plan's order, then reads
 * status, series, axes or CSV back. A reference kept from one sweep is drawn beside a later one
 * only while both are sweeps of levels.
 */
#include "measure/steppedsweep.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using measure::SteppedSweep;

// A step of a level sweep at 1 kHz, measured: THD+N and THD_F as given, H2 at half of THD_F.
measure::Reading step(double dbfs, double thdN, double thdF)
{
    measure::Reading reading;
    reading.stimulus = measure::sine(1000, dbfs);
    reading.state = measure::State::Measured;
    reading.result.fundamentalHz = 1000;
    reading.result.fundamentalDbfs = dbfs;
    reading.result.thdN = thdN;
    reading.result.thdF = thdF;
    analysis::Harmonic h2;
    h2.n = 2;
    h2.present = true;
    // THD_F is a fraction and levelPercent a percentage, so 50 times it is half of THD_F in
    // percent: thdF 1e-4 (0.01 %) gives H2 at 0.005 %.
    h2.levelPercent = 50 * thdF;
    reading.result.harmonics = {h2};
    return reading;
}

measure::SweepPlan levels(double from, double to, double stepDb)
{
    // Starts from the levels preset and overrides only the range and step; -20 to -10 by 5 plans
    // three steps, as the check on planned() below shows.
    measure::SweepPlan plan = measure::SweepPlan::levels();
    plan.from = from;
    plan.to = to;
    plan.stepDb = stepDb;
    return plan;
}

TEST(SteppedSweep, AStimulusIsSweptOnlyWhereItCanBe)
{
    const measure::Stimulus din = measure::twoToneStimulus(twotone::standard(twotone::Method::Din), -12);
    const struct
    {
        measure::SweepPlan::Kind kind;
        measure::Stimulus base;
        const char *why; // empty: it runs
    } cases[] = {
        {measure::SweepPlan::Kind::Frequency, measure::sine(1000, -12), ""},
        {measure::SweepPlan::Kind::Level, measure::sine(1000, -12), ""},
        {measure::SweepPlan::Kind::Frequency, din, "two tones are swept in level"},
        {measure::SweepPlan::Kind::Level, din, ""},
        {measure::SweepPlan::Kind::Frequency, measure::silence(), "silence is measured live"},
        {measure::SweepPlan::Kind::Level, measure::silence(), "silence is measured live"},
    };
    for (const auto &c : cases) {
        const QString why = SteppedSweep::refusal(c.kind, c.base);
        // *c.why == 0 holds just when the expected text is empty, so a refusal must be empty
        // exactly then.
        EXPECT_EQ(why.isEmpty(), *c.why == 0) << why.toStdString();
        // Only a prefix as long as the expected text is compared, so the refusal may go on with
        // more words.
        EXPECT_EQ(why.left(int(std::strlen(c.why))), QString::fromLatin1(c.why)) << why.toStdString();
    }
    // A refused run changes nothing: the sweep before stays.
    SteppedSweep sweep;
    ASSERT_TRUE(sweep.start(levels(-20, -10, 5), measure::sine(1000, -12)).isEmpty());
    sweep.add(step(-20, 1e-4, 1e-5));
    // Silence is refused here, and the step and the three-step plan of the run before must survive
    // the refusal.
    EXPECT_FALSE(sweep.start(levels(-20, -10, 5), measure::silence()).isEmpty());
    EXPECT_EQ(sweep.steps().size(), 1u);
    EXPECT_EQ(sweep.planned().size(), 3u);
}

TEST(SteppedSweep, ItsStatusSaysHowFarARunGotAndHowItEnded)
{
    SteppedSweep sweep;
    EXPECT_EQ(sweep.status(), QString());
    ASSERT_TRUE(sweep.start(levels(-30, -10, 5), measure::sine(1000, -12)).isEmpty()); // 5 steps
    // Status names the step about to be measured, so it reads step 1 before any reading and step 3
    // after two.
    EXPECT_EQ(sweep.status(), QStringLiteral("Step 1 of 5"));
    sweep.add(step(-30, 1e-4, 1e-5));
    sweep.add(step(-25, 1e-4, 1e-5));
    EXPECT_EQ(sweep.status(), QStringLiteral("Step 3 of 5"));
    // done() is the share of planned steps measured: 2 of 5 is 0.4.
    EXPECT_DOUBLE_EQ(sweep.done(), 0.4);
    const struct
    {
        void (*end)(SteppedSweep &);
        const char *status;
    } ends[] = {
        {[](SteppedSweep &s) { s.cancelled(); }, "Cancelled at step 3 of 5"},
        {[](SteppedSweep &s) { s.failed(QStringLiteral("the device stopped working")); },
         "Failed at step 3 of 5: the device stopped working"},
        {[](SteppedSweep &s) { s.finished(); }, "2 steps measured"},
    };
    // The ends run one after another on the same sweep, and each still speaks of step 3 or 2
    // steps, so ending a run adds no reading.
    for (const auto &end : ends) {
        end.end(sweep);
        EXPECT_EQ(sweep.status(), QString::fromLatin1(end.status));
    }
}

TEST(SteppedSweep, ItsCurvesAreTheFiguresItsStimulusHas)
{
    const auto names = [](const measure::Stimulus &base) {
        QStringList out;
        for (const SteppedSweep::Curve &curve : SteppedSweep::curves(base))
            out << curve.name;
        return out;
    };
    // A sine yields THD+N, THD_F and H2 to H5; a two-tone stimulus yields its method's figure and
    // its d2 and d3 products.
    EXPECT_EQ(names(measure::sine(1000, -12)).join(QLatin1Char(',')), QStringLiteral("THD+N,THD_F,H2,H3,H4,H5"));
    EXPECT_EQ(names(measure::twoToneStimulus(twotone::standard(twotone::Method::Smpte), -12)).join(QLatin1Char(',')),
              QStringLiteral("IMD,IMD d2,IMD d3"));
    EXPECT_EQ(names(measure::twoToneStimulus(twotone::standard(twotone::Method::Ccif), -12)).join(QLatin1Char(',')),
              QStringLiteral("DFD,DFD d2,DFD d3"));
}

TEST(SteppedSweep, ItsPointsAreDecibelsOrPercentOfEachStepAndTheAxesHoldThem)
{
    SteppedSweep sweep;
    ASSERT_TRUE(sweep.start(levels(-20, -10, 10), measure::sine(1000, -12)).isEmpty());
    sweep.add(step(-20, 1e-3, 1e-4));
    measure::Reading unsteady = step(-10, 0, 0);
    // An unsteady step keeps its x but gets a NaN y, which breaks the line rather than drawing
    // zero.
    unsteady.state = measure::State::Unsteady;
    sweep.add(unsteady);
    for (const bool percent : {false, true}) {
        const std::vector<SteppedSweep::Series> series = sweep.series(percent);
        // Six series, one per curve of a sine, in the order curves() names them.
        ASSERT_EQ(series.size(), 6u);
        // THD+N: 0.1 % is -60 dB; the unsteady step breaks the line.
        ASSERT_EQ(series[0].points.size(), 2u);
        EXPECT_EQ(series[0].points[0].first, -20);
        // THD+N of 1e-3 is 0.1 % or 20·log10(1e-3) = -60 dB.
        EXPECT_NEAR(series[0].points[0].second, percent ? 0.1 : -60, 1e-9);
        EXPECT_TRUE(std::isnan(series[0].points[1].second));
        // H2 at 0.005 %: -86.02 dB.
        EXPECT_NEAR(series[2].points[0].second, percent ? 0.005 : 20 * std::log10(5e-5), 1e-9);
        // H3 to H5 are absent: nothing drawn, nothing to name.
        EXPECT_FALSE(series[3].drawn());
        const SteppedSweep::Axes axes = sweep.axes(percent);
        EXPECT_LT(axes.xLow, -20);
        EXPECT_GT(axes.xHigh, -10);
        for (const auto &line : series)
            for (const auto &[x, y] : line.points) {
                if (std::isfinite(y)) {
                    // Each finite point must lie strictly inside the y range, so the axes leave
                    // room past the data.
                    EXPECT_TRUE(y > axes.yLow && y < axes.yHigh) << y;
                }
            }
    }
    // unmeasured() lists the x of each step that has no measured figures.
    EXPECT_EQ(sweep.unmeasured(), std::vector<double>{-10});

    // Its CSV: a row for each step, as many cells as the header names, no figures where it has none.
    const QList<QByteArray> rows = sweep.csv().trimmed().split('\n');
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1].startsWith("1000,-20,measured,1000,-20,0.01,"));
    // A step that was not measured keeps its stimulus cells and state but leaves its figure cells
    // empty.
    EXPECT_TRUE(rows[2].startsWith("1000,-10,input not steady,,,,"));
    // Each row has as many commas as the header, so columns stay aligned whatever a step lacks.
    for (const QByteArray &row : rows)
        EXPECT_EQ(row.count(','), rows[0].count(','));

    // Kept as the reference, it is drawn beside a sweep of levels, not of frequencies.
    sweep.keepAsReference();
    EXPECT_TRUE(sweep.referenceShown());
    // With the reference shown, its six curves are drawn beside the sweep's six.
    EXPECT_EQ(sweep.series(false).size(), 12u);
    measure::SweepPlan frequencies;
    frequencies.from = 100;
    frequencies.to = 200;
    // Starting a sweep of frequencies hides the reference, yet keeps its two steps for a later
    // sweep of levels.
    ASSERT_TRUE(sweep.start(frequencies, measure::sine(1000, -12)).isEmpty());
    EXPECT_FALSE(sweep.referenceShown());
    EXPECT_EQ(sweep.reference().size(), 2u);
}

TEST(SteppedSweep, AStepsWarningsStandInItsStateCellAndLastInItsCsvRow)
{
    const struct
    {
        std::vector<std::string> warnings;
        const char *state, *csvEnd;
    } cases[] = {
        {{}, "measured", ",0,\n"},
        {{"another sound in the input: 440 Hz at -20.0 dBFS"},
         "measured; another sound in the input: 440 Hz at -20.0 dBFS",
         ",0,\"another sound in the input: 440 Hz at -20.0 dBFS\"\n"},
        {{"another sound in the input: 440 Hz at -20.0 dBFS", "mains hum at 50 Hz"},
         "measured; another sound in the input: 440 Hz at -20.0 dBFS; mains hum at 50 Hz",
         ",0,\"another sound in the input: 440 Hz at -20.0 dBFS; mains hum at 50 Hz\"\n"},
    };
    const QByteArray header = SteppedSweep::csvHeader(measure::sine(1000, -12));
    // The header ends with the clipped sample count and then the warnings column.
    EXPECT_TRUE(header.endsWith(",clipped_samples,warnings\n")) << header.toStdString();
    for (const auto &c : cases) {
        measure::Reading reading = step(-12, 1e-3, 1e-4);
        reading.warnings = c.warnings;
        // Cell 2 is the state; warnings follow it, joined with "; ".
        EXPECT_EQ(SteppedSweep::cells(reading)[2], QString::fromLatin1(c.state));
        const QByteArray row = SteppedSweep::csvRow(reading);
        // All warnings share one quoted CSV cell, so a comma inside a warning cannot add a column.
        EXPECT_TRUE(row.endsWith(c.csvEnd)) << row.toStdString();
        EXPECT_EQ(row.count(','), header.count(',')) << row.toStdString();
    }
}

TEST(SteppedSweep, AFigureBelowWhatIsResolvedBreaksItsLine)
{
    SteppedSweep sweep;
    ASSERT_TRUE(sweep.start(levels(-20, -10, 10), measure::sine(1000, -12)).isEmpty());
    sweep.add(step(-20, 1e-3, 1e-4));
    // A THD_F of 2e-15 puts H2 at 1e-15, or -300 dB, below what is resolved, so it gives NaN in
    // either unit.
    sweep.add(step(-10, 1e-3, 2e-15)); // H2 at 1e-15: -300 dB, a float loop's arithmetic
    for (const bool percent : {false, true}) {
        const SteppedSweep::Series h2 = sweep.series(percent)[2];
        ASSERT_EQ(h2.points.size(), 2u);
        EXPECT_TRUE(std::isfinite(h2.points[0].second));
        EXPECT_TRUE(std::isnan(h2.points[1].second)) << h2.points[1].second;
    }
}

TEST(SteppedSweep, ItsCsvStartsWithWhatWasMeasuredAndWhen)
{
    SteppedSweep sweep;
    ASSERT_TRUE(sweep.start(levels(-20, -10, 10), measure::sine(1000, -12)).isEmpty());
    sweep.add(step(-20, 1e-3, 1e-4));
    const QList<QByteArray> rows =
        sweep.csv(QStringLiteral("Output \"Loop\"; sine 1000 Hz"), QStringLiteral("Measured 2026-01-02 03:04 UTC"))
            .split('\n');
    ASSERT_GE(rows.size(), 5);
    // The label and its value are two cells; the value is quoted and its own quotes doubled, as
    // CSV requires.
    EXPECT_EQ(rows[0], QByteArray("measured,\"Output \"\"Loop\"\"; sine 1000 Hz\""));
    EXPECT_EQ(rows[1], QByteArray("at,\"Measured 2026-01-02 03:04 UTC\""));
    // A blank line parts the preamble from the header row.
    EXPECT_TRUE(rows[2].isEmpty());
    EXPECT_TRUE(rows[3].startsWith("stimulus_hz,"));
    // Called without a label or time, the CSV has no preamble and opens on the header.
    EXPECT_TRUE(sweep.csv().startsWith("stimulus_hz,"));
}

} // namespace
