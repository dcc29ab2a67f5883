// What the Measure window takes in: its devices as the user chose them, one
// sound at a time, numbers typed as typed, and an input that holds more than
// the stimulus.

#include "analyserplot/analyserplot.h"
#include "app/updown.h"
#include "measurewindow/devicespanel.h"
#include "tests/measuring.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QDoubleSpinBox>
#include <QLabel>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using measuring::Measuring;

// Builds a two-channel test device that is either output only or input only. An output also
// carries the id of its monitor input, which the rows below expect the monitor choice to use.
audiodevice::Device device(const char *name, const char *id, bool output, const char *monitor = "")
{
    audiodevice::Device d;
    d.name = name;
    d.id = id;
    // Exactly one of the two channel counts is nonzero, so each device belongs to one side only:
    // the outputs go in the output box and the inputs in the input box.
    d.outputChannels = output ? 2 : 0;
    d.inputChannels = output ? 0 : 2;
    d.monitor = monitor;
    return d;
}

// Picks an entry by its shown text. If the text is missing, ASSERT_GE fails and returns from this
// helper only, not from the test.
void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, the signal Qt sends for a user's choice. It
    // is emitted by hand so that the panel treats the change as the user's own.
    emit box->activated(index);
}

TEST(MeasureInput, TheInputStaysAsChosenAndFollowsTheOutputOnlyWhenAskedTo)
{
    DevicesPanel panel([] { return tone::Tone(); }, nullptr);
    std::vector<audiodevice::Device> devices = {
        device("Loop", "loop", true, "loop.monitor"),
        device("Speakers", "speakers", true, "speakers.monitor"),
        device("Monitor of Loop", "loop.monitor", false),
        device("Monitor of Speakers", "speakers.monitor", false),
        device("Microphone", "mic", false),
    };
    // Marking Speakers as the system's default is what makes the "(the system's default)" row
    // resolve to speakers.monitor while the input follows the output.
    devices[1].defaultOutput = true;
    // The boxes are filled after this call, not during it, hence the wait for the output box's
    // three entries: the default entry, Loop and Speakers.
    panel.setLister([devices] { return devices; });
    auto *output = panel.findChild<QComboBox *>("cboOutput");
    auto *input = panel.findChild<QComboBox *>("cboInput");
    auto *follows = panel.findChild<QLabel *>("lblInputFollows");
    ASSERT_TRUE(QTest::qWaitFor([&] { return output->count() == 3; }, 5000));
    // The panel is shown so that isVisible() on the label means something, since a child of a
    // hidden widget is never visible.
    panel.show();

    // Each row picks one entry, then states the input id the panel reports and the label text, or
    // nullptr when the label must be hidden.
    const struct
    {
        const char *box, *choice;
        const char *input, *follows; // what is used, and what the window says beside the input
    } rows[] = {
        // A new output leaves the input the user has: the system's default.
        {"output", "Loop", "", nullptr},
        {"input", "(the output's monitor)", "loop.monitor", "follows the output: Monitor of Loop"},
        {"output", "(the system's default)", "speakers.monitor", "follows the output: Monitor of Speakers"},
        {"output", "Loop", "loop.monitor", "follows the output: Monitor of Loop"},
        // A choice of the user's ends it.
        {"input", "Microphone", "mic", nullptr},
        {"output", "Speakers", "mic", nullptr},
    };
    // The rows run in order on one panel, so each row starts from the state the previous row left.
    // The follow mode set by the second row carries through the next two rows until the Microphone
    // choice ends it.
    for (const auto &row : rows) {
        // The box name is wrapped in a QByteArray because == on two const char* values would
        // compare pointers, not text.
        choose(QByteArray(row.box) == "output" ? output : input, QString::fromUtf8(row.choice));
        EXPECT_EQ(panel.devices().input, row.input) << row.choice;
        EXPECT_EQ(follows->isVisible(), row.follows != nullptr) << row.choice;
        if (row.follows) {
            EXPECT_EQ(follows->text(), QString::fromUtf8(row.follows));
        }
    }
}

TEST(MeasureInput, AGreyedFrequencyShowsTheFrequencyInForce)
{
    Measuring test;
    auto *frequency = test.child<QDoubleSpinBox>("spnFrequency");
    auto *kind = test.child<QComboBox>("cboStimulus");
    // The controls' tone is set before the stimulus is chosen, so the greyed box must pick up a
    // value that is already in place. The change to 300 below then checks that it also follows a
    // later change.
    test.form.findChild<UpDown *>("UpDown1")->setValue(220);
    kind->setCurrentIndex(kind->findText(QStringLiteral("the tone of the controls")));
    EXPECT_FALSE(frequency->isEnabled());
    EXPECT_DOUBLE_EQ(frequency->value(), 220);
    test.form.findChild<UpDown *>("UpDown1")->setValue(300);
    EXPECT_DOUBLE_EQ(frequency->value(), 300);
    // Switching to SMPTE replaces the shown value again, so the box does not keep the controls'
    // tone once the stimulus stops using it.
    kind->setCurrentIndex(kind->findText(QStringLiteral("SMPTE")));
    EXPECT_DOUBLE_EQ(frequency->value(), 60);
    kind->setCurrentIndex(kind->findText(QStringLiteral("sine")));
    EXPECT_TRUE(frequency->isEnabled());
    EXPECT_DOUBLE_EQ(frequency->value(), 1000); // as typed before
}

TEST(MeasureInput, AFrequencyTypedBeyondTheRangeIsClampedAndSaid)
{
    Measuring test;
    auto *frequency = test.child<QDoubleSpinBox>("spnFrequency");
    // Focus and a full selection first, so the typed digits replace the current value instead of
    // being added to it.
    frequency->setFocus();
    frequency->selectAll();
    // The keys go through the spin box one by one and Return commits them, as a user's typing
    // would.
    QTest::keyClicks(frequency, QStringLiteral("25000"));
    QTest::keyClick(frequency, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(frequency->value(), 21600);
    EXPECT_EQ(test.child<QLabel>("lblNote")->text().toStdString(),
              "Frequency: 25000 Hz is above the highest, 21600.00 Hz, which is used.");
}

// A loop into whose input another program plays 440 Hz at -20 dBFS.
class Mixing : public SimulatedDevice
{
public:
    // Adds a 0.1 amplitude sine to every played sample: 20 log10(0.1) = -20 dBFS, the level the
    // warning names. The phase steps by 2π·440/48000 on each call.
    float answer(float played) noexcept override
    {
        return played + 0.1f * float(std::sin(6.283185307179586 * 440 * double(m_count++) / 48000));
    }

private:
    // Counts calls; a 64-bit count does not wrap at 48000 calls a second in any test's run.
    uint64_t m_count = 0;
};

TEST(MeasureInput, AnotherSoundInTheInputIsNamedBesideTheLiveFigures)
{
    for (const bool mixed : {false, true}) {
        // Only the Mixing branch needs the explicit conversion. Without it, shared_ptr<Mixing> and
        // shared_ptr<Wire> would share no common type, and the conditional would not compile.
        Measuring test(mixed ? std::shared_ptr<SimulatedDevice>(std::make_shared<Mixing>())
                             : std::make_shared<measuring::Wire>());
        test.click("cmdStart");
        ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
        auto *warnings = test.child<QLabel>("lblWarnings");
        // With the plain wire, the label must be hidden and empty; with the mix, it must be shown.
        EXPECT_EQ(warnings->isVisible(), mixed);
        EXPECT_EQ(warnings->text().toStdString(),
                  mixed ? "Warning: another sound in the input: 440 Hz at -20.0 dBFS." : "");
        // Stops the run this pass started before the next pass builds a fresh fixture.
        test.click("cmdStart");
    }
}

TEST(MeasureInput, TheAverageCountsBlocksThatDoNotOverlap)
{
    // Four seconds of 1 s blocks hold four independent blocks at the most.
    Measuring test;
    test.child<QComboBox>("cboAveraging")->setCurrentIndex(2); // 16
    test.click("cmdStart");
    // A little over four seconds, so at most four non-overlapping one-second blocks can be
    // complete. Overlapping blocks would push the count past four.
    QTest::qWait(4500);
    const QString state = test.state();
    ASSERT_TRUE(state.startsWith(QStringLiteral("Measuring: "))) << state.toStdString();
    // The count is the state's second word. For example, "Measuring: 3 of 16 blocks averaged"
    // gives "3". The lower bound of 2 leaves room for the time the run needs to start.
    EXPECT_GE(state.section(QLatin1Char(' '), 1, 1).toInt(), 2) << state.toStdString();
    EXPECT_LE(state.section(QLatin1Char(' '), 1, 1).toInt(), 4) << state.toStdString();
    EXPECT_TRUE(state.endsWith(QStringLiteral("of 16 blocks averaged"))) << state.toStdString();
}

TEST(MeasureInput, PlayWaitsWhileMeasuringAndMeasuringWhilePlaying)
{
    Measuring test;
    auto *play = test.form.findChild<QAction *>("mnuPlay");
    auto *start = test.child<QPushButton>("cmdStart");
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    EXPECT_FALSE(play->isEnabled());
    EXPECT_TRUE(play->toolTip().startsWith(QStringLiteral("Play waits while the Measure window measures")));
    test.click("cmdStart");
    EXPECT_FALSE(play->toolTip().startsWith(QStringLiteral("Play waits")));

    // Emitting the form's signal by hand tells the window that Play started, without playing any
    // sound.
    emit test.form.playingChanged(true);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(test.child<QPushButton>("cmdSweep")->isEnabled());
    EXPECT_TRUE(start->toolTip().startsWith(QStringLiteral("Stop Play first")));
    emit test.form.playingChanged(false);
    EXPECT_TRUE(start->isEnabled());
}

TEST(MeasureLivePlot, NothingBeforeDataAndAZoomThatOutlastsTheNextBlocks)
{
    Measuring test;
    auto *spectrum = test.child<AnalyserPlot>("plotSpectrum");
    EXPECT_FALSE(spectrum->xAxis->visible());
    EXPECT_FALSE(spectrum->legend->visible());
    test.click("cmdStart");
    ASSERT_TRUE(test.waitForMeasuring()) << test.state().toStdString();
    EXPECT_TRUE(spectrum->xAxis->visible());
    EXPECT_DOUBLE_EQ(spectrum->wholeX().low, 10);
    EXPECT_DOUBLE_EQ(spectrum->wholeX().high, 24000);
    // Zoomed in about the fundamental, the view stays there as blocks come in.
    spectrum->xAxis->setRange(900, 1100);
    spectrum->yAxis->setRange(-40, 0);
    // The wait is longer than one block, so at least one new block arrives while the view is
    // zoomed.
    QTest::qWait(1200);
    EXPECT_NEAR(spectrum->xAxis->range().lower, 900, 1e-6);
    EXPECT_NEAR(spectrum->xAxis->range().upper, 1100, 1e-6);
    // A double-click brings back the whole view.
    QTest::mouseDClick(spectrum, Qt::LeftButton, {}, spectrum->rect().center());
    EXPECT_NEAR(spectrum->xAxis->range().lower, 10, 1e-6);
    EXPECT_NEAR(spectrum->xAxis->range().upper, 24000, 1e-6);
    // The pointer reads frequency and level.
    QTest::mouseMove(spectrum, spectrum->axisRect()->center());
    EXPECT_TRUE(spectrum->readout().contains(QStringLiteral("Hz"))) << spectrum->readout().toStdString();
    EXPECT_TRUE(spectrum->readout().contains(QStringLiteral("dBFS"))) << spectrum->readout().toStdString();
    test.click("cmdStart");
}

TEST(MeasureLivePlot, TheHarmonicsTableShowsEveryRowOnALaptop)
{
    Measuring test;
    test.window->resize(1366, 700);
    // Index 0 is the live page, which holds the harmonics table.
    test.window->findChild<QTabWidget *>(QStringLiteral("tabMeasure"))->setCurrentIndex(0);
    // Lets the resize and the tab change lay out before any size is measured.
    QApplication::processEvents();
    auto *table = test.child<QTableWidget>("tblHarmonics");
    ASSERT_EQ(table->rowCount(), 9);
    // Ten rows fit, for two tones' products.
    EXPECT_GE(table->viewport()->height(), 10 * table->verticalHeader()->defaultSectionSize());
    // Column 3 must be at least as wide as its header text, so the header is not cut off.
    EXPECT_GE(table->horizontalHeader()->sectionSize(3),
              table->fontMetrics().horizontalAdvance(QStringLiteral("Phase (degrees)")));
}

} // namespace
