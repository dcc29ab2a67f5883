#include "lab/phasesets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace lab {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kFullTurn = 360;
constexpr double kRadiansPerDegree = kPi / 180;
// sin(n theta - 270 deg) = cos(n theta): every component tops at theta = 0.
constexpr double kCosinePhase = 270;

bool present(const Component &c)
{
    return std::isfinite(c.level) && c.level > 0;
}

double withinTurn(double degrees)
{
    double d = std::fmod(degrees, kFullTurn);
    if (d < 0)
        d += kFullTurn;
    return d >= kFullTurn ? 0 : d;
}

// The window's phase fields hold whole steps; a set is given as they will hold it.
double onStep(double degrees)
{
    return withinTurn(std::round(withinTurn(degrees) / kPhaseStep) * kPhaseStep);
}

// The components a set works on: those with a level, lowest first.
struct Levels
{
    std::vector<int> orders;
    std::vector<double> levels;
};

Levels levelsOf(const Wave &wave)
{
    Levels l;
    for (int n = 1; n <= kMaxComponents; ++n)
        if (present(wave[n])) {
            l.orders.push_back(n);
            l.levels.push_back(wave[n].level);
        }
    return l;
}

// M. R. Schroeder (1970) for cos(n w t + psi_n): psi_n = psi_1 - 2 pi sum_{k<n} (n - k) p_k,
// p_k the power share of component k; psi_1 = 0. In our sin(n theta - phi) convention
// cos(x + psi) = sin(x - phi) with phi = -psi - 90 deg. Radians, one per component present.
std::vector<double> schroederRadians(const Levels &l)
{
    double power = 0;
    for (double level : l.levels)
        power += level * level;
    std::vector<double> phi(l.orders.size());
    for (std::size_t i = 0; i < l.orders.size(); ++i) {
        double sum = 0;
        for (std::size_t k = 0; k < i; ++k)
            sum += (l.orders[i] - l.orders[k]) * (l.levels[k] * l.levels[k] / power);
        const double psi = std::fmod(-kTwoPi * sum, kTwoPi);
        phi[i] = -psi - kPi / 2;
    }
    return phi;
}

// An in-place radix-2 Fourier transform of a power-of-two length:
// z_m <- sum_j z_j e^(-+ i 2 pi j m / length), the sign + for `inverse`.
// Our own so the search is the same on every machine and needs no planner.
class Transform
{
public:
    explicit Transform(int length)
        : m_length(length), m_cos(length / 2), m_sin(length / 2), m_reversed(length)
    {
        for (int m = 0; m < length / 2; ++m) {
            m_cos[m] = std::cos(kTwoPi * m / length);
            m_sin[m] = std::sin(kTwoPi * m / length);
        }
        int bits = 0;
        while ((1 << bits) < length)
            ++bits;
        for (int j = 0; j < length; ++j) {
            int r = 0;
            for (int bit = 0; bit < bits; ++bit)
                r |= ((j >> bit) & 1) << (bits - 1 - bit);
            m_reversed[j] = r;
        }
    }

    void run(double *re, double *im, bool inverse) const
    {
        for (int j = 0; j < m_length; ++j)
            if (j < m_reversed[j]) {
                std::swap(re[j], re[m_reversed[j]]);
                std::swap(im[j], im[m_reversed[j]]);
            }
        const double sign = inverse ? 1 : -1;
        for (int span = 2; span <= m_length; span *= 2) {
            const int half = span / 2, stride = m_length / span;
            for (int start = 0; start < m_length; start += span)
                for (int k = 0; k < half; ++k) {
                    const double wr = m_cos[k * stride], wi = sign * m_sin[k * stride];
                    const int u = start + k, v = u + half;
                    const double vr = re[v] * wr - im[v] * wi, vi = re[v] * wi + im[v] * wr;
                    re[v] = re[u] - vr;
                    im[v] = im[u] - vi;
                    re[u] += vr;
                    im[u] += vi;
                }
        }
    }

private:
    int m_length;
    std::vector<double> m_cos, m_sin;
    std::vector<int> m_reversed;
};

// A period sampled at equal steps, at least `pointsPerTopPeriod` to the
// highest component's period. The sum is Im sum_n level_n e^(i (n theta - phi_n)),
// so the samples and the gradient are one transform each.
class Grid
{
public:
    Grid(const Levels &l, int pointsPerTopPeriod)
        : m_levels(l.levels), m_orders(l.orders), m_points(pointsFor(l, pointsPerTopPeriod)),
          m_step(kTwoPi / m_points), m_transform(m_points), m_sin(m_points), m_cos(m_points), m_x(m_points),
          m_re(m_points), m_im(m_points)
    {
        for (int j = 0; j < m_points; ++j) {
            m_sin[j] = std::sin(j * m_step);
            m_cos[j] = std::cos(j * m_step);
        }
    }

    std::size_t size() const { return m_orders.size(); }

    void evaluate(const std::vector<double> &phi)
    {
        std::fill(m_re.begin(), m_re.end(), 0.0);
        std::fill(m_im.begin(), m_im.end(), 0.0);
        for (std::size_t k = 0; k < size(); ++k) {
            m_re[m_orders[k]] = m_levels[k] * std::cos(phi[k]);
            m_im[m_orders[k]] = -m_levels[k] * std::sin(phi[k]);
        }
        m_transform.run(m_re.data(), m_im.data(), true);
        m_x = m_im;
    }

    // Component k's change: a sin(n theta) + b cos(n theta) added at every point.
    void add(std::size_t k, double a, double b)
    {
        const int n = m_orders[k], wrap = m_points - 1;
        for (int j = 0, m = 0; j < m_points; ++j, m = (m + n) & wrap)
            m_x[j] += a * m_sin[m] + b * m_cos[m];
    }

    // log of the p-norm of the samples (p a power of two, at least 2) and its
    // gradient with respect to the phases. Scaled by the largest sample so
    // high powers neither overflow nor vanish.
    double logNorm(const std::vector<double> &phi, int p, std::vector<double> &gradient)
    {
        evaluate(phi);
        double largest = 0;
        for (double v : m_x)
            largest = std::max(largest, std::abs(v));
        if (largest == 0) {
            std::fill(gradient.begin(), gradient.end(), 0.0);
            return -std::numeric_limits<double>::infinity();
        }
        double total = 0;
        for (int j = 0; j < m_points; ++j) {
            const double r = m_x[j] / largest;
            double power = r * r;
            for (int q = 2; q < p; q *= 2)
                power *= power;
            total += power;
            m_re[j] = power == 0 ? 0 : power / r; // r^(p - 1)
            m_im[j] = 0;
        }
        // sum_j w_j e^(-i n theta_j) = sum w cos - i sum w sin
        m_transform.run(m_re.data(), m_im.data(), false);
        for (std::size_t k = 0; k < size(); ++k) {
            const double wc = m_re[m_orders[k]], ws = -m_im[m_orders[k]];
            // d x_j / d phi_k = -level cos(n theta_j - phi_k)
            gradient[k] = -m_levels[k] * (std::cos(phi[k]) * wc + std::sin(phi[k]) * ws) / (largest * total);
        }
        return std::log(largest) + std::log(total) / p;
    }

    // The largest |sum| over the period, not just at the points: each top of
    // the samples that could hide a higher one between points is refined by
    // Newton's method on the sum itself. Once the peak is known to reach
    // `limit` the rest is not looked at.
    double peak(const std::vector<double> &phi, double limit = std::numeric_limits<double>::infinity())
    {
        double largest = 0;
        for (double v : m_x)
            largest = std::max(largest, std::abs(v));
        if (largest >= limit)
            return largest;
        // Between points the sum can rise above its nearest sample by at most
        // |x''| (h/2)^2 / 2, and |x''| <= sum n^2 level.
        double curvature = 0;
        for (std::size_t k = 0; k < size(); ++k)
            curvature += double(m_orders[k]) * m_orders[k] * m_levels[k];
        const double margin = curvature * m_step * m_step / 8;
        m_tops.clear();
        for (int j = 0; j < m_points; ++j) {
            const double here = std::abs(m_x[j]);
            if (here < largest - margin)
                continue;
            const double before = std::abs(m_x[(j + m_points - 1) % m_points]);
            const double after = std::abs(m_x[(j + 1) % m_points]);
            if (here >= before && here >= after)
                m_tops.emplace_back(here, j);
        }
        std::sort(m_tops.begin(), m_tops.end(), std::greater<>());
        double best = largest;
        for (const auto &[here, j] : m_tops) {
            if (here + margin <= best || best >= limit)
                break;
            best = std::max(best, refinedTop(phi, j * m_step, m_x[j] < 0 ? -1 : 1));
        }
        return best;
    }

private:
    double refinedTop(const std::vector<double> &phi, double theta, double sign) const
    {
        double best = 0;
        const double start = theta;
        for (int iteration = 0; iteration < 8; ++iteration) {
            double x = 0, slope = 0, bend = 0;
            for (std::size_t k = 0; k < size(); ++k) {
                const double n = m_orders[k];
                const double angle = n * theta - phi[k];
                const double s = std::sin(angle), c = std::cos(angle);
                x += m_levels[k] * s;
                slope += n * m_levels[k] * c;
                bend -= n * n * m_levels[k] * s;
            }
            best = std::max(best, sign * x);
            if (sign * bend >= 0)
                break;
            const double move = slope / bend;
            if (std::abs(move) < 1e-13)
                break;
            theta -= move;
            if (std::abs(theta - start) > m_step)
                break;
        }
        return best;
    }

    static int pointsFor(const Levels &l, int pointsPerTopPeriod)
    {
        int points = 16;
        while (points < pointsPerTopPeriod * l.orders.back())
            points *= 2;
        return points;
    }

    std::vector<double> m_levels;
    std::vector<int> m_orders;
    int m_points;
    double m_step;
    Transform m_transform;
    std::vector<double> m_sin, m_cos, m_x, m_re, m_im;
    std::vector<std::pair<double, int>> m_tops;
};

double dot(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

// Limited-memory BFGS on the log p-norm, with a backtracking line search.
void minimiseNorm(Grid &grid, std::vector<double> &phi, int p, int iterations)
{
    constexpr std::size_t kMemory = 8;
    constexpr double kSufficientDecrease = 1e-4;
    constexpr double kSmallestGradient = 1e-9;
    const std::size_t n = phi.size();
    std::vector<double> g(n), trialG(n), d(n), trial(n);
    std::vector<std::vector<double>> ss, ys;
    std::vector<double> rhos;
    double f = grid.logNorm(phi, p, g);
    for (int it = 0; it < iterations; ++it) {
        double gMax = 0;
        for (double v : g)
            gMax = std::max(gMax, std::abs(v));
        if (gMax < kSmallestGradient)
            break;
        // two-loop recursion
        d = g;
        std::vector<double> alphas(ss.size());
        for (std::size_t i = ss.size(); i-- > 0;) {
            alphas[i] = rhos[i] * dot(ss[i], d);
            for (std::size_t k = 0; k < n; ++k)
                d[k] -= alphas[i] * ys[i][k];
        }
        const double scale = ss.empty() ? 0.1 / gMax : dot(ss.back(), ys.back()) / dot(ys.back(), ys.back());
        for (double &v : d)
            v *= scale;
        for (std::size_t i = 0; i < ss.size(); ++i) {
            const double beta = rhos[i] * dot(ys[i], d);
            for (std::size_t k = 0; k < n; ++k)
                d[k] += ss[i][k] * (alphas[i] - beta);
        }
        for (double &v : d)
            v = -v;
        double slope = dot(g, d);
        if (slope >= 0) {
            // not a descent direction: start the memory afresh along the gradient
            ss.clear();
            ys.clear();
            rhos.clear();
            for (std::size_t k = 0; k < n; ++k)
                d[k] = -g[k] * 0.1 / gMax;
            slope = dot(g, d);
        }
        double t = 1, trialF = f;
        bool moved = false;
        for (int halvings = 0; halvings < 30; ++halvings, t /= 2) {
            for (std::size_t k = 0; k < n; ++k)
                trial[k] = phi[k] + t * d[k];
            trialF = grid.logNorm(trial, p, trialG);
            if (trialF <= f + kSufficientDecrease * t * slope) {
                moved = true;
                break;
            }
        }
        if (!moved)
            break;
        std::vector<double> s(n), y(n);
        for (std::size_t k = 0; k < n; ++k) {
            s[k] = trial[k] - phi[k];
            y[k] = trialG[k] - g[k];
        }
        const double sy = dot(s, y);
        if (sy > 0) {
            if (ss.size() == kMemory) {
                ss.erase(ss.begin());
                ys.erase(ys.begin());
                rhos.erase(rhos.begin());
            }
            ss.push_back(std::move(s));
            ys.push_back(std::move(y));
            rhos.push_back(1 / sy);
        }
        const double gained = f - trialF;
        phi.swap(trial);
        g.swap(trialG);
        f = trialF;
        if (gained < 1e-12)
            break;
    }
}

double peakAt(Grid &grid, const std::vector<double> &phi)
{
    grid.evaluate(phi);
    return grid.peak(phi);
}

// The phases moved in time so the lowest component's is 0 (the same wave,
// shifted), put on the phase fields' steps, then each of the others moved a
// step at a time while that lowers the true peak: rounding alone could lift a
// peak the search had pressed down.
std::vector<double> polishedOnSteps(Grid &grid, const std::vector<double> &phi, const Levels &l)
{
    constexpr int kCoarsestSteps = 16;
    const double shift = phi[0] / l.orders[0];
    std::vector<double> degrees(phi.size()), current(phi.size());
    for (std::size_t k = 0; k < phi.size(); ++k) {
        degrees[k] = onStep((phi[k] - l.orders[k] * shift) / kRadiansPerDegree);
        current[k] = degrees[k] * kRadiansPerDegree;
    }
    double best = peakAt(grid, current);
    for (int steps = kCoarsestSteps; steps >= 1; steps /= 2) {
        bool improved = true;
        while (improved) {
            improved = false;
            for (std::size_t k = 1; k < degrees.size(); ++k)
                for (int direction : {1, -1}) {
                    const double was = current[k];
                    const double moved =
                        onStep(degrees[k] + direction * steps * kPhaseStep) * kRadiansPerDegree;
                    const double a = l.levels[k] * (std::cos(moved) - std::cos(was));
                    const double b = -l.levels[k] * (std::sin(moved) - std::sin(was));
                    grid.add(k, a, b);
                    current[k] = moved;
                    const double trial = grid.peak(current, best);
                    if (trial < best - 1e-12) {
                        best = trial;
                        degrees[k] = moved / kRadiansPerDegree;
                        improved = true;
                    } else {
                        grid.add(k, -a, -b);
                        current[k] = was;
                    }
                }
        }
    }
    return degrees;
}

// A search for the phases of the lowest peak the levels allow: from
// Schroeder's phases and from seeded random ones, the p-norm of the sampled
// sum is minimised for rising p (a smooth stand-in for the peak, which has
// corners) on a finer grid each time; the best few distinct minima go on to
// the highest p, and the best of those is put on the phase fields' steps and
// polished against the true peak. Deterministic: the same levels give the same
// phases. Degrees, one per component present.
std::vector<double> lowestCrestDegrees(const Levels &l)
{
    constexpr std::uint32_t kSearchSeed = 20260301;
    constexpr int kCoarsePoints = 8, kFinePoints = 32;
    constexpr std::size_t kKept = 3;
    constexpr double kSameMinimum = 1e-6; // relative: the same peak is taken as the same minimum
    const int count = static_cast<int>(l.orders.size());
    if (count == 1)
        return {0};
    // smaller sets are cheap and have more local minima: give them more starts
    const int starts = std::clamp(96 / count, 3, 24);

    Grid coarse(l, kCoarsePoints), fine(l, kFinePoints);
    std::mt19937 random(kSearchSeed);
    std::vector<std::pair<double, std::vector<double>>> found;
    for (int s = 0; s < starts; ++s) {
        std::vector<double> phi;
        if (s == 0)
            phi = schroederRadians(l);
        else
            for (int k = 0; k < count; ++k)
                phi.push_back(random() * (kTwoPi / 4294967296.0));
        minimiseNorm(coarse, phi, 8, 200);
        minimiseNorm(coarse, phi, 32, 200);
        found.emplace_back(peakAt(fine, phi), std::move(phi));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    std::vector<double> best;
    double bestPeak = std::numeric_limits<double>::infinity();
    std::size_t tried = 0;
    double lastStart = -1;
    for (auto &[startPeak, phi] : found) {
        if (tried == kKept)
            break;
        if (std::abs(startPeak - lastStart) <= kSameMinimum * startPeak)
            continue;
        lastStart = startPeak;
        ++tried;
        for (int p : {128, 512})
            minimiseNorm(fine, phi, p, 300);
        std::vector<double> stepped = polishedOnSteps(fine, phi, l);
        std::vector<double> radians(stepped.size());
        for (std::size_t k = 0; k < stepped.size(); ++k)
            radians[k] = stepped[k] * kRadiansPerDegree;
        const double peak = peakAt(fine, radians);
        if (peak < bestPeak) {
            bestPeak = peak;
            best = std::move(stepped);
        }
    }
    return best;
}

} // namespace

Wave withPhaseSet(const Wave &wave, PhaseSet set, std::uint32_t seed)
{
    Wave out = wave;
    for (int n = 1; n <= kMaxComponents; ++n)
        out[n].phaseDegrees = 0;
    const Levels l = levelsOf(wave);
    switch (set) {
    case PhaseSet::Sine:
        break;
    case PhaseSet::Cosine:
        for (int n : l.orders)
            out[n].phaseDegrees = kCosinePhase;
        break;
    case PhaseSet::Alternating:
        for (int n : l.orders)
            out[n].phaseDegrees = n % 2 == 1 ? 0 : kCosinePhase;
        break;
    case PhaseSet::Random: {
        // every component draws its phase, present or not, so a seed gives
        // component n the same phase whatever the other levels are; the
        // mapping from 32 bits to degrees is ours, the same on every library
        std::mt19937 random(seed);
        for (int n = 1; n <= kMaxComponents; ++n) {
            const double degrees = onStep(random() * (kFullTurn / 4294967296.0));
            if (present(wave[n]))
                out[n].phaseDegrees = degrees;
        }
        break;
    }
    case PhaseSet::Schroeder:
    case PhaseSet::LowestCrest: {
        if (l.orders.empty())
            break;
        std::vector<double> degrees;
        if (set == PhaseSet::LowestCrest)
            degrees = lowestCrestDegrees(l);
        else
            for (double phi : schroederRadians(l))
                degrees.push_back(phi / kRadiansPerDegree);
        for (std::size_t k = 0; k < l.orders.size(); ++k)
            out[l.orders[k]].phaseDegrees = onStep(degrees[k]);
        break;
    }
    }
    return out;
}

std::optional<PhaseSetChoice> phaseSetFromName(const std::string &name)
{
    for (PhaseSet set : {PhaseSet::Sine, PhaseSet::Cosine, PhaseSet::Alternating, PhaseSet::Schroeder,
                         PhaseSet::LowestCrest})
        if (name == phaseSetName(set))
            return PhaseSetChoice{set};
    const std::string prefix = phaseSetName(PhaseSet::Random) + ":";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const std::string digits = name.substr(prefix.size());
    if (digits.empty())
        return std::nullopt;
    std::uint64_t seed = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seed = seed * 10 + static_cast<std::uint64_t>(c - '0');
        if (seed > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return PhaseSetChoice{PhaseSet::Random, static_cast<std::uint32_t>(seed)};
}

std::string phaseSetName(PhaseSet set)
{
    switch (set) {
    case PhaseSet::Sine:
        return "sine";
    case PhaseSet::Cosine:
        return "cosine";
    case PhaseSet::Alternating:
        return "alternating";
    case PhaseSet::Schroeder:
        return "schroeder";
    case PhaseSet::Random:
        return "random";
    case PhaseSet::LowestCrest:
        return "lowest-crest";
    }
    return {};
}

std::string phaseSetName(const PhaseSetChoice &choice)
{
    std::string name = phaseSetName(choice.set);
    if (choice.set == PhaseSet::Random)
        name += ":" + std::to_string(choice.seed);
    return name;
}

} // namespace lab
