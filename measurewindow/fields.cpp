/*
 * Makes the Measure panels' number fields one way, and reads a calibration field as a value only
 * where it is above 0.
 */
#include "measurewindow/fields.h"

#include "fields/clampingspinbox.h"

QDoubleSpinBox *numberField(QWidget *parent, const char *name, const measure::Range &range, double value,
                            int decimals, const QString &suffix)
{
    auto *box = new ClampingSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(range.low, range.high);
    box->setDecimals(decimals);
    box->setValue(value);
    box->setSuffix(suffix);
    // valueChanged then fires once typing ends, not at each keystroke.
    box->setKeyboardTracking(false);
    return box;
}

std::optional<double> volts(const QDoubleSpinBox *box)
{
    return box->value() > 0 ? std::optional<double>(box->value()) : std::nullopt;
}
