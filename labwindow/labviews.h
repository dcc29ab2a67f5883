#pragma once

#include "lab/drawsolve.h"
#include "lab/wave.h"

#include <QString>

#include <optional>

class AnalyserPlot;
class ComponentPlot;

// The lab's views, drawn from its wave alone: every one of them is a
// function of the wave and the choices shown beside it.
namespace labviews {

// The level axis of the spectrum: 0 to 100, or dB of level 100 down to kFloorDb.
constexpr double kFloorDb = -80;

// A level as the spectrum shows it, and back: below the floor is silence.
double shownLevel(double level, bool decibels);
double levelAt(double shown, bool decibels);

// The sum over two periods in red, each component too where `components`,
// the larger peak marked; a drawing and its fit over the first period where given.
void drawWaveform(AnalyserPlot *plot, const lab::Wave &wave, const lab::Figures &figures, bool components,
                  const std::vector<double> *drawing, const lab::Solution *fit);
// The levels of components 1 to `shown` as bars; those not heard or not played in grey.
void drawSpectrum(ComponentPlot *plot, const lab::Wave &wave, int shown, bool decibels,
                  const std::vector<int> &notPlayed);
// A stem per component with a level, at its phase.
void drawPhases(ComponentPlot *plot, const lab::Wave &wave, int shown);

// The time of the waveform's x axis, in milliseconds, at a phase of the fundamental.
double milliseconds(const lab::Wave &wave, double theta);

} // namespace labviews
