/*
 * Builds and runs the main window. The constructor lays out the controls, connects every control
 * and menu action to its handler, then loads the starting values under the error guard. A control
 * change goes three ways: to its own handler, to the player so that a playing tone follows at
 * once, and to the Measure window when one is open. Closing the window closes the tool windows,
 * cancels a running analysis and stops the player before the window itself closes. An error from
 * any guarded handler ends in one shared warning box.
 */
#include "app/form1.h"

#include "about/aboutwindow.h"
#include "analysiswindow/analysiswindow.h"
#include "labwindow/labwindow.h"
#include "measurewindow/measurewindow.h"
#include "app/caption.h"
#include "app/updown.h"
#include "base/errors.h"
#include "base/failuretext.h"
#include "base/numbertext.h"
#include "base/progress.h"
#include "sound/player.h"
#include "surface/picturebox.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

// m_player is created in the initialiser so that connectHandlers() can connect to its signals; as
// a child of the window, it is deleted with it.
Form1::Form1(QWidget *parent) : QMainWindow(parent), m_player(new sound::Player(this))
{
    buildWindow();
    connectHandlers();
    // buildWindow() must run first, since connectHandlers() uses the control pointers it fills.
    // Form_Load() runs last, because its setValue calls fire the handlers just connected.
    guard(QT_TR_NOOP("Starting the program"), [this] { Form_Load(); });
}

Form1::~Form1()
{
    // Closed, the Measure window was only hidden, to keep its results.
    delete m_measure;
    // A QPointer reads null once its window is gone, so deleting an already destroyed Measure or
    // Lab window deletes nothing.
    delete m_lab;
}

void Form1::connectHandlers()
{
    connect(UpDown1, &UpDown::change, this, &Form1::UpDown1_Change);
    connect(m_levelControls[0], &UpDown::change, this, &Form1::UpDown2_Change);
    connect(m_levelControls[1], &UpDown::change, this, &Form1::UpDown3_Change);
    connect(m_levelControls[2], &UpDown::change, this, &Form1::UpDown4_Change);
    connect(m_levelControls[3], &UpDown::change, this, &Form1::UpDown5_Change);
    connect(m_levelControls[4], &UpDown::change, this, &Form1::UpDown6_Change);
    connect(m_levelControls[5], &UpDown::change, this, &Form1::UpDown7_Change);
    connect(m_phaseControls[0], &UpDown::change, this, &Form1::UpDown2a_Change);
    connect(m_phaseControls[1], &UpDown::change, this, &Form1::UpDown3a_Change);
    connect(m_phaseControls[2], &UpDown::change, this, &Form1::UpDown4a_Change);
    connect(m_phaseControls[3], &UpDown::change, this, &Form1::UpDown5a_Change);
    connect(m_phaseControls[4], &UpDown::change, this, &Form1::UpDown6a_Change);
    connect(m_phaseControls[5], &UpDown::change, this, &Form1::UpDown7a_Change);
    connect(UpDown8, &UpDown::change, this, &Form1::UpDown8_Change);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Picture1, &PictureBox::mouseMoved, this, &Form1::Picture1_MouseMove);
    connect(Picture1, &PictureBox::mouseReleased, this, &Form1::Picture1_MouseUp);
    connect(mnuOpen, &QAction::triggered, this, &Form1::mnuOpen_Click);
    connect(mnuExit, &QAction::triggered, this, &Form1::mnuExit_Click);
    connect(mnuAbout, &QAction::triggered, this, &Form1::mnuAbout_Click);
    connect(mnuAnalyse, &QAction::triggered, this, &Form1::mnuAnalyse_Click);
    connect(mnuMeasure, &QAction::triggered, this, &Form1::mnuMeasure_Click);
    connect(mnuLab, &QAction::triggered, this, &Form1::mnuLab_Click);
    connect(mnuPlay, &QAction::triggered, this, &Form1::mnuPlay_Click);
    connect(mnuSavePlot, &QAction::triggered, this, &Form1::mnuSavePlot_Click);
    connect(mnuSaveTone, &QAction::triggered, this, &Form1::mnuSaveTone_Click);
    connect(mnuExportSamples, &QAction::triggered, this, &Form1::mnuExportSamples_Click);
    // The sound follows the controls at once; the plot follows its own rule.
    for (UpDown *control : findChildren<UpDown *>()) {
        // Every UpDown gets these two connections on top of its own handler above; findChildren
        // finds them only because buildWindow() has already made them.
        connect(control, &UpDown::change, this, &Form1::controlsChangedWhilePlaying);
        connect(control, &UpDown::change, this, [this] {
            // The check is needed because m_measure turns null once the Measure window is
            // destroyed.
            if (m_measure)
                m_measure->controlsChanged();
        });
    }
    connect(m_player, &sound::Player::stopped, this, &Form1::playStopped);
    connect(m_player, &sound::Player::outputChecked, this, &Form1::showOutputAvailable);
    // Whether there is an audio output is asked when the menu opens, not at start-up.
    connect(findChild<QMenu *>(QStringLiteral("mnuActions")), &QMenu::aboutToShow, this,
            &Form1::showPlayAvailability);
}

void Form1::Form_Load()
{
    setWindowState(windowState() | Qt::WindowMaximized);
    m_state.pixelsPerUnit = MainState::kPixelsPerUnit;
    // The frequency is read back from the control, so the state starts from the layout's 200 Hz
    // rather than from a value of its own.
    m_state.frequencyHz = toInt16(UpDown1->value(), "the frequency");
    m_state.cursorStep = MainState::kCursorStep;
    m_state.piValue = MainState::kPiValue;
    // Each assignment runs the control's change handler, which rewrites its label.
    m_phaseControls[3 - MainState::kFirstHarmonic]->setValue(20);
    m_phaseLabels[3 - MainState::kFirstHarmonic]->setCaption(integerText(20));
    m_phaseControls[5 - MainState::kFirstHarmonic]->setValue(165);
    m_phaseLabels[5 - MainState::kFirstHarmonic]->setCaption(integerText(165));
    m_levelControls[3 - MainState::kFirstHarmonic]->setValue(5);
    m_levelControls[5 - MainState::kFirstHarmonic]->setValue(2);
    // computeThd() runs after the levels are set, so it sees harmonic 3 at 5 and harmonic 5 at 2
    // instead of the layout's 1.
    computeThd();
    m_surface.setBackColor(0);
    m_surface.setPicture(QImage());
    redraw();
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (m_about)
        m_about->close();
    if (m_analysis)
        m_analysis->close();
    if (m_measure)
        m_measure->close();
    if (m_lab)
        m_lab->close();
    // Cancelling is asked whether or not an analysis runs; a default QFuture has nothing to
    // cancel.
    m_analysisRun.cancel();
    m_player->stopNow();
    QMainWindow::closeEvent(event);
}

void Form1::mnuExit_Click()
{
    // closeAllWindows() closes the main window too, so closeEvent() closes the tool windows and
    // stops the player before quit() ends the event loop.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

SignalControls Form1::signalControls() const
{
    SignalControls controls;
    // Index k holds harmonic k + kFirstHarmonic for both the levels and the phases.
    for (int k = 0; k < MainState::kHarmonicCount; ++k) {
        controls.level[k] = m_levelControls[k]->value();
        controls.phase[k] = m_phaseControls[k]->value();
    }
    return controls;
}

void Form1::redraw()
{
    ::redraw(m_state, m_surface, signalControls());
}

void Form1::showError(const char *action, const char *reason)
{
    // The action arrives marked with QT_TR_NOOP and is translated only here. The reason is
    // std::exception::what(), taken as UTF-8.
    const QString message = failureText(tr(action), QString::fromUtf8(reason)) +
                            tr("\n\nWhat was done before the error stays done; you can go on working.");
    // One message box at a time: a repeated error updates it instead of piling up windows.
    if (!m_errorBox) {
        // WA_DeleteOnClose deletes the box when it closes, so the QPointer reads null and the next
        // error makes a new box.
        m_errorBox = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quenlari"), QString(),
                                     QMessageBox::Ok, this);
        m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_errorBox->setText(message);
    // open() shows the box window-modal and returns at once, so the failed handler ends without
    // waiting for the user.
    m_errorBox->open();
    // The signal is emitted for every error, even when the box was already showing and only its
    // text changed.
    emit errorShown(message);
}
