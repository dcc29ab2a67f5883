#pragma once

#include "measure/steppedsweep.h"
#include "measurewindow/measurehooks.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QWidget>

#include <optional>

class AnalyserPlot;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// "Stepped sine", in the Measure window's Sweeps tab: the stimulus stepped
// through frequencies or levels, each step let settle and read, drawn as
// THD+N, THD_F and H2 to H5 (two tones: their figure, d2 and d3) against
// them, beside a reference kept from an earlier sweep. Its model is
// measure::SteppedSweep; this only shows it and runs it off the window's thread.
class SteppedPanel : public QWidget
{
    Q_OBJECT

public:
    SteppedPanel(MeasureHooks hooks, QWidget *parent);
    ~SteppedPanel() override;

    // Until the panel has heard the sweep's end, its last step and message included.
    bool isSweeping() const { return m_sweeping; }
    const measure::SteppedSweep &sweep() const { return m_sweep; }
    void cancel();
    // When two blocks in a row agree: the sweep's steps and the live readout share it.
    measure::Settling settling() const;
    // Whether the devices are free for it to run.
    void setRunAllowed(bool allowed);
    // Offers only the sweeps `stimulus` can be swept by.
    void offerFor(const measure::Stimulus &stimulus);

signals:
    // A sweep began or ended: the window keeps the other measurements off the devices meanwhile.
    void runningChanged(bool running);
    void settlingChanged();

private:
    // A sweep's step as it ends, or why the sweep stopped.
    struct Event
    {
        std::optional<measure::Reading> step;
        QString error;
    };

    measure::SweepPlan plan() const;
    void kindChanged(int kind);
    void runOrCancel();
    void addStep(const measure::Reading &step);
    void ended();
    void showOutcome();
    void draw();
    // What the saved picture and table say of the sweep: what, where, when.
    QStringList titleLines() const;
    void saveAsPng();
    void saveAsCsv();

    MeasureHooks m_hooks;
    measure::SteppedSweep m_sweep;
    QFutureWatcher<Event> m_run;
    bool m_sweeping = false;
    QString m_failure; // why the running sweep stopped, once it has
    // The devices and stimulus the sweep shown was measured with, and when it began.
    QString m_context;
    QDateTime m_measuredAt;

    QComboBox *m_kind = nullptr;
    QSpinBox *m_perOctave = nullptr, *m_settle = nullptr;
    QDoubleSpinBox *m_from = nullptr, *m_to = nullptr, *m_step = nullptr, *m_settleThdN = nullptr,
                   *m_settleLevel = nullptr;
    QCheckBox *m_percent = nullptr;
    QPushButton *m_runButton = nullptr, *m_keep = nullptr, *m_savePng = nullptr, *m_saveCsv = nullptr;
    QProgressBar *m_progress = nullptr;
    AnalyserPlot *m_plot = nullptr;
    QTableWidget *m_table = nullptr;
};
