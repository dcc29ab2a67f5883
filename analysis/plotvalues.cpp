/*
 * Fits an analysis, or any PlotSource, to the plot's controls and records in clamped each value it
 * had to move. The Analysis overload picks harmonics 2 to 7 by their number and hands them to the
 * PlotSource overload. thdText and note then turn the fitted levels back into text.
 */
#include "analysis/plotvalues.h"

#include "base/numbertext.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

constexpr int kLowestHz = 50, kHighestHz = 1000, kFrequencyStep = 10;
constexpr int kHighestLevel = 20;
constexpr int kPhaseStep = 5;
constexpr int kFullTurn = 360;

QString frequencyText(double hz)
{
    return hz >= 1000 ? QStringLiteral("%1 kHz").arg(hz / 1000, 0, 'g', 4)
                      : QStringLiteral("%1 Hz").arg(hz, 0, 'g', 4);
}

} // namespace

QString listText(const QList<int> &numbers)
{
    // Consecutive ascending numbers read as a range: 2, 3, 4 gives 4 - 2 == 3 - 1. Two numbers are
    // still joined with "and"; zeroed is always built in ascending order.
    if (numbers.size() > 2 && numbers.back() - numbers.front() == numbers.size() - 1)
        return QStringLiteral("%1 to %2").arg(numbers.front()).arg(numbers.back());
    QStringList texts;
    for (const int n : numbers)
        texts << QString::number(n);
    if (texts.size() < 2)
        return texts.join(QString());
    const QString last = texts.takeLast();
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

PlotValues plotValuesOf(const Analysis &analysis)
{
    PlotSource source;
    source.fundamentalHz = analysis.fundamentalHz;
    // A harmonic not found in the list keeps PlotSource's default, with present false.
    for (int n = 2; n <= 7; ++n) {
        const auto found = std::find_if(analysis.harmonics.begin(), analysis.harmonics.end(),
                                        [n](const Harmonic &h) { return h.n == n; });
        if (found != analysis.harmonics.end())
            source.harmonics[n - 2] = {found->present, found->levelPercent, found->phaseDegrees};
    }
    return plotValuesOf(source);
}

PlotValues plotValuesOf(const PlotSource &source)
{
    PlotValues values;
    values.clamped = source.notes;
    // Rounds to the nearest 10 first, then clamps. 1234 Hz becomes 1230, is clamped to 1000 and
    // gets a note. 47 Hz becomes 50 with no note, since rounding alone landed in range.
    const int nearest =
        static_cast<int>(std::lround(source.fundamentalHz / kFrequencyStep)) * kFrequencyStep;
    values.frequencyHz = std::clamp(nearest, kLowestHz, kHighestHz);
    if (values.frequencyHz != nearest)
        values.clamped << QStringLiteral("fundamental %1 shown as %2 Hz")
                              .arg(frequencyText(source.fundamentalHz))
                              .arg(values.frequencyHz);
    // Harmonics below half a percent are named together: a clean device has six.
    QList<int> zeroed;
    double highestZeroed = 0;
    for (int n = 2; n <= 7; ++n) {
        const PlotSource::Harmonic &harmonic = source.harmonics[n - 2];
        if (!harmonic.present) {
            values.clamped << QStringLiteral("harmonic %1, above half the sample rate, shown as 0 %").arg(n);
            continue;
        }
        // A level of 0.4 % rounds to 0 and is gathered in zeroed, while an exact 0 is not noted. A
        // level of 23.6 % rounds to 24, is shown as 20 and gets its own note.
        const long level = std::lround(harmonic.levelPercent);
        values.levels[n - 2] = static_cast<int>(std::min<long>(level, kHighestLevel));
        if (level == 0 && harmonic.levelPercent > 0) {
            zeroed << n;
            highestZeroed = std::max(highestZeroed, harmonic.levelPercent);
        }
        if (level > kHighestLevel)
            values.clamped << QStringLiteral("harmonic %1 at %2 % shown as %3 %")
                                  .arg(n)
                                  .arg(harmonic.levelPercent, 0, 'f', 1)
                                  .arg(kHighestLevel);
        // A harmonic shown at 0 % has no phase worth showing; 360 degrees is 0.
        const int phase = static_cast<int>(std::lround(harmonic.phaseDegrees / kPhaseStep)) * kPhaseStep;
        values.phases[n - 2] = level > 0 ? (phase % kFullTurn + kFullTurn) % kFullTurn : 0;
    }
    // Two significant digits name the largest zeroed level, such as 0.16.
    const QString highest = QString::number(highestZeroed, 'g', 2);
    if (zeroed.size() == 1)
        values.clamped << QStringLiteral("harmonic %1 at %2 % shown as 0 %").arg(zeroed.front()).arg(highest);
    else if (!zeroed.isEmpty())
        values.clamped << QStringLiteral("harmonics %1, at %2 % and below, shown as 0 %").arg(listText(zeroed), highest);
    return values;
}

QString PlotValues::thdText() const
{
    // As "Calcul Quenlari" computes and prints it: the root of the levels'
    // squares in double, kept in single, printed to two decimals.
    double sum = 0;
    for (const int level : levels)
        sum += double(level) * level;
    // The root is taken in double, narrowed to float, rounded half-even to two places and printed:
    // levels 3 and 2 give sqrt(13), shown as 3.61 %.
    const auto thd = static_cast<float>(std::sqrt(sum) * 100 / 100.0f);
    return singleText(static_cast<float>(roundHalfEven2(thd))) + QStringLiteral(" %");
}

QString PlotValues::note() const
{
    const QString shown = QStringLiteral("Shown in the plot, with THD = ") + thdText();
    // With nothing clamped, the note ends after the THD; otherwise the clamped messages follow,
    // separated by semicolons.
    return clamped.isEmpty() ? shown + QLatin1Char('.')
                             : shown + QStringLiteral(": ") + clamped.join(QStringLiteral("; ")) + QLatin1Char('.');
}

} // namespace analysis
