#pragma once

#include <QColor>

// The analyser's colours, the same in every view: harmonic 3 is the same
// green on a spectrum, a sweep and a one-sweep plot.
namespace analyserplot {

// n = 1 is the fundamental (and the two tones of an intermodulation
// measurement), 2 to 10 the harmonics; higher ones take 10's colour.
QColor harmonicColour(int n);
// An intermodulation product of order 2 or 3 (d2, d3) takes the colour of
// the harmonic of the same order.
QColor productColour(int order);
QColor thdFColour();
QColor thdNColour();
QColor noiseColour();    // a noise floor
QColor spectrumColour(); // a magnitude spectrum's trace, or a residual's
QColor responseColour(); // a frequency response's magnitude
QColor phaseColour();    // and its phase
QColor referenceColour(); // what a measurement is compared with, drawn dashed

} // namespace analyserplot
