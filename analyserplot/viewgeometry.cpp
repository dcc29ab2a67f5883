/*
 * Pure arithmetic behind the plot. spanOf finds the data's extremes, fullView turns them into an
 * axis's whole view, bounded keeps zoom and pan inside that view, keptLabels chooses labels that
 * do not overlap, and readoutText formats the pointer's values. On logarithmic axes, every span
 * calculation converts to decades with toAxis and converts back with fromAxis.
 */
#include "analyserplot/viewgeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace analyserplot {

namespace {

// The narrowest zoom, as a share of the whole view's width.
constexpr double kNarrowestShare = 1e-6;
// Significant digits of a logarithmic readout.
constexpr int kLogDigits = 5;
constexpr int kMostDecimals = 8;
const QChar kMinus(0x2212);

// On a logarithmic axis all the arithmetic is done on decades.
double toAxis(double value, bool logarithmic)
{
    return logarithmic ? std::log10(value) : value;
}

double fromAxis(double value, bool logarithmic)
{
    return logarithmic ? std::pow(10.0, value) : value;
}

} // namespace

std::optional<Span> spanOf(const std::vector<double> &values, bool logarithmic)
{
    std::optional<Span> found;
    for (double value : values) {
        // Non-finite values are skipped, and on a logarithmic axis so are zero and negatives,
        // whose logarithm is not finite.
        if (!std::isfinite(value) || (logarithmic && value <= 0))
            continue;
        if (!found)
            found = Span{value, value};
        found->low = std::min(found->low, value);
        found->high = std::max(found->high, value);
    }
    return found;
}

Span fullView(const std::optional<Span> &data, const AxisSpec &axis)
{
    const bool log = axis.logarithmic;
    const double limitLow = toAxis(axis.limits.low, log), limitHigh = toAxis(axis.limits.high, log);
    double low = limitLow, high = limitHigh;
    if (data) {
        low = toAxis(data->low, log);
        high = toAxis(data->high, log);
        // Data from 100 to 10000 on a log axis with a margin of 0.05 spans decades 2 to 4 and gets
        // 0.1 of room each side, giving about 79.4 to 12589. A single value gets one unit, or one
        // decade, each way.
        const double room = high > low ? axis.margin * (high - low) : 1.0;
        low -= room;
        high += room;
    }
    low = std::clamp(low, limitLow, limitHigh);
    high = std::clamp(high, limitLow, limitHigh);
    if (!(high > low)) // all of the data lies beyond one limit: the limits' edge it lies at
        return axis.limits;
    // A limit reached is the limit itself, not its round trip through decades.
    return {low == limitLow ? axis.limits.low : fromAxis(low, log),
            high == limitHigh ? axis.limits.high : fromAxis(high, log)};
}

Span bounded(Span asked, Span whole, bool logarithmic)
{
    double low = toAxis(asked.low, logarithmic), high = toAxis(asked.high, logarithmic);
    const double wholeLow = toAxis(whole.low, logarithmic), wholeHigh = toAxis(whole.high, logarithmic);
    const double wholeWidth = wholeHigh - wholeLow;
    // NaN or infinite ends, including the logarithm of a non-positive end, give the whole view.
    if (!std::isfinite(low) || !std::isfinite(high) || high - low >= wholeWidth)
        return whole;
    const double narrowest = kNarrowestShare * wholeWidth;
    if (high - low < narrowest) {
        const double middle = (low + high) / 2;
        low = middle - narrowest / 2;
        high = middle + narrowest / 2;
    }
    // The span is narrower than the whole here, so it can stick out on one side only. With a log
    // whole of 20 to 20000, asking for 10 to 100 shifts up about 0.301 decades to 20 to 200.
    const double shift = low < wholeLow ? wholeLow - low : high > wholeHigh ? wholeHigh - high : 0;
    return {fromAxis(low + shift, logarithmic), fromAxis(high + shift, logarithmic)};
}

std::vector<bool> keptLabels(const std::vector<LabelBox> &labels)
{
    std::vector<std::size_t> order(labels.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // A stable sort keeps equal strengths in their input order, so the earlier one wins a tie.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return labels[a].strength > labels[b].strength; });
    std::vector<bool> kept(labels.size(), false);
    std::vector<QRectF> taken;
    for (std::size_t index : order) {
        const QRectF &box = labels[index].box;
        if (std::none_of(taken.begin(), taken.end(), [&](const QRectF &other) { return other.intersects(box); })) {
            kept[index] = true;
            taken.push_back(box);
        }
    }
    return kept;
}

QString readoutText(double value, const AxisSpec &axis)
{
    int decimals = axis.decimals;
    if (axis.logarithmic && value > 0)
        decimals = std::clamp(kLogDigits - 1 - int(std::floor(std::log10(value))), 0, kMostDecimals);
    QString text = QString::number(value, 'f', decimals);
    if (text.startsWith(QLatin1Char('-'))) {
        // "-0.0" says no more than "0.0".
        const bool zero = text.mid(1).remove(QLatin1Char('0')).remove(QLatin1Char('.')).isEmpty();
        text = zero ? text.mid(1) : kMinus + text.mid(1);
    }
    return axis.unit.isEmpty() ? text : text + QLatin1Char(' ') + axis.unit;
}

} // namespace analyserplot
