/*
 * Builds the Measure window: a fixed-width column of device and stimulus choices beside tabs for
 * the live readout and the two sweep kinds, all sharing one set of hooks that read the devices
 * panel and send saving and failures through the window. Three flags record which measurement
 * holds the devices and a fourth whether Play plays; after each change devicesChanged works out
 * what each panel may start and reports whether anything measures. Stimulus, device and settling
 * changes from the side reach the live panel and the stepped sweep's offer. Closing or destroying
 * the window cancels both sweeps, and closing also stops the live readout.
 */
#include "measurewindow/measurewindow.h"

#include "base/errors.h"
#include "base/failuretext.h"
#include "base/savefile.h"
#include "fields/clampingspinbox.h"
#include "measurewindow/chirppanel.h"
#include "measurewindow/devicespanel.h"
#include "measurewindow/livepanel.h"
#include "measurewindow/steppedpanel.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// As large as a 1920 x 1080 screen holds beside the desktop's panel; smaller screens, all they have.
constexpr int kWidth = 1800, kHeight = 1000;
// Taken off both sides of the screen's available size: 1366 x 728 available leaves 1306 x 668, so
// the window opens at that instead of 1800 x 1000.
constexpr int kFrameRoom = 60; // the window's frame and title bar, and a panel's share of the screen
// The devices and the stimulus stand in a column beside the measurements,
// which keep the window's height for their plots.
constexpr int kSideWidth = 300;

} // namespace

MeasureWindow::MeasureWindow(std::function<tone::Tone()> controlsTone) : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("frmMeasure"));
    setWindowTitle(QStringLiteral("Measure"));
    // Closing only hides it: its sweeps, reference and calibration stay for as
    // long as the program runs, and the main window lets it go at the end.
    const QSize available = screen()->availableGeometry().size() - QSize(kFrameRoom, kFrameRoom);
    resize(std::min(kWidth, available.width()), std::min(kHeight, available.height()));

    // The hooks look up m_devices and m_stepped through this when they are called, not when they
    // are built, so both must be assigned before any hook runs.
    m_devices = new DevicesPanel(std::move(controlsTone), this);
    MeasureHooks hooks;
    hooks.devices = [this] { return m_devices->devices(); };
    hooks.stimulus = [this] { return m_devices->stimulus(); };
    hooks.levelDbfs = [this] { return m_devices->levelDbfs(); };
    hooks.context = [this] { return m_devices->context(); };
    hooks.inputVolts = [this] { return m_devices->inputVolts(); };
    hooks.outputVolts = [this] { return m_devices->outputVolts(); };
    // Settling comes from the stepped panel, assigned a few lines down; the live panel, built
    // after it, can ask for it.
    hooks.settling = [this] { return m_stepped->settling(); };
    hooks.save = [this](const QString &action, const QString &title, const QString &filter, const QString &proposed,
                        const std::function<bool(QIODevice &)> &write) { save(action, title, filter, proposed, write); };
    hooks.fail = [this](const QString &action, const QString &why) { fail(action, why); };
    // All three panels and the window's own save share this one dialog.
    hooks.openDialog = &m_saveDialog;
    m_stepped = new SteppedPanel(hooks, this);
    m_live = new LivePanel(hooks, this);
    m_chirp = new ChirpPanel(hooks, this);

    auto *sweepKinds = new QTabWidget(this);
    sweepKinds->setObjectName(QStringLiteral("tabSweeps"));
    sweepKinds->addTab(m_stepped, QStringLiteral("Stepped sine"));
    sweepKinds->addTab(m_chirp, QStringLiteral("Distortion and response (one sweep)"));
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabMeasure"));
    tabs->addTab(m_live, QStringLiteral("Live"));
    tabs->addTab(sweepKinds, QStringLiteral("Sweeps"));
    // In a scroll area: on a screen smaller than a 1366 x 768 laptop's all of it is still there.
    auto *content = new QWidget;
    auto *side = new QVBoxLayout;
    // Top to bottom so it fits the narrow side column.
    m_devices->setDirection(QBoxLayout::TopToBottom);
    m_devices->setFixedWidth(kSideWidth);
    side->addWidget(m_devices);
    // The stretch keeps the devices panel at the top of the column.
    side->addStretch(1);
    auto *layout = new QHBoxLayout(content);
    layout->addLayout(side);
    // Factor 1 gives the tabs all the width the side column leaves.
    layout->addWidget(tabs, 1);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrMeasure"));
    // Resizable: the content fills the window where it fits, and scroll bars appear only where the
    // window is smaller than the content.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(m_devices, &DevicesPanel::stimulusChanged, this, [this] {
        m_live->stimulusChanged();
        m_stepped->offerFor(m_devices->stimulus());
    });
    connect(m_devices, &DevicesPanel::devicesChanged, m_live, &LivePanel::restart);
    connect(m_devices, &DevicesPanel::listingFailed, this, [this](const QString &why) {
        // Only while not live, so the live readout's own state text is not overwritten.
        if (!m_live->isLive())
            m_live->showState(QStringLiteral("No devices listed: %1.").arg(why));
    });
    connect(m_stepped, &SteppedPanel::settlingChanged, m_live, &LivePanel::settingsChanged);
    connect(m_live, &LivePanel::useInPlot, this, &MeasureWindow::useInPlot);
    connect(m_chirp, &ChirpPanel::useInPlot, this, &MeasureWindow::useInPlot);
    // One measurement on the devices at a time, and none while Play plays.
    connect(m_live, &LivePanel::liveChanged, this, [this](bool live) {
        // The flag is set before devicesChanged, which reads it.
        m_liveHolds = live;
        devicesChanged();
    });
    connect(m_stepped, &SteppedPanel::runningChanged, this, [this](bool running) {
        m_steppedHolds = running;
        devicesChanged();
    });
    connect(m_chirp, &ChirpPanel::runningChanged, this, [this](bool running) {
        // Starting the single sweep stops the live readout; the live panel cannot start again
        // while m_chirpHolds is set.
        if (running)
            m_live->stop();
        m_chirpHolds = running;
        devicesChanged();
    });
    // A number typed beyond its field's range is said where the devices are.
    for (ClampingSpinBox *field : findChildren<ClampingSpinBox *>())
        connect(field, &ClampingSpinBox::clamped, m_devices, &DevicesPanel::showNote);
    // Gives the stepped panel an offer for the stimulus shown at opening, before any change
    // signal.
    m_stepped->offerFor(m_devices->stimulus());
}

MeasureWindow::~MeasureWindow()
{
    m_chirp->cancel();
    m_stepped->cancel();
}

void MeasureWindow::setSimulatedDevice(std::shared_ptr<measure::DeviceStandIn> device)
{
    m_devices->setSimulatedDevice(std::move(device));
}

bool MeasureWindow::isLive() const
{
    return m_live->isLive();
}

void MeasureWindow::controlsChanged()
{
    m_devices->controlsChanged();
    // Only where the devices panel follows the main controls does a controls change alter the live
    // stimulus.
    if (m_devices->followsControls())
        m_live->stimulusChanged();
}

void MeasureWindow::setPlaying(bool playing)
{
    m_playing = playing;
    devicesChanged();
}

void MeasureWindow::devicesChanged()
{
    // Only Play gets a reason for the user; a running sweep blocks the live start with empty text.
    const QString playing = m_playing ? QStringLiteral("Stop Play first (Actions menu): its tone would mix into what "
                                                       "is measured.")
                                      : QString();
    // Live may start with no Play and no sweep; stepped may run with no Play, live or single
    // sweep; the single sweep is blocked only by Play or stepped, because starting it stops live.
    m_live->setStartAllowed(!m_playing && !m_steppedHolds && !m_chirpHolds, playing);
    m_stepped->setRunAllowed(!m_playing && !m_liveHolds && !m_chirpHolds);
    m_chirp->setEnabled(!m_playing && !m_steppedHolds);
    // True while any of the three holds the devices; Play is left out.
    emit measuringChanged(m_liveHolds || m_steppedHolds || m_chirpHolds);
}

bool MeasureWindow::isSweeping() const
{
    return m_stepped->isSweeping();
}

const measure::Reading &MeasureWindow::shownReading() const
{
    return m_live->shownReading();
}

const std::vector<measure::Reading> &MeasureWindow::sweepSteps() const
{
    return m_stepped->sweep().steps();
}

const std::vector<measure::Reading> &MeasureWindow::reference() const
{
    return m_stepped->sweep().reference();
}

void MeasureWindow::save(const QString &action, const QString &title, const QString &filter,
                         const QString &proposed, const std::function<bool(QIODevice &)> &write)
{
    const auto name = m_saveDialog.chooseSave(this, title, filter, proposed);
    // A cancelled dialog saves nothing and reports nothing.
    if (!name)
        return;
    try {
        saveWhole(*name, write);
    } catch (const QuenlariError &error) {
        // Only QuenlariError becomes a failure box; anything else thrown goes on to the caller.
        fail(action, QString::fromUtf8(error.what()));
    }
}

void MeasureWindow::fail(const QString &action, const QString &why)
{
    const QString message = failureText(action, why);
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Measure"), message, QMessageBox::Ok, this);
    // open() returns at once; the box deletes itself when dismissed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    // The same text the box shows.
    emit errorShown(message);
}

void MeasureWindow::closeEvent(QCloseEvent *event)
{
    // The window only hides, so everything on the devices is stopped first and a hidden window
    // holds none of them.
    m_chirp->cancel();
    m_stepped->cancel();
    m_live->stop();
    QWidget::closeEvent(event);
}
