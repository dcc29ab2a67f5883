#pragma once

#include "measure/chirp.h"

#include <complex>
#include <optional>
#include <vector>

namespace measure {

// Where a sample lost or repeated in the recording shows in the response
// `H1` (bins `binHz` apart, `spread` what spreads over its window at each), in
// Hz; none where nothing does. The sweep passes each frequency once, so a
// slip moves all that follows it by a whole sample: about the frequency it
// fell at, the response's delay swings from band to band by several samples
// while its level hardly moves. No device does that: a device's delay
// glides, and swings only in a notch, where its level falls away.
std::optional<double> slipIn(const std::vector<std::complex<double>> &H1, const std::vector<double> &spread,
                             double binHz, const Chirp &chirp);

} // namespace measure
