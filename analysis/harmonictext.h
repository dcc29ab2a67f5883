#pragma once

#include "analysis/analyser.h"

#include <QStringList>

namespace analysis {

// A harmonic's figures as a table shows them: its level in %, in dBc and its
// phase in degrees. "absent" at or above half the rate; "below noise" under
// the analysis's floor, with the floor beside it and no phase, since there
// the level and the phase are the noise's.
QStringList harmonicCells(const Analysis &analysis, const Harmonic &harmonic, int levelDecimals);

} // namespace analysis
