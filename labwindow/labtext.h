#pragma once

#include "lab/wave.h"

#include <QByteArray>
#include <QString>

#include <vector>

// What the lab's window says in words and figures, apart from the widgets.
namespace labtext {

// The figures beside the views, each as its label shows it.
struct FigureTexts
{
    QString peakPositive, peakNegative, rms, crestFactor, thdF, thdR, thdRma, thdShorter, even, odd, repetition;
};
FigureTexts figureTexts(const lab::Figures &figures);

// Which components are not heard at `rate`, and why: "Not played at 48000 Hz:
// 61 to 64 (at or above half the rate)"; muted ones and those a solo silences
// too. Empty where every component with a level is heard.
QString silentText(const lab::Wave &wave, int rate);

// The components as "n,level,phase_degrees", a line each for every level above 0.
QByteArray componentsCsv(const lab::Wave &wave);

// "3, 5, 7 to 12": numbers in order, runs of three or more joined.
QString numberList(const std::vector<int> &numbers);

} // namespace labtext
