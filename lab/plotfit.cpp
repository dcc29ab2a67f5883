#include "lab/plotfit.h"

#include <cmath>

namespace lab {

namespace {

constexpr int kPlotHarmonics = 7; // the main window's components: the fundamental and harmonics 2 to 7
constexpr double kPlotFundamental = 100;
constexpr double kFullTurn = 360;
// Beyond this many, scattered component numbers are given as a range and a count.
constexpr int kNamedComponents = 4;

QString leftOutText(const QList<int> &numbers)
{
    const bool run = numbers.back() - numbers.front() == numbers.size() - 1;
    if (numbers.size() == 1)
        return QStringLiteral("component %1 left out").arg(numbers.front());
    if (run || numbers.size() <= kNamedComponents)
        return QStringLiteral("components %1 left out").arg(analysis::listText(numbers));
    return QStringLiteral("components %1 to %2 (%3 of them) left out")
        .arg(numbers.front())
        .arg(numbers.back())
        .arg(numbers.size());
}

} // namespace

analysis::PlotValues plotValuesOf(const Wave &wave)
{
    analysis::PlotSource source;
    source.fundamentalHz = wave.frequencyHz;
    const double fundamental = wave[1].level;
    // Without a fundamental the plot still draws one at 100: the levels are
    // taken against that, and the phases as they stand.
    if (fundamental <= 0)
        source.notes << QStringLiteral("the missing fundamental drawn at 100");
    const double reference = fundamental > 0 ? fundamental : kPlotFundamental;
    const double shift = fundamental > 0 ? wave[1].phaseDegrees : 0;
    for (int n = 2; n <= kPlotHarmonics; ++n) {
        // The plot's fundamental has phase 0: the wave is read from its
        // fundamental's start, so each harmonic turns by n times that phase.
        const double phase = std::fmod(wave[n].phaseDegrees - n * shift, kFullTurn);
        source.harmonics[n - 2] = {true, wave[n].level / reference * 100, phase < 0 ? phase + kFullTurn : phase};
    }
    QList<int> leftOut;
    for (int n = kPlotHarmonics + 1; n <= kMaxComponents; ++n)
        if (wave[n].level > 0)
            leftOut << n;
    if (!leftOut.isEmpty())
        source.notes << leftOutText(leftOut);
    return analysis::plotValuesOf(source);
}

} // namespace lab
