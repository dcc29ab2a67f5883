/*
 * Checks the analyser plot's pure helpers: which labels are kept, how zoom and pan are bounded,
 * the whole view, readout text and colours. It then drives a shown AnalyserPlot through the
 * Spectrum fixture with real wheel, mouse, key and leave events. Each such test checks axis
 * ranges, the readout string or pixels grabbed from the screen. Table rows carry a description
 * that is printed on failure.
 */
#include "analyserplot/analyserplot.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

#include <cmath>
#include <set>

#include <gtest/gtest.h>

namespace {

using analyserplot::AxisSpec;
using analyserplot::Span;

TEST(AnalyserPlotLabels, OfTwoThatWouldOverlapTheStrongestIsKept)
{
    struct Row
    {
        const char *what;
        std::vector<analyserplot::LabelBox> labels;
        std::vector<bool> kept;
    };
    // The level is the label's strength: the higher dB value wins an overlap, and the chain row
    // shows that the strongest is decided first, not the first placed.
    const Row rows[] = {
        {"apart", {{QRectF(0, 0, 10, 10), -60}, {QRectF(20, 0, 10, 10), -90}}, {true, true}},
        {"overlapping, the second stronger", {{QRectF(0, 0, 10, 10), -90}, {QRectF(5, 5, 10, 10), -60}}, {false, true}},
        {"overlapping, the first stronger", {{QRectF(0, 0, 10, 10), -30}, {QRectF(5, 5, 10, 10), -60}}, {true, false}},
        // The middle one collides with both neighbours, which miss each other: they are kept, it is not.
        {"a row of three",
         {{QRectF(0, 0, 10, 10), -50}, {QRectF(8, 0, 10, 10), -70}, {QRectF(16, 0, 10, 10), -60}},
         {true, false, true}},
        // The strongest wins even where a weaker one was placed first and would have kept a third.
        {"a chain",
         {{QRectF(0, 0, 10, 10), -80}, {QRectF(8, 0, 10, 10), -20}, {QRectF(16, 0, 10, 10), -40}},
         {false, true, false}},
        {"none", {}, {}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(analyserplot::keptLabels(row.labels), row.kept) << row.what;
}

TEST(AnalyserPlotBounds, ZoomAndPanStayWithinTheWholeView)
{
    struct Row
    {
        const char *what;
        Span asked;
        bool log;
        Span expected;
    };
    const Span whole{10, 24000};
    // A pan keeps the width and shifts back: {1, 10} is a decade and becomes {10, 100}; the linear
    // {-220, -100} is 120 wide and becomes {-180, -60}. Anything wider than the limits becomes the
    // limits.
    const Row rows[] = {
        {"inside", {100, 1000}, true, {100, 1000}},
        {"wider than the whole", {1e-5, 1e15}, true, {10, 24000}},
        {"wider on one side only", {1, 20000}, true, {10, 24000}},
        {"panned below: shifted back whole, a decade wide", {1, 10}, true, {10, 100}},
        {"panned above", {24000, 240000}, true, {2400, 24000}},
        {"linear, panned below", {-220, -100}, false, {-180, -60}},
        {"linear, zoomed far out", {-500, 500}, false, {-180, 12}},
    };
    for (const Row &row : rows) {
        const Span limits = row.log ? whole : Span{-180, 12};
        const Span got = analyserplot::bounded(row.asked, limits, row.log);
        // The relative tolerance plus an absolute 1e-9 keeps a tolerance for expected values near
        // zero.
        EXPECT_NEAR(got.low, row.expected.low, 1e-9 * std::fabs(row.expected.low) + 1e-9) << row.what;
        EXPECT_NEAR(got.high, row.expected.high, 1e-9 * std::fabs(row.expected.high) + 1e-9) << row.what;
    }
    // Zoomed in without end: never narrower than a millionth of the whole.
    const Span narrow = analyserplot::bounded({-50, -50 + 1e-12}, {-180, 12}, false);
    // The whole is 12 - (-180) = 192 wide, so the narrowest span allowed is 192e-6.
    EXPECT_NEAR(narrow.high - narrow.low, 192e-6, 1e-12);
}

TEST(AnalyserPlotBounds, TheWholeViewIsTheDataAndItsMarginWithinTheLimits)
{
    AxisSpec frequency;
    frequency.logarithmic = true;
    frequency.limits = {10, 24000};
    frequency.margin = 0.1;
    AxisSpec level;
    level.limits = {-180, 12};
    level.margin = 0.05;
    AxisSpec percent;
    percent.logarithmic = true;
    percent.limits = {1e-7, 1000};
    percent.margin = 0.05;
    // 100 Hz to 10 kHz is two decades: a fifth of a decade more on each side, 63.1 Hz to 15.85 kHz.
    const Span hz = analyserplot::fullView(analyserplot::spanOf({0, 100, 1000, 10000}, true), frequency);
    EXPECT_NEAR(hz.low, 63.0957, 1e-3);
    EXPECT_NEAR(hz.high, 15848.93, 1e-2);
    // 1 Hz to 24 kHz: the limits.
    const Span all = analyserplot::fullView(analyserplot::spanOf({1, 24000}, true), frequency);
    EXPECT_DOUBLE_EQ(all.low, 10);
    EXPECT_DOUBLE_EQ(all.high, 24000);
    // -200 (below the floor) to -6 dBFS: the floor to -6 + 9.7.
    const Span db = analyserplot::fullView(analyserplot::spanOf({-200, -6, -HUGE_VAL, NAN}, false), level);
    EXPECT_DOUBLE_EQ(db.low, -180);
    EXPECT_NEAR(db.high, 3.7, 1e-9);
    // THD in % from 0.001 to 0.1 %: a log axis around them, not its limits.
    const Span thd = analyserplot::fullView(analyserplot::spanOf({0.001, 0.01, 0.1, 0}, true), percent);
    EXPECT_NEAR(thd.low, 0.001 / std::pow(10, 0.1), 1e-9);
    EXPECT_NEAR(thd.high, 0.1 * std::pow(10, 0.1), 1e-9);
    // No data: the limits.
    EXPECT_DOUBLE_EQ(analyserplot::fullView(std::nullopt, level).low, -180);
}

TEST(AnalyserPlotReadout, NumbersInTheAxesUnits)
{
    AxisSpec hz;
    hz.logarithmic = true;
    hz.unit = QStringLiteral("Hz");
    AxisSpec dbfs;
    dbfs.unit = QStringLiteral("dBFS");
    AxisSpec percent = hz;
    percent.unit = QStringLiteral("%");
    AxisSpec degrees;
    degrees.unit = QStringLiteral("°");
    degrees.decimals = 0;
    // On the logarithmic axes the expected texts show five significant figures; dBFS gets one
    // decimal with a true minus sign, -0.04 rounds to an unsigned 0.0, and degrees get none.
    const struct
    {
        double value;
        const AxisSpec &axis;
        const char *text;
    } rows[] = {
        {1015.9, hz, "1015.9 Hz"},          {20.0, hz, "20.000 Hz"},  {19999.4, hz, "19999 Hz"},
        {-62.34, dbfs, "\u221262.3 dBFS"},  {6.05, dbfs, "6.0 dBFS"}, {-0.04, dbfs, "0.0 dBFS"},
        {0.0012345, percent, "0.0012345 %"}, {45.4, degrees, "45 °"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(analyserplot::readoutText(row.value, row.axis), QString::fromUtf8(row.text)) << row.text;
}

TEST(AnalyserPlotColours, EachHarmonicHasItsOwnColour)
{
    // Harmonics 1 to 10 must give ten distinct colours; products 2 and 3 share the harmonics'
    // colours, and numbers above 10 reuse the tenth.
    std::set<QRgb> seen;
    for (int n = 1; n <= 10; ++n)
        seen.insert(analyserplot::harmonicColour(n).rgb());
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(analyserplot::productColour(2), analyserplot::harmonicColour(2));
    EXPECT_EQ(analyserplot::productColour(3), analyserplot::harmonicColour(3));
    EXPECT_EQ(analyserplot::harmonicColour(14), analyserplot::harmonicColour(10));
}

// A spectrum-like plot: 100 Hz to 10 kHz, -100 to 0 dBFS, no margins.
struct Spectrum
{
    AnalyserPlot plot;

    // With withData false the plot is left with no curves, the state in which it shows its empty
    // text.
    explicit Spectrum(bool withData = true)
    {
        AxisSpec x;
        x.label = QStringLiteral("Frequency (Hz)");
        x.unit = QStringLiteral("Hz");
        x.logarithmic = true;
        x.limits = {10, 24000};
        x.margin = 0;
        AxisSpec y;
        y.label = QStringLiteral("Magnitude (dBFS)");
        y.unit = QStringLiteral("dBFS");
        y.limits = {-180, 12};
        y.margin = 0;
        plot.setAxes(x, y);
        plot.resize(640, 400);
        plot.show();
        // With no margins the whole view is exactly the data's extent, 100 to 10000 Hz and -100 to
        // 0 dB, which the zoom test relies on.
        if (withData) {
            QCPGraph *curve = plot.addCurve(QStringLiteral("left"), analyserplot::spectrumColour());
            curve->setData({100, 1000, 10000}, {-100, -50, 0});
            plot.addCurve(QStringLiteral("right"), analyserplot::thdNColour())->setData({100, 10000}, {-80, -20});
            plot.showData();
        }
        // The replot gives the axis rect its layout, so centre() and the event positions below
        // land inside the axes.
        plot.replot();
    }
    QPoint centre() const { return plot.axisRect()->rect().center(); }
    void wheel(int delta)
    {
        const QPointF at = centre();
        // A positive delta zooms in and a negative one out, as the zoom test uses them, centred in
        // the axes.
        QWheelEvent event(at, plot.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &event);
    }
    void move(const QPointF &at)
    {
        QMouseEvent event(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&plot, &event);
    }
};

TEST(AnalyserPlot, ShowsNoAxesNorLegendBeforeThereIsData)
{
    Spectrum empty(false);
    EXPECT_FALSE(empty.plot.xAxis->visible());
    EXPECT_FALSE(empty.plot.yAxis->visible());
    EXPECT_FALSE(empty.plot.legend->visible());
    EXPECT_EQ(empty.plot.emptyText(), QStringLiteral("No data yet"));
    // On the screen: no tick label nor axis line in the left and bottom strips where they would be.
    const QImage image = empty.plot.grab().toImage();
    // Counts pixels darker than mid-grey in the left 80 and bottom 60 pixels, where tick labels
    // and axis lines would be drawn.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((x < 80 || y > image.height() - 60) && qGray(image.pixel(x, y)) < 128)
                ++dark;
    EXPECT_EQ(dark, 0);
    // And the text in the middle.
    int middle = 0;
    // A band 16 pixels tall across the middle third; more than 20 greyish pixels show the empty
    // text is painted.
    for (int x = image.width() / 3; x < 2 * image.width() / 3; ++x)
        for (int y = image.height() / 2 - 8; y < image.height() / 2 + 8; ++y)
            middle += qGray(image.pixel(x, y)) < 200;
    EXPECT_GT(middle, 20);

    // Data drawn, then cleared: empty again.
    Spectrum full;
    EXPECT_TRUE(full.plot.xAxis->visible());
    EXPECT_TRUE(full.plot.legend->visible());
    EXPECT_TRUE(full.plot.emptyText().isEmpty());
    full.plot.clearData();
    EXPECT_FALSE(full.plot.xAxis->visible());
    EXPECT_FALSE(full.plot.legend->visible());
}

TEST(AnalyserPlot, ZoomStaysWithinTheDataAndDoubleClickOrHomeBringsTheWholeViewBack)
{
    Spectrum test;
    EXPECT_EQ(test.plot.focusPolicy(), Qt::ClickFocus);
    const auto expectWhole = [&](const char *when) {
        EXPECT_NEAR(test.plot.xAxis->range().lower, 100, 1e-6) << when;
        EXPECT_NEAR(test.plot.xAxis->range().upper, 10000, 1e-6) << when;
        EXPECT_NEAR(test.plot.yAxis->range().lower, -100, 1e-9) << when;
        EXPECT_NEAR(test.plot.yAxis->range().upper, 0, 1e-9) << when;
    };
    expectWhole("at first");
    // Forty notches out would go far past the data; the view must stop at the whole view.
    for (int turn = 0; turn < 40; ++turn)
        test.wheel(-120); // far out
    expectWhole("zoomed far out");

    for (int turn = 0; turn < 5; ++turn)
        test.wheel(120);
    // After five notches in, the range must span less than 50 to 1 (the whole is 100 to 1), so the
    // double-click below has a real zoom to undo.
    ASSERT_LT(test.plot.xAxis->range().upper / test.plot.xAxis->range().lower, 50);
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(test.centre()), test.plot.mapToGlobal(QPointF(test.centre())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&test.plot, &click);
    expectWhole("after a double-click");

    // Ranges set directly, as after a drag, so that Home is shown to undo them too.
    test.plot.xAxis->setRange(200, 400); // as a drag or the wheel leaves it
    test.plot.yAxis->setRange(-60, -40);
    QTest::keyClick(&test.plot, Qt::Key_Home);
    expectWhole("after Home");

    // Dragged beyond the data: shifted back, its width kept.
    test.plot.xAxis->setRange(1, 10);
    // A range set straight on the axis is bounded as well: one decade, shifted up to start at the
    // data.
    EXPECT_NEAR(test.plot.xAxis->range().lower, 100, 1e-6);
    EXPECT_NEAR(test.plot.xAxis->range().upper, 1000, 1e-6);
}

TEST(AnalyserPlot, TheReadoutSaysTheValuesUnderThePointerAndGoesWhenItLeaves)
{
    Spectrum test;
    const QRect axes = test.plot.axisRect()->rect();
    // Half way across and a quarter of the way down the axes.
    const QPointF at(axes.left() + axes.width() / 2.0, axes.top() + axes.height() / 4.0);
    test.move(at);
    const QString said = test.plot.readout();
    const QRegularExpressionMatch numbers =
        QRegularExpression(QStringLiteral("^([0-9]+\\.[0-9]) Hz, \u2212([0-9]+\\.[0-9]) dBFS$")).match(said);
    ASSERT_TRUE(numbers.hasMatch()) << said.toStdString();
    // Half way across two decades is 1 kHz; a quarter down from 0 to -100 dB is -25 dB: each to a pixel and a half.
    const double hzPerPixel = 1000 * std::log(100.0) / axes.width();
    EXPECT_NEAR(numbers.captured(1).toDouble(), 1000, 1.5 * hzPerPixel);
    EXPECT_NEAR(-numbers.captured(2).toDouble(), -25, 1.5 * 100.0 / axes.height() + 0.05);

    // On the screen, by the axes' top right corner (where no curve runs): text, and none once it is gone.
    const auto darkInCorner = [&] {
        const QImage image = test.plot.grab().toImage();
        int dark = 0;
        for (int y = axes.top() + 2; y < axes.top() + 16; ++y)
            for (int x = axes.right() - 160; x < axes.right() - 40; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    EXPECT_GT(darkInCorner(), 20);
    // Both a move outside the axes and a Leave event must clear the readout and its painted text.
    test.move(QPointF(2, 2)); // outside the axes
    EXPECT_TRUE(test.plot.readout().isEmpty());
    EXPECT_EQ(darkInCorner(), 0);
    test.move(at);
    EXPECT_FALSE(test.plot.readout().isEmpty());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&test.plot, &leave);
    EXPECT_TRUE(test.plot.readout().isEmpty());
    EXPECT_EQ(darkInCorner(), 0);
}

TEST(AnalyserPlot, TheLegendStandsBesideOrBelowTheAxesNeverOnThem)
{
    // Each place gets its own fixture, so the two checks do not share a layout.
    for (const auto place : {AnalyserPlot::LegendPlace::Right, AnalyserPlot::LegendPlace::Below}) {
        Spectrum test;
        test.plot.setLegendPlace(place);
        test.plot.replot();
        ASSERT_TRUE(test.plot.legend->visible());
        const QRect legend = test.plot.legend->outerRect(), axes = test.plot.axisRect()->outerRect();
        EXPECT_FALSE(legend.intersects(axes)) << int(place);
        if (place == AnalyserPlot::LegendPlace::Right)
            EXPECT_GE(legend.left(), axes.right());
        else
            EXPECT_GE(legend.top(), axes.bottom());
    }
}

TEST(AnalyserPlot, MarkLabelsThatWouldOverlapShowTheStrongest)
{
    Spectrum test;
    // 1000 and 1010 Hz, 1 dB apart, lie a pixel or two apart: one label; 5 kHz is far from both.
    test.plot.setMarks({{1000, -60, QStringLiteral("weak"), analyserplot::harmonicColour(2), -60},
                        {1010, -59, QStringLiteral("strong"), analyserplot::harmonicColour(3), -59},
                        {5000, -70, QStringLiteral("alone"), analyserplot::harmonicColour(4), -70}});
    test.plot.showData();
    // Only the stronger of the two nearby marks keeps its label; the shown labels come in the
    // marks' order.
    EXPECT_EQ(test.plot.shownLabels(), QStringList({QStringLiteral("strong"), QStringLiteral("alone")}));
    // Zoomed in on them, both fit.
    test.plot.xAxis->setRange(990, 1020);
    test.plot.replot();
    EXPECT_EQ(test.plot.shownLabels(), QStringList({QStringLiteral("weak"), QStringLiteral("strong")}));
}

TEST(AnalyserPlot, AUnitChangeShowsTheDataInItsNewRange)
{
    Spectrum test;
    // The same curve as % on a logarithmic axis: 0.001 to 1 %.
    AxisSpec percent;
    percent.label = QStringLiteral("%");
    percent.unit = QStringLiteral("%");
    percent.logarithmic = true;
    percent.limits = {1e-7, 1000};
    percent.margin = 0;
    // The curves are cleared and re-added for the new unit; showData then fits the logarithmic y
    // axis to the data, since the margin is 0.
    test.plot.setAxes(test.plot.xSpec(), percent);
    test.plot.clearData();
    test.plot.addCurve(QStringLiteral("THD"), analyserplot::thdFColour())->setData({100, 1000, 10000}, {0.001, 0.01, 1});
    test.plot.showData();
    EXPECT_EQ(test.plot.yAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_NEAR(test.plot.yAxis->range().lower, 0.001, 1e-12);
    EXPECT_NEAR(test.plot.yAxis->range().upper, 1, 1e-9);
}

TEST(AnalyserPlot, APictureHasItsTitleLinesAboveThePlot)
{
    Spectrum test;
    test.move(test.centre()); // a readout showing: not in the picture
    ASSERT_FALSE(test.plot.readout().isEmpty());
    // A picture is rendered at the size asked for, whatever the widget's size, and leaves out the
    // readout.
    const QImage bare = test.plot.picture(QSize(800, 400), {});
    const QImage titled = test.plot.picture(QSize(800, 400), {QStringLiteral("Spectrum of tone.wav"),
                                                              QStringLiteral("channel 1, 48000 Hz")});
    EXPECT_EQ(titled.size(), QSize(800, 400));
    // Text in the titled one's top rows, in its first line (from 8 pixels down) and its second, right of the
    // plot's left margin, under a white margin.
    const auto darkIn = [](const QImage &image, int top, int bottom) {
        int dark = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 100; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    // The top six rows stay blank as a margin, and each title line fills a band of about 14 rows
    // below it.
    EXPECT_EQ(darkIn(titled, 0, 6), 0);
    EXPECT_GT(darkIn(titled, 8, 22), 10);
    EXPECT_GT(darkIn(titled, 22, 36), 10);
    EXPECT_EQ(bare.size(), QSize(800, 400));
    EXPECT_FALSE(test.plot.readout().isEmpty()); // still shown on the screen
}

TEST(AnalyserPlot, ASecondAxisAndTheViewsOwnWordsJoinTheReadout)
{
    Spectrum test;
    // A response: its level on the left, its phase (0 to 180 degrees) on the right.
    AxisSpec phase;
    phase.label = QStringLiteral("Phase (degrees)");
    phase.unit = QStringLiteral("°");
    phase.limits = {-360, 360};
    phase.margin = 0;
    phase.decimals = 0;
    // A third spec brings in the right-hand axis, and the curve added with the last argument true
    // is drawn against it; with no margin it spans exactly 0 to 180.
    test.plot.setAxes(test.plot.xSpec(), test.plot.ySpec(), phase);
    test.plot.addCurve(QStringLiteral("phase"), analyserplot::phaseColour(), Qt::DotLine, true)
        ->setData({100, 10000}, {0, 180});
    // The extra words are appended to the readout only where the callback returns a non-empty
    // string.
    test.plot.setReadoutExtra([](double x, double) { return x < 1000 ? QStringLiteral("below 1 kHz") : QString(); });
    test.plot.showData();
    EXPECT_TRUE(test.plot.yAxis2->visible());
    EXPECT_DOUBLE_EQ(test.plot.yAxis2->range().lower, 0);
    EXPECT_DOUBLE_EQ(test.plot.yAxis2->range().upper, 180);
    const QRect axes = test.plot.axisRect()->rect();
    test.move(QPointF(axes.left() + axes.width() / 4.0, axes.top() + axes.height() / 2.0));
    // A quarter across two decades: 316 Hz; half way up: -50 dBFS and 90 degrees.
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("^([0-9.]+) Hz, −([0-9.]+) dBFS, ([0-9]+) °, below 1 kHz$"))
            .match(test.plot.readout());
    ASSERT_TRUE(said.hasMatch()) << test.plot.readout().toStdString();
    // A quarter of two decades is 10^2.5, about 316.2 Hz; the phase tolerance adds 0.5 because
    // degrees are shown with no decimals.
    EXPECT_NEAR(said.captured(1).toDouble(), 316.2, 1.5 * 316.2 * std::log(100.0) / axes.width());
    EXPECT_NEAR(said.captured(2).toDouble(), 50, 1.5 * 100.0 / axes.height() + 0.05);
    EXPECT_NEAR(said.captured(3).toDouble(), 90, 1.5 * 180.0 / axes.height() + 0.5);
    // Near the right edge the pointer is well above 1 kHz, so the callback returns nothing and the
    // extra words are gone.
    test.move(QPointF(axes.right() - 4, axes.top() + axes.height() / 2.0));
    EXPECT_FALSE(test.plot.readout().contains(QStringLiteral("below")));
}

} // namespace
