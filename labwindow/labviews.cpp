/*
 * Draws the lab window's three views from a wave: the waveform over two periods on an
 * AnalyserPlot, and the component levels as bars and phases as stems on ComponentPlots. Each draw
 * function clears its plot and rebuilds it wholly from its arguments, so after any change to the
 * wave the caller only calls it again. shownLevel and levelAt map a level onto the spectrum's axis
 * and back: the first places bars, the second reads a pointer's height as a level.
 */
#include "labwindow/labviews.h"

#include "analyserplot/analyserplot.h"
#include "dsp/soundmath.h"
#include "labwindow/componentplot.h"

#include <algorithm>
#include <cmath>

namespace labviews {

namespace {

// Also the length of the shared sine and cosine tables, so a component's index n·i wraps modulo
// this count.
constexpr int kPointsPerPeriod = 768; // six points a cycle of component 64 at least, two periods
const QColor kSumColour(255, 0, 0);   // the main window's sum
const QColor kDrawingColour(110, 110, 110);
const QColor kFitColour(0, 0, 210);
const QColor kHeardColour(40, 90, 200);
const QColor kSilentColour(170, 170, 170);
const QColor kStemColour(40, 40, 40);
// Headroom of 5 %: in levels, the axis top is 1.05 times the larger of the highest level and
// kMaxLevel.
constexpr double kLevelHeadroom = 1.05; // the spectrum's top, above the highest level
constexpr double kDegreesPerTurn = 360;
constexpr int kDegreeTick = 90;

// A range of 0.5 to shown + 0.5 centres each whole component number in its own slot. Capping the
// ticks at 16 keeps a long axis from crowding.
void componentAxis(ComponentPlot *plot, int shown)
{
    plot->xAxis->setLabel(QStringLiteral("Component n"));
    plot->xAxis->setRange(0.5, shown + 0.5);
    auto ticker = QSharedPointer<QCPAxisTicker>::create();
    ticker->setTickCount(std::min(shown, 16));
    ticker->setTickStepStrategy(QCPAxisTicker::tssReadability);
    plot->xAxis->setTicker(ticker);
}

} // namespace

// Levels are in dB relative to kMaxLevel and floored at kFloorDb. A level of zero or below, which
// has no logarithm, sits on the floor.
double shownLevel(double level, bool decibels)
{
    if (!decibels)
        return level;
    return level > 0 ? std::max(kFloorDb, dsp::decibels(level / lab::kMaxLevel)) : kFloorDb;
}

// This inverts shownLevel. In levels the value is clamped to 0 to kMaxLevel. In dB a pointer at or
// below the floor gives 0, which silences the component, and anything above 0 dB is capped at
// kMaxLevel; 10^(dB/20) undoes the logarithm.
double levelAt(double shown, bool decibels)
{
    if (!decibels)
        return std::clamp(shown, 0.0, lab::kMaxLevel);
    if (shown <= kFloorDb)
        return 0;
    return std::min(lab::kMaxLevel, lab::kMaxLevel * std::pow(10.0, shown / 20));
}

// Theta is in radians of the fundamental, so one period (2π) lasts 1000 / f ms: 4π at 500 Hz gives
// 4 ms.
double milliseconds(const lab::Wave &wave, double theta)
{
    return 1000 * theta / (2 * dsp::kPi * wave.frequencyHz);
}

void drawWaveform(AnalyserPlot *plot, const lab::Wave &wave, const lab::Figures &figures, bool components,
                  const std::vector<double> *drawing, const lab::Solution *fit)
{
    const KeptZoom zoom(plot);
    analyserplot::AxisSpec time;
    time.label = QStringLiteral("Time (ms), two periods");
    time.unit = QStringLiteral("ms");
    time.margin = 0;
    time.decimals = 3;
    // The time axis always spans exactly two periods, whatever the frequency.
    time.limits = {0, milliseconds(wave, 4 * dsp::kPi)};
    analyserplot::AxisSpec level;
    level.label = QStringLiteral("Level");
    level.decimals = 2;
    plot->clearData();
    plot->setAxes(time, level);

    // One period is computed and repeated through i % kPointsPerPeriod. 2N + 1 points reach the
    // end of the second period, where the index wraps back to the first sample.
    const std::vector<double> period = lab::onePeriod(wave, kPointsPerPeriod);
    QVector<double> x(2 * kPointsPerPeriod + 1), y(2 * kPointsPerPeriod + 1);
    for (int i = 0; i <= 2 * kPointsPerPeriod; ++i) {
        x[i] = milliseconds(wave, 2 * dsp::kPi * i / kPointsPerPeriod);
        y[i] = period[std::size_t(i % kPointsPerPeriod)];
    }
    if (components) {
        // Component n at point i stands at n i steps of the period's grid: one
        // sine and cosine table serves them all, rotated by each phase.
        std::vector<double> sine(kPointsPerPeriod), cosine(kPointsPerPeriod);
        for (int k = 0; k < kPointsPerPeriod; ++k) {
            sine[std::size_t(k)] = std::sin(2 * dsp::kPi * k / kPointsPerPeriod);
            cosine[std::size_t(k)] = std::cos(2 * dsp::kPi * k / kPointsPerPeriod);
        }
        QVector<double> part(x.size());
        for (int n = 1; n <= lab::kMaxComponents; ++n) {
            const lab::Component &c = wave[n];
            if (c.level <= 0)
                continue;
            const double phase = c.phaseDegrees * dsp::kPi / 180;
            // a·sin θ − b·cos θ equals level·sin(θ − phase).
            const double a = c.level * std::cos(phase), b = c.level * std::sin(phase);
            for (int i = 0; i < x.size(); ++i) {
                // n·i modulo the table length is the grid point of angle n·θ.
                const auto k = std::size_t((long(n) * i) % kPointsPerPeriod);
                part[i] = a * sine[k] - b * cosine[k];
            }
            // Only components 1 to 8 get a name; the rest are added with an empty one.
            plot->addCurve(n <= 8 ? QString::number(n) : QString(), analyserplot::harmonicColour(n))
                ->setData(x, part, true);
        }
    }
    // The drawing covers one period: its samples are spread over 0 to 2π, the end left out. The
    // fit is drawn only when it has exactly as many samples, so that it shares the drawing's x
    // values.
    if (drawing && !drawing->empty()) {
        const auto steps = drawing->size();
        QVector<double> dx(static_cast<qsizetype>(steps)), dy(static_cast<qsizetype>(steps));
        for (std::size_t i = 0; i < steps; ++i) {
            dx[int(i)] = milliseconds(wave, 2 * dsp::kPi * double(i) / double(steps));
            dy[int(i)] = (*drawing)[i];
        }
        plot->addCurve(QStringLiteral("drawn"), kDrawingColour, Qt::DashLine)->setData(dx, dy, true);
        if (fit && fit->fitted.size() == steps) {
            QVector<double> fy(fit->fitted.begin(), fit->fitted.end());
            plot->addCurve(QStringLiteral("fit"), kFitColour)->setData(dx, fy, true);
        }
    }
    // The sum is added after every other curve, and it gets a name only when other curves share
    // the plot.
    plot->addCurve(components || drawing ? QStringLiteral("sum") : QString(), kSumColour)->setData(x, y, true);

    std::vector<AnalyserPlot::Mark> marks;
    // There is a mark only when some component has a level. The peak of larger magnitude is
    // marked, with ties going to the positive one: +0.8 against −0.9 marks −0.9.
    if (wave.highest() > 0) {
        const bool positive = figures.peakPositive >= -figures.peakNegative;
        const double peak = positive ? figures.peakPositive : figures.peakNegative;
        marks.push_back({milliseconds(wave, figures.peakThetaRadians), peak,
                         QStringLiteral("peak %1").arg(QString::number(peak, 'f', 2)), kSumColour, 1});
    }
    plot->setMarks(marks);
    plot->showData();
}

void drawSpectrum(ComponentPlot *plot, const lab::Wave &wave, int shown, bool decibels,
                  const std::vector<int> &notPlayed)
{
    plot->clearPlottables();
    auto *heard = new QCPBars(plot->xAxis, plot->yAxis);
    // Two bar sets: heard in colour, and those not heard or not played in grey.
    auto *silent = new QCPBars(plot->xAxis, plot->yAxis);
    for (QCPBars *bars : {heard, silent}) {
        bars->setWidth(0.6);
        // In dB the bars rise from the floor, not from 0.
        bars->setBaseValue(decibels ? kFloorDb : 0);
        bars->setPen(Qt::NoPen);
    }
    heard->setBrush(kHeardColour);
    silent->setBrush(kSilentColour);
    QVector<double> heardN, heardLevel, silentN, silentLevel;
    double highest = 0;
    for (int n = 1; n <= shown; ++n) {
        const double level = wave[n].level;
        if (level <= 0)
            continue;
        highest = std::max(highest, level);
        // Played means the wave gives the component a heard level above 0 (neither muted nor
        // silenced by a solo) and the output rate does not leave it out.
        const bool played = wave.heardLevel(n) > 0 &&
                            std::find(notPlayed.begin(), notPlayed.end(), n) == notPlayed.end();
        (played ? heardN : silentN).push_back(n);
        (played ? heardLevel : silentLevel).push_back(shownLevel(level, decibels));
    }
    heard->setData(heardN, heardLevel, true);
    silent->setData(silentN, silentLevel, true);
    componentAxis(plot, shown);
    plot->yAxis->setLabel(decibels ? QStringLiteral("Level (dB of 100)") : QStringLiteral("Level"));
    // The dB axis is fixed from the floor to 0; the level axis grows if a level exceeds kMaxLevel.
    if (decibels)
        plot->yAxis->setRange(kFloorDb, 0);
    else
        plot->yAxis->setRange(0, std::max(highest, lab::kMaxLevel) * kLevelHeadroom);
    plot->replot();
}

void drawPhases(ComponentPlot *plot, const lab::Wave &wave, int shown)
{
    plot->clearPlottables();
    auto *stems = new QCPGraph(plot->xAxis, plot->yAxis);
    stems->setLineStyle(QCPGraph::lsImpulse);
    stems->setPen(QPen(kStemColour, 1.5));
    stems->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
    QVector<double> n, phase;
    // Components with no level get no stem, so their phases are not shown.
    for (int k = 1; k <= shown; ++k)
        if (wave[k].level > 0) {
            n.push_back(k);
            phase.push_back(wave[k].phaseDegrees);
        }
    stems->setData(n, phase, true);
    componentAxis(plot, shown);
    plot->yAxis->setLabel(QStringLiteral("Phase (°)"));
    // The phase axis is fixed at 0 to 360° with a tick every 90°.
    plot->yAxis->setRange(0, kDegreesPerTurn);
    auto ticker = QSharedPointer<QCPAxisTickerFixed>::create();
    ticker->setTickStep(kDegreeTick);
    plot->yAxis->setTicker(ticker);
    plot->replot();
}

} // namespace labviews
