#include "analyserplot/analyserplot.h"
#include "audio/soundfile.h"
#include "base/numbertext.h"
#include "dsp/soundmath.h"
#include "measurewindow/chirppanel.h"
#include "tests/measuring.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace measuring;

// The names a plot's legend shows, in its order.
QStringList legendNames(QCustomPlot *plot)
{
    QStringList names;
    for (int k = 0; k < plot->legend->itemCount(); ++k)
        if (auto *item = qobject_cast<QCPPlottableLegendItem *>(plot->legend->item(k)))
            names << item->plottable()->name();
    return names;
}

// Whether every curve the legend names has a point on the plot.
bool legendOnlyWhatIsDrawn(QCustomPlot *plot)
{
    for (int k = 0; k < plot->graphCount(); ++k) {
        QCPGraph *graph = plot->graph(k);
        const auto data = graph->data();
        const bool drawn = std::any_of(data->constBegin(), data->constEnd(),
                                       [](const QCPGraphData &point) { return std::isfinite(point.value); });
        if (graph->visible() && plot->legend->hasItemWithPlottable(graph) && (!drawn || graph->name().isEmpty()))
            return false;
    }
    return true;
}

QCPGraph *graphNamed(QCustomPlot *plot, const QString &name)
{
    for (int k = 0; k < plot->graphCount(); ++k)
        if (plot->graph(k)->name() == name)
            return plot->graph(k);
    return nullptr;
}

void showPage(MeasureWindow *window, int measure, int sweeps)
{
    window->findChild<QTabWidget *>(QStringLiteral("tabMeasure"))->setCurrentIndex(measure);
    window->findChild<QTabWidget *>(QStringLiteral("tabSweeps"))->setCurrentIndex(sweeps);
    QApplication::processEvents();
}

struct Page
{
    const char *name;
    int measure, sweeps;
    std::vector<const char *> plots, tables;
};
const Page kPages[] = {
    {"live", 0, 0, {"plotSpectrum", "plotResidual"}, {"tblHarmonics"}},
    {"stepped sweep", 1, 0, {"plotSweep"}, {"tblSteps"}},
    {"one sweep", 1, 1, {"plotResponse", "plotDistortion"}, {}},
};

TEST(MeasureWindowFit, EveryPanelFitsALaptopScreenWithoutScrollingAndGrowsOnALargeOne)
{
    Measuring test;
    // What a maximised window has inside its frame: a 1366 x 768 screen less
    // the desktop's panel and the title bar; a 1920 x 1080 one likewise.
    const QSize laptop(1366, 700), large(1920, 1012);
    auto *scroll = test.child<QScrollArea>("scrMeasure");
    std::map<std::string, int> laptopHeights;
    for (const QSize &size : {laptop, large}) {
        test.window->resize(size);
        for (const Page &page : kPages) {
            showPage(test.window, page.measure, page.sweeps);
            const std::string where = std::string(page.name) + " at " + std::to_string(size.width());
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << where;
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << where;
            const QRect seen = scroll->viewport()->rect();
            for (const char *name : page.plots) {
                auto *plot = test.child<QCustomPlot>(name);
                plot->replot();
                const QRect onScreen(plot->mapTo(scroll->viewport(), QPoint(0, 0)), plot->size());
                EXPECT_TRUE(seen.contains(onScreen)) << where << ": " << name;
                // The axes, their ticks' labels and their titles, inside the plot.
                EXPECT_TRUE(plot->rect().contains(plot->axisRect()->outerRect())) << where << ": " << name;
                EXPECT_GE(plot->axisRect()->rect().height(), 120) << where << ": " << name;
                if (size == laptop)
                    laptopHeights[name] = plot->height();
                else
                    EXPECT_GT(plot->height(), laptopHeights[name] + 100) << where << ": " << name;
            }
            // A table shows several rows at once, and scrolls the rest itself.
            for (const char *name : page.tables) {
                auto *table = test.child<QTableWidget>(name);
                EXPECT_GE(table->viewport()->height(), 5 * table->verticalHeader()->defaultSectionSize())
                    << where << ": " << name;
            }
        }
    }
}

// Runs a stepped level sweep from -30 to -6 dBFS in steps of 12 dB.
bool levelSweep(Measuring &test)
{
    test.child<QComboBox>("cboSweep")->setCurrentIndex(1);
    test.child<QDoubleSpinBox>("spnFrom")->setValue(-30);
    test.child<QDoubleSpinBox>("spnTo")->setValue(-6);
    test.child<QDoubleSpinBox>("spnStep")->setValue(12);
    return test.sweep();
}

// Clicks `button` and waits until the one-sweep panel has shown what its work ended with.
bool oneSweep(Measuring &test, const char *button = "cmdChirp")
{
    QSignalSpy running(&test.window->oneSweep(), &ChirpPanel::runningChanged);
    test.click(button);
    return QTest::qWaitFor([&] { return !running.isEmpty() && !running.last().first().toBool(); }, 30000);
}

TEST(SteppedSweepPanel, ARunThatStopsShortSaysWhereAndLegendsOnlyWhatItDrew)
{
    Measuring test;
    auto *bar = test.child<QProgressBar>("barSweep");
    auto *plot = test.child<QCustomPlot>("plotSweep");
    // Cancelled: the step under way and the plan's length, and a bar that is not full.
    test.click("cmdSweep"); // 31 steps from 20 Hz to 20 kHz
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.window->sweepSteps().size() >= 2; }, 20000));
    test.click("cmdSweep");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test.window->isSweeping(); }, 5000));
    const std::size_t measured = test.window->sweepSteps().size();
    EXPECT_EQ(bar->text(), QStringLiteral("Cancelled at step %1 of 31").arg(measured + 1));
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_TRUE(legendOnlyWhatIsDrawn(plot));

    // Failed before its first step: the reason, and no curve in the legend.
    test.device->lost = true;
    QSignalSpy errors(test.window, &MeasureWindow::errorShown);
    ASSERT_TRUE(levelSweep(test));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(test.window->sweepSteps().empty());
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("Failed at step 1 of 3: "))) << bar->text().toStdString();
    EXPECT_TRUE(bar->text().contains(QStringLiteral("simulated device was lost"))) << bar->text().toStdString();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(legendNames(plot).isEmpty()) << legendNames(plot).join(QLatin1Char(',')).toStdString();

    // A whole run: its count, and a full bar.
    test.device->lost = false;
    test.window->setSimulatedDevice(std::make_shared<Wire>());
    ASSERT_TRUE(levelSweep(test));
    EXPECT_EQ(bar->text(), QStringLiteral("3 steps measured"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(SteppedSweepPanel, NothingBeforeASweepThenItsCurvesBesideTheirLegendToZoomAndRead)
{
    Measuring test; // a float loop: its harmonics lie hundreds of dB down, in the arithmetic
    auto *plot = test.child<QCustomPlot>("plotSweep");
    test.window->resize(1366, 700);
    showPage(test.window, 1, 0);
    EXPECT_FALSE(plot->xAxis->visible());
    EXPECT_FALSE(plot->legend->visible());
    ASSERT_TRUE(levelSweep(test));
    EXPECT_TRUE(plot->xAxis->visible());
    ASSERT_TRUE(plot->legend->visible());
    EXPECT_FALSE(plot->legend->outerRect().intersects(plot->axisRect()->rect()));

    // What is not resolved is no point on the plot: the line breaks there.
    int drawn = 0;
    for (int g = 0; g < plot->graphCount(); ++g)
        for (const QCPGraphData &point : *plot->graph(g)->data())
            if (std::isfinite(point.value)) {
                ++drawn;
                EXPECT_GE(point.value, kLowestResolvedDb) << plot->graph(g)->name().toStdString();
            }
    EXPECT_GT(drawn, 0);

    // A double-click brings back the whole view; a zoom outlasts a redraw of the same units.
    const QCPRange wholeX = plot->xAxis->range(), wholeY = plot->yAxis->range();
    const auto zoom = [&] {
        plot->xAxis->setRange(-20, -10);
        plot->yAxis->setRange(wholeY.center(), wholeY.upper);
        plot->replot();
    };
    zoom();
    QTest::mouseDClick(plot, Qt::LeftButton, {}, plot->axisRect()->center());
    EXPECT_EQ(plot->xAxis->range(), wholeX);
    EXPECT_EQ(plot->yAxis->range(), wholeY);
    zoom();
    test.click("cmdKeepReference");
    EXPECT_EQ(plot->xAxis->range(), QCPRange(-20, -10));

    // The pointer reads the level swept and the figure, in dB or in %.
    auto *analyser = qobject_cast<AnalyserPlot *>(plot);
    ASSERT_NE(analyser, nullptr);
    for (const auto &[percent, unit] : {std::pair{false, " dB"}, {true, " %"}}) {
        test.child<QCheckBox>("chkPercent")->setChecked(percent);
        QTest::mouseMove(plot, plot->axisRect()->center() + QPoint(percent ? 1 : 0, 0));
        EXPECT_TRUE(analyser->readout().contains(QStringLiteral("dBFS"))) << analyser->readout().toStdString();
        EXPECT_TRUE(analyser->readout().endsWith(QString::fromLatin1(unit))) << analyser->readout().toStdString();
    }
}

TEST(SteppedSweepPanel, TwoTonesLegendTheirThreeCurvesAndAreOfferedOnlyALevelSweep)
{
    Measuring test;
    auto *kind = test.child<QComboBox>("cboSweep");
    auto *stimulus = test.child<QComboBox>("cboStimulus");
    const auto offered = [&](int item) {
        return qobject_cast<QStandardItemModel *>(kind->model())->item(item)->isEnabled();
    };
    const auto why = [&](int item) { return kind->itemData(item, Qt::ToolTipRole).toString(); };
    // Stimulus: sine, the controls' tone, SMPTE, DIN, CCIF, silence.
    const struct
    {
        int stimulus;
        bool frequency, level;
        const char *because;
    } offers[] = {{0, true, true, ""},
                  {1, true, true, ""},
                  {2, false, true, "two tones are swept in level"},
                  {4, false, true, "two tones are swept in level"},
                  {5, false, false, "silence is measured live"},
                  {0, true, true, ""}};
    for (const auto &offer : offers) {
        stimulus->setCurrentIndex(offer.stimulus);
        EXPECT_EQ(offered(0), offer.frequency) << offer.stimulus;
        EXPECT_EQ(offered(1), offer.level) << offer.stimulus;
        EXPECT_TRUE(why(0).contains(QString::fromLatin1(offer.because))) << why(0).toStdString();
        EXPECT_EQ(why(0).isEmpty(), offer.frequency) << offer.stimulus;
        // What is chosen is what the stimulus can run, where it can run any.
        if (offer.level) {
            EXPECT_TRUE(offered(kind->currentIndex())) << offer.stimulus;
        }
    }

    stimulus->setCurrentIndex(3); // DIN
    EXPECT_EQ(kind->currentIndex(), 1);
    ASSERT_TRUE(levelSweep(test));
    ASSERT_EQ(test.window->sweepSteps().size(), 3u);
    auto *plot = test.child<QCustomPlot>("plotSweep");
    EXPECT_EQ(legendNames(plot), QStringList({QStringLiteral("IMD"), QStringLiteral("IMD d2"), QStringLiteral("IMD d3")}));
    EXPECT_TRUE(legendOnlyWhatIsDrawn(plot));
}

// y = x + 0.5 x² + x³ at -12 dBFS: harmonics well above the noise, in each view.
class Polynomial : public SimulatedDevice
{
public:
    float answer(float x) noexcept override { return x + 0.5f * x * x + x * x * x; }
};

TEST(SweepPanels, EachHarmonicHasOneColourInBothSweepsAndPercentShowsWhatWasMeasured)
{
    Measuring test(std::make_shared<Polynomial>());
    // Nothing to keep or save before anything is measured; the sweep file needs nothing.
    for (const char *name : {"cmdKeepReference", "cmdSavePng", "cmdSaveCsv", "cmdChirpKeep", "cmdChirpPng",
                             "cmdChirpCsv", "cmdChirpImpulse"})
        EXPECT_FALSE(test.child<QPushButton>(name)->isEnabled()) << name;
    ASSERT_NE(test.child<QPushButton>("cmdChirpFile"), nullptr);
    EXPECT_TRUE(test.child<QPushButton>("cmdChirpFile")->isEnabled());

    test.child<QDoubleSpinBox>("spnFrom")->setValue(500);
    test.child<QDoubleSpinBox>("spnTo")->setValue(1000);
    test.child<QSpinBox>("spnPerOctave")->setValue(1);
    ASSERT_TRUE(test.sweep());
    ASSERT_TRUE(oneSweep(test));
    for (const char *name : {"cmdKeepReference", "cmdSavePng", "cmdSaveCsv", "cmdChirpKeep", "cmdChirpPng",
                             "cmdChirpCsv", "cmdChirpImpulse"})
        EXPECT_TRUE(test.child<QPushButton>(name)->isEnabled()) << name;

    auto *stepped = test.child<QCustomPlot>("plotSweep");
    auto *distortion = test.child<QCustomPlot>("plotDistortion");
    std::vector<QColor> seen;
    for (const char *name : {"THD_F", "H2", "H3", "H4", "H5"}) {
        QCPGraph *a = graphNamed(stepped, QString::fromLatin1(name)), *b = graphNamed(distortion, QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(a->pen().color(), b->pen().color()) << name;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), a->pen().color()), 0) << name << " shares a colour";
        seen.push_back(a->pen().color());
    }

    // In %: every harmonic drawn where the axis holds it. H2 and H3 are
    // 6 % and 2 % of the fundamental; H4 and H5 lie in the noise.
    const double A = std::pow(10.0, -12.0 / 20), fundamental = 1 + 0.75 * A * A;
    test.child<QCheckBox>("chkChirpPercent")->setChecked(true);
    for (const auto &[name, percent] : {std::pair{"H2", 100 * A / 4 / fundamental}, {"H3", 100 * A * A / 4 / fundamental}}) {
        QCPGraph *graph = graphNamed(distortion, QString::fromLatin1(name));
        ASSERT_NE(graph, nullptr);
        const double at1k = graph->data()->at(60)->value;
        EXPECT_NEAR(at1k, percent, 0.05 * percent) << name;
        EXPECT_TRUE(distortion->yAxis->range().contains(at1k)) << name << " at " << at1k << " %";
    }
    test.child<QCheckBox>("chkChirpPercent")->setChecked(false);
    const double h2Db = graphNamed(distortion, QStringLiteral("H2"))->data()->at(60)->value;
    EXPECT_NEAR(h2Db, dsp::decibels(A / 4 / fundamental), 0.1);
    EXPECT_TRUE(distortion->yAxis->range().contains(h2Db));
}

TEST(OneSweepPanel, ItsSweepFileIsReadBackAndAWrongLengthIsToldInTheFieldsWords)
{
    Measuring test;
    QTemporaryDir folder;
    QSignalSpy errors(test.window, &MeasureWindow::errorShown);
    test.child<QDoubleSpinBox>("spnChirpSeconds")->setValue(4);
    const QString file = folder.filePath(QStringLiteral("sweep.wav"));
    test.window->saveDialog().setAnswer([file](const CommonDialog &) { return file; });
    ASSERT_NE(test.child<QPushButton>("cmdChirpFile"), nullptr);
    test.click("cmdChirpFile");
    const audio::Recording saved = audio::readChannel(file, 1);
    EXPECT_EQ(saved.sampleRate, 48000);
    // The sweep from the first second on, a little shorter or longer than asked; a
    // second, the marker's tenth and half a second after it.
    EXPECT_GT(saved.samples.size(), std::size_t(48000 * (1 + 2 + 1.6)));
    EXPECT_LT(saved.samples.size(), std::size_t(48000 * (1 + 8 + 1.6)));

    // The file is its own perfect recording: read back, a flat response.
    ASSERT_TRUE(oneSweep(test, "cmdOpenChirp"));
    ASSERT_EQ(errors.count(), 0) << errors.first().first().toString().toStdString();
    const measure::ChirpResult &result = test.window->oneSweep().result();
    ASSERT_EQ(result.state, measure::State::Measured) << result.why;
    for (const measure::ChirpPoint &point : result.points)
        EXPECT_NEAR(point.responseDb, 0, 0.1) << point.frequencyHz;
    // Its table names the recording it came from, not the devices chosen.
    const QString csv = folder.filePath(QStringLiteral("sweep.csv"));
    test.window->saveDialog().setAnswer([csv](const CommonDialog &) { return csv; });
    test.click("cmdChirpCsv");
    QFile table(csv);
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'));
    ASSERT_GT(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("recording,\"Recording \"\"sweep.wav\"\", channel 1, a sweep from ")))
        << rows[0].toStdString();
    EXPECT_FALSE(rows[0].contains(QStringLiteral("Simulated"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("at,\"Analysed "))) << rows[1].toStdString();
    EXPECT_TRUE(rows[3].startsWith(QStringLiteral("frequency_hz,response_db,"))) << rows[3].toStdString();
    test.window->saveDialog().setAnswer([file](const CommonDialog &) { return file; });

    // Read as a sweep of another length: the panel names its own field.
    test.child<QDoubleSpinBox>("spnChirpSeconds")->setValue(2);
    ASSERT_TRUE(oneSweep(test, "cmdOpenChirp"));
    ASSERT_EQ(errors.count(), 1);
    const QString message = errors.first().first().toString();
    EXPECT_TRUE(message.contains(QStringLiteral("the same \u201cFrom\u201d, \u201cTo\u201d and \u201cLength\u201d")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("--"))) << message.toStdString();
}

TEST(OneSweepPanel, NothingBeforeASweepThenLegendsBesideTheAxesAndAPictureUnderItsTitle)
{
    Measuring test(std::make_shared<Polynomial>());
    test.window->resize(1366, 700);
    showPage(test.window, 1, 1);
    const char *plots[] = {"plotResponse", "plotDistortion"};
    for (const char *name : plots) {
        auto *plot = test.child<QCustomPlot>(name);
        EXPECT_FALSE(plot->xAxis->visible()) << name;
        EXPECT_FALSE(plot->legend->visible()) << name;
    }
    ASSERT_TRUE(oneSweep(test));
    for (const char *name : plots) {
        auto *plot = test.child<QCustomPlot>(name);
        EXPECT_TRUE(plot->xAxis->visible()) << name;
        ASSERT_TRUE(plot->legend->visible()) << name;
        EXPECT_FALSE(plot->legend->outerRect().intersects(plot->axisRect()->rect())) << name;
    }

    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("one-sweep.png"));
    test.window->saveDialog().setAnswer([png](const CommonDialog &) { return png; });
    test.click("cmdChirpPng");
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    // Text in the top rows, right of where the value axis and its labels would stand.
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 100; x < 600; ++x)
            dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);
}

TEST(OneSweepPanel, ARunThatStopsShortSaysSoOnItsBar)
{
    Measuring test;
    auto *bar = test.child<QProgressBar>("barChirp");
    QSignalSpy running(&test.window->oneSweep(), &ChirpPanel::runningChanged);
    test.click("cmdChirp");
    test.click("cmdChirp"); // Cancel
    ASSERT_TRUE(QTest::qWaitFor([&] { return !running.isEmpty() && !running.last().first().toBool(); }, 30000));
    EXPECT_EQ(bar->text(), QStringLiteral("Cancelled"));
    EXPECT_EQ(bar->value(), 0);

    test.device->lost = true;
    ASSERT_TRUE(oneSweep(test));
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("Failed: "))) << bar->text().toStdString();
    EXPECT_TRUE(bar->text().contains(QStringLiteral("simulated device was lost"))) << bar->text().toStdString();
    EXPECT_EQ(bar->value(), 0);

    test.device->lost = false;
    test.window->setSimulatedDevice(std::make_shared<Wire>());
    ASSERT_TRUE(oneSweep(test));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->text(), QStringLiteral("100%"));
}

} // namespace
