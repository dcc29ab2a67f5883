// Actions > Play: the tone of the controls as they stand, heard until stopped.
// The sound follows every control at once; the plot keeps its own rule (a
// level or phase shows at the next "Calcul Quenlari").

#include "app/form1.h"
#include "app/updown.h"
#include "labwindow/labwindow.h"
#include "sound/player.h"

#include <QAction>

namespace {
const QString kPlay = QStringLiteral("Play");
const QString kStop = QStringLiteral("Stop");
} // namespace

tone::Tone Form1::toneOfControls() const
{
    tone::Tone tone;
    tone.frequencyHz = UpDown1->value();
    for (int k = 0; k < MainState::kHarmonicCount; ++k) {
        tone.levels[k] = m_levelControls[k]->value();
        tone.phases[k] = m_phaseControls[k]->value();
    }
    return tone;
}

void Form1::mnuPlay_Click()
{
    if (m_player->isPlaying()) {
        m_player->stop();
        mnuPlay->setText(kPlay);
        emit playingChanged(false);
        return;
    }
    if (m_measuring)
        return; // the shortcut reaches here even while the item is greyed out
    // The output opens off the window's thread; where it cannot, playStopped() says why.
    m_player->play(toneOfControls());
    mnuPlay->setText(kStop);
    emit playingChanged(true);
}

void Form1::controlsChangedWhilePlaying()
{
    if (m_player->isPlaying())
        m_player->setTone(toneOfControls());
}

void Form1::playStopped(const QString &error)
{
    mnuPlay->setText(kPlay);
    emit playingChanged(false);
    showPlayAvailability();
    if (!error.isEmpty())
        showError(QT_TR_NOOP("Playing the tone"), error.toUtf8().constData());
}

void Form1::showPlayAvailability()
{
    m_player->checkOutput();
}

void Form1::showOutputAvailable(bool available)
{
    m_outputAvailable = available;
    showPlayItem();
}

void Form1::measuringChanged(bool measuring)
{
    m_measuring = measuring;
    if (m_lab)
        m_lab->setMeasuring(measuring);
    showPlayItem();
}

void Form1::showPlayItem()
{
    // Stop stays at hand whatever happens elsewhere.
    const bool playing = m_player->isPlaying();
    mnuPlay->setEnabled(playing || (m_outputAvailable && !m_measuring));
    mnuPlay->setToolTip(playing       ? QStringLiteral("Stop the tone")
                        : m_measuring ? QStringLiteral("Play waits while the Measure window measures: its tone would "
                                                       "mix into what is measured.")
                        : !m_outputAvailable ? QStringLiteral("There is no audio output.")
                                             : QStringLiteral("Play the tone of the controls"));
    mnuPlay->setStatusTip(mnuPlay->toolTip());
}
