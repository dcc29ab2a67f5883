/*
 * Turns the lab's figures and wave into the words and numbers the window shows or saves.
 * figureTexts formats each figure with a fixed number of decimals and a unit, or with words where
 * there is nothing to measure. silentText sorts every component with a level into at most one
 * reason for not being heard, and writes each group through numberList. componentsCsv writes the
 * same components for saving. No function keeps state between calls.
 */
#include "labwindow/labtext.h"

#include "base/numbertext.h"

#include <QStringList>

#include <algorithm>

namespace labtext {

namespace {

// Decimals for each kind of figure, handed to figureText.
constexpr int kLevelDecimals = 3, kRatioDecimals = 4, kDbDecimals = 2, kPercentDecimals = 3, kHzDecimals = 1;
constexpr int kCsvDecimals = 6;
constexpr double kPercent = 100;

// An empty optional means there is no fundamental to measure against, so words stand in for a
// number; a fraction of 0.0123 shows as 1.23 to three decimals, then " %".
QString percent(const std::optional<double> &fraction)
{
    return fraction ? figureText(kPercent * *fraction, kPercentDecimals) + QStringLiteral(" %")
                    : QStringLiteral("no fundamental");
}

} // namespace

FigureTexts figureTexts(const lab::Figures &f)
{
    FigureTexts t;
    t.peakPositive = figureText(f.peakPositive, kLevelDecimals);
    t.peakNegative = figureText(f.peakNegative, kLevelDecimals);
    t.rms = figureText(f.rms, kLevelDecimals);
    // A zero RMS shows as silence rather than as a ratio.
    t.crestFactor = f.rms > 0 ? QStringLiteral("%1 (%2 dB)")
                                    .arg(figureText(f.crestFactor, kRatioDecimals),
                                         figureText(f.crestFactorDb, kDbDecimals))
                              : QStringLiteral("silence");
    t.thdF = percent(f.thdF);
    t.thdR = percent(f.thdR);
    t.thdRma = percent(f.thdRma);
    t.thdShorter = percent(f.thdShorter);
    t.even = percent(f.even);
    t.odd = percent(f.odd);
    // A repetition rate of 0 or less is shown as silence as well.
    t.repetition = f.repetitionHz > 0 ? figureText(f.repetitionHz, kHzDecimals) + QStringLiteral(" Hz")
                                      : QStringLiteral("silence");
    return t;
}

QString numberList(const std::vector<int> &numbers)
{
    QStringList parts;
    // Each pass finds the longest run of consecutive numbers from i. Only a run of three or more
    // (end >= i + 2) collapses, so {3, 5, 6, 7, 8} gives "3, 5 to 8", while {5, 6} stays "5, 6".
    // An empty vector gives an empty string.
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t end = i;
        while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1)
            ++end;
        if (end >= i + 2) {
            parts << QStringLiteral("%1 to %2").arg(numbers[i]).arg(numbers[end]);
            i = end + 1;
        } else {
            parts << QString::number(numbers[i]);
            ++i;
        }
    }
    return parts.join(QStringLiteral(", "));
}

QString silentText(const lab::Wave &wave, int rate)
{
    std::vector<int> aboveHalf, above20k, muted, notSoloed;
    const std::vector<int> out = lab::notPlayed(wave, rate);
    // Only a soloed component that has a level counts, so a solo on a silent component silences
    // nothing.
    bool anySolo = false;
    for (int n = 1; n <= lab::kMaxComponents; ++n)
        anySolo = anySolo || (wave[n].solo && wave[n].level > 0);
    // The first matching reason wins (not played, then muted, then silenced by a solo), so a
    // component lands in at most one list.
    for (int n = 1; n <= lab::kMaxComponents; ++n) {
        if (wave[n].level <= 0)
            continue;
        // A component the rate cannot carry splits by frequency: at rate 48000 and a 1000 Hz
        // fundamental, n = 24 gives 24000 >= 24000 and goes to aboveHalf; any other not played
        // goes to above20k.
        if (std::find(out.begin(), out.end(), n) != out.end())
            (n * wave.frequencyHz >= rate / 2.0 ? aboveHalf : above20k).push_back(n);
        else if (wave[n].muted)
            muted.push_back(n);
        else if (anySolo && !wave[n].solo)
            notSoloed.push_back(n);
    }
    QStringList lines;
    if (!aboveHalf.empty())
        lines << QStringLiteral("Not played at %1 Hz: %2 (at or above half the rate, %3 Hz).")
                     .arg(rate)
                     .arg(numberList(aboveHalf))
                     .arg(rate / 2.0);
    if (!above20k.empty())
        lines << QStringLiteral("Not played: %1 (above %2 Hz, out of hearing).")
                     .arg(numberList(above20k))
                     .arg(lab::kHighestPlayedHz);
    if (!muted.empty())
        lines << QStringLiteral("Muted: %1.").arg(numberList(muted));
    if (!notSoloed.empty())
        lines << QStringLiteral("Silenced by a solo: %1.").arg(numberList(notSoloed));
    // Lines are separated by newlines; the result is empty when every list is empty.
    return lines.join(QLatin1Char('\n'));
}

QByteArray componentsCsv(const lab::Wave &wave)
{
    // The header is always written, so a silent wave still gives one line.
    QByteArray text = "n,level,phase_degrees\n";
    // Components with level 0 are left out, so the n column can skip numbers. QByteArray::number
    // ignores the locale, so the decimal point is always '.'.
    for (int n = 1; n <= lab::kMaxComponents; ++n)
        if (wave[n].level > 0)
            text += QByteArray::number(n) + ',' + QByteArray::number(wave[n].level, 'f', kCsvDecimals) + ',' +
                    QByteArray::number(wave[n].phaseDegrees, 'f', kCsvDecimals) + '\n';
    return text;
}

} // namespace labtext
