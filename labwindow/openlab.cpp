// Tools > Harmonics Lab: the lab's window, one at a time, beside the main
// window. Its Play and the main window's never sound at once.

#include "app/form1.h"
#include "labwindow/labwindow.h"
#include "measurewindow/measurewindow.h"
#include "sound/player.h"

void Form1::mnuLab_Click()
{
    if (!m_lab) {
        m_lab = new LabWindow([this] { return toneOfControls(); });
        connect(m_lab, &LabWindow::useInPlot, this, &Form1::useAnalysis);
        connect(m_lab, &LabWindow::playingChanged, this, [this](bool playing) {
            if (playing && m_player->isPlaying())
                mnuPlay_Click();
            if (m_measure)
                m_measure->setPlaying(playing || m_player->isPlaying());
        });
        connect(this, &Form1::playingChanged, m_lab, [this](bool playing) {
            if (playing)
                m_lab->stopPlaying();
        });
        m_lab->setMeasuring(m_measuring);
    }
    m_lab->show();
    m_lab->raise();
    m_lab->activateWindow();
}
