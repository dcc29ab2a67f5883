#pragma once

#include "audiodevice/devices.h"
#include "measure/measurement.h"

#include <QBoxLayout>
#include <QFutureWatcher>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// The Measure window's devices and stimulus: which output and input, the
// input's channel, what 0 dBFS is in volts either side, and what is played
// at which frequency and level. It hands out measure::Devices and
// measure::Stimulus; every measurement of the window takes them from here.
class DevicesPanel : public QWidget
{
    Q_OBJECT

public:
    // `controlsTone`: the main window's tone, for "the tone of the controls".
    DevicesPanel(std::function<tone::Tone()> controlsTone, QWidget *parent);
    ~DevicesPanel() override;

    // The sound system's place in tests: a simulated device instead of real ones.
    void setSimulatedDevice(std::shared_ptr<measure::DeviceStandIn> device);
    // The devices beside the stimulus, or above it.
    void setDirection(QBoxLayout::Direction direction);
    measure::Devices devices() const;
    measure::Stimulus stimulus() const;
    // The stimulus's level in dBFS, whatever unit it is typed in.
    double levelDbfs() const;
    // What 0 dBFS is in volts rms, where calibrated.
    std::optional<double> inputVolts() const;
    std::optional<double> outputVolts() const;
    // The devices and the stimulus in words, for a saved file's title.
    QString context() const;
    // Whether the stimulus is the main window's tone, which it follows.
    bool followsControls() const;
    // The main window's controls changed: a greyed frequency shows theirs.
    void controlsChanged();
    // What lists the sound system's devices, off the window's thread (tests
    // stand in for a server here); the devices are listed again at once.
    using Lister = std::function<std::vector<audiodevice::Device>()>;
    void setLister(Lister lister);
    // A word on what was typed, under the fields, until the next.
    void showNote(const QString &note);

signals:
    // The stimulus's kind, frequency or level changed.
    void stimulusChanged();
    // Another output, input or channel was chosen.
    void devicesChanged();
    // The sound system did not list its devices.
    void listingFailed(const QString &why);

private:
    struct Listing
    {
        std::vector<audiodevice::Device> devices;
        QString error;
    };
    void refreshDevices();
    void showDevices(const Listing &listing);
    // Where the input follows the output, says which monitor it hears.
    void showFollowing();
    // The id of the chosen output's monitor, empty where it has none.
    QString monitorOfOutput() const;
    void stimulusKindChanged();
    void levelUnitChanged();

    std::function<tone::Tone()> m_controlsTone;
    std::shared_ptr<measure::DeviceStandIn> m_simulated;
    Lister m_lister;
    // The sound system's devices, asked for off the window's thread.
    QFutureWatcher<Listing> m_listing;
    static constexpr int kMonitorRole = Qt::UserRole + 1; // an output's: the id of its monitor
    static constexpr int kDefaultRole = Qt::UserRole + 2; // the system's default output
    static constexpr int kFollowsRole = Qt::UserRole + 3; // the input that follows the output
    double m_typedHz = 0; // the sine's frequency as typed, kept while another stimulus shows its own
    int m_levelUnit = 0;
    QBoxLayout *m_layout = nullptr;

    QComboBox *m_output = nullptr, *m_input = nullptr, *m_levelUnits = nullptr, *m_stimulusKind = nullptr;
    QSpinBox *m_channel = nullptr;
    QLabel *m_following = nullptr, *m_note = nullptr;
    QDoubleSpinBox *m_frequency = nullptr, *m_level = nullptr, *m_inputCal = nullptr, *m_outputCal = nullptr;
};
