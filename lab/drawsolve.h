#pragma once

#include "lab/wave.h"

#include <vector>

// Draw and solve: a period drawn with the mouse, projected onto components 1 to N.
namespace lab {

struct DrawnPoint
{
    double fraction; // of the period, 0 to 1
    double value;    // in level units
};

struct Solution
{
    Wave wave;                    // the fit, at the given frequency, levels clamped to 0..100 (said in `clamped`),
                                  // phases on 0.1 degree steps
    std::vector<double> drawing;  // the drawing resampled to `steps` equal steps over one period
    std::vector<double> fitted;   // the fit at the same steps
    double residualRms = 0;       // RMS of drawing minus fit, the drawing's mean included
    bool clamped = false;         // some level above 100 was held at 100
};

// Points in any order along the period; between them the drawing is taken as
// straight, and it wraps from the last to the first; among points at the same
// fraction the drawing order counts (a stroke straight down is a jump down).
// Fewer than two distinct fractions give a silent wave; fewer steps than
// 2 components + 1 are raised to that.
Solution solveDrawing(const std::vector<DrawnPoint> &drawn, int components, double frequencyHz,
                      int steps = 1024);

} // namespace lab
