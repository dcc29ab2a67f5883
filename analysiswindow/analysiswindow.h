#pragma once

#include "analysis/plotvalues.h"
#include "analysis/recording.h"
#include "picture/commondialog.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AnalyserPlot;
class Progress;
class QComboBox;
class QIODevice;
class QLabel;
class QMessageBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

// What the Analysis window can show of a recording, in its chooser's order:
// the harmonics, the intermodulation of SMPTE, DIN or CCIF two tones
// (twotone::Method's order), or the noise.
enum class Figures : int
{
    Harmonics,
    Smpte,
    Din,
    Ccif,
    Noise
};

// The sound files a recording is opened from, in CommonDialog's filter form.
extern const QString kRecordingFilter;

// Reads the channel (from 1) and analyses it for the figures asked for, its
// spectrum too; a file that cannot be read or analysed gives its reason in
// `error`. Throws Progress::Cancelled.
analysis::AnalysedRecording analyseFigures(const QString &file, int channel, Figures figures,
                                           Progress *progress);


// The "Analysis" window: one analysed recording, its harmonics as a table,
// its figures and its spectrum, which can be zoomed, panned and saved. Not
// modal; "Use in the plot" hands the result to the main window; "Open…", or a
// sound file dropped on it, asks for another recording.
class AnalysisWindow : public QWidget
{
    Q_OBJECT

public:
    AnalysisWindow();

    // Its harmonics, or the intermodulation or the noise where those were analysed.
    void showAnalysis(const analysis::AnalysedRecording &recording);
    // The figures the chooser asks for.
    Figures figures() const;
    // Sets the channel and figures choosers back to what is shown, when another could not be analysed.
    void keepShownChannel();
    // Said under the figures after "Use in the plot": what had to be moved into range.
    void showClamped(const analysis::PlotValues &values);
    // Over this window, one box at a time: "ACTION failed: REASON."
    void showError(const QString &action, const QString &reason);
    // Sized to fit `available` (a screen's free area), frame and all, and placed in it.
    void fitInto(const QRect &available);
    CommonDialog &saveDialog() { return m_saveDialog; }
    CommonDialog &openDialog() { return m_openDialog; }
    const analysis::AnalysedRecording &recording() const { return m_recording; }

signals:
    void useInPlot(const analysis::PlotValues &values);
    // Another recording, channel or figures asked for.
    void analysisAsked(const QString &file, int channel);
    void errorShown(const QString &message);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void open();
    void plotSpectrum();
    const analysis::MagnitudeSpectrum &shownSpectrum() const;
    void showHarmonics();
    void showIntermodulation();
    void fitTable();
    QStringList pictureTitle() const;
    void saveAsPng();
    void saveAsCsv();
    // Proposes RECORDING-WHAT.SUFFIX beside the recording, or the last name of that suffix.
    std::optional<QString> chooseFile(const QString &title, const QString &filter, const QString &suffix,
                                      const QString &what);
    // Writes the whole file or nothing; says which file and why when it cannot.
    void save(const QString &name, const std::function<bool(QIODevice &)> &write);

    analysis::AnalysedRecording m_recording;
    QDateTime m_analysedAt;
    QComboBox *m_figuresChoice = nullptr;
    Figures m_shownFigures = Figures::Harmonics;
    QPushButton *m_use = nullptr;
    QPushButton *m_savePng = nullptr;
    QPushButton *m_saveCsv = nullptr;
    CommonDialog m_saveDialog;
    CommonDialog m_openDialog;
    QPointer<QMessageBox> m_errorBox;
    QWidget *m_panel = nullptr; // the recording, its choosers, table and figures, left of the spectrum
    QLabel *m_header = nullptr;
    QLabel *m_figures = nullptr;
    QLabel *m_clamped = nullptr;
    QSpinBox *m_channel = nullptr;
    QTableWidget *m_table = nullptr;
    AnalyserPlot *m_plot = nullptr;
};
