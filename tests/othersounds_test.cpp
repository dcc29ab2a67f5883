/*
 * Checks that otherSounds finds tones and mains hum in an input that the expected frequencies do
 * not account for, and that warningText names each one with its level. Components the stimulus
 * itself brings are passed over: harmonics, SMPTE intermodulation products and the folded
 * harmonics of a clipped tone. The record helper builds one second of sines plus seeded Gaussian
 * noise at 48 kHz. The last test checks that read puts the same warning text into its Reading.
 */
#include "measure/measurement.h"
#include "measure/othersounds.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

constexpr double kRate = 48000;
constexpr double kTwoPi = 6.283185307179586;

struct Line
{
    double hz, amplitude;
};

// One second of lines and white noise, as a device's input would hold them.
std::vector<float> record(const std::vector<Line> &lines, double noiseRms, std::size_t frames = 48000)
{
    // A fixed seed makes the noise, and so every expectation, the same on each run.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, noiseRms);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // With noiseRms at zero no draw is made, and the lines alone are recorded.
        double x = noiseRms > 0 ? noise(random) : 0;
        for (const Line &line : lines)
            x += line.amplitude * std::sin(kTwoPi * line.hz * double(i) / kRate + 0.3);
        samples[i] = float(x);
    }
    return samples;
}

TEST(OtherSounds, AnotherToneOrHumIsNamedAndWhatTheDeviceMakesIsNot)
{
    // Amplitude 0.5 is -6 dBFS, and a tenth of it, 0.05, is the third harmonic.
    const double h3 = 0.5 * 0.1; // a tone at -6 dBFS with 10 % of H3
    // Levels in the warnings are peak amplitudes in dB: 0.1 gives 20·log10(0.1) = -20.0 dBFS and
    // 0.001 gives -60.0 dBFS. Hum at 180 Hz is named as harmonic 3 of 60 Hz mains, and hum at 100
    // Hz as harmonic 2 of 50 Hz. Where two sounds are found, the expected order is the other sound
    // first, then the hum.
    const struct
    {
        const char *what;
        std::vector<Line> lines;
        double noise;
        std::vector<double> expected;
        std::vector<std::string> said;
    } rows[] = {
        {"a tone and its harmonics", {{1000, 0.5}, {3000, h3}, {5000, 0.01}}, 1e-6,
         measure::harmonicsOf(1000, kRate), {}},
        {"a float loop's clean sine, noise below -140 dB", {{997, 0.25}}, 1e-8, measure::harmonicsOf(997, kRate), {}},
        {"white noise alone", {}, 1e-3, {}, {}},
        {"a 440 Hz tone mixed in at -20 dBFS", {{1000, 0.5}, {3000, h3}, {440, 0.1}}, 1e-6,
         measure::harmonicsOf(1000, kRate), {"another sound in the input: 440 Hz at -20.0 dBFS"}},
        {"50 Hz hum at -60 dBFS", {{1000, 0.5}, {50, 0.001}}, 1e-7, measure::harmonicsOf(1000, kRate),
         {"hum in the input: 50 Hz mains at -60.0 dBFS"}},
        {"hum's third harmonic, 60 Hz mains", {{1000, 0.5}, {180, 0.01}}, 1e-7, measure::harmonicsOf(1000, kRate),
         {"hum in the input: 180 Hz, harmonic 3 of the 60 Hz mains, at -40.0 dBFS"}},
        {"both", {{1000, 0.5}, {440, 0.1}, {50, 0.01}}, 1e-7, measure::harmonicsOf(1000, kRate),
         {"another sound in the input: 440 Hz at -20.0 dBFS", "hum in the input: 50 Hz mains at -40.0 dBFS"}},
        {"SMPTE's two tones and their products", {{60, 0.4}, {7000, 0.1}, {6940, 0.001}, {7060, 0.001}, {120, 0.002}},
         1e-7, measure::productsOf(60, 7000, kRate), {}},
        {"SMPTE with 1234 Hz beside", {{60, 0.4}, {7000, 0.1}, {6940, 0.001}, {1234, 0.01}}, 1e-7,
         measure::productsOf(60, 7000, kRate), {"another sound in the input: 1234 Hz at -40.0 dBFS"}},
        {"silence with hum", {{100, 1e-4}}, 1e-6, {}, {"hum in the input: 100 Hz, harmonic 2 of the 50 Hz mains, at -80.0 dBFS"}},
        {"a tone too weak to matter beside the noise", {{1000, 0.5}, {440, 1e-5}}, 1e-3,
         measure::harmonicsOf(1000, kRate), {}},
    };
    for (const auto &row : rows) {
        std::vector<std::string> said;
        // Each found sound becomes its text, so the whole list, order included, is compared with
        // the row's.
        for (const measure::OtherSound &sound : measure::otherSounds(record(row.lines, row.noise), kRate, row.expected))
            said.push_back(measure::warningText(sound));
        EXPECT_EQ(said, row.said) << row.what;
    }
}

TEST(OtherSounds, AHardClippedToneAtAnOddFrequencyHasOnlyItsOwnFoldedHarmonics)
{
    // 997 Hz clipped at half its peak: harmonics far above half the rate fold
    // back between the ones below it, as a digital device's do.
    std::vector<float> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(std::clamp(std::sin(kTwoPi * 997 * double(i) / kRate), -0.5, 0.5));
    const measure::Reading clipped = measure::read(samples, kRate, measure::sine(997, -6));
    ASSERT_TRUE(measure::hasFigures(clipped.state)) << clipped.why;
    // An empty warning list shows the folded harmonics count as the device's own.
    EXPECT_EQ(clipped.warnings, std::vector<std::string>{});
    // Beside it, another sound is still heard where no folded harmonic lies.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += float(0.05 * std::sin(kTwoPi * 3500.5 * double(i) / kRate));
    const std::vector<measure::OtherSound> found =
        measure::otherSounds(samples, kRate, measure::harmonicsOf(997, kRate));
    // Only the first sound found is checked, to within half a hertz of the added 3500.5 Hz line at
    // amplitude 0.05.
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found.front().frequencyHz, 3500.5, 0.5);
}

TEST(OtherSounds, AMeasuredReadingCarriesTheWarning)
{
    const measure::Stimulus stimulus = measure::sine(1000, -6);
    const std::vector<float> clean = record({{1000, 0.5}}, 1e-6);
    // The clean tone gives no warning. The same tone with 440 Hz at 0.1 added gives exactly the
    // one warning that otherSounds produced for that case above.
    EXPECT_TRUE(measure::read(clean, kRate, stimulus).warnings.empty());
    const measure::Reading mixed = measure::read(record({{1000, 0.5}, {440, 0.1}}, 1e-6), kRate, stimulus);
    ASSERT_TRUE(measure::hasFigures(mixed.state));
    EXPECT_EQ(mixed.warnings, std::vector<std::string>{"another sound in the input: 440 Hz at -20.0 dBFS"});
}

} // namespace
