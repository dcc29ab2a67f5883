/*
 * Turns one harmonic of an analysis into its three table cells (level, dBc and phase), or into a
 * status word when there is nothing to measure.
 */
#include "analysis/harmonictext.h"

#include "base/numbertext.h"

#include <algorithm>

namespace analysis {

QStringList harmonicCells(const Analysis &analysis, const Harmonic &harmonic, int levelDecimals)
{
    if (!harmonic.present)
        return {QStringLiteral("absent"), QString(), QString()};
    // A floor of -HUGE_VAL is raised to kLowestResolvedDb before it is printed.
    if (!analysis.resolved(harmonic))
        return {QStringLiteral("below noise"),
                QStringLiteral("below ") + figureText(std::max(analysis.harmonicFloorDbc, kLowestResolvedDb), 0),
                QString()};
    return {figureText(harmonic.levelPercent, levelDecimals), decibelText(harmonic.dbc, 2),
            figureText(roundedPhase(harmonic.phaseDegrees, 1), 1)};
}

} // namespace analysis
