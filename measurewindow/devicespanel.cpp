#include "measurewindow/devicespanel.h"

#include "audiodevice/askserver.h"
#include "base/parallel.h"
#include "measurewindow/fields.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const char *const kUnits[] = {"dBFS", "V rms", "dBV", "dBu"};
// The stimulus's kinds, in the chooser's order: the two tones follow twotone::Method's.
const char *const kStimulusKinds[] = {"sine", "the tone of the controls", "SMPTE", "DIN", "CCIF", "silence (noise)"};
enum StimulusKind { kSine, kControls, kSmpte, kDin, kCcif, kSilence };
constexpr double kFirstHz = 1000, kFirstDbfs = -12;

} // namespace

DevicesPanel::DevicesPanel(std::function<tone::Tone()> controlsTone, QWidget *parent)
    : QWidget(parent), m_controlsTone(std::move(controlsTone))
{
    setObjectName(QStringLiteral("pnlDevices"));
    // Devices and calibration.
    m_output = new QComboBox(this);
    m_output->setObjectName(QStringLiteral("cboOutput"));
    m_input = new QComboBox(this);
    m_input->setObjectName(QStringLiteral("cboInput"));
    // A device's long name does not widen the panel: the list shows it whole.
    for (QComboBox *device : {m_output, m_input})
        device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_channel = new QSpinBox(this);
    m_channel->setObjectName(QStringLiteral("spnChannel"));
    m_channel->setRange(int(measure::kChannels.low), int(measure::kChannels.high));
    m_inputCal = numberField(this, "spnInputCal", measure::kCalibrationVolts, 0, 4, QStringLiteral(" V rms"));
    m_outputCal = numberField(this, "spnOutputCal", measure::kCalibrationVolts, 0, 4, QStringLiteral(" V rms"));
    m_inputCal->setSpecialValueText(QStringLiteral("not set"));
    m_outputCal->setSpecialValueText(QStringLiteral("not set"));
    auto *devices = new QFormLayout;
    devices->addRow(QStringLiteral("Output"), m_output);
    devices->addRow(QStringLiteral("Input"), m_input);
    devices->addRow(QStringLiteral("Input channel"), m_channel);
    devices->addRow(QStringLiteral("input: 0 dBFS ="), m_inputCal);
    devices->addRow(QStringLiteral("output: 0 dBFS ="), m_outputCal);
    auto *deviceBox = new QGroupBox(QStringLiteral("Devices"), this);
    deviceBox->setLayout(devices);

    // The stimulus.
    m_frequency = numberField(this, "spnFrequency", measure::kStimulusHz, kFirstHz, 2, QStringLiteral(" Hz"));
    m_level = numberField(this, "spnLevel", measure::kStimulusDbfs, kFirstDbfs, 2, QString());
    m_levelUnits = new QComboBox(this);
    m_levelUnits->setObjectName(QStringLiteral("cboLevelUnit"));
    for (const char *unit : kUnits)
        m_levelUnits->addItem(QString::fromLatin1(unit));
    m_stimulusKind = new QComboBox(this);
    m_stimulusKind->setObjectName(QStringLiteral("cboStimulus"));
    for (const char *kind : kStimulusKinds)
        m_stimulusKind->addItem(QString::fromUtf8(kind));
    auto *level = new QHBoxLayout;
    level->addWidget(m_level, 1);
    level->addWidget(m_levelUnits);
    auto *stimulus = new QFormLayout;
    stimulus->addRow(QStringLiteral("Stimulus"), m_stimulusKind);
    stimulus->addRow(QStringLiteral("Frequency"), m_frequency);
    stimulus->addRow(QStringLiteral("Level"), level);
    auto *stimulusBox = new QGroupBox(QStringLiteral("Stimulus"), this);
    stimulusBox->setLayout(stimulus);
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(deviceBox, 1);
    m_layout->addWidget(stimulusBox, 1);

    connect(m_frequency, &QDoubleSpinBox::valueChanged, this, &DevicesPanel::stimulusChanged);
    connect(m_level, &QDoubleSpinBox::valueChanged, this, &DevicesPanel::stimulusChanged);
    connect(m_stimulusKind, &QComboBox::currentIndexChanged, this, [this] {
        // The sine's frequency is typed; the controls give theirs, the two tones are the method's.
        m_frequency->setEnabled(m_stimulusKind->currentIndex() == kSine);
        m_level->setEnabled(m_stimulusKind->currentIndex() != kSilence);
        emit stimulusChanged();
    });
    connect(m_levelUnits, &QComboBox::currentIndexChanged, this, &DevicesPanel::levelUnitChanged);
    connect(m_outputCal, &QDoubleSpinBox::valueChanged, this, [this] {
        // Volts need a calibration: without one the level is typed in dBFS.
        if (!volts(m_outputCal))
            m_levelUnits->setCurrentIndex(0);
        for (int unit = 1; unit < m_levelUnits->count(); ++unit)
            qobject_cast<QStandardItemModel *>(m_levelUnits->model())->item(unit)->setEnabled(volts(m_outputCal).has_value());
    });
    emit m_outputCal->valueChanged(0);
    // A device changed while live is taken at once: the stream starts again on it.
    connect(m_output, &QComboBox::activated, this, &DevicesPanel::offerMonitor);
    for (QComboBox *device : {m_output, m_input})
        connect(device, &QComboBox::activated, this, &DevicesPanel::devicesChanged);
    connect(m_channel, &QSpinBox::valueChanged, this, &DevicesPanel::devicesChanged);
    connect(&m_listing, &QFutureWatcher<Listing>::finished, this, [this] { showDevices(m_listing.result()); });
    refreshDevices();
}

DevicesPanel::~DevicesPanel()
{
    m_listing.waitForFinished();
}

void DevicesPanel::setDirection(QBoxLayout::Direction direction)
{
    m_layout->setDirection(direction);
}

void DevicesPanel::setSimulatedDevice(std::shared_ptr<measure::DeviceStandIn> device)
{
    m_simulated = std::move(device);
    refreshDevices();
}

void DevicesPanel::refreshDevices()
{
    m_output->clear();
    m_input->clear();
    m_monitors.clear();
    if (m_simulated) {
        m_output->addItem(QStringLiteral("Simulated output"));
        m_input->addItem(QStringLiteral("Simulated input"));
        return;
    }
    // The system's defaults first, as "" asks for them; then every device by
    // name, once the sound system has answered: a server that does not answer
    // never holds the window.
    m_output->addItem(QStringLiteral("(the system's default)"), QString());
    m_input->addItem(QStringLiteral("(the system's default)"), QString());
    m_listing.setFuture(QtConcurrent::run(&waitingPool(), [] {
        Listing listing;
        try {
            listing.devices = audiodevice::listDevices().devices;
        } catch (const audiodevice::NoAnswer &error) {
            listing.error = QString::fromUtf8(error.what());
        }
        return listing;
    }));
}

void DevicesPanel::offerMonitor()
{
    // The chosen output's monitor becomes the input, unless the user chose an
    // input of their own (a card's line in, looped back by a cable).
    const QString current = m_input->currentData().toString();
    if (!current.isEmpty() && !m_monitors.contains(current))
        return;
    const int monitor = m_input->findData(m_output->currentData(kMonitorRole));
    if (monitor > 0)
        m_input->setCurrentIndex(monitor);
}

void DevicesPanel::showDevices(const Listing &listing)
{
    if (m_simulated)
        return;
    // Each device goes by the server's own name where it has one: two of one
    // description are two devices.
    for (const audiodevice::Device &device : listing.devices) {
        const QString name = QString::fromStdString(device.name);
        const QString id = QString::fromStdString(device.id.empty() ? device.name : device.id);
        if (device.outputChannels > 0) {
            m_output->addItem(name, id);
            m_output->setItemData(m_output->count() - 1, QString::fromStdString(device.monitor), kMonitorRole);
            m_monitors.insert(QString::fromStdString(device.monitor));
        }
        if (device.inputChannels > 0)
            m_input->addItem(name, id);
    }
    if (!listing.error.isEmpty())
        emit listingFailed(listing.error);
}

measure::Devices DevicesPanel::devices() const
{
    measure::Devices devices;
    devices.output = m_output->currentData().toString().toStdString();
    devices.input = m_input->currentData().toString().toStdString();
    devices.channel = m_channel->value();
    devices.standIn = m_simulated;
    return devices;
}

std::optional<double> DevicesPanel::inputVolts() const
{
    return volts(m_inputCal);
}

std::optional<double> DevicesPanel::outputVolts() const
{
    return volts(m_outputCal);
}

bool DevicesPanel::followsControls() const
{
    return m_stimulusKind->currentIndex() == kControls;
}

double DevicesPanel::levelDbfs() const
{
    const std::optional<double> cal = volts(m_outputCal);
    const auto unit = static_cast<measure::LevelUnit>(cal ? m_levelUnits->currentIndex() : 0);
    return std::clamp(measure::dbfsOf(m_level->value(), unit, cal.value_or(1)), measure::kStimulusDbfs.low,
                      measure::kStimulusDbfs.high);
}

measure::Stimulus DevicesPanel::stimulus() const
{
    const int kind = m_stimulusKind->currentIndex();
    if (kind == kSilence)
        return measure::silence();
    if (kind >= kSmpte)
        return measure::twoToneStimulus(twotone::standard(twotone::Method(kind - kSmpte)), levelDbfs());
    measure::Stimulus stimulus = measure::sine(m_frequency->value(), levelDbfs());
    if (kind == kControls) {
        stimulus.tone = m_controlsTone();
        stimulus.tone.frequencyHz = std::max(measure::kLowestStimulusHz, stimulus.tone.frequencyHz);
    }
    return stimulus;
}

void DevicesPanel::levelUnitChanged()
{
    // The same level in the new unit; volts need a calibration.
    const std::optional<double> cal = volts(m_outputCal);
    if (!cal && m_levelUnits->currentIndex() != 0) {
        m_levelUnits->setCurrentIndex(0);
        return;
    }
    const auto before = static_cast<measure::LevelUnit>(m_levelUnit);
    const double dbfs = measure::dbfsOf(m_level->value(), before, cal.value_or(1));
    m_levelUnit = m_levelUnits->currentIndex();
    const measure::Volts v = measure::voltsOf(dbfs, cal.value_or(1));
    const QSignalBlocker quiet(m_level);
    switch (static_cast<measure::LevelUnit>(m_levelUnit)) {
    case measure::LevelUnit::Dbfs:
        m_level->setRange(measure::kLowestStimulusDbfs, 0);
        m_level->setDecimals(2);
        m_level->setValue(dbfs);
        break;
    case measure::LevelUnit::VoltsRms:
        m_level->setRange(measure::voltsOf(measure::kLowestStimulusDbfs, *cal).rms, *cal);
        m_level->setDecimals(6);
        m_level->setValue(v.rms);
        break;
    case measure::LevelUnit::Dbv:
        m_level->setRange(measure::voltsOf(measure::kLowestStimulusDbfs, *cal).dbv, measure::voltsOf(0, *cal).dbv);
        m_level->setDecimals(2);
        m_level->setValue(v.dbv);
        break;
    case measure::LevelUnit::Dbu:
        m_level->setRange(measure::voltsOf(measure::kLowestStimulusDbfs, *cal).dbu, measure::voltsOf(0, *cal).dbu);
        m_level->setDecimals(2);
        m_level->setValue(v.dbu);
        break;
    }
}
