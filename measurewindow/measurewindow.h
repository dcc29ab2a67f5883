#pragma once

#include "analysis/plotvalues.h"
#include "measure/measurement.h"
#include "picture/commondialog.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ChirpPanel;
class DevicesPanel;
class LivePanel;
class QIODevice;
class SteppedPanel;

// The "Measure" window: a device measured through the sound card. Its
// panels: the devices and stimulus; live, which plays the stimulus and shows
// what comes back four times a second; a stepped sweep through frequencies or
// levels; and one sweep. The window only wires them: one measurement on the
// devices at a time, and one way to save and to fail. Not modal: the main
// window goes on working.
class MeasureWindow : public QWidget
{
    Q_OBJECT

public:
    // `controlsTone`: the main window's tone, for "the tone of the controls".
    explicit MeasureWindow(std::function<tone::Tone()> controlsTone);
    ~MeasureWindow() override;

    // The sound system's place in tests: a simulated device instead of real ones.
    void setSimulatedDevice(std::shared_ptr<measure::DeviceStandIn> device);
    CommonDialog &saveDialog() { return m_saveDialog; }
    bool isLive() const;
    // The main window's controls changed: followed live where the stimulus is their tone.
    void controlsChanged();
    // The main window's Play started or ended: no measurement starts while it plays.
    void setPlaying(bool playing);
    // Until the window has heard the sweep's end, its last step and message included.
    bool isSweeping() const;
    // What the readout shows: the averaged reading of the live input.
    const measure::Reading &shownReading() const;
    const std::vector<measure::Reading> &sweepSteps() const;
    const std::vector<measure::Reading> &reference() const;
    ChirpPanel &oneSweep() { return *m_chirp; }

signals:
    void useInPlot(const analysis::PlotValues &values);
    void errorShown(const QString &message);
    // A measurement took the sound devices, or let them go.
    void measuringChanged(bool measuring);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void save(const QString &action, const QString &title, const QString &filter, const QString &proposed,
              const std::function<bool(QIODevice &)> &write);
    void fail(const QString &action, const QString &why);
    // Which measurement may start now, and whether one holds the devices.
    void devicesChanged();

    CommonDialog m_saveDialog;
    DevicesPanel *m_devices = nullptr;
    LivePanel *m_live = nullptr;
    SteppedPanel *m_stepped = nullptr;
    ChirpPanel *m_chirp = nullptr;
    bool m_playing = false, m_liveHolds = false, m_steppedHolds = false, m_chirpHolds = false;
};
