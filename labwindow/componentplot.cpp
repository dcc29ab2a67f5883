/*
 * A QCustomPlot that reports left presses and drags inside its axis rect, in axis coordinates,
 * through pointed(). It also shows a text readout in the rect's top-right corner, built from a
 * caller-given function as the pointer moves. The readout lives on its own buffered layer, so
 * updating it replots only that layer. m_pressed ties a drag to a press that began inside the
 * axes.
 */
#include "labwindow/componentplot.h"

namespace {

constexpr int kReadoutPadX = 4, kReadoutPadY = 2;
// Mostly opaque white (alpha 220), so the curves stay faintly visible behind the text.
const QColor kReadoutBackground(255, 255, 255, 220);

} // namespace

ComponentPlot::ComponentPlot(QWidget *parent) : QCustomPlot(parent)
{
    setMouseTracking(true);
    // The readout on a layer of its own: following the pointer redraws it alone.
    addLayer(QStringLiteral("readout"));
    layer(QStringLiteral("readout"))->setMode(QCPLayer::lmBuffered);
    m_readout = new QCPItemText(this);
    m_readout->setLayer(QStringLiteral("readout"));
    // Ratio (1, 0) is the axis rect's top-right corner. With right-top alignment the text grows
    // inward from it.
    m_readout->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_readout->position->setCoords(1, 0);
    m_readout->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    m_readout->setPadding(QMargins(kReadoutPadX, kReadoutPadY, kReadoutPadX, kReadoutPadY));
    m_readout->setBrush(kReadoutBackground);
    m_readout->setVisible(false);
}

void ComponentPlot::setReadout(std::function<QString(double, double)> text)
{
    m_text = std::move(text);
}

QString ComponentPlot::readout() const
{
    // A hidden readout reads as empty even though its last text is still held.
    return m_readout->visible() ? m_readout->text() : QString();
}

void ComponentPlot::showReadout(const QPointF &at)
{
    const bool inside = axisRect()->rect().contains(at.toPoint());
    // With no function set, or the pointer outside the axes, the text is empty and the readout is
    // hidden.
    const QString text = inside && m_text ? m_text(xAxis->pixelToCoord(at.x()), yAxis->pixelToCoord(at.y()))
                                          : QString();
    // An unchanged text skips the layer replot.
    if (text == readout())
        return;
    m_readout->setText(text);
    m_readout->setVisible(!text.isEmpty());
    layer(QStringLiteral("readout"))->replot();
}

void ComponentPlot::mousePressEvent(QMouseEvent *event)
{
    QCustomPlot::mousePressEvent(event);
    // The base handler runs first, and a drag starts only from a left press inside the axes.
    m_pressed = event->button() == Qt::LeftButton && axisRect()->rect().contains(event->position().toPoint());
    if (m_pressed)
        emit pointed(xAxis->pixelToCoord(event->position().x()), yAxis->pixelToCoord(event->position().y()));
}

void ComponentPlot::mouseMoveEvent(QMouseEvent *event)
{
    QCustomPlot::mouseMoveEvent(event);
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        // A drag may leave the axes: the value is held at their edge.
        const QRect axes = axisRect()->rect();
        const double y = std::clamp<double>(event->position().y(), axes.top(), axes.bottom());
        // Outside the axes horizontally nothing is emitted, but the drag stays alive for a return.
        if (event->position().x() >= axes.left() && event->position().x() <= axes.right())
            emit pointed(xAxis->pixelToCoord(event->position().x()), yAxis->pixelToCoord(y));
    }
    // The readout follows the unclamped pointer, even during a drag.
    showReadout(event->position());
}

void ComponentPlot::mouseReleaseEvent(QMouseEvent *event)
{
    QCustomPlot::mouseReleaseEvent(event);
    // Any button's release ends the drag.
    m_pressed = false;
}

void ComponentPlot::leaveEvent(QEvent *event)
{
    QCustomPlot::leaveEvent(event);
    m_readout->setVisible(false);
    layer(QStringLiteral("readout"))->replot();
}
