#include "measurewindow/fields.h"

#include "fields/clampingspinbox.h"

#include <qcustomplot.h>

namespace {

constexpr int kPlotLeastHeight = 160;

} // namespace

QDoubleSpinBox *numberField(QWidget *parent, const char *name, const measure::Range &range, double value,
                            int decimals, const QString &suffix)
{
    auto *box = new ClampingSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(range.low, range.high);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);
    return box;
}

QCustomPlot *measurePlot(QWidget *parent, const char *name)
{
    auto *p = new QCustomPlot(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setMinimumHeight(kPlotLeastHeight);
    p->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    return p;
}

std::optional<double> volts(const QDoubleSpinBox *box)
{
    return box->value() > 0 ? std::optional<double>(box->value()) : std::nullopt;
}
