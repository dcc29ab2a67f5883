#include "synthesis/partials.h"

#include "dsp/oscillator.h"
#include "dsp/soundmath.h"

#include <algorithm>
#include <cmath>

namespace partials {

void render(const Partials &partials, double rate, long long first, double *out, std::size_t count)
{
    // Only components below half the rate: above it they would fold back
    // as tones that are not in the wave. The recurrence stops at the last one.
    const double nyquist = rate / 2;
    int highest = 0;
    for (int n = 1; n <= std::min(partials.count, kMaxPartials); ++n)
        if (n * partials.frequencyHz < nyquist)
            highest = n;
    if (highest == 0) {
        std::fill(out, out + count, 0.0);
        return;
    }

    std::array<double, kMaxPartials + 1> cosPhase{}, sinPhase{}, amplitude{};
    for (int n = 1; n <= highest; ++n) {
        cosPhase[n] = std::cos(partials.phaseRadians[n - 1]);
        sinPhase[n] = std::sin(partials.phaseRadians[n - 1]);
        amplitude[n] = partials.amplitude[n - 1];
    }
    const double cyclesPerSample = partials.frequencyHz / rate;
    dsp::Oscillator<double> fundamental(2 * dsp::kPi * cyclesPerSample);
    dsp::forEachAnchorSpan(0, count, [&](std::size_t begin, std::size_t end) {
        // Anchored on the sample number itself, as the main window's tone is,
        // so a long record gathers no error and any buffer sizes give one sound.
        const double cycles = cyclesPerSample * static_cast<double>(first + static_cast<long long>(begin));
        fundamental.anchor(2 * dsp::kPi * (cycles - std::floor(cycles)));
        for (std::size_t i = begin; i < end; ++i, fundamental.turn()) {
            const double s1 = fundamental.sine(), c1 = fundamental.cosine();
            double sPrevious = 0, cPrevious = 1, s = s1, c = c1;
            double sum = amplitude[1] * (s1 * cosPhase[1] - c1 * sinPhase[1]);
            for (int n = 2; n <= highest; ++n) {
                const double sNext = 2 * c1 * s - sPrevious; // sin(n theta), cos(n theta) by recurrence
                const double cNext = 2 * c1 * c - cPrevious;
                sPrevious = s;
                cPrevious = c;
                s = sNext;
                c = cNext;
                sum += amplitude[n] * (s * cosPhase[n] - c * sinPhase[n]); // sin(n theta - phi)
            }
            out[i] = sum;
        }
    });
}

} // namespace partials
