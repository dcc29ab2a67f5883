#pragma once

#include "cli/options.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <string>

// quenlari-cli devices and measure: what they print, and their exit status
// (2 for no device, a device lost or no signal, with one line on standard error).
namespace cli {

int listDevices(bool json);
int measureDevice(const MeasureOptions &options, bool json);

// The input a reading came from, named as a file is in the analysis of recordings.
struct Input
{
    std::string name;
    int rate = 0;
    int channels = 0;
    int channel = 1;
};

// A measured reading as one JSON object: its figures, what was played, its
// state and its `warnings` (a list, empty where there is none).
QJsonObject readingJson(const Input &input, const measure::Reading &reading, const measure::Calibration &calibration);
// A reading's warnings as a JSON list of strings, and as a line "warning: TEXT" each.
QJsonArray warningsJson(const measure::Reading &reading);
QByteArray warningLines(const measure::Reading &reading);
// A sweep step's row of the table, then its warnings.
QByteArray stepText(const measure::Reading &reading);

} // namespace cli
