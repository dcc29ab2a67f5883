#pragma once

#include <string>
#include <vector>

// What an input holds beside what the measurement plays and the device makes
// of it: another program's sound mixed in, or the mains' hum. Such a line
// raises THD+N and, on a harmonic's bin, a harmonic; the figures stand, but a
// reader must know it is there.
namespace measure {

// A line that stands alone out of the input's spectrum, away from every
// expected frequency (the stimulus, its harmonics and their aliases, two
// tones' products).
struct OtherSound
{
    double frequencyHz = 0;
    double dbfs = 0;      // its level, a full-scale sine at 0
    double share = 0; // of its own power and the noise beside every such line
    int mainsHarmonic = 0; // 1, 2, 3... where it is mains hum (50 or 60 Hz times this), else 0
    int mainsHz = 0;
};

// How far a tone's harmonics reach: where they fall off as 1/n, harmonic n
// has an amplitude of amplitudeTimesOrder / n.
struct HarmonicTail
{
    double fundamentalHz = 0;
    double amplitudeTimesOrder = 0;
};

// The strongest line of another sound and the strongest line of hum, each
// standing 20 dB above the spectrum around it, carrying at least a tenth of
// its own power and the noise's beside all such lines, and no more than 140 dB
// below all the input holds. `expectedHz` lists
// the frequencies the measurement accounts for; none are looked at within
// six bins of them, nor below 10 Hz; nor near the harmonics beyond the
// 200th of `tail` that could stand out of the noise.
std::vector<OtherSound> otherSounds(const std::vector<float> &samples, double rate,
                                    const std::vector<double> &expectedHz, const HarmonicTail &tail = {});

// The frequencies a tone of `fundamentalHz` accounts for at `rate`: its
// harmonics up to the 200th, folded back below half the rate as a converter
// folds them.
std::vector<double> harmonicsOf(double fundamentalHz, double rate);
// Two tones: every sum and difference of their multiples up to the ninth
// order, and each tone's harmonics, folded as above.
std::vector<double> productsOf(double f1Hz, double f2Hz, double rate);

// "another sound in the input: 440 Hz at -20.0 dBFS",
// "hum in the input: 150 Hz, 3 x 50 Hz mains, at -70.0 dBFS"
std::string warningText(const OtherSound &sound);

} // namespace measure
