// Tools > Measure Device: the Measure window, one at a time, beside the main window.

#include "app/form1.h"
#include "measurewindow/measurewindow.h"
#include "sound/player.h"

void Form1::mnuMeasure_Click()
{
    if (!m_measure) {
        m_measure = new MeasureWindow([this] { return toneOfControls(); });
        connect(m_measure, &MeasureWindow::useInPlot, this, &Form1::useAnalysis);
        // One sound of the program's on the devices at a time: Play or a measurement.
        connect(m_measure, &MeasureWindow::measuringChanged, this, &Form1::measuringChanged);
        connect(this, &Form1::playingChanged, m_measure, &MeasureWindow::setPlaying);
        m_measure->setPlaying(m_player->isPlaying());
    }
    m_measure->show();
    m_measure->raise();
    m_measure->activateWindow();
}
