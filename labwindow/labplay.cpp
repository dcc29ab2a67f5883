// The lab's own Play: its wave at a fixed scale, never scaled to its peak.
// Where the peak would clip, it says so and is not heard until the scale is
// lowered; every other change is heard at once, cross-faded.

#include "labwindow/labwindow.h"

#include "base/numbertext.h"
#include "lab/labsound.h"
#include "sound/player.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>

namespace {
const QString kPlay = QStringLiteral("Play");
const QString kStop = QStringLiteral("Stop");
constexpr int kDbDecimals = 1;
} // namespace

bool LabWindow::isPlaying() const
{
    return m_player->isPlaying();
}

void LabWindow::showSound()
{
    const double peak = lab::playedPeakDbfs(m_wave, rate(), scaleDbfs());
    const bool clips = peak > 0;
    if (clips) {
        const double highest = lab::highestScaleWithoutClipping(m_wave, rate());
        m_clipping->setText(QStringLiteral("At this scale the peak would be +%1 dBFS and clip: %2 until the "
                                           "scale is lowered.")
                                .arg(figureText(peak, 2), isPlaying() ? QStringLiteral("the change is not heard")
                                                                      : QStringLiteral("it is not played")));
        m_lower->setText(QStringLiteral("Lower the scale to %1 dBFS").arg(figureText(highest, kDbDecimals)));
    }
    m_clipping->setVisible(clips);
    m_lower->setVisible(clips);
    if (isPlaying() && !clips)
        m_player->setSettings(sound::settingsFor(lab::partialsOf(m_wave, rate(), scaleDbfs())));
    // Stop stays at hand whatever happens.
    m_play->setEnabled(isPlaying() || (!clips && !m_measuring));
    m_play->setToolTip(isPlaying()  ? QStringLiteral("Stop the lab's sound")
                       : m_measuring ? QStringLiteral("Play waits while the Measure window measures.")
                       : clips       ? QStringLiteral("The peak would clip: lower the scale first.")
                                     : QStringLiteral("Play the wave at the scale set: the main window's Play "
                                                      "stops meanwhile."));
}

void LabWindow::lowerScale()
{
    m_scale->setValue(lab::highestScaleWithoutClipping(m_wave, rate()));
}

void LabWindow::playClicked()
{
    if (isPlaying()) {
        m_player->stop();
        return;
    }
    if (m_measuring || lab::playedPeakDbfs(m_wave, rate(), scaleDbfs()) > 0)
        return;
    // The output opens off the window's thread; where it cannot, playStopped() says why.
    m_player->play(sound::settingsFor(lab::partialsOf(m_wave, rate(), scaleDbfs())));
    m_play->setText(kStop);
    emit playingChanged(true);
    showSound();
}

void LabWindow::playStopped(const QString &error)
{
    m_play->setText(kPlay);
    emit playingChanged(false);
    showSound();
    if (!error.isEmpty())
        showError(QStringLiteral("Playing the wave"), error);
}

void LabWindow::stopPlaying()
{
    if (isPlaying())
        m_player->stop();
}

void LabWindow::setMeasuring(bool measuring)
{
    m_measuring = measuring;
    if (measuring)
        stopPlaying();
    showSound();
}
