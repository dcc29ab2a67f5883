/*
 * Drives the Measure window end to end through the Measuring fixture, which holds the main form,
 * the window and a simulated device. The tests can swap that device, or mark it lost or stalled.
 * Each test sets fields and clicks buttons by object name. It then waits with QTest::qWaitFor on
 * the window's state text, shown reading or sweep steps, because results come after the click
 * rather than within it. Saved files go through the window's save dialog, whose answer is set to a
 * path in a temporary folder, and are read back to check their rows and pictures. Errors are
 * counted with a QSignalSpy on errorShown.
 */
#include "app/form1.h"
#include "app/updown.h"
#include "audio/soundfile.h"
#include "dsp/soundmath.h"
#include "measurewindow/chirppanel.h"
#include "measurewindow/measurewindow.h"
#include "tests/measuring.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

using namespace measuring;

TEST(MeasureWindow, LiveItPlaysReadsBackAveragesAndStops)
{
    // The default fixture plays a 1000 Hz sine at -12 dBFS, the figures the expectations below
    // check.
    Measuring test;
    // The spy is made before the start, so an error at any point in the run counts against the
    // final zero.
    QSignalSpy errors(test.window, &MeasureWindow::errorShown);
    test.child<QComboBox>("cboAveraging")->setCurrentIndex(1); // 4 blocks
    test.click("cmdStart");
    EXPECT_EQ(test.child<QPushButton>("cmdStart")->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(test.waitForMeasuring(4)) << test.state().toStdString();
    const measure::Reading &shown = test.window->shownReading();
    EXPECT_NEAR(shown.result.fundamentalHz, 1000, 1e-3);
    EXPECT_NEAR(shown.result.fundamentalDbfs, -12, 0.01);
    // THD+N is a fraction here: 1e-5 is -100 dB, which a clean loop stays under.
    EXPECT_LT(shown.result.thdN, 1e-5);
    EXPECT_TRUE(test.child<QLabel>("lblFigures")->text().contains(QStringLiteral("1000.000 Hz")))
        << test.child<QLabel>("lblFigures")->text().toStdString();

    // A new stimulus starts the average anew and is read at its own level.
    QElapsedTimer delay;
    // Times how long the readout takes to reach the new level. The time is printed, not asserted.
    delay.start();
    test.child<QDoubleSpinBox>("spnLevel")->setValue(-20);
    // A fundamental within 0.01 dB of -20 dBFS means the shown reading comes from the new
    // stimulus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::fabs(test.window->shownReading().result.fundamentalDbfs + 20) < 0.01; },
                                5000));
    std::printf("the readout followed the change in %lld ms\n", static_cast<long long>(delay.elapsed()));
    // The stimulus itself was made at the new level; 1e-9 allows for rounding.
    EXPECT_LE(test.window->shownReading().stimulus.peakDbfs, -20 + 1e-9);

    // A second click on the same button stops live measuring.
    test.click("cmdStart");
    EXPECT_FALSE(test.window->isLive());
    EXPECT_EQ(test.state(), QStringLiteral("Stopped."));
    EXPECT_EQ(errors.count(), 0);
}

TEST(MeasureWindow, StatesNotNumbersWhereNumbersWouldLie)
{
    Measuring test(8); // 18 dB of gain into full scale: the input clips
    test.click("cmdStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.state().startsWith(QStringLiteral("input overload")); }, 15000))
        << test.state().toStdString();
    // The device goes away: the window says so and stops; the main window goes on.
    QSignalSpy errors(test.window, &MeasureWindow::errorShown);
    // From here on the device fails. The state must become "output lost", with exactly one
    // message.
    test.device->lost = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.state() == QStringLiteral("output lost"); }, 5000));
    EXPECT_FALSE(test.window->isLive());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.first().first().toString().contains(QStringLiteral("stopped working")));
    // The main form stays enabled, so the failure does not block the main window.
    EXPECT_TRUE(test.form.isEnabled());
}

TEST(MeasureWindow, AStutteringInputShowsItsStateAndNoFigures)
{
    Measuring test;
    // The stutter device is swapped in after construction, before the start.
    test.window->setSimulatedDevice(std::make_shared<Stutter>());
    test.click("cmdStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.state().startsWith(QStringLiteral("input not steady")); }, 15000))
        << test.state().toStdString();
    EXPECT_TRUE(test.child<QLabel>("lblFigures")->text().isEmpty());
    // Without figures, there is nothing for Use to put on the controls.
    EXPECT_FALSE(test.child<QPushButton>("cmdUse")->isEnabled());
}

TEST(MeasureWindow, ALevelSweepDrawsTheKneeAndSavesItsStepsAndReference)
{
    Measuring test(4); // clips above -12 dBFS
    QTemporaryDir folder;
    test.child<QComboBox>("cboSweep")->setCurrentIndex(1);
    // From -20 to 0 dBFS in steps of 4: -20, -16, -12, -8, -4 and 0, six steps.
    test.child<QDoubleSpinBox>("spnFrom")->setValue(-20);
    test.child<QDoubleSpinBox>("spnTo")->setValue(0);
    test.child<QDoubleSpinBox>("spnStep")->setValue(4);
    ASSERT_TRUE(test.sweep());
    const std::vector<measure::Reading> &steps = test.window->sweepSteps();
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(test.child<QProgressBar>("barSweep")->value(), 1000);
    EXPECT_EQ(test.child<QTableWidget>("tblSteps")->rowCount(), 6);
    for (const measure::Reading &step : steps) {
        const double thdF = dsp::decibels(step.result.thdF);
        // Steps below the -12 dBFS knee must be clean and steps above it must be clipped. The -12
        // step itself lies on the knee and is left unchecked.
        if (step.stimulus.peakDbfs < -12) {
            EXPECT_LT(thdF, -100) << step.stimulus.peakDbfs;
        } else if (step.stimulus.peakDbfs > -12) {
            EXPECT_GT(thdF, -40) << step.stimulus.peakDbfs;
        }
    }

    test.click("cmdKeepReference");
    // The kept reference holds one entry per step.
    EXPECT_EQ(test.window->reference().size(), 6u);

    // The path has no extension; the save adds ".csv", as the open below shows.
    const QString csv = folder.filePath(QStringLiteral("sweep"));
    test.window->saveDialog().setAnswer([csv](const CommonDialog &) { return csv; });
    test.click("cmdSaveCsv");
    QFile table(csv + QStringLiteral(".csv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // Trimmed first, so a final newline does not add an empty row.
    const QList<QByteArray> rows = table.readAll().trimmed().split('\n');
    // What was measured and when, a blank line, then the table.
    ASSERT_EQ(rows.size(), 10);
    EXPECT_TRUE(rows[0].startsWith("measured,\"") && rows[0].contains("sine 1000 Hz")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith("at,\"Measured ") && rows[1].contains(" UTC by ")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].isEmpty());
    EXPECT_TRUE(rows[3].startsWith("stimulus_hz,stimulus_dbfs,state,fundamental_hz,fundamental_dbfs,thd_f_percent"));
    EXPECT_TRUE(rows[3].endsWith("h10_percent,h10_phase_degrees,clipped_samples,warnings"));
    EXPECT_TRUE(rows[4].startsWith("1000,-20,measured,"));
    // The 0 dBFS step is past the knee, so its state is written in place of figures.
    EXPECT_TRUE(rows[9].startsWith("1000,0,input overload,"));
    // A data row with as many commas as the header has every column, even where the cells are
    // empty.
    EXPECT_EQ(rows[4].count(','), rows[3].count(','));

    // The picture under its title lines: text in the top rows, right of where
    // the value axis and its labels would stand.
    const QString png = folder.filePath(QStringLiteral("sweep.png"));
    test.window->saveDialog().setAnswer([png](const CommonDialog &) { return png; });
    test.click("cmdSavePng");
    const QImage picture(png);
    EXPECT_EQ(picture.size(), QSize(1200, 600));
    // Counts pixels darker than mid grey in the top 20 rows. More than 50 of them means title text
    // was drawn there.
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 100; x < 600; ++x)
            dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);

    // A file that cannot be written: a message, and nothing written.
    QSignalSpy errors(test.window, &MeasureWindow::errorShown);
    // The subfolder does not exist and is not created, so the write fails.
    const QString nowhere = folder.filePath(QStringLiteral("missing/sweep.csv"));
    test.window->saveDialog().setAnswer([nowhere](const CommonDialog &) { return nowhere; });
    test.click("cmdSaveCsv");
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.first().first().toString().contains(QStringLiteral("cannot write")));
    EXPECT_FALSE(QFile::exists(nowhere));
}

TEST(MeasureWindow, TheSweepPlotFollowsItsKindUnitAndStates)
{
    Measuring test;
    // SweepPlot gives the test lookups by curve name on the window's sweep plot.
    SweepPlot plot(test.child<QCustomPlot>("plotSweep"));
    // A level sweep, kept as the reference.
    test.child<QComboBox>("cboSweep")->setCurrentIndex(1);
    // From -20 to -12 in steps of 4: three steps.
    test.child<QDoubleSpinBox>("spnFrom")->setValue(-20);
    test.child<QDoubleSpinBox>("spnTo")->setValue(-12);
    test.child<QDoubleSpinBox>("spnStep")->setValue(4);
    ASSERT_TRUE(test.sweep());
    test.click("cmdKeepReference");
    ASSERT_NE(plot.graph(QStringLiteral("reference (dashed)")), nullptr);

    // Then a frequency sweep: Hz on a logarithmic axis that holds its steps,
    // and no reference of levels drawn across it.
    test.child<QComboBox>("cboSweep")->setCurrentIndex(0);
    // From 100 to 800 Hz at one step per octave: 100, 200, 400 and 800, four points.
    test.child<QDoubleSpinBox>("spnFrom")->setValue(100);
    test.child<QDoubleSpinBox>("spnTo")->setValue(800);
    test.child<QSpinBox>("spnPerOctave")->setValue(1);
    ASSERT_TRUE(test.sweep());
    EXPECT_EQ(plot.plot->xAxis->label(), QStringLiteral("Frequency (Hz)"));
    EXPECT_EQ(plot.plot->xAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_LE(plot.plot->xAxis->range().lower, 100);
    EXPECT_GE(plot.plot->xAxis->range().upper, 800);
    const auto thdN = plot.points(QStringLiteral("THD+N"));
    ASSERT_EQ(thdN.size(), 4u);
    EXPECT_EQ(thdN.front().first, 100);
    EXPECT_EQ(thdN.back().first, 800);
    for (const auto &[hz, db] : thdN)
        EXPECT_TRUE(plot.plot->yAxis->range().contains(db)) << hz << " Hz at " << db << " dB";
    // A reference of levels has no place on a frequency axis, so it is no longer drawn.
    EXPECT_EQ(plot.graph(QStringLiteral("reference (dashed)")), nullptr);

    // In %: the same steps, a hundred times the fraction, inside the axis's range.
    test.child<QCheckBox>("chkPercent")->setChecked(true);
    const auto inPercent = plot.points(QStringLiteral("THD+N"));
    ASSERT_EQ(inPercent.size(), 4u);
    for (std::size_t k = 0; k < inPercent.size(); ++k) {
        // Percent is 100·10^(dB/20). For example, -60 dB is 0.1 %. The tolerance is relative.
        EXPECT_NEAR(inPercent[k].second, 100 * std::pow(10.0, thdN[k].second / 20), 1e-9 * inPercent[k].second);
        EXPECT_TRUE(plot.plot->yAxis->range().contains(inPercent[k].second));
    }
    EXPECT_EQ(plot.plot->yAxis->label(), QStringLiteral("%"));

    // A step in a state is a cross on the floor, and the line breaks there.
    test.window->setSimulatedDevice(std::make_shared<Stutter>());
    test.child<QCheckBox>("chkPercent")->setChecked(false);
    // With the stutter device, 100 to 200 Hz gives two steps, and both end in a state.
    test.child<QDoubleSpinBox>("spnTo")->setValue(200);
    ASSERT_TRUE(test.sweep());
    const auto crosses = plot.points(QStringLiteral("not measured (x)"));
    ASSERT_EQ(crosses.size(), 2u);
    EXPECT_EQ(crosses.front().first, 100);
    // The cross sits exactly on the axis's lower end, so the exact comparison holds.
    EXPECT_EQ(crosses.front().second, plot.plot->yAxis->range().lower);
    for (const auto &point : plot.points(QStringLiteral("THD+N")))
        EXPECT_TRUE(std::isnan(point.second));
}

TEST(MeasureWindow, ClosingKeepsItsResultsAndItFitsASmallScreenWithEveryFieldLabelled)
{
    Measuring test;
    test.child<QComboBox>("cboSweep")->setCurrentIndex(1);
    test.child<QDoubleSpinBox>("spnFrom")->setValue(-20);
    test.child<QDoubleSpinBox>("spnTo")->setValue(-16);
    test.child<QDoubleSpinBox>("spnStep")->setValue(4);
    // A calibration is set so that the reopened window can be checked for keeping a field as well
    // as results.
    test.child<QDoubleSpinBox>("spnInputCal")->setValue(1.55);
    ASSERT_TRUE(test.sweep());
    test.click("cmdKeepReference");
    MeasureWindow *window = test.window;
    window->close();
    // Lets the close take effect before the menu asks for the window again.
    QApplication::processEvents();
    test.form.findChild<QAction *>("mnuMeasure")->trigger();
    // The pointer taken before the close is shown again, so closing kept the same window object.
    EXPECT_TRUE(window->isVisible()); // the same window, shown again
    EXPECT_EQ(window->sweepSteps().size(), 2u);
    EXPECT_EQ(window->reference().size(), 2u);
    EXPECT_EQ(test.child<QDoubleSpinBox>("spnInputCal")->value(), 1.55);
    EXPECT_EQ(test.child<QTableWidget>("tblSteps")->rowCount(), 2);

    // It opens within the screen; what does not fit scrolls.
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_LE(window->width(), screen.width());
    EXPECT_LE(window->height(), screen.height());
    EXPECT_NE(test.child<QScrollArea>("scrMeasure"), nullptr);

    // Every field of the sweeps has a label naming it.
    for (const char *name : {"cboSweep", "spnFrom", "spnTo", "spnPerOctave", "spnStep", "spnSettle", "spnSettleThdN",
                             "spnSettleLevel"}) {
        QWidget *field = test.child<QWidget>(name);
        ASSERT_NE(field, nullptr) << name;
        EXPECT_FALSE(field->accessibleName().isEmpty()) << name;
        // Every QLabel in the window is searched for one whose buddy is this field.
        const auto labels = window->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *label) { return label->buddy() == field; }))
            << name;
    }
}

TEST(MeasureWindow, UseInThePlotSaysWhatItMovedIntoRange)
{
    Measuring test;
    // 3000 Hz is above what the controls take. Use must bring it to 1000 Hz and say so.
    test.child<QDoubleSpinBox>("spnFrequency")->setValue(3000);
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    test.click("cmdUse");
    EXPECT_EQ(test.form.findChild<UpDown *>("UpDown1")->value(), 1000);
    const QString note = test.child<QLabel>("lblUsed")->text();
    EXPECT_TRUE(note.contains(QStringLiteral("fundamental 3 kHz shown as 1000 Hz"))) << note.toStdString();
    // A pure sine: its harmonics at 0 % keep the phase 0.
    for (int n = 2; n <= 7; ++n)
        EXPECT_EQ(test.form.findChild<UpDown *>(QStringLiteral("UpDown%1a").arg(n))->value(), 0) << n;
}

TEST(MeasureWindow, LiveNeverShowsAnOlderBlocksFiguresAsCurrent)
{
    Measuring test;
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    // A new level: until figures of it come, a state and no figures.
    test.child<QDoubleSpinBox>("spnLevel")->setValue(-20);
    // The lambda runs repeatedly. sawOld, once set, stays set, so the wait can then only time out
    // and fail the assertion.
    bool sawSettling = false, sawOld = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const measure::Reading &shown = test.window->shownReading();
            const QString figures = test.child<QLabel>("lblFigures")->text();
            sawSettling = sawSettling || test.state().startsWith(QStringLiteral("settling"));
            // Figures are accepted only at the new level. Any earlier figures at the old level
            // mark the run as having shown stale figures.
            if (measure::hasFigures(shown.state)) {
                sawOld = sawOld || std::fabs(shown.result.fundamentalDbfs + 20) > 0.01;
                return !sawOld;
            }
            // Without figures in the state, the label must be empty. Text in it would be an older
            // block's figures.
            sawOld = sawOld || !figures.isEmpty();
            return false;
        },
        10000));
    EXPECT_TRUE(sawSettling);
    EXPECT_FALSE(sawOld);

    // The device's clock stops: "input stalled", and the figures go.
    test.device->stalled = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.state().startsWith(QStringLiteral("input stalled")); }, 3000))
        << test.state().toStdString();
    EXPECT_TRUE(test.child<QLabel>("lblFigures")->text().isEmpty());
    EXPECT_FALSE(test.child<QPushButton>("cmdUse")->isEnabled());
    // The clock starts again, and live measuring must resume without a new start.
    test.device->stalled = false;
    EXPECT_TRUE(test.waitForMeasuring());
}

TEST(MeasureWindow, LiveFollowsTheToneOfTheControlsAndAChangedDevice)
{
    Measuring test;
    // The controls' tone is set before the stimulus is chosen. The change to 500 below checks that
    // a live run follows a change made while it runs.
    test.form.findChild<UpDown *>("UpDown1")->setValue(300);
    test.child<QComboBox>("cboStimulus")->setCurrentIndex(1); // the tone of the controls
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    EXPECT_NEAR(test.window->shownReading().result.fundamentalHz, 300, 1e-3);
    test.form.findChild<UpDown *>("UpDown1")->setValue(500);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return measure::hasFigures(test.window->shownReading().state) &&
                   std::fabs(test.window->shownReading().result.fundamentalHz - 500) < 1e-3;
        },
        10000));

    // Another input channel while live: the stream opens again on it at once,
    // and here says there is none.
    QSignalSpy errors(test.window, &MeasureWindow::errorShown);
    test.child<QSpinBox>("spnChannel")->setValue(2);
    // Changing the channel while live reopens the stream, and the error comes after that, hence
    // the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() > 0; }, 5000));
    EXPECT_TRUE(errors.first().first().toString().contains(QStringLiteral("no channel 2")))
        << errors.first().first().toString().toStdString();
    EXPECT_FALSE(test.window->isLive());
}

TEST(MeasureWindow, TheLiveReadoutIsSavedAsCsvAndPng)
{
    Measuring test;
    QTemporaryDir folder;
    EXPECT_FALSE(test.child<QPushButton>("cmdSaveLiveCsv")->isEnabled()); // nothing to save yet
    EXPECT_FALSE(test.child<QPushButton>("cmdSaveLivePng")->isEnabled());
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    // Stopped first, so what was shown last is saved and the reading below stays fixed.
    test.click("cmdStart"); // stopped: what was shown last is saved
    const measure::Reading shown = test.window->shownReading();
    const QString csv = folder.filePath(QStringLiteral("live"));
    test.window->saveDialog().setAnswer([csv](const CommonDialog &) { return csv; });
    test.click("cmdSaveLiveCsv");
    QFile table(csv + QStringLiteral(".csv"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QByteArray text = table.readAll();
    // What was measured and when, then the state and the figures.
    EXPECT_TRUE(text.startsWith("quantity,value\nmeasured,\"Output \"\"Simulated output\"\", input \"\"Simulated input\"\", "
                                "channel 1; sine 1000 Hz at -12.00 dBFS\"\nat,\"Measured "))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nstate,measured\nstimulus_hz,1000\n")) << text.toStdString();
    // The fundamental is written to ten significant digits, so the expected text is built the same
    // way.
    EXPECT_TRUE(text.contains("\nfundamental_dbfs," + QByteArray::number(shown.result.fundamentalDbfs, 'g', 10) + '\n'))
        << text.toStdString();
    // The harmonics table starts at the second harmonic and runs to the tenth.
    EXPECT_TRUE(text.contains("\nharmonic,level_percent,dbc,phase_degrees\n2,"));
    EXPECT_TRUE(text.contains("\n10,"));

    const QString png = folder.filePath(QStringLiteral("live.png"));
    test.window->saveDialog().setAnswer([png](const CommonDialog &) { return png; });
    test.click("cmdSaveLivePng");
    const QImage picture(png);
    EXPECT_EQ(picture.size(), QSize(1200, 600));
    // Its title lines stand above the plot: dark text on white in the first rows.
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 400; ++x)
            dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);
}

TEST(MeasureWindow, CancelStopsASweepBetweenItsSteps)
{
    Measuring test;
    test.click("cmdSweep"); // 31 steps from 20 Hz to 20 kHz
    // Waits for two steps, so the cancel below falls mid-run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.window->sweepSteps().size() >= 2; }, 20000));
    EXPECT_EQ(test.child<QPushButton>("cmdSweep")->text(), QStringLiteral("Cancel"));
    EXPECT_GT(test.child<QProgressBar>("barSweep")->value(), 0);
    test.click("cmdSweep");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test.window->isSweeping(); }, 5000));
    // Fewer than the 31 planned steps: the run ended between steps rather than finishing.
    EXPECT_LT(test.window->sweepSteps().size(), 31u);
    EXPECT_EQ(test.child<QPushButton>("cmdSweep")->text(), QStringLiteral("Run Sweep"));
}

TEST(MeasureWindow, ADeviceLostDuringASweepStopsItWithAMessage)
{
    Measuring test;
    QSignalSpy errors(test.window, &MeasureWindow::errorShown);
    test.click("cmdSweep");
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.window->sweepSteps().size() >= 2; }, 20000));
    test.device->lost = true;
    // Must end within ten seconds; otherwise the run is waiting on a device that no longer
    // answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test.window->isSweeping(); }, 10000)) << "the sweep hangs";
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.first().first().toString().contains(QStringLiteral("stopped working")));
    EXPECT_EQ(test.child<QPushButton>("cmdSweep")->text(), QStringLiteral("Run Sweep"));
    // After the failure, Start is enabled again, so live measuring is not left blocked.
    EXPECT_TRUE(test.child<QPushButton>("cmdStart")->isEnabled());
}

TEST(MeasureWindow, CalibratedLevelsAreTypedAndShownInVolts)
{
    Measuring test;
    auto *units = test.child<QComboBox>("cboLevelUnit");
    auto *level = test.child<QDoubleSpinBox>("spnLevel");
    // Without a calibration there are no volts to type.
    units->setCurrentIndex(3);
    // Without calibration, the choice of index 3 falls back to index 0.
    EXPECT_EQ(units->currentIndex(), 0);
    test.child<QDoubleSpinBox>("spnOutputCal")->setValue(1.0); // a full-scale sine is 1 V rms
    test.child<QDoubleSpinBox>("spnInputCal")->setValue(2.0);
    units->setCurrentIndex(3); // dBu
    // The -12 dBFS sine at 1 V rms full scale is 10^(-12/20) ≈ 0.251 V rms. In dBu that is -12 -
    // 20 log10(0.7746), about -9.78, and 0.7746 is √0.6.
    EXPECT_NEAR(level->value(), -12 - 20 * std::log10(std::sqrt(0.6)), 0.01);
    level->setValue(0); // 0 dBu: 0.7746 V rms, -2.22 dBFS
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    EXPECT_NEAR(test.window->shownReading().stimulus.peakDbfs, 20 * std::log10(std::sqrt(0.6)), 1e-6);
    const QString figures = test.child<QLabel>("lblFigures")->text();
    // The input reads 2 V rms at full scale: the same sine is 1.549 V rms there.
    EXPECT_TRUE(figures.contains(QStringLiteral("1.549"))) << figures.toStdString();
    EXPECT_TRUE(figures.contains(QStringLiteral("dBu")));
}

TEST(MeasureWindow, UseInThePlotPutsALiveResultOnTheControls)
{
    Measuring test;
    // Values other than the results are set first, so Use must overwrite both controls.
    test.form.findChild<UpDown *>("UpDown1")->setValue(500);
    test.form.findChild<UpDown *>("UpDown2")->setValue(7);
    test.child<QDoubleSpinBox>("spnFrequency")->setValue(300);
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    test.click("cmdUse");
    EXPECT_EQ(test.form.findChild<UpDown *>("UpDown1")->value(), 300);
    EXPECT_EQ(test.form.findChild<UpDown *>("UpDown2")->value(), 0);
    // A clean loop's harmonics lie in its noise: named, and the THD the plot prints.
    const QString note = test.child<QLabel>("lblUsed")->text();
    EXPECT_TRUE(note.startsWith(QStringLiteral("Shown in the plot, with THD = 0 %: harmonics 2 to 7, at ")) &&
                note.endsWith(QStringLiteral(" % and below, shown as 0 %.")))
        << note.toStdString();
    // Its subject changes with the next run.
    test.click("cmdStart");
    test.click("cmdStart");
    EXPECT_TRUE(test.child<QLabel>("lblUsed")->text().isEmpty());
}

// y = x + 0.5 x² + x³: at a peak A of -12 dBFS, a fundamental of 1 + 3/4 A², a
// second harmonic of (A/4) / that at 90°, a third of (A²/4) / that at 180°.
class Polynomial : public SimulatedDevice
{
public:
    float answer(float x) noexcept override { return x + 0.5f * x * x + x * x * x; }
};

TEST(MeasureWindow, OneSweepDrawsTheResponseAndHarmonicsAndAClickPutsAFrequencyOnTheControls)
{
    Measuring test(std::make_shared<Polynomial>());
    // The spy captures the values a click on the distortion view sends.
    QSignalSpy used(test.window, &MeasureWindow::useInPlot);
    test.click("cmdChirp");
    EXPECT_EQ(test.child<QPushButton>("cmdChirp")->text(), QStringLiteral("Cancel"));
    // Live measuring cannot start while the one sweep runs.
    EXPECT_FALSE(test.child<QPushButton>("cmdStart")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test.window->oneSweep().isRunning(); }, 30000));
    const measure::ChirpResult &result = test.window->oneSweep().result();
    ASSERT_EQ(result.state, measure::State::Measured) << result.why;
    EXPECT_TRUE(test.child<QPushButton>("cmdStart")->isEnabled());
    // The simulated loop's 2400 frames, and the block of 1024 its input comes after its output.
    EXPECT_TRUE(test.child<QLabel>("lblChirp")->text().startsWith(QStringLiteral("Delay 71.333 ms,")))
        << test.child<QLabel>("lblChirp")->text().toStdString();

    // A = 10^(-12/20) ≈ 0.251 and A² ≈ 0.0631, so the fundamental is 1 + 0.75·0.0631 ≈ 1.047,
    // about +0.40 dB.
    const double A = std::pow(10.0, -12.0 / 20), fundamental = 1 + 0.75 * A * A;
    auto *response = test.child<QCustomPlot>("plotResponse");
    auto *distortion = test.child<QCustomPlot>("plotDistortion");
    // Finds a curve by its name, or returns nullptr if none has it.
    const auto graph = [](QCustomPlot *plot, const QString &name) -> QCPGraph * {
        for (int i = 0; i < plot->graphCount(); ++i)
            if (plot->graph(i)->name() == name)
                return plot->graph(i);
        return nullptr;
    };
    ASSERT_NE(graph(response, QStringLiteral("Response")), nullptr);
    EXPECT_NEAR(graph(response, QStringLiteral("Response"))->data()->at(60)->value, dsp::decibels(fundamental), 0.01);
    for (const char *name : {"THD_F", "H2", "H3", "H4", "H5", "Noise floor"})
        EXPECT_NE(graph(distortion, QString::fromLatin1(name)), nullptr) << name;
    ASSERT_NE(graph(distortion, QStringLiteral("H2")), nullptr);
    EXPECT_NEAR(graph(distortion, QStringLiteral("H2"))->data()->at(60)->value, dsp::decibels(A / 4 / fundamental), 0.1);

    // A click at 1 kHz on the distortion view: the nearest point, 1015.9 Hz,
    // goes onto the controls, at their highest frequency.
    distortion->replot();
    // The replot comes first, so coordToPixel maps 1000 Hz onto the axis as it is laid out.
    const QPoint at(int(distortion->xAxis->coordToPixel(1000)), distortion->axisRect()->center().y());
    QTest::mouseClick(distortion, Qt::LeftButton, {}, at);
    ASSERT_EQ(used.count(), 1);
    const auto values = used.first().first().value<analysis::PlotValues>();
    EXPECT_EQ(values.frequencyHz, 1000);
    // 100·0.251/4/1.047 ≈ 6.0, and lround gives 6.
    EXPECT_EQ(values.levels[0], std::lround(100 * A / 4 / fundamental)); // 6 %
    EXPECT_EQ(values.phases[0], 90);
    // 100·0.0631/4/1.047 ≈ 1.51, and lround gives 2.
    EXPECT_EQ(values.levels[1], std::lround(100 * A * A / 4 / fundamental)); // 2 %
    EXPECT_EQ(values.phases[1], 180);
    EXPECT_EQ(test.form.findChild<UpDown *>("UpDown1")->value(), 1000);
    // The THD the plot prints: sqrt(6² + 2²) = 6.3246 %.
    EXPECT_EQ(test.child<QLabel>("lblChirpUsed")->text().toStdString(),
              "At 1015.9 Hz. Shown in the plot, with THD = 6.32 %: fundamental 1.016 kHz shown as 1000 Hz.");

    // Kept as the reference, it is drawn dashed beside the next; the figures and the response are saved.
    test.click("cmdChirpKeep");
    ASSERT_NE(graph(response, QStringLiteral("Response (reference)")), nullptr);
    EXPECT_EQ(graph(response, QStringLiteral("Response (reference)"))->pen().style(), Qt::DashLine);
    QTemporaryDir folder;
    const QString csv = folder.filePath(QStringLiteral("sweep.csv"));
    test.window->saveDialog().setAnswer([csv](const CommonDialog &) { return csv; });
    test.click("cmdChirpCsv");
    QFile table(csv);
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = table.readAll().trimmed().split('\n');
    // What was measured and when, a blank line, the header and 120 points.
    ASSERT_EQ(rows.size(), 3 + 121);
    EXPECT_TRUE(rows[0].startsWith("measured,\"Output \"\"Simulated output\"\"")) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith("at,\"Measured ")) << rows[1].toStdString();
    EXPECT_TRUE(rows[3].startsWith("frequency_hz,response_db,response_phase_degrees,thd_f_percent,h2_percent,"
                                   "h2_phase_degrees"));
    // Four leading columns, then a percent and phase pair for each of eight harmonics from h2, and
    // one more column.
    EXPECT_EQ(rows[4].split(',').size(), 4 + 2 * 8 + 1);
    const QString impulse = folder.filePath(QStringLiteral("impulse.wav"));
    test.window->saveDialog().setAnswer([impulse](const CommonDialog &) { return impulse; });
    test.click("cmdChirpImpulse");
    const audio::Recording saved = audio::readChannel(impulse, 1);
    EXPECT_EQ(saved.sampleRate, 48000);
    ASSERT_FALSE(saved.samples.empty());
    // Its response at 1 kHz is the fundamental's.
    std::complex<double> at1k = 0;
    // A single-bin DFT at 1000 Hz over the whole impulse: Σ x[n]·e^(-j2π·1000n/48000). Its
    // magnitude is the gain at 1 kHz, expected to equal the fundamental of about 1.047.
    for (std::size_t n = 0; n < saved.samples.size(); ++n)
        at1k += double(saved.samples[n]) * std::polar(1.0, -2 * dsp::kPi * 1000 * double(n) / 48000);
    EXPECT_NEAR(std::abs(at1k), fundamental, 0.002);

    // The next sweep's result: what was said of the last one goes.
    test.click("cmdChirp");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return test.child<QLabel>("lblChirpUsed")->text() ==
                   QStringLiteral("Click a frequency on the distortion view to use it in the plot.");
        },
        60000));
}

} // namespace

namespace {

// A device with a little second order: y = x + 0.05 x^2.
class Bent : public SimulatedDevice
{
public:
    float answer(float played) noexcept override { return played + 0.05f * played * played; }
};

TEST(MeasureWindow, TwoTonesAndSilenceShowTheirOwnFiguresAndTwoTonesSweepInLevel)
{
    Measuring test(std::make_shared<Bent>());
    QSignalSpy errors(test.window, &MeasureWindow::errorShown);
    auto *kind = test.child<QComboBox>("cboStimulus");
    // Six stimulus kinds, with silence last at index 5.
    ASSERT_EQ(kind->count(), 6);
    EXPECT_EQ(kind->itemText(5), QStringLiteral("silence (noise)"));
    kind->setCurrentIndex(2); // SMPTE
    EXPECT_FALSE(test.child<QDoubleSpinBox>("spnFrequency")->isEnabled());
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    // x^2 puts a2 A1 A2 at f2 - f1 and f2 + f1: d2 = 2 a2 A1, A1 four fifths of the peak at -12 dBFS.
    const double low = 0.8 * std::pow(10, -12 / 20.0);
    EXPECT_NEAR(test.window->shownReading().imd.figures.imdD2Percent, 100 * 2 * 0.05 * low, 1e-3);
    EXPECT_TRUE(test.child<QLabel>("lblFigures")->text().contains(QStringLiteral("IMD d2")))
        << test.child<QLabel>("lblFigures")->text().toStdString();
    auto *table = test.child<QTableWidget>("tblHarmonics");
    ASSERT_EQ(table->rowCount(), 10);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Product"));
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("f2-f1"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("f2+f1"));
    // The products that stand out of the noise, marked on the spectrum where they were read.
    auto *spectrum = test.child<QCustomPlot>("plotSpectrum");
    const QCPGraphData *mark = nullptr;
    // Graph 0 is skipped. The mark sought is the graph whose first point lies at 7060 Hz.
    for (int g = 1; g < spectrum->graphCount(); ++g)
        if (std::fabs(spectrum->graph(g)->data()->constBegin()->key - 7060) < 0.01)
            mark = &*spectrum->graph(g)->data()->constBegin();
    ASSERT_NE(mark, nullptr);
    EXPECT_NEAR(mark->value, dsp::decibels(0.05 * low * low / 4), 0.01); // a2 A1 A2
    // For two tones there is no harmonic series for Use to put on the controls.
    EXPECT_FALSE(test.child<QPushButton>("cmdUse")->isEnabled());

    // Silence: the device hands back digital silence, and says so.
    kind->setCurrentIndex(5);
    EXPECT_FALSE(test.child<QDoubleSpinBox>("spnLevel")->isEnabled());
    // Waits until the reading is both of silence and has figures, since the stimulus change takes
    // effect while the window is live.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.window->shownReading().stimulus.silent &&
                                             measure::hasFigures(test.window->shownReading().state); },
                                15000))
        << test.state().toStdString();
    // Silence's noise and peak alike: below what is resolved, not a number of arithmetic.
    EXPECT_TRUE(test.child<QLabel>("lblFigures")->text().contains(QStringLiteral("Noise        below -200 dBFS")) &&
                test.child<QLabel>("lblFigures")->text().contains(QStringLiteral("Peak         below -200 dBFS")))
        << test.child<QLabel>("lblFigures")->text().toStdString();
    // For a single stimulus, the table's first column is headed by harmonic number again.
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("n"));
    test.click("cmdStart"); // stops

    // Two tones are swept in level, not in frequency.
    kind->setCurrentIndex(3); // DIN
    test.child<QComboBox>("cboSweep")->setCurrentIndex(0);
    // A frequency sweep is refused at once for two tones. takeFirst removes that message, so the
    // final zero covers the level sweep alone.
    test.click("cmdSweep");
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.takeFirst().at(0).toString().contains(QStringLiteral("swept in level")));
    test.child<QComboBox>("cboSweep")->setCurrentIndex(1);
    // From -30 to -6 in steps of 12: -30, -18 and -6, three steps.
    test.child<QDoubleSpinBox>("spnFrom")->setValue(-30);
    test.child<QDoubleSpinBox>("spnTo")->setValue(-6);
    test.child<QDoubleSpinBox>("spnStep")->setValue(12);
    ASSERT_TRUE(test.sweep());
    const std::vector<measure::Reading> &steps = test.window->sweepSteps();
    ASSERT_EQ(steps.size(), 3u);
    for (const measure::Reading &step : steps) {
        ASSERT_EQ(step.state, measure::State::Measured) << step.why;
        // Each step is checked against its own level. At -30 dBFS, a1 = 0.8·0.0316 ≈ 0.0253, so d2
        // ≈ 0.253 %.
        const double a1 = 0.8 * std::pow(10, step.stimulus.peakDbfs / 20);
        EXPECT_NEAR(step.imd.figures.imdD2Percent, 100 * 2 * 0.05 * a1, 1e-3) << step.stimulus.peakDbfs;
    }
    EXPECT_EQ(test.child<QTableWidget>("tblSteps")->horizontalHeaderItem(5)->text(), QStringLiteral("IMD dB"));
    auto *plot = test.child<QCustomPlot>("plotSweep");
    // The first curve is IMD, with one point for each of the three steps.
    EXPECT_EQ(plot->graph(0)->name(), QStringLiteral("IMD"));
    EXPECT_EQ(plot->graph(0)->dataCount(), 3);
    EXPECT_EQ(errors.count(), 0);
}

} // namespace
