#pragma once

#include "measure/limits.h"

#include <QString>

#include <optional>

class QDoubleSpinBox;
class QWidget;

// The number fields of the Measure window's panels, made one way.

// A number field over `range`, taken once typing ends.
QDoubleSpinBox *numberField(QWidget *parent, const char *name, const measure::Range &range, double value,
                            int decimals, const QString &suffix);
// A calibration field's volts, where set (0 stands for "not set").
std::optional<double> volts(const QDoubleSpinBox *box);
