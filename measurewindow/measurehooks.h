#pragma once

#include "measure/measurement.h"

#include <QString>

#include <functional>
#include <optional>

class CommonDialog;
class QIODevice;

// What a panel of the Measure window takes from its window: the devices and
// the stimulus chosen, and one way to save a file and to report a failure.
struct MeasureHooks
{
    std::function<measure::Devices()> devices;
    std::function<measure::Stimulus()> stimulus;
    std::function<double()> levelDbfs;
    // What is measured, for a saved picture's or table's title: "Output
    // "Loop", input "Monitor of Loop", channel 1; sine 1000 Hz at -12.00 dBFS".
    std::function<QString()> context;
    // What 0 dBFS is in volts rms either side, where calibrated.
    std::function<std::optional<double>()> inputVolts, outputVolts;
    // When two blocks in a row agree, live and in a sweep's steps.
    std::function<measure::Settling()> settling;
    std::function<void(const QString &action, const QString &title, const QString &filter, const QString &proposed,
                       const std::function<bool(QIODevice &)> &write)>
        save;
    std::function<void(const QString &action, const QString &why)> fail;
    CommonDialog *openDialog = nullptr;
};
