#pragma once

#include "analyserplot/palette.h"
#include "analyserplot/viewgeometry.h"

#include <qcustomplot.h>

#include <QImage>
#include <QStringList>

#include <functional>
#include <vector>

// The plot every analyser view draws on: a spectrum, a residual, a sweep, a
// response. The view declares its axes (units, scale, limits), adds its
// curves and marks, and calls showData(); the plot does the rest the same way
// everywhere:
// - nothing but a short centred text while there is no data: no axes, no legend;
// - zoom (wheel) and pan (drag) kept within the data's span and the declared
//   limits; a double-click or Home (the plot takes the focus on a click)
//   brings back the whole view;
// - a readout of the axes' values under the pointer, in a corner of the axes;
// - the legend beside or below the axes, never over the data;
// - marks' labels thinned so that none overlaps another, the strongest kept;
// - a picture of what it shows, with title lines above it, for saving.
class AnalyserPlot : public QCustomPlot
{
    Q_OBJECT

public:
    enum class LegendPlace
    {
        Right,
        Below
    };

    // A marked point: a circle in `colour` with its label above it. Where two
    // labels would overlap, the one of greater strength (its level, say) stays.
    struct Mark
    {
        double x = 0;
        double y = 0;
        QString text;
        QColor colour;
        double strength = 0;
    };

    explicit AnalyserPlot(QWidget *parent = nullptr);

    // The axes' labels, units, scales and limits; a second value axis (on the
    // right, for a phase say) where `y2` has a label. Changing them (dB to %,
    // say) takes effect at the next showData(), once the view has drawn its
    // curves again in the new units.
    void setAxes(const analyserplot::AxisSpec &x, const analyserplot::AxisSpec &y,
                 const analyserplot::AxisSpec &y2 = {});
    const analyserplot::AxisSpec &xSpec() const { return m_specs[0]; }
    const analyserplot::AxisSpec &ySpec() const { return m_specs[1]; }
    // Said in the middle while nothing is drawn; "No data yet" unless the view says otherwise.
    void setEmptyText(const QString &text);
    QString emptyText() const;
    void setLegendPlace(LegendPlace place);
    // More for the readout at the pointer's x and y, such as the phase there;
    // empty for nothing more.
    void setReadoutExtra(std::function<QString(double x, double y)> extra);

    // A curve in the legend under `name` (none where it is empty), on the
    // right-hand axis where `secondAxis`.
    QCPGraph *addCurve(const QString &name, const QColor &colour, Qt::PenStyle style = Qt::SolidLine,
                       bool secondAxis = false);
    // Replaces the marks and their labels.
    void setMarks(const std::vector<Mark> &marks);
    // Back to nothing drawn.
    void clearData();
    // Shows what the curves and marks now hold: the whole view of it, axes
    // and legend; the empty text again where they hold nothing.
    void showData();
    bool hasData() const { return m_hasData; }
    // The whole view: double-click and Home come back to it.
    void resetView();
    analyserplot::Span wholeX() const { return m_whole[0]; }
    analyserplot::Span wholeY() const { return m_whole[1]; }

    // What the readout says now: empty with the pointer away.
    QString readout() const;
    // The labels drawn at the last replot (those thinned away are not).
    QStringList shownLabels() const;
    // The plot as it is shown now (its zoom too), `size` in all, with the
    // title lines above it (the first in bold) and no readout.
    QImage picture(const QSize &size, const QStringList &titleLines);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void updateLayout() override;

private:
    QCPAxis *axis(int index) const;
    void keepInBounds(int index);
    void showAxes(bool shown);
    void placeLegend();
    void thinLabels();
    void clearMarks();

    analyserplot::AxisSpec m_specs[3];
    analyserplot::Span m_whole[3];
    bool m_secondAxis = false;
    bool m_hasData = false;
    bool m_bounding = false;
    LegendPlace m_legendPlace = LegendPlace::Right;
    std::function<QString(double, double)> m_readoutExtra;
    QCPLayoutGrid *m_legendCell = nullptr; // the legend's cell beside or below the axes, while it shows
    QCPItemText *m_empty = nullptr;
    QCPItemText *m_readout = nullptr;
    std::vector<QCPGraph *> m_markGraphs;
    std::vector<std::pair<QCPItemText *, double>> m_labels; // and their strength
};

// A view zoomed in stays zoomed while its data is drawn anew (a live block, a
// sweep's next step): taken before the redraw, it puts the zoom back after,
// where the data's units are still the same. A whole view follows the new data.
class KeptZoom
{
public:
    explicit KeptZoom(AnalyserPlot *plot);
    ~KeptZoom();
    KeptZoom(const KeptZoom &) = delete;
    KeptZoom &operator=(const KeptZoom &) = delete;

private:
    AnalyserPlot *m_plot;
    QCPRange m_x, m_y;
    QString m_xUnit, m_yUnit;
    bool m_zoomed = false;
};
