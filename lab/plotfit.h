#pragma once

#include "analysis/plotvalues.h"
#include "lab/wave.h"

namespace lab {

// The wave as the main window's controls can hold it, by the same fitting as
// an analysis's "Use in the plot": H2 to H7 relative to the fundamental; the
// note names what did not fit (components above 7, levels above 20 %, a
// missing fundamental).
analysis::PlotValues plotValuesOf(const Wave &wave);

} // namespace lab
