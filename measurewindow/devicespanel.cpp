/*
 * Builds the Measure window's devices and stimulus fields and turns what they hold into
 * measure::Devices, measure::Stimulus and a line of words for saved files. The device lists fill
 * in two steps: refreshDevices puts the system's default in each list at once and asks for the
 * rest off the window's thread, and showDevices appends them when that answer arrives, adding an
 * input that follows the output's monitor where any output has one. The level may be typed in one
 * of four units, converted when the unit changes. m_typedHz keeps the sine's frequency while
 * another kind of stimulus shows its own in the greyed field.
 */
#include "measurewindow/devicespanel.h"

#include "audiodevice/askserver.h"
#include "base/parallel.h"
#include "measurewindow/fields.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The order is measure::LevelUnit's: levelDbfs and levelUnitChanged cast the chooser's index to
// it, and index 0, dBFS, is the unit forced where no calibration is set.
const char *const kUnits[] = {"dBFS", "V rms", "dBV", "dBu"};
// The stimulus's kinds, in the chooser's order: the two tones follow twotone::Method's.
const char *const kStimulusKinds[] = {"sine", "the tone of the controls", "SMPTE", "DIN", "CCIF", "silence (noise)"};
// The kinds are the chooser's indices. stimulus() maps kSmpte, kDin and kCcif to twotone::Method
// by subtracting kSmpte: DIN, index 3, gives method 1.
enum StimulusKind { kSine, kControls, kSmpte, kDin, kCcif, kSilence };
// The sine shown first: 1000 Hz at -12 dBFS.
constexpr double kFirstHz = 1000, kFirstDbfs = -12;
// The text of the entry inserted at index 1 of the inputs, whose data is "" and whose kFollowsRole
// is true.
const QString kFollows = QStringLiteral("(the output's monitor)");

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
    // Both calibrations start at 0, which volts() reads as no calibration, so the level's volt
    // units start greyed.
    m_inputCal = numberField(this, "spnInputCal", measure::kCalibrationVolts, 0, 4, QStringLiteral(" V rms"));
    m_outputCal = numberField(this, "spnOutputCal", measure::kCalibrationVolts, 0, 4, QStringLiteral(" V rms"));
    m_inputCal->setSpecialValueText(QStringLiteral("not set"));
    m_outputCal->setSpecialValueText(QStringLiteral("not set"));
    m_following = new QLabel(this);
    m_following->setObjectName(QStringLiteral("lblInputFollows"));
    m_following->setWordWrap(true);
    // Shown only while the input that follows the output is chosen (showFollowing).
    m_following->hide();
    auto *devices = new QFormLayout;
    devices->addRow(QStringLiteral("Output"), m_output);
    devices->addRow(QStringLiteral("Input"), m_input);
    devices->addRow(QString(), m_following);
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
    m_frequency->setAccessibleName(QStringLiteral("Frequency"));
    m_level->setAccessibleName(QStringLiteral("Level"));
    auto *stimulus = new QFormLayout;
    stimulus->addRow(QStringLiteral("Stimulus"), m_stimulusKind);
    stimulus->addRow(QStringLiteral("Frequency"), m_frequency);
    stimulus->addRow(QStringLiteral("Level"), level);
    auto *stimulusBox = new QGroupBox(QStringLiteral("Stimulus"), this);
    stimulusBox->setLayout(stimulus);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lblNote"));
    m_note->setWordWrap(true);
    stimulus->addRow(m_note);
    // A QBoxLayout rather than a fixed direction, so setDirection can put the groups side by side
    // or one above the other.
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(deviceBox, 1);
    m_layout->addWidget(stimulusBox, 1);

    m_typedHz = m_frequency->value();
    // The field also shows other kinds' frequencies, so only a change made while the sine is
    // chosen is kept as the typed frequency.
    connect(m_frequency, &QDoubleSpinBox::valueChanged, this, [this](double hz) {
        if (m_stimulusKind->currentIndex() == kSine)
            m_typedHz = hz;
        emit stimulusChanged();
    });
    connect(m_level, &QDoubleSpinBox::valueChanged, this, &DevicesPanel::stimulusChanged);
    connect(m_stimulusKind, &QComboBox::currentIndexChanged, this, &DevicesPanel::stimulusKindChanged);
    connect(m_levelUnits, &QComboBox::currentIndexChanged, this, &DevicesPanel::levelUnitChanged);
    connect(m_outputCal, &QDoubleSpinBox::valueChanged, this, [this] {
        // Volts need a calibration: without one the level is typed in dBFS.
        if (!volts(m_outputCal))
            m_levelUnits->setCurrentIndex(0);
        // The units past dBFS can be picked only while the output is calibrated. QComboBox's
        // default model is a QStandardItemModel, whose items can be disabled one by one.
        for (int unit = 1; unit < m_levelUnits->count(); ++unit)
            qobject_cast<QStandardItemModel *>(m_levelUnits->model())->item(unit)->setEnabled(volts(m_outputCal).has_value());
    });
    // Run once at construction: the calibration starts unset, so this greys the volt units from
    // the start.
    emit m_outputCal->valueChanged(0);
    // A device changed while live is taken at once: the stream starts again on
    // it. The input is never changed for the user: only where they chose it to
    // follow the output does a new output bring its monitor.
    for (QComboBox *device : {m_output, m_input})
        connect(device, &QComboBox::activated, this, [this] {
            showFollowing();
            emit devicesChanged();
        });
    // A new input channel counts as a change of devices too.
    connect(m_channel, &QSpinBox::valueChanged, this, &DevicesPanel::devicesChanged);
    // The listing's answer is appended when its future finishes, on the window's thread.
    connect(&m_listing, &QFutureWatcher<Listing>::finished, this, [this] { showDevices(m_listing.result()); });
    refreshDevices();
}

DevicesPanel::~DevicesPanel()
{
    // The listing's task may still be waiting for the sound system; the watcher must not go before
    // it ends.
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
    // The cleared input carries no kFollowsRole, so this hides the following label until the lists
    // are filled again.
    showFollowing();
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
    // The lister is copied into the task, which touches nothing of the panel. Only NoAnswer is
    // caught: the listing then has no devices and carries the error.
    m_listing.setFuture(QtConcurrent::run(&waitingPool(), [lister = m_lister] {
        Listing listing;
        try {
            listing.devices = lister ? lister() : audiodevice::listDevices().devices;
        } catch (const audiodevice::NoAnswer &error) {
            listing.error = QString::fromUtf8(error.what());
        }
        return listing;
    }));
}

void DevicesPanel::setLister(Lister lister)
{
    // A new lister lists the devices again at once.
    m_lister = std::move(lister);
    refreshDevices();
}

void DevicesPanel::showDevices(const Listing &listing)
{
    if (m_simulated)
        return;
    // Each device goes by the server's own name where it has one: two of one
    // description are two devices.
    bool monitors = false;
    for (const audiodevice::Device &device : listing.devices) {
        const QString name = QString::fromStdString(device.name);
        // The item's text is the name, its data the server's id, or the name where the id is
        // empty.
        const QString id = QString::fromStdString(device.id.empty() ? device.name : device.id);
        if (device.outputChannels > 0) {
            m_output->addItem(name, id);
            // Each output carries its monitor's id, empty where it has none; monitors records
            // whether any output has one.
            m_output->setItemData(m_output->count() - 1, QString::fromStdString(device.monitor), kMonitorRole);
            monitors = monitors || !device.monitor.empty();
            if (device.defaultOutput)
                m_output->setItemData(0, QString::fromStdString(device.monitor), kMonitorRole);
        }
        if (device.inputChannels > 0)
            m_input->addItem(name, id);
    }
    // Where outputs have monitors, the input may follow whichever output is chosen.
    if (monitors) {
        // Inserted after the defaults: index 0 stays the default input, so a lookup of an empty
        // monitor id finds index 0.
        m_input->insertItem(1, kFollows, QString());
        m_input->setItemData(1, true, kFollowsRole);
    }
    showFollowing();
    // The error is reported after whatever devices came are shown.
    if (!listing.error.isEmpty())
        emit listingFailed(listing.error);
}

QString DevicesPanel::monitorOfOutput() const
{
    // An empty string where the output's data has no monitor, as with a simulated list.
    return m_output->currentData(kMonitorRole).toString();
}

void DevicesPanel::showNote(const QString &note)
{
    m_note->setText(note);
}

void DevicesPanel::showFollowing()
{
    const bool follows = m_input->currentData(kFollowsRole).toBool();
    m_following->setVisible(follows);
    if (!follows)
        return;
    // The monitor's index in the inputs. An empty id finds the default at 0 and an unlisted id
    // gives -1; both fail the test below and give the "no monitor" text.
    const int monitor = m_input->findData(monitorOfOutput());
    m_following->setText(monitor > 0 ? QStringLiteral("follows the output: %1").arg(m_input->itemText(monitor))
                                     : QStringLiteral("follows the output, which has no monitor: the system's "
                                                      "default input is used"));
}

measure::Devices DevicesPanel::devices() const
{
    measure::Devices devices;
    devices.output = m_output->currentData().toString().toStdString();
    // A following input is the chosen output's monitor id; where that is empty, the "" asks for
    // the system's default input.
    devices.input = (m_input->currentData(kFollowsRole).toBool() ? monitorOfOutput() : m_input->currentData().toString())
                        .toStdString();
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
    // Without an output calibration the typed value is read as dBFS, whatever unit the chooser
    // shows, and the calibration of 1 is never used. The result is held within
    // measure::kStimulusDbfs.
    const auto unit = static_cast<measure::LevelUnit>(cal ? m_levelUnits->currentIndex() : 0);
    return std::clamp(measure::dbfsOf(m_level->value(), unit, cal.value_or(1)), measure::kStimulusDbfs.low,
                      measure::kStimulusDbfs.high);
}

measure::Stimulus DevicesPanel::stimulus() const
{
    const int kind = m_stimulusKind->currentIndex();
    if (kind == kSilence)
        return measure::silence();
    // After silence is ruled out, every index from kSmpte up is one of the two-tone standards.
    if (kind >= kSmpte)
        return measure::twoToneStimulus(twotone::standard(twotone::Method(kind - kSmpte)), levelDbfs());
    measure::Stimulus stimulus = measure::sine(m_frequency->value(), levelDbfs());
    if (kind == kControls) {
        // The tone of the controls replaces the sine's tone, its frequency raised to
        // measure::kLowestStimulusHz where lower.
        stimulus.tone = m_controlsTone();
        stimulus.tone.frequencyHz = std::max(measure::kLowestStimulusHz, stimulus.tone.frequencyHz);
    }
    return stimulus;
}

QString DevicesPanel::context() const
{
    // Where the input follows, the monitor's own entry is named; an unlisted monitor gives -1, and
    // max turns it into the default's entry at 0.
    const QString input = m_input->currentData(kFollowsRole).toBool() && !m_following->text().isEmpty()
                              ? m_input->itemText(std::max(0, m_input->findData(monitorOfOutput())))
                              : m_input->currentText();
    const measure::Stimulus chosen = stimulus();
    const QString level = QStringLiteral("%1 dBFS").arg(chosen.peakDbfs, 0, 'f', 2);
    QString what;
    switch (chosen.kind()) {
    case measure::Stimulus::Kind::Silence:
        what = QStringLiteral("silence");
        break;
    case measure::Stimulus::Kind::TwoTone:
        what = QStringLiteral("%1, %2 and %3 Hz at %4")
                   .arg(m_stimulusKind->currentText())
                   .arg(chosen.twoTone->f1Hz)
                   .arg(chosen.twoTone->f2Hz)
                   .arg(level);
        break;
    case measure::Stimulus::Kind::Tone:
        what = QStringLiteral("%1 %2 Hz at %3").arg(m_stimulusKind->currentText()).arg(chosen.frequencyHz()).arg(level);
        break;
    }
    // For example: Output "(the system's default)", input "(the system's default)", channel 1;
    // sine 1000 Hz at -12.00 dBFS.
    return QStringLiteral("Output \"%1\", input \"%2\", channel %3; %4")
        .arg(m_output->currentText(), input)
        .arg(m_channel->value())
        .arg(what);
}

void DevicesPanel::stimulusKindChanged()
{
    // The sine's frequency is typed; the controls give theirs, the two tones
    // are the method's: a greyed field shows the frequency in force.
    const int kind = m_stimulusKind->currentIndex();
    m_frequency->setEnabled(kind == kSine);
    // Silence plays nothing, so its level cannot be set.
    m_level->setEnabled(kind != kSilence);
    {
        // Blocked so that another kind's frequency, written into the field, neither replaces
        // m_typedHz nor sends a second stimulusChanged; silence and the sine show the typed
        // frequency.
        const QSignalBlocker quiet(m_frequency);
        m_frequency->setValue(kind == kSine || kind == kSilence ? m_typedHz : stimulus().frequencyHz());
    }
    emit stimulusChanged();
}

void DevicesPanel::controlsChanged()
{
    // Only where the stimulus follows the controls does their frequency show; the write is blocked
    // and sends no stimulusChanged from here.
    if (!followsControls())
        return;
    const QSignalBlocker quiet(m_frequency);
    m_frequency->setValue(stimulus().frequencyHz());
}

void DevicesPanel::levelUnitChanged()
{
    // The same level in the new unit; volts need a calibration.
    const std::optional<double> cal = volts(m_outputCal);
    if (!cal && m_levelUnits->currentIndex() != 0) {
        // Setting dBFS again re-enters this slot through currentIndexChanged, which then converts;
        // returning stops a second conversion here.
        m_levelUnits->setCurrentIndex(0);
        return;
    }
    // m_levelUnit is the unit the field's value was typed in, read before it is replaced, so the
    // old value is taken to dBFS and then written in the new unit.
    const auto before = static_cast<measure::LevelUnit>(m_levelUnit);
    const double dbfs = measure::dbfsOf(m_level->value(), before, cal.value_or(1));
    m_levelUnit = m_levelUnits->currentIndex();
    const measure::Volts v = measure::voltsOf(dbfs, cal.value_or(1));
    // Blocked: the same level in another unit is not a new stimulus, and setRange may move the
    // value on its way.
    const QSignalBlocker quiet(m_level);
    switch (static_cast<measure::LevelUnit>(m_levelUnit)) {
    case measure::LevelUnit::Dbfs:
        m_level->setRange(measure::kLowestStimulusDbfs, 0);
        m_level->setDecimals(2);
        m_level->setValue(dbfs);
        break;
    case measure::LevelUnit::VoltsRms:
        // Volts run from the lowest stimulus level up to the calibration itself, since 0 dBFS is
        // the calibration's volts.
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
