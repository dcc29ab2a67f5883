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

// What a source offers the plot before it is fitted: an analysis, or the
// Harmonics Lab's wave.
struct PlotSource
{
    struct Harmonic
    {
        bool present = false;     // false at or above half the sample rate
        double levelPercent = 0;  // of the fundamental
        double phaseDegrees = 0;  // against a fundamental of phase 0
    };
    double fundamentalHz = 0;
    std::array<Harmonic, 6> harmonics{}; // 2 to 7
    // What the source itself could not offer, said before what the fitting moved.
    QStringList notes;
};

// The one fitting of a source to the plot's controls.
PlotValues plotValuesOf(const PlotSource &source);
PlotValues plotValuesOf(const Analysis &analysis);

// "2 to 7", "2, 3 and 7"; a list with one number is that number.
QString listText(const QList<int> &numbers);

} // namespace analysis
