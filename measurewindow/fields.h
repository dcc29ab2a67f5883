#pragma once

#include "measure/limits.h"

#include <QString>

#include <optional>

class QCustomPlot;
class QDoubleSpinBox;
class QWidget;

// The fields and plots of the Measure window's panels, made one way.

// A number field over `range`, taken once typing ends.
QDoubleSpinBox *numberField(QWidget *parent, const char *name, const measure::Range &range, double value,
                            int decimals, const QString &suffix);
// A plot that drags and zooms.
QCustomPlot *measurePlot(QWidget *parent, const char *name);
// A calibration field's volts, where set (0 stands for "not set").
std::optional<double> volts(const QDoubleSpinBox *box);
