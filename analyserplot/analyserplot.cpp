/*
 * Draws an analyser's curves and marks on a QCustomPlot with one common behaviour. A view calls
 * setAxes, adds curves and marks, then showData. showData gathers each axis's finite points within
 * the x limits, turns them into whole spans with fullView, and shows or hides axes, empty text and
 * legend through showAxes and placeLegend. After that, every range change of an axis passes
 * through keepInBounds, every layout pass through thinLabels, and pointer moves repaint only the
 * readout's buffered layer. KeptZoom reads a plot's ranges when it is built and puts them back
 * when it is destroyed.
 */
#include "analyserplot/analyserplot.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using analyserplot::AxisSpec;
using analyserplot::Span;

namespace {

constexpr int kMarkSize = 7;
constexpr int kLabelLift = 5;    // pixels between a mark and its label
constexpr int kLabelSpacing = 2; // pixels kept free around each label
constexpr int kLegendWrap = 6;   // entries in a row below the axes
constexpr int kLegendMargin = 4; // pixels around the legend
constexpr double kLeastStretch = 0.001; // a layout cell that takes only what it needs
constexpr int kTitleMargin = 8;  // pixels around a picture's title lines
constexpr int kReadoutPadX = 4, kReadoutPadY = 2;
const QColor kEmptyTextColour(110, 110, 110);
const QColor kReadoutBackground(255, 255, 255, 220); // the curves faintly through it
constexpr double kMarkPen = 1.5;

// A key counts only inside the x limits, both ends included, and above zero on a logarithmic axis.
// With limits 10 to 24000 on a log axis, a key of 0 is dropped. A NaN key fails every comparison
// and is dropped too.
bool withinX(double key, const AxisSpec &x)
{
    return key >= x.limits.low && key <= x.limits.high && (!x.logarithmic || key > 0);
}

} // namespace

AnalyserPlot::AnalyserPlot(QWidget *parent) : QCustomPlot(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    // Only the x axis moves horizontally, and both value axes move together vertically, so a curve
    // on yAxis2 stays aligned with yAxis.
    axisRect()->setRangeZoomAxes({xAxis}, {yAxis, yAxis2});
    axisRect()->setRangeDragAxes({xAxis}, {yAxis, yAxis2});
    // Each of the three axes, in axis()'s order (0 x, 1 y, 2 y2), sends its range changes to
    // keepInBounds with its own index.
    for (int index = 0; index < 3; ++index)
        connect(axis(index), qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
                [this, index] { keepInBounds(index); });

    // The legend lives in its own cell of the layout, beside the axes, once there is one.
    axisRect()->insetLayout()->take(legend);
    // Stays hidden until placeLegend decides it is wanted.
    legend->setVisible(false);

    // Placed by viewport ratio and not clipped to the axis rect, so it stays centred and visible
    // while the axes are hidden.
    m_empty = new QCPItemText(this);
    m_empty->setClipToAxisRect(false);
    m_empty->position->setType(QCPItemPosition::ptViewportRatio);
    m_empty->position->setCoords(0.5, 0.5);
    m_empty->setPositionAlignment(Qt::AlignCenter);
    m_empty->setColor(kEmptyTextColour);
    m_empty->setText(tr("No data yet"));

    // The readout on a layer of its own: following the pointer redraws it alone, not a spectrum of many points.
    addLayer(QStringLiteral("readout"));
    // A buffered layer keeps its own paint buffer, so replotting this layer alone leaves the
    // curves' buffers untouched.
    layer(QStringLiteral("readout"))->setMode(QCPLayer::lmBuffered);
    m_readout = new QCPItemText(this);
    m_readout->setLayer(QStringLiteral("readout"));
    // The ratio (1, 0) is the axis rect's top-right corner; the right/top alignment keeps the text
    // inside it.
    m_readout->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_readout->position->setCoords(1, 0);
    m_readout->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
    m_readout->setPadding(QMargins(kReadoutPadX, kReadoutPadY, kReadoutPadX, kReadoutPadY));
    m_readout->setBrush(kReadoutBackground);
    m_readout->setVisible(false);

    // Starts in the empty state: axes hidden, the empty text shown, no interactions.
    clearData();
}

QCPAxis *AnalyserPlot::axis(int index) const
{
    // Any index other than 0 or 1 gives the second value axis.
    return index == 0 ? xAxis : index == 1 ? yAxis : yAxis2;
}

void AnalyserPlot::setAxes(const AxisSpec &x, const AxisSpec &y, const AxisSpec &y2)
{
    m_specs[0] = x;
    m_specs[1] = y;
    m_specs[2] = y2;
    // A default AxisSpec has an empty label, so leaving out y2 leaves the second axis hidden.
    m_secondAxis = !y2.label.isEmpty();
    // Only labels, scale and ticker change here; m_whole and the shown ranges follow at the next
    // showData.
    for (int index = 0; index < 3; ++index) {
        QCPAxis *shown = axis(index);
        const AxisSpec &spec = m_specs[index];
        shown->setLabel(spec.label);
        shown->setScaleType(spec.logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
        if (spec.logarithmic)
            shown->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
        else
            shown->setTicker(QSharedPointer<QCPAxisTicker>::create());
    }
}

void AnalyserPlot::setEmptyText(const QString &text)
{
    m_empty->setText(text);
    replot(rpQueuedReplot);
}

QString AnalyserPlot::emptyText() const
{
    return m_empty->visible() ? m_empty->text() : QString();
}

void AnalyserPlot::setLegendPlace(LegendPlace place)
{
    m_legendPlace = place;
    placeLegend();
}

void AnalyserPlot::setReadoutExtra(std::function<QString(double, double)> extra)
{
    m_readoutExtra = std::move(extra);
}

QCPGraph *AnalyserPlot::addCurve(const QString &name, const QColor &colour, Qt::PenStyle style, bool secondAxis)
{
    QCPGraph *graph = addGraph(xAxis, secondAxis ? yAxis2 : yAxis);
    graph->setName(name);
    graph->setPen(QPen(colour, 1, style));
    // Unnamed curves leave no legend entry, which counts toward placeLegend's itemCount test.
    if (name.isEmpty())
        graph->removeFromLegend();
    return graph;
}

void AnalyserPlot::clearMarks()
{
    // removeGraph and removeItem delete what they remove, so both lists are emptied straight
    // after.
    for (QCPGraph *graph : m_markGraphs)
        removeGraph(graph);
    m_markGraphs.clear();
    for (const auto &[label, strength] : m_labels)
        removeItem(label);
    m_labels.clear();
}

void AnalyserPlot::setMarks(const std::vector<Mark> &marks)
{
    clearMarks();
    for (const Mark &mark : marks) {
        // Each mark is its own one-point graph on the default axes, so showData counts its point
        // in the x and y spans.
        QCPGraph *point = addGraph();
        point->removeFromLegend();
        point->setLineStyle(QCPGraph::lsNone);
        point->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(mark.colour, kMarkPen), Qt::white, kMarkSize));
        point->addData(mark.x, mark.y);
        m_markGraphs.push_back(point);
        auto *label = new QCPItemText(this);
        // The label is in plot coordinates, bottom-aligned with bottom padding, so its text sits
        // kLabelLift pixels above the circle. Its visibility is decided by thinLabels at the next
        // layout.
        label->position->setCoords(mark.x, mark.y);
        label->setPositionAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        label->setPadding(QMargins(0, 0, 0, kLabelLift));
        label->setText(mark.text);
        label->setColor(mark.colour);
        m_labels.emplace_back(label, mark.strength);
    }
}

void AnalyserPlot::clearData()
{
    // Marks go first, while m_markGraphs still holds live graphs; clearGraphs then removes every
    // remaining curve.
    clearMarks();
    clearGraphs();
    m_hasData = false;
    showAxes(false);
    m_readout->setVisible(false);
    replot(rpQueuedReplot);
}

void AnalyserPlot::showAxes(bool shown)
{
    for (int index = 0; index < 3; ++index) {
        // The second value axis shows only when setAxes gave it a label, and it never draws a
        // grid.
        const bool visible = shown && (index < 2 || m_secondAxis);
        axis(index)->setVisible(visible);
        axis(index)->grid()->setVisible(visible && index < 2);
    }
    m_empty->setVisible(!shown);
    // With no data, drag and wheel do nothing.
    setInteractions(shown ? QCP::iRangeDrag | QCP::iRangeZoom : QCP::Interactions());
    // placeLegend reads m_hasData, so callers set it before calling here.
    placeLegend();
}

void AnalyserPlot::placeLegend()
{
    // The legend is wanted only with data and at least one named curve.
    const bool wanted = m_hasData && legend->itemCount() > 0;
    // The old cell is torn down on every call. The legend is taken out first because removing a
    // layout element deletes it. simplify then collapses the empty row or column left behind.
    if (m_legendCell) {
        m_legendCell->take(legend);
        plotLayout()->remove(m_legendCell);
        m_legendCell = nullptr;
        plotLayout()->simplify();
    }
    legend->setVisible(wanted);
    if (!wanted)
        return;
    // The legend at the start of its cell, as small as its entries; the rest of the cell left empty.
    const bool right = m_legendPlace == LegendPlace::Right;
    m_legendCell = new QCPLayoutGrid;
    if (right) {
        plotLayout()->addElement(0, 1, m_legendCell);
        // The tiny stretch lets the legend's column take only its minimum width, leaving the rest
        // to the axis rect.
        plotLayout()->setColumnStretchFactor(1, kLeastStretch);
    } else {
        plotLayout()->addElement(1, 0, m_legendCell);
        plotLayout()->setRowStretchFactor(1, kLeastStretch);
    }
    m_legendCell->addElement(0, 0, legend);
    // A filler element after the legend, below it in a right-hand cell and beside it in a lower
    // one, takes the spare room, so the legend sits at the cell's start.
    m_legendCell->addElement(right ? 1 : 0, right ? 0 : 1, new QCPLayoutElement(this));
    if (right)
        m_legendCell->setRowStretchFactors({kLeastStretch, 1});
    else
        m_legendCell->setColumnStretchFactors({kLeastStretch, 1});
    // Right: one column with no wrapping. Below: entries run across and wrap to a new row after
    // six.
    legend->setFillOrder(right ? QCPLayoutGrid::foRowsFirst : QCPLayoutGrid::foColumnsFirst);
    legend->setWrap(right ? 0 : kLegendWrap);
    legend->setMargins(QMargins(kLegendMargin, kLegendMargin, kLegendMargin, kLegendMargin));
}

void AnalyserPlot::showData()
{
    // Each axis's values, of the points that lie within what the x axis may show.
    std::vector<double> values[3];
    bool any = false;
    for (int g = 0; g < graphCount(); ++g) {
        const QCPGraph *curve = graph(g);
        // Hidden curves neither extend the spans nor count as data.
        if (!curve->visible())
            continue;
        const int valueIndex = curve->valueAxis() == yAxis2 ? 2 : 1;
        for (const QCPGraphData &point : *curve->data()) {
            // Each kept point adds its key to the x values and its value to the axis its curve
            // draws on.
            if (!withinX(point.key, m_specs[0]) || !std::isfinite(point.value))
                continue;
            any = true;
            values[0].push_back(point.key);
            values[valueIndex].push_back(point.value);
        }
    }
    // Set before showAxes, which places the legend by it.
    m_hasData = any;
    if (!any) {
        showAxes(false);
        replot();
        return;
    }
    for (int index = 0; index < 3; ++index) {
        const AxisSpec &spec = m_specs[index];
        // An axis with no values, such as an unused y2, gets spanOf's empty result, and fullView
        // then gives its whole limits.
        m_whole[index] = analyserplot::fullView(analyserplot::spanOf(values[index], spec.logarithmic), spec);
    }
    showAxes(true);
    // Setting the whole ranges passes keepInBounds unchanged, because bounded returns the whole
    // for a span as wide as it.
    resetView();
}

void AnalyserPlot::resetView()
{
    if (!m_hasData)
        return;
    for (int index = 0; index < 3; ++index)
        axis(index)->setRange(m_whole[index].low, m_whole[index].high);
    replot();
}

void AnalyserPlot::keepInBounds(int index)
{
    // m_bounding stops the re-entry caused by the setRange below.
    if (!m_hasData || m_bounding)
        return;
    QCPAxis *changed = axis(index);
    // With a linear whole x of 20 to 20000, a drag to 10 to 110 comes back as 20 to 120.
    const Span kept = analyserplot::bounded({changed->range().lower, changed->range().upper}, m_whole[index],
                                            m_specs[index].logarithmic);
    // An unchanged range returns without a second setRange.
    if (kept.low == changed->range().lower && kept.high == changed->range().upper)
        return;
    // The range set here announces itself again: once is enough.
    m_bounding = true;
    changed->setRange(kept.low, kept.high);
    m_bounding = false;
}

QString AnalyserPlot::readout() const
{
    return m_readout->visible() ? m_readout->text() : QString();
}

void AnalyserPlot::mouseMoveEvent(QMouseEvent *event)
{
    // The base class runs first, so dragging keeps working.
    QCustomPlot::mouseMoveEvent(event);
    const QPointF at = event->position();
    const bool inside = m_hasData && axisRect()->rect().contains(at.toPoint());
    if (inside) {
        // The readout extra receives x and the left axis's y, never y2.
        const double x = xAxis->pixelToCoord(at.x()), y = yAxis->pixelToCoord(at.y());
        QStringList parts = {analyserplot::readoutText(x, m_specs[0]), analyserplot::readoutText(y, m_specs[1])};
        if (m_secondAxis)
            parts << analyserplot::readoutText(yAxis2->pixelToCoord(at.y()), m_specs[2]);
        if (m_readoutExtra) {
            const QString extra = m_readoutExtra(x, y);
            if (!extra.isEmpty())
                parts << extra;
        }
        m_readout->setText(parts.join(QStringLiteral(", ")));
    }
    // Replots only while inside, or once to hide a shown readout; moves elsewhere cost nothing.
    if (inside || m_readout->visible()) {
        m_readout->setVisible(inside);
        m_readout->layer()->replot();
    }
}

void AnalyserPlot::leaveEvent(QEvent *event)
{
    QCustomPlot::leaveEvent(event);
    // No move event follows once the pointer leaves the widget, so the readout is hidden here.
    if (m_readout->visible()) {
        m_readout->setVisible(false);
        m_readout->layer()->replot();
    }
}

void AnalyserPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    QCustomPlot::mouseDoubleClickEvent(event);
    resetView();
}

void AnalyserPlot::keyPressEvent(QKeyEvent *event)
{
    // Without data, Home goes on to the base class.
    if (event->key() == Qt::Key_Home && m_hasData) {
        resetView();
        return;
    }
    QCustomPlot::keyPressEvent(event);
}

void AnalyserPlot::updateLayout()
{
    QCustomPlot::updateLayout();
    // Runs after the base layout, so the labels' pixel positions fit the current size.
    thinLabels();
}

void AnalyserPlot::thinLabels()
{
    const QRect inside = axisRect()->rect();
    std::vector<analyserplot::LabelBox> boxes;
    std::vector<QCPItemText *> candidates;
    for (const auto &[label, strength] : m_labels) {
        const QPointF at = label->position->pixelPosition();
        const QRectF text = QFontMetricsF(label->font()).boundingRect(label->text());
        // For a 40 by 12 text at (100, 200), the box is 78, 181, 44 by 16. kLabelSpacing makes
        // labels that merely touch count as overlapping.
        const QRectF box(at.x() - text.width() / 2 - kLabelSpacing, at.y() - kLabelLift - text.height() - kLabelSpacing,
                         text.width() + 2 * kLabelSpacing, text.height() + 2 * kLabelSpacing);
        // Labels off the axis rect, or all labels while there is no data, are hidden and take no
        // part in thinning.
        if (!m_hasData || !inside.contains(at.toPoint())) {
            label->setVisible(false);
            continue;
        }
        boxes.push_back({box, strength});
        candidates.push_back(label);
    }
    const std::vector<bool> kept = analyserplot::keptLabels(boxes);
    // kept has one entry per candidate, in the same order.
    for (std::size_t k = 0; k < candidates.size(); ++k)
        candidates[k]->setVisible(kept[k]);
}

QStringList AnalyserPlot::shownLabels() const
{
    QStringList shown;
    for (const auto &[label, strength] : m_labels)
        if (label->visible())
            shown << label->text();
    return shown;
}

QImage AnalyserPlot::picture(const QSize &size, const QStringList &titleLines)
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics lines(bold);
    // Two title lines with a line spacing of 16 give 8 + 8 + 32 = 48 pixels; no lines give 0.
    const int titleHeight = titleLines.isEmpty() ? 0 : 2 * kTitleMargin + int(titleLines.size()) * lines.lineSpacing();
    const bool readoutShown = m_readout->visible();
    // toPixmap lays the plot out at the picture's size, so labels are thinned for that size, with
    // the readout kept out of the picture.
    m_readout->setVisible(false);
    // At least one pixel high, even when the title lines fill the whole size.
    const QPixmap plot = toPixmap(size.width(), std::max(1, size.height() - titleHeight));
    m_readout->setVisible(readoutShown);
    replot(); // the labels as they fit the window again

    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    // Every line is spaced by the bold metrics, though only the first line is drawn bold.
    int y = kTitleMargin + lines.ascent();
    for (int line = 0; line < titleLines.size(); ++line) {
        QFont lineFont = font();
        lineFont.setBold(line == 0);
        painter.setFont(lineFont);
        painter.drawText(kTitleMargin, y, titleLines[line]);
        y += lines.lineSpacing();
    }
    painter.drawPixmap(0, titleHeight, plot);
    return image;
}

KeptZoom::KeptZoom(AnalyserPlot *plot)
    : m_plot(plot), m_x(plot->xAxis->range()), m_y(plot->yAxis->range()), m_xUnit(plot->xSpec().unit),
      m_yUnit(plot->ySpec().unit)
{
    const analyserplot::Span x = plot->wholeX(), y = plot->wholeY();
    // The plot counts as zoomed only with data and an x or y range different from the whole view.
    m_zoomed = plot->hasData() && (m_x != QCPRange(x.low, x.high) || m_y != QCPRange(y.low, y.high));
}

KeptZoom::~KeptZoom()
{
    // Restored only when the plot still has data and the same x and y units. The restored ranges
    // pass through keepInBounds against the new whole view, and y2 is left as the new data set it.
    if (m_zoomed && m_plot->hasData() && m_plot->xSpec().unit == m_xUnit && m_plot->ySpec().unit == m_yUnit) {
        m_plot->xAxis->setRange(m_x);
        m_plot->yAxis->setRange(m_y);
        m_plot->replot();
    }
}
