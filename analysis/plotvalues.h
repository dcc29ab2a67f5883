#pragma once

#include "analysis/analyser.h"

#include <QStringList>

#include <array>

namespace analysis {

// An analysis as the main window's controls can hold it: the frequency to the
// nearest 10 Hz within 50 to 1000, levels to whole percent within 0 to 20,
// phases to the nearest 5 degrees below 360 (0 for a harmonic shown at 0 %).
// What had to be moved into range is said.
struct PlotValues
{
    int frequencyHz = 200;
    std::array<int, 6> levels{}; // harmonics 2 to 7
    std::array<int, 6> phases{}; // degrees
    // "fundamental 3 kHz shown as 1000 Hz", "harmonic 2 at 0.16 % shown as 0 %", ...
    QStringList clamped;

    // The THD the plot prints for these levels: "3.61 %".
    QString thdText() const;
    // "Shown in the plot, with THD = 0 %: harmonic 2 at 0.16 % shown as 0 %." for a status line.
    QString note() const;
};

PlotValues plotValuesOf(const Analysis &analysis);

} // namespace analysis
