#include "lab/drawsolve.h"

#include <algorithm>
#include <cmath>

namespace lab {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 180 / kPi;
constexpr double kFullTurn = 360;

// The drawing at `steps` equal steps of the period. Points sorted by fraction
// keep their drawing order among equal fractions, so a stroke drawn straight
// up or down is a jump: the step before it reads its first point, the step
// after it its last, and a step right on it their mean.
std::vector<double> resampled(std::vector<DrawnPoint> points, int steps)
{
    std::vector<double> drawing(steps, 0.0);
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](const DrawnPoint &p) {
                                    return !std::isfinite(p.fraction) || !std::isfinite(p.value);
                                }),
                 points.end());
    if (points.empty())
        return drawing;
    for (DrawnPoint &p : points)
        p.fraction = std::clamp(p.fraction, 0.0, 1.0);
    std::stable_sort(points.begin(), points.end(),
                     [](const DrawnPoint &a, const DrawnPoint &b) { return a.fraction < b.fraction; });
    // The period wraps: the last point comes again before the first, the first after the last.
    DrawnPoint before = points.back(), after = points.front();
    before.fraction -= 1;
    after.fraction += 1;
    points.insert(points.begin(), before);
    points.push_back(after);

    for (int k = 0; k < steps; ++k) {
        const double at = double(k) / steps;
        const auto next = std::upper_bound(points.begin() + 1, points.end() - 1, at,
                                           [](double f, const DrawnPoint &p) { return f < p.fraction; });
        const DrawnPoint &left = *(next - 1), &right = *next;
        if (left.fraction == at) {
            double sum = 0;
            int count = 0;
            for (auto p = points.begin() + 1; p != points.end() - 1; ++p)
                if (p->fraction == at || (at == 0 && p->fraction == 1)) {
                    sum += p->value;
                    ++count;
                }
            drawing[k] = sum / count;
        } else {
            const double share = (at - left.fraction) / (right.fraction - left.fraction);
            drawing[k] = left.value + share * (right.value - left.value);
        }
    }
    return drawing;
}

int distinctFractions(const std::vector<DrawnPoint> &drawn)
{
    std::vector<double> fractions;
    for (const DrawnPoint &p : drawn)
        if (std::isfinite(p.fraction) && std::isfinite(p.value))
            fractions.push_back(std::fmod(std::clamp(p.fraction, 0.0, 1.0), 1.0));
    std::sort(fractions.begin(), fractions.end());
    return static_cast<int>(std::unique(fractions.begin(), fractions.end()) - fractions.begin());
}

} // namespace

Solution solveDrawing(const std::vector<DrawnPoint> &drawn, int components, double frequencyHz, int steps)
{
    components = std::clamp(components, 1, kMaxComponents);
    // Fewer steps than 2 N + 1 cannot tell N components apart.
    steps = std::max(steps, 2 * components + 1);
    Solution solution;
    solution.wave.frequencyHz = frequencyHz;
    solution.drawing = resampled(drawn, steps);

    if (distinctFractions(drawn) >= 2) {
        for (int n = 1; n <= components; ++n) {
            // The drawing's parts in sin(n theta) and cos(n theta); level and
            // phase of L sin(n theta - phi) = L cos(phi) sin(n theta) - L sin(phi) cos(n theta).
            double sine = 0, cosine = 0;
            for (int k = 0; k < steps; ++k) {
                const double angle = 2 * kPi * double(n) * k / steps;
                sine += solution.drawing[k] * std::sin(angle);
                cosine += solution.drawing[k] * std::cos(angle);
            }
            sine *= 2.0 / steps;
            cosine *= 2.0 / steps;
            double level = std::hypot(sine, cosine);
            if (level > kMaxLevel) {
                level = kMaxLevel;
                solution.clamped = true;
            }
            // On the table's 0.1 degree steps, so the wave is what the table shows.
            const double degrees = std::fmod(std::atan2(-cosine, sine) * kDegreesPerRadian + kFullTurn, kFullTurn);
            double phase = std::round(degrees / kPhaseStep) * kPhaseStep;
            if (phase >= kFullTurn)
                phase = 0;
            solution.wave[n].level = level;
            solution.wave[n].phaseDegrees = level > 0 ? phase : 0;
        }
    }
    solution.fitted = onePeriod(solution.wave, steps);
    double left = 0;
    for (int k = 0; k < steps; ++k) {
        const double difference = solution.drawing[k] - solution.fitted[k];
        left += difference * difference;
    }
    solution.residualRms = std::sqrt(left / steps);
    return solution;
}

} // namespace lab
