#include "measure/chirpslip.h"

#include "dsp/soundmath.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

using Complex = std::complex<double>;
using dsp::kPi;

// A slip is looked for from this frequency to the band's top, in bands this
// many an octave: the delay swinging by this many samples from one to the
// next, the level of the bands about them within this many dB.
constexpr double kLowestSlipHz = 150, kSlipBandsAnOctave = 24;
constexpr double kSlipSwing = 2, kSlipLevelDb = 2;
// A swing counts beyond this many times the doubt of the two bands' delays.
constexpr double kSlipDoubts = 4;
// A step: this many bands either side within this much of each other, their
// doubt as small, a whole sample apart within the tolerance.
constexpr std::size_t kSlipSide = 5;
constexpr double kSlipStray = 0.1, kSlipTolerance = 0.2;
constexpr std::size_t kSlipLevelReach = 2;
// Over the sweep's fade a device's roll-off moves the delay by a few samples at the most.
constexpr double kFadeLeap = 8;

// The response's delay over a band, in samples, how far it may be out, and the band's level.
struct Band
{
    double delay = 0, doubt = 0, levelDb = 0;
};

Band bandOf(const std::vector<Complex> &H1, const std::vector<double> &spread, double binHz, double low, double high)
{
    const double P = double(2 * (H1.size() - 1));
    Complex turn = 0;
    double power = 0, spreadPower = 0;
    std::size_t count = 0;
    for (auto b = std::size_t(low / binHz); double(b) * binHz < high && b + 1 < H1.size(); ++b, ++count) {
        turn += H1[b + 1] * std::conj(H1[b]);
        power += std::norm(H1[b]);
        spreadPower += spread[b];
    }
    Band band;
    band.delay = -std::arg(turn) * P / (2 * kPi);
    // What spreads over the response's window moves each bin's phase, and the delay by
    // that times the transform's length over a turn, less as the band holds more bins.
    const double bins = double(std::max<std::size_t>(1, count));
    band.doubt = std::sqrt(spreadPower / std::max(power, 1e-300)) * P / (2 * kPi) / std::sqrt(bins);
    band.levelDb = dsp::powerDecibels(power / bins);
    return band;
}

} // namespace

// Below kLowestSlipHz a slip moves the phase by less than a degree and a half.
std::optional<double> slipIn(const std::vector<Complex> &H1, const std::vector<double> &spread, double binHz,
                             const Chirp &chirp)
{
    // Where the sweep fades out above the band, a slip that falls near the
    // band's top leaves too few bands above it for the tests below, and it
    // swamps the little the fade holds of the device: the delay there leaps
    // by tens of samples from the delay just below the top, while the level
    // does not fall away as a device's roll-off would make it.
    const double top = chirp.bandHighHz;
    const Band fade = bandOf(H1, spread, binHz, top, chirp.endHz);
    const Band below = bandOf(H1, spread, binHz, top * top / chirp.endHz, top);
    if (std::fabs(fade.delay - below.delay) >= kFadeLeap + 2 * kSlipDoubts * std::max(fade.doubt, below.doubt) &&
        fade.levelDb > below.levelDb - kSlipLevelDb)
        return top;

    const double step = std::exp2(1.0 / kSlipBandsAnOctave);
    std::vector<double> delay, doubt, levelDb, hz;
    for (double low = kLowestSlipHz; low * step <= top; low *= step) {
        const Band band = bandOf(H1, spread, binHz, low, low * step);
        delay.push_back(band.delay);
        doubt.push_back(band.doubt);
        levelDb.push_back(band.levelDb);
        hz.push_back(low);
    }
    for (std::size_t j = 0; j + 1 < delay.size(); ++j) {
        // The bands about the two, as many as the band holds at its ends.
        const auto from = std::ptrdiff_t(j > kSlipLevelReach ? j - kSlipLevelReach : 0);
        const auto to = std::ptrdiff_t(std::min(delay.size(), j + kSlipLevelReach + 2));
        // What folds back sweeps on through the bands: the doubt of those about them counts too.
        const double doubtHere = *std::max_element(doubt.begin() + from, doubt.begin() + to);
        if (std::fabs(delay[j + 1] - delay[j]) < kSlipSwing + 2 * kSlipDoubts * doubtHere)
            continue;
        const auto [lowest, highest] = std::minmax_element(levelDb.begin() + from, levelDb.begin() + to);
        if (*highest - *lowest <= kSlipLevelDb)
            return hz[j];
    }
    // High up a slip's spread fits within a band: the delay steps there by a
    // whole sample between bands that hold steady either side.
    const auto steady = [&](std::size_t from, double &level) {
        const auto [low, high] = std::minmax_element(delay.begin() + std::ptrdiff_t(from),
                                                     delay.begin() + std::ptrdiff_t(from + kSlipSide));
        level = (*low + *high) / 2;
        return *high - *low <= kSlipStray &&
               *std::max_element(doubt.begin() + std::ptrdiff_t(from), doubt.begin() + std::ptrdiff_t(from + kSlipSide)) <=
                   kSlipStray;
    };
    for (std::size_t j = kSlipSide; j + kSlipSide + 1 < delay.size(); ++j) {
        double below = 0, above = 0;
        if (!steady(j - kSlipSide + 1, below) || !steady(j + 2, above))
            continue;
        const double step = above - below, whole = std::round(step);
        if (whole != 0 && std::fabs(step - whole) <= kSlipTolerance)
            return hz[j];
    }
    return std::nullopt;
}

} // namespace measure
