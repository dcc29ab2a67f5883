#include "analyserplot/analyserplot.h"
#include "app/form1.h"
#include "audio/soundfile.h"
#include "app/updown.h"
#include "labwindow/componentplot.h"
#include "labwindow/labwindow.h"
#include "lab/presets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// The main window with the lab opened from Tools > "Harmonics Lab…".
struct Lab
{
    Form1 form;
    LabWindow *window = nullptr;

    Lab()
    {
        form.findChild<QAction *>("mnuLab")->trigger();
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<LabWindow *>(widget); found && found->isVisible())
                window = found;
    }
    template <typename Widget>
    Widget *child(const char *name) const
    {
        auto *found = window->findChild<Widget *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char *label) const { return child<QLabel>(label)->text(); }
    void click(const char *name) const { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }
    void preset(const char *name, int count)
    {
        auto *presets = child<QComboBox>("cboPreset");
        presets->setCurrentIndex(presets->findText(QLatin1String(name)));
        ASSERT_GE(presets->currentIndex(), 0) << name;
        child<QSpinBox>("spnCount")->setValue(count);
        click("cmdApplyPreset");
    }
    ~Lab() { delete window; }
};

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The sum of odd harmonics 100/n, n = 1 to 3, in sine phase: 100 sin x + (100/3) sin 3x
// peaks where cos x + cos 3x = 2 cos 2x cos x = 0, at x = pi/4, with (400/3)/sqrt 2.
TEST(LabWindow, APresetRedrawsTheViewsAndTheFigures)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    EXPECT_EQ(lab.window->windowTitle(), "Harmonics Lab");
    EXPECT_FALSE(lab.window->isModal());
    auto *waveform = lab.child<AnalyserPlot>("plotWaveform");
    auto *spectrum = lab.child<ComponentPlot>("plotSpectrum");
    auto *phases = lab.child<ComponentPlot>("plotPhases");

    struct Case
    {
        const char *preset;
        int count;
        double levels[4]; // components 1 to 4
        double peak, rms, thdF, thdRma, thdShorter, even, odd;
    };
    const double third = 100.0 / 3;
    const Case cases[] = {
        {"square", 3, {100, 0, third, 0}, 400 / 3.0 / std::sqrt(2.0), std::sqrt((100 * 100 + third * third) / 2),
         third, 1.5 * third, 2.25 * third, 0, third},
        {"sine", 1, {100, 0, 0, 0}, 100, 100 / std::sqrt(2.0), 0, 0, 0, 0, 0},
        {"sawtooth", 2, {100, 50, 0, 0}, 0, std::sqrt((100 * 100 + 50 * 50) / 2.0), 50, 50, 50, 50, 0},
    };
    for (const Case &c : cases) {
        const QImage before = waveform->grab().toImage(), spectrumBefore = spectrum->grab().toImage(),
                     phasesBefore = phases->grab().toImage();
        lab.preset(c.preset, c.count);
        EXPECT_NE(waveform->grab().toImage(), before) << c.preset;
        EXPECT_NE(spectrum->grab().toImage(), spectrumBefore) << c.preset;
        EXPECT_NE(phases->grab().toImage(), phasesBefore) << c.preset;
        const auto *table = lab.child<QTableWidget>("tblComponents");
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(table->item(n - 1, 2)->text(), fixed(c.levels[n - 1], 3)) << c.preset << n;
        if (c.peak > 0) {
            EXPECT_EQ(lab.text("lblPeakPositive"), fixed(c.peak, 3)) << c.preset;
        }
        EXPECT_EQ(lab.text("lblRms"), fixed(c.rms, 3)) << c.preset;
        // The sawtooth's peak has no short closed form; its ratio is checked through the labels' own figures.
        const double peak = c.peak > 0 ? c.peak : lab.text("lblPeakPositive").toDouble();
        EXPECT_EQ(lab.text("lblCrest"), QStringLiteral("%1 (%2 dB)")
                                            .arg(fixed(peak / c.rms, 4), fixed(20 * std::log10(peak / c.rms), 2)))
            << c.preset;
        const double total = std::sqrt(1 + c.thdF * c.thdF / 1e4);
        EXPECT_EQ(lab.text("lblThdF"), fixed(c.thdF, 3) + " %") << c.preset;
        EXPECT_EQ(lab.text("lblThdR"), fixed(c.thdF / total, 3) + " %") << c.preset;
        EXPECT_EQ(lab.text("lblThdRma"), fixed(c.thdRma, 3) + " %") << c.preset;
        EXPECT_EQ(lab.text("lblThdShorter"), fixed(c.thdShorter, 3) + " %") << c.preset;
        EXPECT_EQ(lab.text("lblEven"), fixed(c.even, 3) + " %") << c.preset;
        EXPECT_EQ(lab.text("lblOdd"), fixed(c.odd, 3) + " %") << c.preset;
        EXPECT_EQ(lab.text("lblRepetition"), "200.0 Hz") << c.preset;
    }
    // The sawtooth's second term is negative: half a turn on its phase.
    EXPECT_EQ(lab.child<QTableWidget>("tblComponents")->item(1, 3)->text(), "180.0");
}

// Without its fundamental the wave has no figure relative to it, and its
// pitch is the common divisor of what is left: 2 and 3 repeat at f.
TEST(LabWindow, ATableEditMissingTheFundamentalSaysSo)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    lab.preset("sawtooth", 3);
    auto *table = lab.child<QTableWidget>("tblComponents");
    table->item(0, 2)->setText("0");
    for (const char *label : {"lblThdF", "lblThdR", "lblThdRma", "lblThdShorter"})
        EXPECT_EQ(lab.text(label), "no fundamental") << label;
    EXPECT_EQ(lab.text("lblRepetition"), "200.0 Hz");
    table->item(2, 2)->setText("0"); // 2 alone
    EXPECT_EQ(lab.text("lblRepetition"), "400.0 Hz");
    // A typed level out of range is held at its limit.
    table->item(3, 2)->setText("250");
    EXPECT_EQ(lab.window->wave()[4].level, 100);
    EXPECT_EQ(table->item(3, 2)->text(), "100.000");

    // Solo and mute are ticked in the table, and what they silence is named.
    table->item(3, 5)->setCheckState(Qt::Checked);
    EXPECT_TRUE(lab.window->wave()[4].muted);
    EXPECT_EQ(lab.text("lblNotPlayed"), "Muted: 4.");
    table->item(1, 4)->setCheckState(Qt::Checked);
    EXPECT_EQ(lab.window->wave().heardLevel(2), 50);
    EXPECT_EQ(lab.text("lblNotPlayed"), "Muted: 4.");
    table->item(3, 5)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(lab.text("lblNotPlayed"), "Silenced by a solo: 4.");
}

// The level the pointer's height stands for, in levels or in dB of 100.
TEST(LabWindow, AClickOnASpectrumBarSetsThatLevel)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    lab.preset("square", 5);
    auto *spectrum = lab.child<ComponentPlot>("plotSpectrum");
    struct Case
    {
        int unit; // 0 levels, 1 dB
        int n;
        double shown;
        double level;
    };
    const Case cases[] = {{0, 2, 40, 40}, {0, 5, 75, 75}, {1, 3, -20, 10}, {1, 4, -6, 100 * std::pow(10, -0.3)}};
    for (const Case &c : cases) {
        lab.child<QComboBox>("cboLevelUnit")->setCurrentIndex(c.unit);
        const QPoint at(int(std::lround(spectrum->xAxis->coordToPixel(c.n))),
                        int(std::lround(spectrum->yAxis->coordToPixel(c.shown))));
        // Within a pixel's worth of the axis.
        const double perPixel = std::abs(spectrum->yAxis->pixelToCoord(at.y() + 1) - spectrum->yAxis->pixelToCoord(at.y()));
        const double tolerance = c.unit == 0 ? perPixel + 0.05 : c.level * (std::pow(10, perPixel / 20) - 1) + 0.05;
        QTest::mouseClick(spectrum, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_NEAR(lab.window->wave()[c.n].level, c.level, tolerance) << c.n;
        EXPECT_NEAR(lab.child<QTableWidget>("tblComponents")->item(c.n - 1, 2)->text().toDouble(), c.level, tolerance);
    }
    // A drag across the bars sets each one it passes at that height.
    lab.child<QComboBox>("cboLevelUnit")->setCurrentIndex(0);
    const int y = int(std::lround(spectrum->yAxis->coordToPixel(60)));
    QTest::mousePress(spectrum, Qt::LeftButton, Qt::NoModifier, QPoint(int(spectrum->xAxis->coordToPixel(1)), y));
    for (int n = 1; n <= 3; ++n) {
        QMouseEvent move(QEvent::MouseMove, QPointF(spectrum->xAxis->coordToPixel(n), y),
                         spectrum->mapToGlobal(QPointF(spectrum->xAxis->coordToPixel(n), y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(spectrum, &move);
    }
    QTest::mouseRelease(spectrum, Qt::LeftButton, Qt::NoModifier, QPoint(int(spectrum->xAxis->coordToPixel(3)), y));
    for (int n = 1; n <= 3; ++n)
        EXPECT_NEAR(lab.window->wave()[n].level, 60, 1) << n;

    // The pointer over a bar reads its exact level.
    const QPointF over(spectrum->xAxis->coordToPixel(5), spectrum->yAxis->coordToPixel(10));
    QMouseEvent hover(QEvent::MouseMove, over, spectrum->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(spectrum, &hover);
    EXPECT_TRUE(spectrum->readout().startsWith(QStringLiteral("n = 5, 1000.0 Hz: level %1 (")
                                                   .arg(fixed(lab.window->wave()[5].level, 3))))
        << spectrum->readout().toStdString();
}

// The main window's plot after "Use in the plot" is, pixel for pixel, the
// plot of controls set by hand to the fitted values: 437.3 Hz to 440, H2 at
// 3.2 % to 3 % and 92° to 90°, H3 at 25 % held at 20 %, H9 left out.
TEST(LabWindow, UseInThePlotGivesTheMainWindowThePlotOfTheFittedValues)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    lab::Wave wave;
    wave.frequencyHz = 437.3;
    wave[1].level = 100;
    wave[2].level = 3.2;
    wave[2].phaseDegrees = 92;
    wave[3].level = 25;
    wave[3].phaseDegrees = 181;
    wave[9].level = 5;
    lab.window->setWave(wave);
    lab.click("cmdUse");
    const QImage used = lab.form.surface().image().copy();

    Form1 byHand;
    const auto set = [&](const char *name, int value) { byHand.findChild<UpDown *>(QLatin1String(name))->setValue(value); };
    const int levels[] = {3, 20, 0, 0, 0, 0}, phases[] = {90, 180, 0, 0, 0, 0};
    for (int n = 2; n <= 7; ++n) {
        set(qPrintable(QStringLiteral("UpDown%1").arg(n)), levels[n - 2]);
        set(qPrintable(QStringLiteral("UpDown%1a").arg(n)), phases[n - 2]);
    }
    set("UpDown1", 440);
    QTest::mouseClick(byHand.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    EXPECT_EQ(used, byHand.surface().image());
    EXPECT_EQ(lab.form.findChild<QLabel *>("Label1")->text(), "440 Hz");

    const QString note = lab.text("lblNote");
    EXPECT_TRUE(note.contains("9")) << note.toStdString();
    EXPECT_TRUE(note.contains("25")) << note.toStdString();
}

TEST(LabWindow, OneLabAtATimeAndTheComponentsSavedAsCsv)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    lab.form.findChild<QAction *>("mnuLab")->trigger();
    int shown = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        shown += qobject_cast<LabWindow *>(widget) && widget->isVisible();
    EXPECT_EQ(shown, 1);

    lab.preset("triangle", 5);
    QTemporaryDir folder;
    const QString path = folder.filePath("components.csv");
    lab.window->saveDialog().setAnswer([&](const CommonDialog &) { return std::optional<QString>(path); });
    lab.click("cmdSaveCsv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "n,level,phase_degrees");
    // 1/n^2 of odd n, the sign alternating: 3 takes half a turn, 5 none.
    EXPECT_EQ(lines[1], "1,100.000000,0.000000");
    EXPECT_EQ(lines[2], "3," + QByteArray::number(100.0 / 9, 'f', 6) + ",180.000000");
    EXPECT_EQ(lines[3], "5," + QByteArray::number(100.0 / 25, 'f', 6) + ",0.000000");

    // The sound at the fixed scale: a sine of level 100 peaks at -12 dBFS, five seconds of it.
    lab.preset("sine", 1);
    const QString sound = folder.filePath("sine.flac");
    lab.window->saveDialog().setAnswer([&](const CommonDialog &) { return std::optional<QString>(sound); });
    lab.click("cmdSaveSound");
    const audio::Recording written = audio::readChannel(sound, 1);
    EXPECT_EQ(written.sampleRate, 48000);
    EXPECT_EQ(written.samples.size(), 5u * 48000);
    float peak = 0;
    for (const float sample : written.samples)
        peak = std::max(peak, std::abs(sample));
    EXPECT_NEAR(peak, std::pow(10, -12 / 20.0), 1e-4);

    // A name the sound writer does not know: one sentence over the lab.
    lab.window->saveDialog().setAnswer([&](const CommonDialog &) { return std::optional<QString>(folder.filePath("x.mp3")); });
    QSignalSpy errors(lab.window, &LabWindow::errorShown);
    lab.click("cmdSaveSound");
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith("Saving failed: ")) << errors.at(0).at(0).toString().toStdString();
    const auto boxes = lab.window->findChildren<QMessageBox *>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(QFile::exists(folder.filePath("x.mp3")));
}

// With no sound server, Play says why in a box over the lab and comes back.
TEST(LabWindow, PlayWithoutAnOutputSaysWhy)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    QSignalSpy errors(lab.window, &LabWindow::errorShown);
    auto *play = lab.child<QPushButton>("cmdPlay");
    lab.click("cmdPlay");
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 1; }, 10000));
    EXPECT_TRUE(errors.at(0).at(0).toString().startsWith("Playing the wave failed: "));
    EXPECT_EQ(play->text(), "Play");
    EXPECT_FALSE(lab.window->isPlaying());
}

// The lab's Play and the main window's never sound at once: each, started
// while the other opens its output, stops the other.
TEST(LabWindow, StartingOnePlayStopsTheOther)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    auto *mainPlay = lab.form.findChild<QAction *>("mnuPlay");
    mainPlay->trigger();
    ASSERT_EQ(mainPlay->text(), "Stop");
    lab.click("cmdPlay");
    EXPECT_TRUE(lab.window->isPlaying());
    EXPECT_EQ(mainPlay->text(), "Play");

    mainPlay->trigger();
    EXPECT_EQ(mainPlay->text(), "Stop");
    EXPECT_FALSE(lab.window->isPlaying());
    EXPECT_EQ(lab.child<QPushButton>("cmdPlay")->text(), "Play");
    mainPlay->trigger();
}

// A wave whose peak clips at the scale set is said to, and the offered scale is the model's.
TEST(LabWindow, AClippingPeakIsSaidAndTheScaleCanBeLowered)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    lab.preset("sine", 1);
    auto *scale = lab.child<QDoubleSpinBox>("spnScale");
    EXPECT_EQ(scale->value(), -12);
    EXPECT_FALSE(lab.child<QPushButton>("cmdLowerScale")->isVisible());
    lab.preset("sawtooth", 9);
    scale->setValue(0); // the sawtooth's partial sum peaks far above level 100
    EXPECT_TRUE(lab.child<QLabel>("lblClipping")->isVisible());
    EXPECT_FALSE(lab.child<QPushButton>("cmdPlay")->isEnabled());
    lab.click("cmdLowerScale");
    // Its peak lands at or just below full scale: 20 log10(100 / peak), rounded down to 0.1 dB.
    const double peak = std::max(lab.text("lblPeakPositive").toDouble(), -lab.text("lblPeakNegative").toDouble());
    ASSERT_GT(peak, 100);
    EXPECT_NEAR(scale->value(), std::floor(10 * 20 * std::log10(100 / peak)) / 10, 0.1001);
    EXPECT_FALSE(lab.child<QLabel>("lblClipping")->isVisible());
    EXPECT_TRUE(lab.child<QPushButton>("cmdPlay")->isEnabled());
}

// A sawtooth drawn along one period, 50 x from -pi to pi (the series of 100/n
// with alternating signs), fitted by 10 components: "Use the fit" makes it the
// lab's wave.
TEST(LabWindow, APeriodDrawnOnTheWaveformIsFittedAndUsed)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    lab.window->fitInto(QRect(0, 0, 1366, 728));
    QApplication::processEvents();
    lab.preset("sawtooth", 64); // the view's height takes the drawing's
    lab.child<QPushButton>("cmdDraw")->setChecked(true);
    lab.child<QSpinBox>("spnFitCount")->setValue(10);
    auto *waveform = lab.child<AnalyserPlot>("plotWaveform");
    const double period = 1000 / lab.window->wave().frequencyHz;
    const auto at = [&](double fraction) {
        const double x = 2 * M_PI * fraction;
        const double value = 50 * (x < M_PI ? x : x - 2 * M_PI);
        return QPointF(waveform->xAxis->coordToPixel(fraction * period), waveform->yAxis->coordToPixel(value));
    };
    const auto send = [&](QEvent::Type type, const QPointF &point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, waveform->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(waveform, &event);
    };
    constexpr int kSteps = 600;
    send(QEvent::MouseButtonPress, at(0), Qt::LeftButton);
    for (int i = 1; i < kSteps; ++i)
        send(QEvent::MouseMove, at(double(i) / kSteps), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, at(double(kSteps - 1) / kSteps), Qt::NoButton);
    EXPECT_TRUE(lab.text("lblFit").startsWith("RMS left: ")) << lab.text("lblFit").toStdString();
    ASSERT_TRUE(lab.child<QPushButton>("cmdUseFit")->isEnabled());
    lab.click("cmdUseFit");
    const lab::Wave &fitted = lab.window->wave();
    for (int n = 1; n <= 10; ++n) {
        EXPECT_NEAR(fitted[n].level, 100.0 / n, 1.0 / n) << n; // within 1 %
        // A pointer's place is read to the pixel: a shift of under one, a
        // few thousandths of the period, turns component n by n times as much.
        EXPECT_NEAR(std::remainder(fitted[n].phaseDegrees - (n % 2 ? 0 : 180), 360), 0, 0.5 * n) << n;
    }
    EXPECT_EQ(fitted.highest(), 10);
    EXPECT_FALSE(lab.child<QPushButton>("cmdDraw")->isChecked());
}

// Each component on request, drawn as L sin(2 pi n f t - phase) beside the sum.
TEST(LabWindow, EachComponentIsDrawnAtItsLevelAndPhase)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    lab::Wave wave;
    wave.frequencyHz = 250;
    wave[1] = {100, 30};
    wave[3] = {40, 200.5};
    wave[8] = {12.5, 359.9};
    lab.window->setWave(wave);
    auto *waveform = lab.child<AnalyserPlot>("plotWaveform");
    lab.child<QCheckBox>("chkComponents")->setChecked(true);
    int checked = 0;
    for (int g = 0; g < waveform->graphCount(); ++g) {
        const QCPGraph *curve = waveform->graph(g);
        const int n = curve->name().toInt();
        if (n == 0)
            continue;
        ++checked;
        for (int i = 0; i < curve->data()->size(); i += 37) {
            const double t = curve->data()->at(i)->key / 1000;
            EXPECT_NEAR(curve->data()->at(i)->value,
                        wave[n].level * std::sin(2 * M_PI * n * 250 * t - wave[n].phaseDegrees * M_PI / 180), 1e-9)
                << n << " " << i;
        }
    }
    EXPECT_EQ(checked, 3);
}

// A phase set keeps every level and the RMS: cosine phase puts every peak at
// t = 0, where the sum is the sum of the levels.
TEST(LabWindow, APhaseSetKeepsTheLevels)
{
    Lab lab;
    ASSERT_NE(lab.window, nullptr);
    lab.preset("square", 7);
    const QString rms = lab.text("lblRms");
    auto *sets = lab.child<QComboBox>("cboPhaseSet");
    for (const char *set : {"cosine", "schroeder", "random", "lowest crest", "sine"}) {
        sets->setCurrentIndex(sets->findText(QLatin1String(set)));
        ASSERT_GE(sets->currentIndex(), 0) << set;
        lab.click("cmdApplyPhases");
        EXPECT_EQ(lab.text("lblRms"), rms) << set;
        for (int n = 1; n <= 7; n += 2)
            EXPECT_NEAR(lab.window->wave()[n].level, 100.0 / n, 1e-9) << set << n;
        if (QLatin1String(set) == QLatin1String("cosine")) {
            EXPECT_EQ(lab.text("lblPeakPositive"), fixed(100 * (1 + 1 / 3.0 + 1 / 5.0 + 1 / 7.0), 3));
        }
    }
    // The seed is the random set's alone, and a new one applies it.
    EXPECT_FALSE(lab.child<QSpinBox>("spnSeed")->isEnabled());
    const int seed = lab.child<QSpinBox>("spnSeed")->value();
    lab.click("cmdNewSeed");
    EXPECT_EQ(sets->currentText(), "random");
    EXPECT_TRUE(lab.child<QSpinBox>("spnSeed")->isEnabled());
    EXPECT_NE(lab.child<QSpinBox>("spnSeed")->value(), seed);
}

// At 1366 by 768, less a panel of 40 pixels, and at 1920 by 1080: the window
// and its frame fit and nothing is squeezed below what it needs.
// QUENLARI_SCREENSHOTS=FOLDER writes the pictures of the README there.
TEST(LabWindow, FitsTheCommonScreens)
{
    const QString pictures = qEnvironmentVariable("QUENLARI_SCREENSHOTS");
    for (const QSize screen : {QSize(1366, 768 - 40), QSize(1920, 1080 - 40)}) {
        LabWindow window([] { return tone::Tone(); });
        // A square of 15 components, built as a class would build it.
        auto *preset = window.findChild<QComboBox *>("cboPreset");
        preset->setCurrentIndex(preset->findText(QStringLiteral("square")));
        window.findChild<QSpinBox *>("spnCount")->setValue(15);
        window.findChild<QPushButton *>("cmdApplyPreset")->click();
        ASSERT_NEAR(window.wave()[15].level, 100.0 / 15, 1e-9);
        window.findChild<QCheckBox *>("chkComponents")->setChecked(true);
        window.fitInto(QRect(QPoint(0, 0), screen));
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(window.frameGeometry())) << screen.width();
        // With a window manager's title bar and borders too, which this platform has not.
        const QSize framed = window.size().grownBy(QMargins(4, 32, 4, 4));
        EXPECT_LE(framed.width(), screen.width());
        EXPECT_LE(framed.height(), screen.height());
        EXPECT_GE(window.width(), window.minimumSizeHint().width());
        EXPECT_GE(window.height(), window.minimumSizeHint().height());
        for (const char *name : {"cmdApplyPreset", "cmdApplyPhases", "cmdPlay", "cmdUse", "cmdSavePng", "lblRepetition"}) {
            const auto *widget = window.findChild<QWidget *>(QLatin1String(name));
            ASSERT_NE(widget, nullptr) << name;
            EXPECT_EQ(widget->visibleRegion().boundingRect().size(), widget->size()) << name << " " << screen.width();
        }
        EXPECT_GE(window.findChild<AnalyserPlot *>("plotWaveform")->height(), 200) << screen.width();
        if (!pictures.isEmpty()) {
            const QString name = QStringLiteral("lab-%1x%2.png").arg(screen.width()).arg(screen.height() + 40);
            EXPECT_TRUE(window.grab().save(QDir(pictures).filePath(name)));
        }
    }
}

} // namespace
