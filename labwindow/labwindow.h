#pragma once

#include "analysis/plotvalues.h"
#include "lab/drawsolve.h"
#include "lab/wave.h"
#include "picture/commondialog.h"
#include "synthesis/tone.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class AnalyserPlot;
class ComponentPlot;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QIODevice;
class QLabel;
class QMessageBox;
class QPushButton;
class QSpinBox;
class QTableWidget;
namespace sound {
class Player;
}

// The Harmonics Lab: one wave of up to 64 components, its views (the
// waveform, the line spectrum, the phases, a table of exact values) and its
// figures, all drawn anew on every change; presets and phase sets to build
// it, a period drawn with the mouse to fit it, its own Play at a fixed scale,
// saving, and "Use in the plot" for the main window. Not modal; one at a time.
class LabWindow : public QWidget
{
    Q_OBJECT

public:
    // `controls` gives the main window's tone as it stands, for its preset.
    explicit LabWindow(std::function<tone::Tone()> controls);
    ~LabWindow() override;

    const lab::Wave &wave() const { return m_wave; }
    // Takes the wave and shows it everywhere; heard at once while playing.
    void setWave(const lab::Wave &wave);
    bool isPlaying() const;
    // Sized to fit `available` (a screen's free area), frame and all, and placed in it.
    void fitInto(const QRect &available);
    CommonDialog &saveDialog() { return m_saveDialog; }

public slots:
    // Another sound of the program's starts: this one stops.
    void stopPlaying();
    // The Measure window measures: Play waits, as the main window's does.
    void setMeasuring(bool measuring);

signals:
    void useInPlot(const analysis::PlotValues &values);
    void playingChanged(bool playing);
    void errorShown(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildControls();
    QWidget *buildFigures();
    void buildTable();
    void connectControls();

    // Every view and figure from the wave as it stands now.
    void showWave();
    void showWaveform();
    void fillTable();
    void showSound();
    int shownComponents() const;
    int rate() const;
    double scaleDbfs() const;

    void applyPreset();
    void applyPhaseSet();
    void tableEdited(int row, int column);
    void spectrumPointed(double x, double y);
    void phasesPointed(double x, double y);

    void playClicked();
    void playStopped(const QString &error);
    void lowerScale();

    void setDrawing(bool drawing);
    void drawAt(const QPointF &at);
    void solveDrawn();
    void useFit();

    void saveSound();
    void saveCsv();
    void savePng();
    // Writes the whole file or nothing; says which file and why when it cannot.
    void save(const QString &name, const std::function<bool(QIODevice &)> &write);
    std::optional<QString> chooseFile(const QString &title, const QString &filter, const QString &suffix,
                                      const QString &what);
    // Over this window, one box at a time: "ACTION failed: REASON."
    void showError(const QString &action, const QString &reason);

    std::function<tone::Tone()> m_controls;
    lab::Wave m_wave;
    lab::Figures m_figures;

    QDoubleSpinBox *m_frequency = nullptr;
    QComboBox *m_preset = nullptr;
    QSpinBox *m_count = nullptr;
    QSpinBox *m_duty = nullptr;
    QComboBox *m_phaseSet = nullptr;
    QSpinBox *m_seed = nullptr;
    QComboBox *m_levelUnit = nullptr;
    QCheckBox *m_showComponents = nullptr;
    QDoubleSpinBox *m_scale = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_lower = nullptr;
    QLabel *m_clipping = nullptr;
    QLabel *m_silent = nullptr;
    QLabel *m_note = nullptr;
    QTableWidget *m_table = nullptr;
    AnalyserPlot *m_waveform = nullptr;
    ComponentPlot *m_spectrum = nullptr;
    ComponentPlot *m_phases = nullptr;
    QWidget *m_views = nullptr;
    std::vector<QLabel *> m_figureLabels;

    // Draw and solve.
    QPushButton *m_draw = nullptr;
    QSpinBox *m_fitCount = nullptr;
    QPushButton *m_useFit = nullptr;
    QLabel *m_fitText = nullptr;
    std::vector<lab::DrawnPoint> m_drawn;
    std::vector<double> m_drawing; // resampled, for the view
    std::optional<lab::Solution> m_fit;
    bool m_pressed = false;

    sound::Player *m_player = nullptr;
    bool m_measuring = false;
    CommonDialog m_saveDialog;
    QPointer<QMessageBox> m_errorBox;
};
