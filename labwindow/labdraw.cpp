// Draw and solve: one period drawn with the mouse on the waveform, fitted by
// components 1 to N, the drawing, the fit and what is left shown together.

#include "labwindow/labwindow.h"

#include "analyserplot/analyserplot.h"
#include "base/numbertext.h"
#include "dsp/soundmath.h"
#include "labwindow/labviews.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

namespace {
constexpr int kRmsDecimals = 3;
} // namespace

void LabWindow::setDrawing(bool drawing)
{
    m_drawn.clear();
    m_drawing.clear();
    m_fit.reset();
    m_useFit->setEnabled(false);
    m_fitText->setText(drawing ? QStringLiteral("Draw one period, left to right, on the waveform.") : QString());
    m_waveform->setCursor(drawing ? Qt::CrossCursor : Qt::ArrowCursor);
    showWave();
}

bool LabWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_waveform || !m_draw->isChecked())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_drawn.clear();
        m_pressed = true;
        drawAt(mouse->position());
        return true;
    }
    case QEvent::MouseMove:
        if (m_pressed) {
            drawAt(static_cast<QMouseEvent *>(event)->position());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (m_pressed) {
            m_pressed = false;
            solveDrawn();
            return true;
        }
        return false;
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true; // no zoom while drawing
    default:
        return false;
    }
}

void LabWindow::drawAt(const QPointF &at)
{
    const double periodMs = labviews::milliseconds(m_wave, 2 * dsp::kPi);
    const double fraction = m_waveform->xAxis->pixelToCoord(at.x()) / periodMs;
    // Only the first period is drawn: beyond it the drawing would say the same again.
    if (fraction < 0 || fraction >= 1)
        return;
    m_drawn.push_back({fraction, m_waveform->yAxis->pixelToCoord(at.y())});
    solveDrawn();
}

void LabWindow::solveDrawn()
{
    if (!m_draw->isChecked() || m_drawn.empty())
        return;
    m_fit = lab::solveDrawing(m_drawn, m_fitCount->value(), m_wave.frequencyHz);
    m_drawing = m_fit->drawing;
    m_fitText->setText(QStringLiteral("RMS left: %1%2")
                           .arg(figureText(m_fit->residualRms, kRmsDecimals),
                                m_fit->clamped ? QStringLiteral("; levels above 100 held at 100") : QString()));
    m_useFit->setEnabled(!m_pressed);
    // The wave itself is unchanged until the fit is used: only the waveform shows the drawing.
    showWaveform();
}

void LabWindow::useFit()
{
    if (!m_fit)
        return;
    const lab::Wave fitted = m_fit->wave;
    m_draw->setChecked(false);
    setWave(fitted);
}
