#pragma once

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

// The arithmetic of an analyser's plot, apart from any widget: the span an
// axis shows, how far zoom and pan may take it, which labels fit, and the
// readout's numbers.
namespace analyserplot {

// A stretch of one axis, in its own units; low <= high.
struct Span
{
    double low = 0;
    double high = 0;
};

// What a view declares of one axis.
struct AxisSpec
{
    QString label;        // "Frequency (Hz)"
    QString unit;         // "Hz", "dBFS", "%": the readout's unit
    bool logarithmic = false;
    Span limits{-1e9, 1e9}; // never shown beyond, whatever the data: 10 Hz to half the rate, say
    // Room around the data, as a share of its span (on a logarithmic axis, of
    // its span in decades): 0.05 leaves a twentieth on each side.
    double margin = 0.05;
    int decimals = 1; // the readout's, on a linear axis; a logarithmic one shows five significant digits
};

// The smallest and largest of the values an axis can show: finite, and above
// zero on a logarithmic axis. None where no value qualifies.
std::optional<Span> spanOf(const std::vector<double> &values, bool logarithmic);

// The whole view of an axis: the data with its margin, kept within the
// limits. A single value, or none, is shown amid the limits' part around it
// (a decade each way on a logarithmic axis, one unit on a linear one).
Span fullView(const std::optional<Span> &data, const AxisSpec &axis);

// Where zoom or pan may take an axis: a span asked for that is wider than
// the whole view becomes the whole view; a narrower one is shifted back
// inside it whole; none is narrower than a millionth of the whole view's
// width (in decades on a logarithmic axis).
Span bounded(Span asked, Span whole, bool logarithmic);

// A label's place on the screen, in pixels, and how strong what it names is.
struct LabelBox
{
    QRectF box;
    double strength = 0;
};

// Which labels are drawn so that no two overlap: the strongest first, and
// each other one only where it collides with none already kept.
std::vector<bool> keptLabels(const std::vector<LabelBox> &labels);

// A value as the pointer readout says it: "1015.9 Hz", "−62.3 dBFS" (with a
// true minus sign). Five significant digits on a logarithmic axis (no more
// than eight decimals), the axis's decimals on a linear one.
QString readoutText(double value, const AxisSpec &axis);

} // namespace analyserplot
