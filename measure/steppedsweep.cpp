/*
 * Holds a sweep of stimuli planned from a SweepPlan and the Readings measured for them, and turns
 * those readings into drawn series, axes, table cells and CSV. start() checks and plans the sweep,
 * add() appends one reading per measured step, and finished(), cancelled() or failed() set how it
 * ended; status() and done() report on the way. series() and axes() work from the current steps
 * and, where it is shown, a kept reference, and curves() chooses the figures by whether the
 * stimulus is two tones. csv() writes an optional heading, a header chosen from the first step's
 * stimulus (or the base), then one row per step.
 */
#include "measure/steppedsweep.h"

#include "base/numbertext.h"
#include "dsp/soundmath.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

// The axes before anything is drawn: the audio band, or forty dB of level.
constexpr double kLowestHz = 20, kHighestHz = 20000, kLowestDbfs = -40;
// The y axis where no point is finite: -120 to 0 dB, or 0.001 to 100 percent.
constexpr double kEmptyLowDb = -120, kEmptyLowPercent = 1e-3, kEmptyHighPercent = 100;
// Room around what is drawn: a factor on logarithmic axes, a few dB on linear ones.
constexpr double kFrequencyRoom = 1.2, kLevelRoomDb = 1, kFigureRoomDb = 5, kPercentRoom = 2;

// A non-finite figure becomes an empty CSV cell; finite ones keep ten significant digits.
QByteArray number(double x)
{
    return std::isfinite(x) ? QByteArray::number(x, 'g', 10) : QByteArray();
}

// "imd_d2" of "IMD d2": a curve's name as a CSV column.
QByteArray columnName(const QString &curve)
{
    // Only lowercases and turns spaces into underscores, so "THD+N" becomes "thd+n" with its plus
    // kept.
    return curve.toLower().replace(QLatin1Char(' '), QLatin1Char('_')).toUtf8();
}

// A text as CSV quotes it: in double quotes, each of its own doubled.
QByteArray quoted(const QString &text)
{
    // So a"b is written as "a""b", which keeps commas and quotes inside one cell.
    return '"' + text.toUtf8().replace('"', "\"\"") + '"';
}

// A reading's warnings in one text: "another sound in the input: 440 Hz at -20.0 dBFS; mains hum".
QString warningsOf(const Reading &step)
{
    QStringList texts;
    for (const std::string &warning : step.warnings)
        texts << QString::fromStdString(warning);
    return texts.join(QStringLiteral("; "));
}

// Lowercase, as it follows "Cancelled at" or "Failed at".
QString stepOf(std::size_t step, std::size_t of)
{
    return QStringLiteral("step %1 of %2").arg(step).arg(of);
}

} // namespace

bool SteppedSweep::Series::drawn() const
{
    // Unmeasured or unresolved steps are NaN points, so a series with only those has nothing to
    // draw.
    return std::any_of(points.begin(), points.end(), [](const auto &point) { return std::isfinite(point.second); });
}

QString SteppedSweep::refusal(SweepPlan::Kind kind, const Stimulus &base)
{
    // Silence is refused for every kind of sweep, two tones for any but a level sweep; an empty
    // text means the sweep may run.
    if (base.silent)
        return QStringLiteral("silence is measured live, not swept");
    if (base.twoTone && kind != SweepPlan::Kind::Level)
        return QStringLiteral("two tones are swept in level: choose a level sweep");
    return {};
}

QString SteppedSweep::start(const SweepPlan &plan, const Stimulus &base)
{
    // A refusal or an empty plan returns before anything is changed, so the previous run's steps
    // and outcome still stand.
    if (const QString why = refusal(plan.kind, base); !why.isEmpty())
        return why;
    std::vector<Stimulus> planned = plan.steps(base);
    if (planned.empty())
        return QStringLiteral("the sweep has no steps: check its start and end");
    m_base = base;
    m_planned = std::move(planned);
    // Only the steps are cleared: a kept reference survives a new start.
    m_steps.clear();
    m_byLevel = plan.kind == SweepPlan::Kind::Level;
    m_outcome = Outcome::Running;
    m_why.clear();
    return {};
}

void SteppedSweep::add(const Reading &step)
{
    // Appended in the order measured; neither the outcome nor the planned count is checked here.
    m_steps.push_back(step);
}

void SteppedSweep::finished()
{
    m_outcome = Outcome::Done;
}

void SteppedSweep::cancelled()
{
    m_outcome = Outcome::Cancelled;
}

void SteppedSweep::failed(const QString &why)
{
    m_outcome = Outcome::Failed;
    m_why = why;
}

QString SteppedSweep::status() const
{
    // The step under way when the run stopped: the one after the last measured.
    const std::size_t at = std::min(m_steps.size() + 1, m_planned.size());
    switch (m_outcome) {
    case Outcome::NotRun:
        return {};
    case Outcome::Running:
        return QStringLiteral("Step %1 of %2").arg(at).arg(m_planned.size());
    case Outcome::Done:
        return QStringLiteral("%1 steps measured").arg(m_steps.size());
    case Outcome::Cancelled:
        return QStringLiteral("Cancelled at ") + stepOf(at, m_planned.size());
    case Outcome::Failed:
        return QStringLiteral("Failed at %1: %2").arg(stepOf(at, m_planned.size()), m_why);
    }
    return {};
}

double SteppedSweep::done() const
{
    // A fraction from 0 to 1 while the steps stay within the plan; an empty plan gives 0 rather
    // than a division by zero.
    return m_planned.empty() ? 0 : double(m_steps.size()) / double(m_planned.size());
}

void SteppedSweep::keepAsReference()
{
    // Whether the reference was by level is kept beside it, since the current sweep may later be
    // of the other kind.
    m_reference = m_steps;
    m_referenceByLevel = m_byLevel;
}

std::vector<SteppedSweep::Curve> SteppedSweep::curves(const Stimulus &base)
{
    // Two tones give three curves named after the method's figure, which figureName reads from a
    // Reading that carries only the stimulus.
    if (base.twoTone) {
        Reading named;
        named.stimulus = base;
        const QString method = QString::fromLatin1(figureName(named));
        return {{Figure::TwoTones, 0, method},
                {Figure::D2, 2, method + QStringLiteral(" d2")},
                {Figure::D3, 3, method + QStringLiteral(" d3")}};
    }
    // A tone gives THD+N, THD_F, then one curve per harmonic from H2 up to kDrawnHarmonics.
    std::vector<Curve> out = {{Figure::ThdN, 0, QStringLiteral("THD+N")}, {Figure::ThdF, 0, QStringLiteral("THD_F")}};
    for (int n = 2; n <= kDrawnHarmonics; ++n)
        out.push_back({Figure::Harmonic, n, QStringLiteral("H%1").arg(n)});
    return out;
}

double SteppedSweep::fraction(const Reading &step, const Curve &curve)
{
    // Returns a share where 1 stands for 100 percent, so every percent figure is divided by 100.
    const analysis::ImdFigures &f = step.imd.figures;
    const bool modulation = step.stimulus.twoTone && step.stimulus.twoTone->modulation();
    switch (curve.figure) {
    case Figure::ThdN:
        return step.result.thdN;
    case Figure::ThdF:
        return step.result.thdF;
    case Figure::Harmonic:
        return step.result.levelPercent(curve.harmonic) / 100;
    case Figure::TwoTones:
        return f.mainPercent() / 100;
    case Figure::D2:
        // A modulation test reads the IMD figures, otherwise the DFD ones; D3 below chooses the
        // same way.
        return (modulation ? f.imdD2Percent : f.dfdD2Percent) / 100;
    case Figure::D3:
        return (modulation ? f.imdD3Percent : f.dfdD3Percent) / 100;
    }
    // Only reached for a figure the switch does not name: NaN, which breaks a drawn line.
    return std::nan("");
}

double SteppedSweep::at(const Reading &step) const
{
    // A step's place on the x axis: its peak level in a level sweep, otherwise its frequency (f1
    // for two tones).
    return m_byLevel ? step.stimulus.peakDbfs : step.stimulus.frequencyHz();
}

std::vector<SteppedSweep::Series> SteppedSweep::series(bool percent) const
{
    std::vector<Series> out;
    // Each curve gets one series with exactly one point per step, NaN where nothing is drawn.
    const auto add = [&](const std::vector<Reading> &steps, const Stimulus &base, bool reference) {
        for (const Curve &curve : curves(base)) {
            Series line{curve, reference, {}};
            for (const Reading &step : steps) {
                // A step in a state breaks the line: it is marked apart.
                if (!hasFigures(step.state)) {
                    line.points.emplace_back(at(step), std::nan(""));
                    continue;
                }
                // Below what is resolved (a float loop's H2 at -300 dB, say) is
                // arithmetic, not a figure: the line breaks there too.
                const double share = fraction(step, curve);
                // A share of zero or less, or a non-finite one, is unresolved before decibels are
                // taken of it.
                const bool resolved = share > 0 && std::isfinite(share) && dsp::decibels(share) >= kLowestResolvedDb;
                line.points.emplace_back(at(step), !resolved  ? std::nan("")
                                                   : percent ? 100 * share
                                                             : dsp::decibels(share));
            }
            out.push_back(std::move(line));
        }
    };
    // The curves come from the first step's stimulus, or from the base before any step, so an
    // empty sweep still gives its series, each without points.
    add(m_steps, m_steps.empty() ? m_base : m_steps.front().stimulus, false);
    if (referenceShown())
        add(m_reference, m_reference.front().stimulus, true);
    return out;
}

std::vector<double> SteppedSweep::unmeasured() const
{
    std::vector<double> out;
    // The x positions of steps that have no figures, so they can be marked apart from the lines.
    for (const Reading &step : m_steps)
        if (!hasFigures(step.state))
            out.push_back(at(step));
    return out;
}

SteppedSweep::Axes SteppedSweep::axes(bool percent) const
{
    // Starting at plus and minus HUGE_VAL lets the first value replace each bound.
    double xLow = HUGE_VAL, xHigh = -HUGE_VAL, yLow = HUGE_VAL, yHigh = -HUGE_VAL;
    const auto span = [&](const std::vector<Reading> &steps) {
        for (const Reading &step : steps) {
            xLow = std::min(xLow, at(step));
            xHigh = std::max(xHigh, at(step));
        }
    };
    // The x span covers every step, unmeasured ones too; the y span below takes only finite
    // points.
    span(m_steps);
    if (referenceShown())
        span(m_reference);
    for (const Series &line : series(percent))
        for (const auto &[x, y] : line.points)
            if (std::isfinite(y)) {
                yLow = std::min(yLow, y);
                yHigh = std::max(yHigh, y);
            }
    // Still true with no steps at all, when the bounds are left at plus and minus HUGE_VAL.
    if (!(xLow <= xHigh)) {
        xLow = m_byLevel ? kLowestDbfs : kLowestHz;
        xHigh = m_byLevel ? 0 : kHighestHz;
    }
    if (!(yLow <= yHigh)) {
        yLow = percent ? kEmptyLowPercent : kEmptyLowDb;
        yHigh = percent ? kEmptyHighPercent : 0;
    }
    Axes axes;
    // A level axis widens by 1 dB each side; a frequency axis by a factor of 1.2, so 20 to 20000
    // Hz becomes about 16.7 to 24000 Hz.
    axes.xLow = m_byLevel ? xLow - kLevelRoomDb : xLow / kFrequencyRoom;
    axes.xHigh = m_byLevel ? xHigh + kLevelRoomDb : xHigh * kFrequencyRoom;
    // Percent is logarithmic, so it is halved and doubled; dB widens by 5 either way.
    axes.yLow = percent ? yLow / kPercentRoom : yLow - kFigureRoomDb;
    axes.yHigh = percent ? yHigh * kPercentRoom : yHigh + kFigureRoomDb;
    return axes;
}

QStringList SteppedSweep::columns(const Stimulus &base)
{
    if (base.twoTone)
        return {QStringLiteral("f1 Hz"), QStringLiteral("dBFS"), QStringLiteral("State"), QStringLiteral("f2 dBFS"),
                QStringLiteral("d2 dB"), QString::fromLatin1(base.twoTone->modulation() ? "IMD dB" : "DFD dB"),
                QStringLiteral("Clipped")};
    return {QStringLiteral("Hz"),        QStringLiteral("dBFS"),     QStringLiteral("State"),
            QStringLiteral("Fundamental dBFS"), QStringLiteral("THD_F dB"), QStringLiteral("THD+N dB"),
            QStringLiteral("Clipped")};
}

QStringList SteppedSweep::cells(const Reading &step)
{
    const bool measured = hasFigures(step.state);
    // Two tones: f2's level, d2 and the method's figure where a tone has its fundamental, THD_F and THD+N.
    const double second = step.stimulus.twoTone ? fraction(step, {Figure::D2, 2, {}}) : step.result.thdF;
    // The figures stand, but not silently beside what may have swayed them.
    QString state = QString::fromUtf8(stateText(step.state));
    if (!step.warnings.empty())
        state += QStringLiteral("; ") + warningsOf(step);
    // The figure cells stay empty for an unmeasured step; the clipped count is always written.
    return {figureText(step.stimulus.frequencyHz(), 2), figureText(step.stimulus.peakDbfs, 2), state, measured ? figureText(levelDb(step), 2) : QString(),
            measured ? figureText(dsp::decibels(second), 2) : QString(),
            measured ? figureText(figureDb(step), 2) : QString(), QString::number(step.overloaded)};
}

QByteArray SteppedSweep::csvHeader(const Stimulus &base)
{
    // Two tones against level: f2's level and the method's three figures a step.
    if (base.twoTone) {
        // One column per curve, from its name, as in "..._d2_percent", in the order curves() gives
        // them.
        QByteArray text("stimulus_dbfs,state,f1_hz,f2_hz,f2_dbfs");
        for (const Curve &curve : curves(base))
            text += ',' + columnName(curve.name) + "_percent";
        return text + ",clipped_samples,warnings\n";
    }
    // Then a percent and a phase column for each harmonic from H2 up to kMeasuredHarmonics.
    QByteArray text("stimulus_hz,stimulus_dbfs,state,fundamental_hz,fundamental_dbfs,thd_f_percent,thd_r_percent,"
                    "thd_n_percent,sinad_db");
    for (int n = 2; n <= kMeasuredHarmonics; ++n)
        text += ",h" + QByteArray::number(n) + "_percent,h" + QByteArray::number(n) + "_phase_degrees";
    return text + ",clipped_samples,warnings\n";
}

QByteArray SteppedSweep::csvRow(const Reading &step)
{
    const bool measured = hasFigures(step.state);
    if (step.stimulus.twoTone) {
        // The cells follow csvHeader's order for two tones; the curves come from this step's own
        // stimulus.
        QByteArrayList row = {number(step.stimulus.peakDbfs), QByteArray(stateText(step.state)),
                              number(step.stimulus.twoTone->f1Hz), number(step.stimulus.twoTone->f2Hz),
                              measured ? number(levelDb(step)) : QByteArray()};
        for (const Curve &curve : curves(step.stimulus))
            row << (measured ? number(100 * fraction(step, curve)) : QByteArray());
        row << QByteArray::number(static_cast<qint64>(step.overloaded));
        row << (step.warnings.empty() ? QByteArray() : quoted(warningsOf(step)));
        return row.join(',') + '\n';
    }
    const analysis::Analysis &r = step.result;
    QByteArrayList row = {number(step.stimulus.frequencyHz()), number(step.stimulus.peakDbfs),
                          QByteArray(stateText(step.state))};
    const double nan = std::nan("");
    // sinad_db is the negated dB of THD+N, or NaN (an empty cell) where THD+N is not positive.
    for (const double x : {r.fundamentalHz, r.fundamentalDbfs, r.thdF * 100, r.thdR * 100, r.thdN * 100,
                           r.thdN > 0 ? -dsp::decibels(r.thdN) : nan})
        row << (measured ? number(x) : QByteArray());
    for (int n = 2; n <= kMeasuredHarmonics; ++n) {
        const auto k = std::size_t(n - 2);
        // A harmonic that lies past the list or is not present leaves both of its cells empty,
        // keeping the columns in line with the header.
        const bool present = measured && k < r.harmonics.size() && r.harmonics[k].present;
        row << (present ? number(r.harmonics[k].levelPercent) : QByteArray())
            << (present ? number(analysis::roundedPhase(r.harmonics[k].phaseDegrees, 6)) : QByteArray());
    }
    // The clipped count is written even for an unmeasured step.
    row << QByteArray::number(static_cast<qint64>(r.clippedSamples));
    row << (step.warnings.empty() ? QByteArray() : quoted(warningsOf(step)));
    return row.join(',') + '\n';
}

QByteArray SteppedSweep::csv(const QString &measured, const QString &at) const
{
    // What was measured, and when, ahead of the table, where it is known.
    QByteArray text;
    // Both lines are written once either text is given, and a blank line parts them from the
    // table.
    if (!measured.isEmpty() || !at.isEmpty())
        text = "measured," + quoted(measured) + "\nat," + quoted(at) + "\n\n";
    // One header for the whole table, from the first step's stimulus or the base; each row is then
    // laid out by its own stimulus.
    text += csvHeader(m_steps.empty() ? m_base : m_steps.front().stimulus);
    for (const Reading &step : m_steps)
        text += csvRow(step);
    return text;
}

} // namespace measure
