#pragma once

#include <qcustomplot.h>

#include <functional>

// A plot of one figure per component (a level, a phase) on fixed axes: no
// zoom or pan, so that a press or a drag points at a component and its value
// rather than moving the view. A readout under the pointer says what is there.
class ComponentPlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit ComponentPlot(QWidget *parent = nullptr);

    // The readout's text at axis coordinates x and y; empty for none.
    void setReadout(std::function<QString(double x, double y)> text);
    // What the readout says now: empty with the pointer away.
    QString readout() const;

signals:
    // The left button pressed or dragged inside the axes, in axis coordinates.
    void pointed(double x, double y);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showReadout(const QPointF &at);

    std::function<QString(double, double)> m_text;
    QCPItemText *m_readout = nullptr;
    bool m_pressed = false;
};
