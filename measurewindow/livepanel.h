#pragma once

#include "analysis/plotvalues.h"
#include "measure/livemeter.h"
#include "measurewindow/measurehooks.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>

#include <memory>

class AnalyserPlot;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The Measure window's live readout: it plays the stimulus and shows what
// comes back four times a second, averaged over the last blocks: its
// figures, its harmonics or products, its spectrum and residual. Its model
// is measure::LiveMeter; this only shows it.
class LivePanel : public QWidget
{
    Q_OBJECT

public:
    LivePanel(MeasureHooks hooks, QWidget *parent);
    ~LivePanel() override;

    bool isLive() const { return m_meter != nullptr || m_opening.isRunning(); }
    // What the readout shows: the averaged reading of the live input.
    const measure::Reading &shownReading() const { return m_shown; }
    void startOrStop();
    void stop();
    // A device changed: live, the stream opens again on it.
    void restart();
    // The stimulus changed: live, it is played from now on.
    void stimulusChanged();
    // The block, averaging or settling changed.
    void settingsChanged();
    // Whether the devices are free for it to start, and why not where the user can do something.
    void setStartAllowed(bool allowed, const QString &why = QString());
    void showState(const QString &state);

signals:
    void useInPlot(const analysis::PlotValues &values);
    // It began or ended playing: the sweeps keep off the devices meanwhile.
    void liveChanged(bool live);

private:
    // The stimulus of the fields to the meter; false, stopped and said, where the device cannot carry it.
    bool changeStimulus();
    struct LiveResult
    {
        measure::LiveReading live;
        QString error; // the device failed
    };

    measure::LiveSettings liveSettings() const;
    void clearLive();
    void tick();
    void showLive(const LiveResult &result);
    void plotSpectrum(const measure::Reading &shown);
    void plotResidual(const std::vector<double> &residual);
    // Two tones' intermodulation, or silence's noise, where a tone's harmonics stand.
    void showOtherFigures(const measure::Reading &shown, const std::optional<double> &inputCal);
    QString levelText(double dbfs, const std::optional<double> &volts) const;
    // What the readout is of, for a saved picture or table: what, devices and stimulus, when.
    QStringList titleLines() const;
    void saveAsPng();
    void saveAsCsv();

    MeasureHooks m_hooks;
    std::shared_ptr<measure::LiveMeter> m_meter;
    QString m_openFailure; // why the last opening failed
    QFutureWatcher<void> m_opening;
    // Where the opening puts its session; the panel takes it from there.
    std::shared_ptr<std::shared_ptr<measure::LiveMeter>> m_opened;
    QFutureWatcher<LiveResult> m_analysing;
    QTimer m_tick;
    measure::Reading m_shown;

    QComboBox *m_averaging = nullptr;
    QDoubleSpinBox *m_block = nullptr;
    QPushButton *m_start = nullptr, *m_useInPlot = nullptr, *m_savePng = nullptr, *m_saveCsv = nullptr;
    QLabel *m_state = nullptr, *m_warnings = nullptr, *m_figures = nullptr, *m_used = nullptr;
    QTableWidget *m_harmonics = nullptr;
    AnalyserPlot *m_spectrum = nullptr, *m_residual = nullptr;
};
