#pragma once

#include <QColor>

// One colour for each harmonic wherever the Measure window draws harmonics,
// stepped or in one sweep: H3 is the same green in both. Two tones' d2 and
// d3 take the colours of the second and third harmonics, the orders they are.

// Harmonic `n`, from 2 up; past the last colour they come round again.
QColor harmonicColour(int n);
// The harmonics together: THD_F, and two tones' IMD or DFD.
QColor allHarmonicsColour();
// The harmonics and the noise: THD+N.
QColor thdNColour();
