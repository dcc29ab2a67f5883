#pragma once

#include <array>
#include <cstddef>

// Any set of up to 64 harmonics of one fundamental, in output units:
// component n (at index n - 1) is amplitude_n sin(2 pi n f t - phase_n).
// The tone of the Harmonics Lab, rendered by the same recurrence as the
// main window's tone.
namespace partials {

constexpr int kMaxPartials = 64;

struct Partials
{
    double frequencyHz = 200;
    int count = 0; // components 1 to count are rendered
    std::array<double, kMaxPartials> amplitude{};
    std::array<double, kMaxPartials> phaseRadians{};
};

// The sum at the instants (first + i) / rate for i = 0 .. count - 1.
// Components at or above half the rate are left out. Allocates nothing: it
// runs on the audio device's thread.
void render(const Partials &partials, double rate, long long first, double *out, std::size_t count);

} // namespace partials
