/*
 * Drives the program's analysis window end to end through its widgets, much as a person would.
 * Each test builds the main window, writes a recording into a temporary folder (a tone through the
 * program's own tone writer, or two channels through libsndfile), and picks it through the Tools
 * menu action with a canned dialog answer. It then spins the event loop until a visible
 * AnalysisWindow appears or the main window emits an error. Results are read back from labels, the
 * harmonics table, the plot and saved files, or pushed into the main window's controls through the
 * Use button. Failures of the analysis window itself come through its own errorShown signal, which
 * is kept apart from Form1's.
 */
#include "analyserplot/analyserplot.h"
#include "analysiswindow/analysiswindow.h"
#include "app/form1.h"
#include "app/updown.h"
#include "analysis/recording.h"
#include "audio/tonewriter.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The main window with a recording made by the program's own tone writer,
// chosen through Tools > "Analyse Recording…" by "the person".
struct Analysing
{
    // Every file a test writes goes here, and the folder is removed with its contents when the
    // fixture goes.
    QTemporaryDir folder;
    Form1 form;
    // Records each errorShown of the main window; tests read its count and take the first argument
    // as the message text.
    QSignalSpy errors{&form, &Form1::errorShown};

    // Writes `seconds` of `tone` to `name` in the folder, in the container that containerFor picks
    // from the name's extension. QSaveFile only replaces the target on commit, so a write that
    // fails leaves no file, and the commit check catches it.
    QString write(const char *name, const tone::Tone &tone, double seconds = 2)
    {
        const QString path = folder.filePath(QLatin1String(name));
        QSaveFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        audio::ToneFormat format;
        format.seconds = seconds;
        audio::writeTone(file, path, audio::containerFor(path), tone, format);
        EXPECT_TRUE(file.commit());
        return path;
    }
    // Half a second of two channels at 48 kHz, 24 bits.
    QString stereo(const char *name, const std::function<double(int frame, int channel)> &value)
    {
        // Writes an interleaved buffer: frame i of channel c sits at 2 * i + c, so frame 10 of
        // channel 1 is at index 21. The 24000 frames at 48000 Hz make half a second, and
        // libsndfile turns the doubles into 24-bit PCM.
        const QString path = folder.filePath(QLatin1String(name));
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr);
        std::vector<double> frames(2 * 24000);
        for (int i = 0; i < 24000; ++i)
            for (int channel = 0; channel < 2; ++channel)
                frames[std::size_t(2 * i + channel)] = value(i, channel);
        sf_writef_double(file, frames.data(), 24000);
        sf_close(file);
        return path;
    }
    // Chooses the file and waits for the analysis to end.
    AnalysisWindow *analyse(const QString &path)
    {
        // The canned answer stands in for the file chooser, so triggering the menu action starts
        // the analysis with no dialog shown.
        form.recordingDialog().setAnswer([path](const CommonDialog &) { return path; });
        form.findChild<QAction *>("mnuAnalyse")->trigger();
        // Waits up to 20 s. It gives nullptr if the main window reported an error first, or if
        // neither event came in time.
        return QTest::qWaitFor([&] { return window() != nullptr || errors.count() > 0; }, 20000) ? window()
                                                                                                 : nullptr;
    }
    // Scans every top-level widget and returns the first visible AnalysisWindow. A hidden one
    // reads as none.
    static AnalysisWindow *window()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<AnalysisWindow *>(widget); found && found->isVisible())
                return found;
        return nullptr;
    }
    // Reads a main-window spin control by its object name, for comparing with what the Use button
    // set.
    int value(const char *name) const { return form.findChild<UpDown *>(QLatin1String(name))->value(); }
    // Deletes any visible analysis window when the test ends, so the next test's scan of top-level
    // widgets cannot find it.
    ~Analysing()
    {
        if (AnalysisWindow *open = window())
            delete open;
    }
};

TEST(AnalysisWindow, ShowsTheHarmonicsOfARecordingAndPutsThemInThePlot)
{
    Analysing test;
    tone::Tone tone;
    tone.frequencyHz = 437;
    tone.levels = {3, 0, 12, 1, 0, 7};
    tone.phases = {90, 0, 182, 45, 0, 301};
    // Harmonics 3 and 6 are written at level zero, so only noise is there to be read at 3 × 437
    // and 6 × 437 Hz.
    AnalysisWindow *window = test.analyse(test.write("tone.flac", tone));
    // On failure the message carries the first error text, if any, to show why no window came up.
    ASSERT_NE(window, nullptr) << (test.errors.isEmpty() ? ""
                                                         : test.errors.at(0).at(0).toString().toStdString());
    EXPECT_EQ(window->windowTitle(), "Analysis");
    EXPECT_FALSE(window->isModal());
    EXPECT_TRUE(window->findChild<QLabel *>("lblRecording")->text().contains("tone.flac"));
    EXPECT_TRUE(window->findChild<QLabel *>("lblFigures")->text().contains("437.000 Hz"));

    const QTableWidget *table = window->findChild<QTableWidget *>("tblHarmonics");
    ASSERT_EQ(table->rowCount(), 6);
    // Harmonics 3 and 6 are not there: what the fit reads of them is the noise's, and not shown as a figure.
    const char *levels[] = {"3.000", "below noise", "12.000", "1.000", "below noise", "7.000"};
    // An absent harmonic shows no phase at all, and its level cell says "below noise" in place of
    // a number.
    const char *phases[] = {"90.0", "", "182.0", "45.0", "", "301.0"};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(table->item(row, 0)->text().toInt(), row + 2);
        EXPECT_EQ(table->item(row, 1)->text().toStdString(), levels[row]) << row + 2;
        EXPECT_EQ(table->item(row, 3)->text().toStdString(), phases[row]) << row + 2;
    }

    // A deep copy, so the redraw below cannot change the image it is compared with.
    const QImage before = test.form.surface().image().copy();
    QTest::mouseClick(window->findChild<QPushButton *>("cmdUse"), Qt::LeftButton);
    // 437 Hz becomes 440 in the frequency control, which takes whole tens.
    EXPECT_EQ(test.value("UpDown1"), 440); // to the nearest 10 Hz
    // The written phases 182 and 301 come back as 180 and 300. Phases of the harmonics at zero
    // level are not checked.
    const int wantedLevels[] = {3, 0, 12, 1, 0, 7}, wantedPhases[] = {90, 0, 180, 45, 0, 300};
    for (int n = 2; n <= 7; ++n) {
        EXPECT_EQ(test.value(qPrintable(QStringLiteral("UpDown%1").arg(n))), wantedLevels[n - 2]) << n;
        if (wantedLevels[n - 2] > 0) {
            EXPECT_EQ(test.value(qPrintable(QStringLiteral("UpDown%1a").arg(n))), wantedPhases[n - 2]) << n;
        }
    }
    // Exact float equality: the state's THD is the root sum of squares of the whole-percent levels
    // 3, 12, 1 and 7, which is sqrt(203) = 14.248 %.
    EXPECT_EQ(test.form.state().thdPercent, static_cast<float>(std::sqrt(9.0 + 144 + 1 + 49)));
    EXPECT_EQ(test.form.findChild<QLabel *>("Label1")->text(), "440 Hz");
    EXPECT_NE(test.form.surface().image(), before); // redrawn
    // The note names the THD of the plotted levels, which begins "14.2".
    EXPECT_TRUE(window->findChild<QLabel *>("lblClamped")->text().startsWith("Shown in the plot, with THD = 14.2"))
        << window->findChild<QLabel *>("lblClamped")->text().toStdString();
    EXPECT_EQ(test.errors.count(), 0);
}

TEST(AnalysisWindow, SaysWhatHadToBeMovedIntoTheControlsRange)
{
    Analysing test;
    tone::Tone tone;
    tone.frequencyHz = 4000;
    tone.levels = {30, 0, 0, 0, 0, 0};
    // Half a second at 4 kHz with 30 % of harmonic 2: both figures lie beyond the controls'
    // ranges.
    AnalysisWindow *window = test.analyse(test.write("high.wav", tone, 0.5));
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window->findChild<QPushButton *>("cmdUse"), Qt::LeftButton);
    // The frequency control tops out at 1000 Hz, and the harmonic-2 level control at 20 %.
    EXPECT_EQ(test.value("UpDown1"), 1000);
    EXPECT_EQ(test.value("UpDown2"), 20);
    const QString said = window->findChild<QLabel *>("lblClamped")->text();
    EXPECT_TRUE(said.contains("fundamental 4 kHz shown as 1000 Hz")) << said.toStdString();
    EXPECT_TRUE(said.contains("harmonic 2 at 30.0 % shown as 20 %")) << said.toStdString();
    // At the file's 48 kHz, harmonic 6 sits at exactly 24 kHz, half the rate, and still counts as
    // above it; harmonic 7 at 28 kHz does too.
    EXPECT_TRUE(said.contains("harmonic 6, above half the sample rate, shown as 0 %")) << said.toStdString();
    EXPECT_TRUE(said.contains("harmonic 7, above half the sample rate, shown as 0 %")) << said.toStdString();
}

TEST(AnalysisWindow, SavesTheSpectrumAsPngAndCsvWholeOrNotAtAll)
{
    Analysing test;
    AnalysisWindow *window = test.analyse(test.write("tone.wav", tone::Tone(), 1));
    ASSERT_NE(window, nullptr);
    QSignalSpy failures(window, &AnalysisWindow::errorShown);
    const QString png = test.folder.filePath(QStringLiteral("spectrum.png"));
    const QString csv = test.folder.filePath(QStringLiteral("spectrum.csv"));
    // One answer serves both buttons: the dialog's filter tells the PNG save from the CSV save.
    window->saveDialog().setAnswer(
        [&](const CommonDialog &dialog) { return dialog.filter().contains("png") ? png : csv; });
    QTest::mouseClick(window->findChild<QPushButton *>("cmdSavePng"), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton *>("cmdSaveCsv"), Qt::LeftButton);
    const QImage picture(png);
    EXPECT_EQ(picture.size(), QSize(1200, 600));
    // The title is found by counting dark pixels in a 200 by 14 strip near the picture's top.
    int title = 0; // dark pixels of its title's first line, above the plot
    for (int y = 8; y < 22; ++y)
        for (int x = 0; x < 200; ++x)
            title += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(title, 50);
    QFile table(csv);
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // The spectrum is the CSV's last block.
    const QByteArray text = table.readAll();
    // Everything after the last empty line is the spectrum block.
    const QList<QByteArray> rows = text.mid(text.lastIndexOf("\n\n") + 2).trimmed().split('\n');
    EXPECT_EQ(rows.first(), "frequency_hz,dbfs");
    // A one-second record at 48 kHz gives bins 48000 / 48000 = 1 Hz apart, so the rows after the
    // header run from 1 to 24000 Hz. Row k holds k Hz, as rows 1 and 200 show.
    EXPECT_EQ(rows.size(), 1 + 24000); // a second at 48 kHz: 1 Hz apart, from 1 Hz to 24 kHz
    EXPECT_TRUE(rows[1].startsWith("1,")) << rows[1].toStdString();
    EXPECT_TRUE(rows[200].startsWith("200,")) << rows[200].toStdString();

    // A place that cannot be written, for root too (its "folder" is a file):
    // a message naming the file, and nothing left behind.
    const QString refused = csv + QStringLiteral("/spectrum.csv");
    // The parent of this path is an ordinary file, so no user, root included, can create it.
    window->saveDialog().setAnswer([&](const CommonDialog &) { return refused; });
    QTest::mouseClick(window->findChild<QPushButton *>("cmdSaveCsv"), Qt::LeftButton);
    // Exactly one failure is reported, and its message names the path it was refused.
    ASSERT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures.at(0).at(0).toString().contains(refused))
        << failures.at(0).at(0).toString().toStdString();
    // Three files remain: the tone, the PNG and the CSV. The refused save left no partial or
    // temporary file.
    EXPECT_EQ(QDir(test.folder.path()).entryList(QDir::Files).size(), 3); // the tone, the PNG and the CSV
}

TEST(AnalysisWindow, AnotherChannelCanBeChosen)
{
    Analysing test;
    // Channel 1 holds 300 Hz and channel 2 holds 770 Hz, so the fundamental shows which channel
    // was analysed.
    const QString stereo = test.stereo("stereo.wav", [](int i, int channel) {
        return 0.5 * std::sin(2 * M_PI * (channel == 0 ? 300 : 770) * i / 48000);
    });
    AnalysisWindow *window = test.analyse(stereo);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->findChild<QLabel *>("lblRecording")->text().contains("channel 1 of 2"));
    EXPECT_NEAR(window->recording().result.fundamentalHz, 300, 1e-3);
    auto *channel = window->findChild<QSpinBox *>("spnChannel");
    ASSERT_TRUE(channel->isEnabled());
    // Changing the spin box starts a new analysis in the background. The wait below ends when the
    // window's recording reports channel 2.
    channel->setValue(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->recording().channel == 2; }, 20000));
    EXPECT_NEAR(window->recording().result.fundamentalHz, 770, 1e-3);
    EXPECT_TRUE(window->findChild<QLabel *>("lblRecording")->text().contains("channel 2 of 2"));
}

TEST(AnalysisWindow, AFileWithoutAToneGivesAMessageAndNoWindow)
{
    Analysing test;
    // Text under a .wav name, which cannot be read as audio.
    const QString notes = test.folder.filePath(QStringLiteral("notes.wav"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Shopping: milk, bread, resistors.\n");
    }
    // analyse returns nullptr here because the error arrived before any window.
    EXPECT_EQ(test.analyse(notes), nullptr);
    ASSERT_EQ(test.errors.count(), 1);
    EXPECT_TRUE(test.errors.at(0).at(0).toString().contains("notes.wav"));

    // A cancelled dialog analyses nothing.
    test.form.recordingDialog().setAnswer([](const CommonDialog &) { return std::nullopt; });
    // A nullopt answer stands for a cancelled chooser, so nothing further should be started.
    test.form.findChild<QAction *>("mnuAnalyse")->trigger();
    // With nothing to wait for, a fixed pause gives any wrongly started analysis time to report.
    QTest::qWait(100);
    EXPECT_EQ(test.errors.count(), 1);
    EXPECT_EQ(Analysing::window(), nullptr);
}

TEST(AnalysisWindow, ALongAnalysisLeavesTheWindowWorkingAndCanBeCancelled)
{
    Analysing test;
    // Two minutes of audio, long enough that the analysis is still running when the menu handler
    // returns.
    const QString path = test.write("long.wav", tone::Tone(), 120);
    test.form.recordingDialog().setAnswer([path](const CommonDialog &) { return path; });
    test.form.findChild<QAction *>("mnuAnalyse")->trigger();
    // The handler has returned at once; the event loop runs while the work goes on.
    auto *dialog = test.form.findChild<QProgressDialog *>("dlgAnalysing");
    ASSERT_NE(dialog, nullptr);
    // The progress dialog is not modal, so the main window's controls stay live behind it.
    EXPECT_FALSE(dialog->isModal());
    // The window answers meanwhile: the button calculates and redraws.
    test.form.findChild<UpDown *>("UpDown2")->setValue(20);
    QTest::mouseClick(test.form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    EXPECT_EQ(test.form.state().harmonicLevel[0], 20.0f);
    QTest::qWait(20);
    // Emitting canceled directly does what clicking the dialog's Cancel button does.
    emit dialog->canceled(); // as the Cancel button does
    // Once cancelled, the progress dialog is no longer among the form's children. No analysis
    // window opens and no error is shown.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return test.form.findChild<QProgressDialog *>("dlgAnalysing") == nullptr; }, 10000));
    EXPECT_EQ(Analysing::window(), nullptr);
    EXPECT_EQ(test.errors.count(), 0);
    EXPECT_EQ(test.form.findChild<QProgressDialog *>("dlgAnalysing"), nullptr);
}

TEST(AnalysisWindow, AChannelThatCannotBeAnalysedLeavesTheChooserOnTheChannelShown)
{
    Analysing test;
    // Channel 2 is all zeros, so analysing it is refused as silent.
    const QString stereo = test.stereo("half.wav", [](int i, int channel) { // channel 2 silent
        return channel == 0 ? 0.5 * std::sin(2 * M_PI * 300 * i / 48000) : 0.0;
    });
    AnalysisWindow *window = test.analyse(stereo);
    ASSERT_NE(window, nullptr);
    QSignalSpy errors(window, &AnalysisWindow::errorShown); // said over the Analysis window
    auto *channel = window->findChild<QSpinBox *>("spnChannel");
    // After a refusal the chooser is back on 1. Setting it to 2 again is therefore a real change,
    // and it starts a fresh attempt.
    for (int attempt = 1; attempt <= 2; ++attempt) { // and choosing it again tries again
        channel->setValue(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == attempt; }, 20000));
        EXPECT_TRUE(errors.last().at(0).toString().contains("silent"));
        // After each refusal the chooser, the recording and its label all stay on channel 1.
        EXPECT_EQ(channel->value(), 1);
        EXPECT_EQ(window->recording().channel, 1);
        EXPECT_TRUE(window->findChild<QLabel *>("lblRecording")->text().contains("channel 1 of 2"));
    }
}

TEST(AnalysisWindow, ACancelThatComesAfterTheWorkHasEndedShowsNothing)
{
    Analysing test;
    // Half a second of audio, short enough to finish within the sleep below.
    const QString path = test.write("short.wav", tone::Tone(), 0.5);
    test.form.recordingDialog().setAnswer([path](const CommonDialog &) { return path; });
    test.form.findChild<QAction *>("mnuAnalyse")->trigger();
    auto *dialog = test.form.findChild<QProgressDialog *>("dlgAnalysing");
    ASSERT_NE(dialog, nullptr);
    // The work ends while the window is busy; the person's Cancel is the next thing it sees.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // sleep_for blocked the GUI thread without running the event loop. The finished work's result
    // is still queued when this Cancel is handled, so the queued result must not open a window.
    emit dialog->canceled();
    QTest::qWait(300);
    EXPECT_EQ(Analysing::window(), nullptr);
    EXPECT_EQ(test.errors.count(), 0);
}

TEST(AnalysisWindow, ASaveNameTypedWithoutItsExtensionGetsIt)
{
    Analysing test;
    AnalysisWindow *window = test.analyse(test.write("tone.wav", tone::Tone(), 1));
    ASSERT_NE(window, nullptr);
    // A name with no extension: each save adds its own, .csv or .png, and never writes the bare
    // name.
    const QString plain = test.folder.filePath(QStringLiteral("spectrum"));
    window->saveDialog().setAnswer([plain](const CommonDialog &) { return plain; });
    window->findChild<QPushButton *>("cmdSaveCsv")->click();
    window->findChild<QPushButton *>("cmdSavePng")->click();
    EXPECT_TRUE(QFile::exists(plain + QStringLiteral(".csv")));
    EXPECT_TRUE(QFile::exists(plain + QStringLiteral(".png")));
    EXPECT_FALSE(QFile::exists(plain));
}

TEST(AnalysisWindow, ShowsTheIntermodulationOrTheNoiseOfARecordingWhenAsked)
{
    Analysing test;
    // Channel 1: DIN's two tones through y = x + 0.05 x^2; channel 2: a little noise.
    std::mt19937_64 random(2);
    std::normal_distribution<double> noise(0, 1e-3);
    const QString stereo = test.stereo("twotone.wav", [&](int i, int channel) {
        if (channel == 1)
            return noise(random);
        // Squaring x = 0.4 sin a + 0.1 sin b gives the cross term 0.08 sin a sin b. Times 0.05,
        // that puts 0.002 at each of f2 ± f1, which is 2 % of the 0.1 tone at 8 kHz.
        const double x =
            0.4 * std::sin(2 * M_PI * 250 * i / 48000) + 0.1 * std::sin(2 * M_PI * 8000 * i / 48000);
        return x + 0.05 * x * x;
    });
    AnalysisWindow *window = test.analyse(stereo);
    ASSERT_NE(window, nullptr);
    auto *figures = window->findChild<QComboBox *>("cboFigures");
    auto *text = window->findChild<QLabel *>("lblFigures");
    auto *table = window->findChild<QTableWidget *>("tblHarmonics");
    // Index 2 of the figures chooser is DIN, 3 is CCIF and 4 is noise; 0 is harmonics.
    figures->setCurrentIndex(2); // DIN
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->text().contains(QStringLiteral("IMD d2")); }, 20000))
        << text->text().toStdString()
        << (test.errors.isEmpty() ? "" : test.errors.first().first().toString().toStdString());
    // d2 = (a2 A1 A2 + a2 A1 A2) / A2 = 2 a2 A1: 4 %.
    EXPECT_TRUE(text->text().contains(QRegularExpression(QStringLiteral("IMD d2: 4[.,]0000"))))
        << text->text().toStdString();
    ASSERT_EQ(table->rowCount(), 10);
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("f2+f1"));
    // Each of the two: a2 A1 A2 of f2's A2, 2 %.
    EXPECT_TRUE(table->item(1, 1)->text().contains(QRegularExpression(QStringLiteral("^2[.,]000"))))
        << table->item(1, 1)->text().toStdString();
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Product"));
    // Use is disabled while intermodulation figures are shown, and enabled again for harmonics.
    EXPECT_FALSE(window->findChild<QPushButton *>("cmdUse")->isEnabled());

    // The noise of the other channel.
    figures->setCurrentIndex(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->text().contains(QStringLiteral("A-weighted")); }, 20000));
    window->findChild<QSpinBox *>("spnChannel")->setValue(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recording().channel == 2; }, 20000));
    // 1e-3 RMS over 0 to 24 kHz: 20 Hz to 20 kHz holds 19980 / 24000 of it, in dBFS 3 dB up.
    const double expected = 10 * std::log10(2 * 1e-6 * 19980 / 24000);
    const QRegularExpressionMatch noiseText =
        QRegularExpression(QStringLiteral("Noise: (-?[0-9.]+) dBFS")).match(text->text());
    ASSERT_TRUE(noiseText.hasMatch()) << text->text().toStdString();
    EXPECT_NEAR(noiseText.captured(1).toDouble(), expected, 0.1);

    // Two tones that are not there: a message over the window, and the chooser back on what is shown.
    QSignalSpy errors(window, &AnalysisWindow::errorShown);
    // Channel 2 holds only noise, so CCIF finds no pair of tones to measure.
    figures->setCurrentIndex(3); // CCIF
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() > 0; }, 20000));
    EXPECT_TRUE(errors.first().first().toString().contains(QStringLiteral("no two-tone")))
        << errors.first().first().toString().toStdString();
    // After the refusal the chooser goes back to 4, the noise figures still shown.
    EXPECT_EQ(figures->currentIndex(), 4);
    // Back to the harmonics.
    window->findChild<QSpinBox *>("spnChannel")->setValue(1);
    figures->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->text().contains(QStringLiteral("Fundamental")); }, 20000));
    EXPECT_NEAR(window->recording().result.fundamentalHz, 250, 1e-3);
    EXPECT_TRUE(window->findChild<QPushButton *>("cmdUse")->isEnabled());
}

TEST(AnalysisWindow, BeforeAnyAnalysisItShowsNoAxesAndHasNothingToSave)
{
    {
        // A window built directly, with nothing analysed yet.
        AnalysisWindow empty;
        empty.show();
        const auto *plot = empty.findChild<AnalyserPlot *>("plotSpectrum");
        ASSERT_NE(plot, nullptr);
        EXPECT_FALSE(plot->xAxis->visible());
        EXPECT_FALSE(plot->yAxis->visible());
        EXPECT_FALSE(plot->legend->visible());
        // The plot shows a placeholder text in place of axes and legend. Only Open is enabled,
        // since there is nothing yet to save or use.
        EXPECT_TRUE(plot->emptyText().startsWith(QStringLiteral("No recording analysed yet")));
        for (const char *button : {"cmdSavePng", "cmdSaveCsv", "cmdUse"})
            EXPECT_FALSE(empty.findChild<QPushButton *>(button)->isEnabled()) << button;
        EXPECT_TRUE(empty.findChild<QPushButton *>("cmdOpen")->isEnabled());
    }

    Analysing test;
    AnalysisWindow *window = test.analyse(test.write("tone.wav", tone::Tone(), 0.5));
    ASSERT_NE(window, nullptr);
    for (const char *button : {"cmdSavePng", "cmdSaveCsv", "cmdUse"})
        EXPECT_TRUE(window->findChild<QPushButton *>(button)->isEnabled()) << button;
    EXPECT_TRUE(window->findChild<AnalyserPlot *>("plotSpectrum")->xAxis->visible());
}

TEST(AnalysisWindow, TheSpectrumZoomsWithinItsDataAndDoubleClickOrHomeShowsItWhole)
{
    Analysing test;
    AnalysisWindow *window = test.analyse(test.write("tone.wav", tone::Tone(), 1)); // 48 kHz
    ASSERT_NE(window, nullptr);
    auto *plot = window->findChild<AnalyserPlot *>("plotSpectrum");
    plot->replot();
    // The ranges of the whole view, taken before any zoom; whole() compares against them.
    const QCPRange x = plot->xAxis->range(), y = plot->yAxis->range();
    // Whole: 10 Hz to half the rate; the floor to no more than 12 dB above full scale.
    EXPECT_DOUBLE_EQ(x.lower, 10);
    EXPECT_DOUBLE_EQ(x.upper, 24000);
    EXPECT_GE(y.lower, -180);
    EXPECT_LE(y.upper, 12);
    const QPointF centre = plot->axisRect()->rect().center();
    // Sends `turns` wheel notches at the middle of the axis rectangle. A delta of 120 is one
    // notch: positive zooms in, negative zooms out.
    const auto wheel = [&](int delta, int turns) {
        for (int turn = 0; turn < turns; ++turn) {
            QWheelEvent event(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(plot, &event);
        }
    };
    const auto whole = [&] { return plot->xAxis->range() == x && plot->yAxis->range() == y; };
    // Sixty notches out still end at the whole view, because zooming out stops at the data's
    // extent.
    wheel(-120, 60);
    EXPECT_TRUE(whole()) << plot->xAxis->range().lower << " " << plot->xAxis->range().upper << " Hz, "
                         << plot->yAxis->range().lower << " " << plot->yAxis->range().upper << " dB";
    wheel(120, 6);
    EXPECT_FALSE(whole());
    // A double click at the centre restores the whole view, and so does the Home key below.
    QMouseEvent click(QEvent::MouseButtonDblClick, centre, plot->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &click);
    EXPECT_TRUE(whole());
    wheel(120, 6);
    EXPECT_FALSE(whole());
    QTest::keyClick(plot, Qt::Key_Home);
    EXPECT_TRUE(whole());
}

TEST(AnalysisWindow, TheReadoutSaysFrequencyAndLevelUnderThePointer)
{
    Analysing test;
    AnalysisWindow *window = test.analyse(test.write("tone.wav", tone::Tone(), 1));
    ASSERT_NE(window, nullptr);
    auto *plot = window->findChild<AnalyserPlot *>("plotSpectrum");
    plot->replot();
    const QRect axes = plot->axisRect()->rect();
    // The pointer goes to the centre of the axis rectangle, where both axes are at their
    // midpoints.
    const QPointF at(axes.left() + axes.width() / 2.0, axes.top() + axes.height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    // The level is matched with a Unicode minus sign, not an ASCII hyphen, and with one decimal.
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("^([0-9.]+) Hz, \u2212([0-9]+\\.[0-9]) dBFS$")).match(plot->readout());
    ASSERT_TRUE(said.hasMatch()) << plot->readout().toStdString();
    // Half way across a logarithmic axis of 10 Hz to 24 kHz: their geometric mean, 489.9 Hz; half way up: the
    // mean of the levels' ends. Each to a pixel and a half.
    const QCPRange y = plot->yAxis->range();
    // On a log axis the midpoint is the geometric mean, sqrt(10 × 24000) = 489.9 Hz. One pixel
    // spans a factor of exp(ln 2400 / width), about 489.9 × 7.78 / width Hz there, and the check
    // allows one and a half of those.
    EXPECT_NEAR(said.captured(1).toDouble(), std::sqrt(10.0 * 24000), 1.5 * 489.9 * std::log(2400.0) / axes.width());
    EXPECT_NEAR(-said.captured(2).toDouble(), (y.lower + y.upper) / 2, 1.5 * y.size() / axes.height() + 0.05);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(plot, &leave);
    EXPECT_TRUE(plot->readout().isEmpty());
}

TEST(AnalysisWindow, TheCsvHoldsWhatWasAnalysedAndEveryFigureAndHarmonic)
{
    Analysing test;
    tone::Tone tone;
    tone.frequencyHz = 437;
    tone.levels = {3, 0, 12, 1, 0, 7};
    const QString recording = test.write("tone.wav", tone, 1);
    AnalysisWindow *window = test.analyse(recording);
    ASSERT_NE(window, nullptr);
    const QString csv = test.folder.filePath(QStringLiteral("analysis.csv"));
    window->saveDialog().setAnswer([&](const CommonDialog &) { return csv; });
    window->findChild<QPushButton *>("cmdSaveCsv")->click();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The lines are split into blocks at each empty line; trimmed() first drops the file's
    // trailing newline.
    QList<QList<QByteArray>> blocks(1); // apart by an empty line
    for (const QByteArray &line : file.readAll().trimmed().split('\n')) {
        if (line.isEmpty())
            blocks.append(QList<QByteArray>());
        else
            blocks.last().append(line);
    }
    // Three blocks: the source and its figures, the harmonic table, and the spectrum.
    ASSERT_EQ(blocks.size(), 3); // what and its figures, the harmonics, the spectrum
    const QList<QByteArray> &context = blocks[0];
    EXPECT_EQ(context[0], "quantity,value,unit");
    EXPECT_TRUE(context.contains("file," + QFileInfo(recording).absoluteFilePath().toUtf8() + ","));
    EXPECT_TRUE(context.contains("channel,1,"));
    EXPECT_TRUE(context.contains("sample_rate,48000,Hz"));
    EXPECT_TRUE(context.contains("figures,harmonics,"));
    // THD_F of 3, 0, 12, 1, 0, 7 %: sqrt(9 + 144 + 1 + 49) = 14.248 %.
    const auto thd = std::find_if(context.begin(), context.end(), [](const QByteArray &row) {
        return row.startsWith("thd_f,");
    });
    ASSERT_NE(thd, context.end());
    EXPECT_NEAR(thd->split(',')[1].toDouble(), std::sqrt(203.0), 1e-3);
    const QList<QByteArray> &harmonics = blocks[1];
    // Row 0 is the header, row 1 the fundamental, so harmonic n is row n.
    ASSERT_EQ(harmonics.size(), 1 + 7); // the header, the fundamental, 2 to 7
    EXPECT_EQ(harmonics[0], "n,frequency_hz,level_percent,dbc,phase_degrees,state");
    const double levels[] = {3, 0, 12, 1, 0, 7};
    for (int n = 2; n <= 7; ++n) {
        const QList<QByteArray> fields = harmonics[n].split(',');
        ASSERT_EQ(fields.size(), 6) << n;
        EXPECT_EQ(fields[0].toInt(), n);
        EXPECT_NEAR(fields[1].toDouble(), 437.0 * n, 0.01) << n;
        EXPECT_NEAR(fields[2].toDouble(), levels[n - 2], 1e-3) << n;
        // An absent harmonic reads the noise: its state says so, and it has no level.
        EXPECT_EQ(fields[5].startsWith("below the noise ("), levels[n - 2] == 0) << n;
        // Harmonics written at zero have an empty level field, and their state begins "below the
        // noise (".
        EXPECT_EQ(fields[2].isEmpty(), levels[n - 2] == 0) << n;
    }
    EXPECT_EQ(blocks[2].first(), "frequency_hz,dbfs");
}

TEST(AnalysisWindow, OpenOrADroppedFileAnalysesAnotherRecordingAndWhatWasSaidOfTheLastGoes)
{
    Analysing test;
    tone::Tone low, high;
    low.frequencyHz = 300;
    high.frequencyHz = 900;
    AnalysisWindow *window = test.analyse(test.write("low.wav", low, 0.5));
    ASSERT_NE(window, nullptr);
    // Using the figures fills this label, which opening another recording must clear.
    auto *status = window->findChild<QLabel *>("lblClamped");
    window->findChild<QPushButton *>("cmdUse")->click();
    ASSERT_FALSE(status->text().isEmpty());

    const QString other = test.write("high.wav", high, 0.5);
    // Open with a canned answer loads a 900 Hz recording; the wait ends when the window reports
    // the new file.
    window->openDialog().setAnswer([&](const CommonDialog &) { return other; });
    window->findChild<QPushButton *>("cmdOpen")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recording().file == other; }, 20000));
    EXPECT_NEAR(window->recording().result.fundamentalHz, 900, 1e-3);
    EXPECT_TRUE(window->findChild<QLabel *>("lblRecording")->text().contains("high.wav"));
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();

    const QString dropped = test.write("dropped.wav", low, 0.5);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dropped)});
    // As a drag does: it enters, the window takes it, and it is dropped.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drag is entered and then dropped, as the platform sends them. The enter must be accepted,
    // or the drop would not be delivered.
    QApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->recording().file == dropped; }, 20000));
    EXPECT_NEAR(window->recording().result.fundamentalHz, 300, 1e-3);
    EXPECT_EQ(test.errors.count(), 0);
}

TEST(AnalysisWindow, ItsErrorsAreSaidOverItNotOverTheMainWindow)
{
    Analysing test;
    AnalysisWindow *window = test.analyse(test.write("tone.wav", tone::Tone(), 0.5));
    ASSERT_NE(window, nullptr);
    QSignalSpy errors(window, &AnalysisWindow::errorShown);
    const QString notes = test.folder.filePath(QStringLiteral("notes.wav"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Not a sound.\n");
    }
    window->openDialog().setAnswer([&](const CommonDialog &) { return notes; });
    window->findChild<QPushButton *>("cmdOpen")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 1; }, 20000));
    EXPECT_TRUE(errors.first().first().toString().contains("notes.wav"));
    // The refusal's message box is parented to the analysis window. Form1 has no such direct
    // child, and its own error spy stays at zero.
    const auto boxes = window->findChildren<QMessageBox *>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first()->parentWidget(), window);
    EXPECT_TRUE(boxes.first()->isVisible());
    EXPECT_TRUE(test.form.findChildren<QMessageBox *>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_EQ(test.errors.count(), 0);
    EXPECT_TRUE(window->findChild<QLabel *>("lblRecording")->text().contains("tone.wav")); // still shown
}

// At 1366 by 768, less a panel of 40 pixels, and at 1920 by 1080: the window
// and its frame fit, nothing is squeezed below what it needs, and the table
// shows every row, here nine harmonics. QUENLARI_SCREENSHOTS=FOLDER writes
// the pictures of the README there.
TEST(AnalysisWindow, FitsTheCommonScreensWithEveryRowOfItsTable)
{
    QTemporaryDir folder;
    tone::Tone tone;
    tone.frequencyHz = 997;
    tone.levels = {0.5, 2, 0.05, 3, 0, 1};
    tone.phases = {10, 200, 30, 45, 0, 300};
    const QString path = folder.filePath(QStringLiteral("tone.flac"));
    {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        audio::writeTone(file, path, audio::Container::Flac, tone, audio::ToneFormat());
        ASSERT_TRUE(file.commit());
    }
    analysis::Settings settings;
    // Ten harmonics give nine table rows, 2 to 10, more than the default six.
    settings.harmonics = 10;
    settings.spectrum = true;
    // Analysed directly, without the main window, and shown through showAnalysis.
    const analysis::AnalysedRecording recording = analysis::analyseRecording(path, 1, settings);
    ASSERT_TRUE(recording.error.isEmpty()) << recording.error.toStdString();
    const QString pictures = qEnvironmentVariable("QUENLARI_SCREENSHOTS");
    // Each screen loses 40 pixels of height to a panel; the picture name adds them back.
    for (const QSize screen : {QSize(1366, 768 - 40), QSize(1920, 1080 - 40)}) {
        AnalysisWindow window;
        window.showAnalysis(recording);
        window.fitInto(QRect(QPoint(0, 0), screen));
        window.show();
        QApplication::processEvents();
        const QRect available(QPoint(0, 0), screen);
        EXPECT_TRUE(available.contains(window.frameGeometry())) << screen.width();
        // With a window manager's title bar and borders too, which this platform has not.
        const QSize framed = window.size().grownBy(QMargins(4, 32, 4, 4));
        EXPECT_LE(framed.width(), screen.width());
        EXPECT_LE(framed.height(), screen.height());
        EXPECT_GE(window.width(), window.minimumSizeHint().width());
        EXPECT_GE(window.height(), window.minimumSizeHint().height());
        const auto *table = window.findChild<QTableWidget *>("tblHarmonics");
        ASSERT_EQ(table->rowCount(), 9);
        int shown = 0;
        // A row counts as shown only when its phase cell, column 3, lies wholly inside the table's
        // viewport.
        for (int row = 0; row < table->rowCount(); ++row)
            shown += table->viewport()->rect().contains(table->visualItemRect(table->item(row, 3)));
        EXPECT_EQ(shown, table->rowCount()) << screen.width();
        const auto *plot = window.findChild<AnalyserPlot *>("plotSpectrum");
        EXPECT_GE(plot->height(), 400) << screen.width();
        // The figures label's visible region must equal its whole size, so no part of it is
        // clipped.
        EXPECT_EQ(window.findChild<QLabel *>("lblFigures")->visibleRegion().boundingRect().size(),
                  window.findChild<QLabel *>("lblFigures")->size());
        if (!pictures.isEmpty()) {
            const QString name = QStringLiteral("analysis-%1x%2.png").arg(screen.width()).arg(screen.height() + 40);
            EXPECT_TRUE(window.grab().save(QDir(pictures).filePath(name)));
        }
    }
}

} // namespace
