/*
 * Finds lines in an input's spectrum that the measurement does not account for. otherSounds
 * removes the block's mean, windows it with Blackman-Harris and marks as expected every bin below
 * 10 Hz, near each listed frequency, and near the far harmonics of a clipping tone. It then keeps
 * peaks in the remaining bins that stand out of their neighbourhood and carry enough of the
 * leftover power. harmonicsOf and productsOf build expected-frequency lists, and warningText words
 * a found line.
 */
#include "measure/othersounds.h"

#include "analysis/fourier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace measure {

namespace {

constexpr std::size_t kShortest = 256;
constexpr double kLowestHz = 10;
constexpr double kExpectedBins = 6;  // a line of the window spreads over four bins each side
constexpr int kLobe = 4;
constexpr int kNearest = 8, kFarthest = 16; // the spectrum around a line
constexpr double kLeastShare = 0.1;
constexpr double kLeastProminence = 100; // 20 dB
constexpr double kLeastOfWhole = 1e-14;  // 140 dB below the input's power
constexpr int kHighestHarmonic = 200;
constexpr double kFarthestHarmonic = 20000;
constexpr int kHighestOrder = 9;
constexpr int kMains[] = {50, 60};
constexpr int kHighestMainsHarmonic = 10;
constexpr double kMainsToleranceHz = 0.5;

// Where a converter puts a line: its distance from the nearest multiple of the rate. At 48000 Hz,
// 30000 Hz folds to 18000 and 50000 Hz to 2000. The sign is dropped, so a negative difference
// lands where its positive counterpart does.
double folded(double hz, double rate)
{
    const double r = std::fmod(std::fabs(hz), rate);
    return r > rate / 2 ? rate - r : r;
}

} // namespace

std::vector<double> harmonicsOf(double fundamentalHz, double rate)
{
    std::vector<double> lines;
    // Zero, negative or NaN fundamentals give no lines; otherwise the list starts with the
    // fundamental itself (n = 1).
    if (!(fundamentalHz > 0))
        return lines;
    for (int n = 1; n <= kHighestHarmonic; ++n)
        lines.push_back(folded(n * fundamentalHz, rate));
    return lines;
}

std::vector<double> productsOf(double f1Hz, double f2Hz, double rate)
{
    std::vector<double> lines = harmonicsOf(f1Hz, rate);
    const std::vector<double> second = harmonicsOf(f2Hz, rate);
    lines.insert(lines.end(), second.begin(), second.end());
    // Orders a+b run from 2 to 9, with a and b each at least 1; a=2, b=1 yields 2f1+f2 and 2f1-f2.
    for (int a = 1; a < kHighestOrder; ++a)
        for (int b = 1; a + b <= kHighestOrder; ++b) {
            lines.push_back(folded(a * f1Hz + b * f2Hz, rate));
            lines.push_back(folded(a * f1Hz - b * f2Hz, rate));
        }
    return lines;
}

std::vector<OtherSound> otherSounds(const std::vector<float> &samples, double rate,
                                    const std::vector<double> &expectedHz, const HarmonicTail &tail)
{
    const std::size_t n = samples.size();
    if (n < kShortest)
        return {};
    double mean = 0;
    for (float sample : samples)
        mean += sample;
    mean /= double(n);
    const std::shared_ptr<const std::vector<double>> window = analysis::blackmanHarrisWindow(n);
    std::vector<double> x(n);
    double windowPower = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The mean is removed before windowing so that an offset does not fill the lowest bins.
        x[i] = (samples[i] - mean) * (*window)[i];
        windowPower += (*window)[i] * (*window)[i];
    }
    const std::vector<std::complex<double>> bins = analysis::realSpectrum(x.data(), n, n);
    const double binHz = rate / double(n);
    const auto count = static_cast<int>(bins.size());
    std::vector<double> power(bins.size());
    std::vector<char> expected(bins.size(), 0);
    for (int k = 0; k < count; ++k) {
        power[std::size_t(k)] = std::norm(bins[std::size_t(k)]);
        expected[std::size_t(k)] = k * binHz < kLowestHz;
    }
    for (double hz : expectedHz) {
        const double centre = hz / binHz;
        // floor and ceil widen the marked span past six bins each side. A frequency beyond the
        // spectrum leaves low above high and marks nothing.
        const int low = std::max(0, int(std::floor(centre - kExpectedBins)));
        const int high = std::min(count - 1, int(std::ceil(centre + kExpectedBins)));
        for (int k = low; k <= high; ++k)
            expected[std::size_t(k)] = 1;
    }
    // A device that clips makes harmonics that fall off as 1/n far beyond half
    // the rate, folded back everywhere: those that can stand out of the noise
    // are its own too.
    if (tail.fundamentalHz > 0 && tail.amplitudeTimesOrder > 0) {
        std::vector<double> open;
        for (int k = 0; k < count; ++k)
            if (!expected[std::size_t(k)])
                open.push_back(power[std::size_t(k)]);
        if (!open.empty()) {
            std::nth_element(open.begin(), open.begin() + std::ptrdiff_t(open.size() / 2), open.end());
            // least is the smallest amplitude that would pass the prominence test below against
            // the median open bin. A sine of amplitude A leaves A^2 n sum(w^2)/4 in its nine lobe
            // bins, so an average 100 times the median needs A^2 = 100 * 9 * 4 * median / (n
            // sum(w^2)).
            const double least = std::sqrt(kLeastProminence * (2 * kLobe + 1) * 4 * open[open.size() / 2] /
                                           (double(n) * windowPower));
            // Harmonic n has amplitude amplitudeTimesOrder / n, so none beyond this order can
            // stand out. With 0.5 and a least of 1e-4, orders 201 to 5000 are marked, never beyond
            // the 20000th.
            const double reach = std::min(kFarthestHarmonic, tail.amplitudeTimesOrder / std::max(least, 1e-300));
            for (int order = kHighestHarmonic + 1; order <= reach; ++order) {
                const double centre = folded(order * tail.fundamentalHz, rate) / binHz;
                const int low = std::max(0, int(std::floor(centre - kExpectedBins)));
                const int high = std::min(count - 1, int(std::ceil(centre + kExpectedBins)));
                for (int k = low; k <= high; ++k)
                    expected[std::size_t(k)] = 1;
            }
        }
    }
    double rest = 0, whole = 0;
    for (int k = 0; k < count; ++k) {
        whole += power[std::size_t(k)];
        if (!expected[std::size_t(k)])
            rest += power[std::size_t(k)];
    }
    if (!(rest > 0))
        return {};
    // Beneath this share of what the input holds, a line moves no figure shown.
    const double faintest = kLeastOfWhole * whole;

    // Every line that stands out of the spectrum around it; then those that
    // carry a tenth of what is left beside all of them and themselves.
    std::vector<std::pair<double, OtherSound>> lines; // the power in its lobe, and what it is
    // k stays four bins from each end so that its whole lobe fits in the spectrum.
    for (int k = kLobe; k + kLobe < count; ++k) {
        // A line's peak is the highest bin of its lobe, which reaches no expected line.
        double lobe = 0, moment = 0;
        bool alone = true;
        for (int j = k - kLobe; j <= k + kLobe; ++j) {
            lobe += power[std::size_t(j)];
            moment += j * power[std::size_t(j)];
            alone = alone && !expected[std::size_t(j)] && power[std::size_t(j)] <= power[std::size_t(k)];
        }
        if (!alone || lobe < faintest)
            continue;
        std::vector<double> around;
        for (int d = kNearest; d <= kFarthest; ++d)
            for (const int j : {k - d, k + d})
                if (j >= 0 && j < count && !expected[std::size_t(j)])
                    around.push_back(power[std::size_t(j)]);
        // At least nine of the eighteen bins 8 to 16 away must be open; otherwise the peak is
        // passed over.
        if (around.size() < std::size_t(kFarthest - kNearest + 1))
            continue;
        std::nth_element(around.begin(), around.begin() + std::ptrdiff_t(around.size() / 2), around.end());
        if (lobe / (2 * kLobe + 1) < kLeastProminence * around[around.size() / 2])
            continue;
        OtherSound sound;
        // The power-weighted centre of the lobe, so the frequency can fall between bins.
        sound.frequencyHz = moment / lobe * binHz;
        // A sine of amplitude A leaves A^2 n sum(w^2) / 4 in the bins of its lobe.
        sound.dbfs = 10 * std::log10(4 * lobe / (double(n) * windowPower));
        for (const int mains : kMains) {
            // 50 Hz is tried first and the first match holds, so 300 Hz (6 x 50 and 5 x 60) counts
            // as 50 Hz mains. The tolerance is 0.5 Hz or one bin, whichever is wider: 150.3 Hz
            // rounds to harmonic 3, lies 0.3 Hz off, and is hum.
            const int harmonic = int(std::lround(sound.frequencyHz / mains));
            if (sound.mainsHarmonic == 0 && harmonic >= 1 && harmonic <= kHighestMainsHarmonic &&
                std::fabs(sound.frequencyHz - harmonic * mains) <= std::max(kMainsToleranceHz, binHz)) {
                sound.mainsHarmonic = harmonic;
                sound.mainsHz = mains;
            }
        }
        lines.emplace_back(lobe, sound);
        // Taking each found lobe out leaves the open power outside the reported lines; lobes that
        // overlap are taken out twice, hence the clamp below.
        rest -= lobe;
    }
    rest = std::max(rest, 0.0);
    OtherSound best[2]; // another sound, and hum
    double bestPower[2] = {0, 0};
    for (auto &[lobe, sound] : lines) {
        // A lobe of 1 beside a rest of 4 gives a share of 0.2, which passes the 0.1 floor.
        sound.share = lobe / (rest + lobe);
        const int kind = sound.mainsHarmonic > 0 ? 1 : 0;
        if (sound.share >= kLeastShare && lobe > bestPower[kind]) {
            bestPower[kind] = lobe;
            best[kind] = sound;
        }
    }
    std::vector<OtherSound> found;
    for (int kind = 0; kind < 2; ++kind)
        if (bestPower[kind] > 0)
            found.push_back(best[kind]);
    return found;
}

std::string warningText(const OtherSound &sound)
{
    // snprintf cuts text longer than the buffer instead of writing past it. Harmonic 1 is named by
    // the mains frequency alone.
    char text[160];
    if (sound.mainsHarmonic == 1)
        std::snprintf(text, sizeof text, "hum in the input: %d Hz mains at %.1f dBFS", sound.mainsHz, sound.dbfs);
    else if (sound.mainsHarmonic > 1)
        std::snprintf(text, sizeof text, "hum in the input: %.0f Hz, harmonic %d of the %d Hz mains, at %.1f dBFS",
                      sound.frequencyHz, sound.mainsHarmonic, sound.mainsHz, sound.dbfs);
    else
        std::snprintf(text, sizeof text, "another sound in the input: %.0f Hz at %.1f dBFS", sound.frequencyHz,
                      sound.dbfs);
    return text;
}

} // namespace measure
