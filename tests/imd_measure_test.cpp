/*
 * Tests two-tone intermodulation, noise and crosstalk readings against synthetic signals whose
 * distortion is known. twoTones writes the tones through a fixed polynomial straight into samples.
 * Bending applies the same bend as a SimulatedDevice, and simulated sets it as the standIn of
 * measure::Devices, so a measure::Session can play through it. The tests pass damaged copies of
 * clean blocks to measure::read and expect Unsteady. They sweep levels through a Session and
 * compare the products with closed forms, and they read crosstalk between two channels built by
 * hand.
 */
#include "dsp/soundmath.h"
#include "measure/crosstalk.h"
#include "measure/measurement.h"
#include "tests/simulateddevice.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

// Used both to make the samples and to tell the readers their rate; the two uses must agree.
constexpr double kRate = 48000;

// The two tones at a peak of `peak`, one sin() a sample, through y = x + a2 x^2 + a3 x^3.
std::vector<float> twoTones(const twotone::TwoTone &tones, double peak, double seconds, double a2 = 0.03,
                            double a3 = 0.02)
{
    // Splits the peak so that low : high = ratio and low + high = peak; with ratio 4 and peak 0.5,
    // low is 0.4 and high 0.1.
    const double low = peak * tones.ratio / (tones.ratio + 1), high = peak / (tones.ratio + 1);
    std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        // The 0.2 radian offset keeps the low tone from starting in the same phase as the high
        // one.
        const double x = low * std::sin(2 * dsp::kPi * tones.f1Hz * t + 0.2) + high * std::sin(2 * dsp::kPi * tones.f2Hz * t);
        // The x^2 term makes products at f2 ± f1 and the x^3 term makes products at f2 ± 2 f1.
        out[i] = float(x + a2 * x * x + a3 * x * x * x);
    }
    return out;
}

TEST(MeasureTwoTones, ASlipAGapOrAnotherClockMakesABlockUnsteadyWhileNoiseDoesNot)
{
    for (twotone::Method method : {twotone::Method::Smpte, twotone::Method::Din, twotone::Method::Ccif}) {
        const twotone::TwoTone tones = twotone::standard(method);
        // A peak of 0.5 is about 10^(-6/20), so the samples match the stimulus level given here.
        const measure::Stimulus stimulus = measure::twoToneStimulus(tones, -6);
        const std::vector<float> clean = twoTones(tones, 0.5, 1);
        const auto stateOf = [&](const std::vector<float> &samples) {
            return measure::read(samples, kRate, stimulus).state;
        };
        SCOPED_TRACE(twotone::nameOf(method));
        EXPECT_EQ(stateOf(clean), measure::State::Measured);
        // One sample lost: the high tone turns by a large angle, which would
        // spread it into products that are not there.
        std::vector<float> slip = clean;
        // Removing one sample moves every later sample one place earlier, which is a phase jump
        // part-way through the block.
        slip.erase(slip.begin() + 30000);
        EXPECT_EQ(stateOf(slip), measure::State::Unsteady);
        std::vector<float> repeated = clean;
        // The repeated sample shifts the rest of the block late; pop_back keeps the length at one
        // second.
        repeated.insert(repeated.begin() + 17000, repeated[17000]);
        repeated.pop_back();
        EXPECT_EQ(stateOf(repeated), measure::State::Unsteady);
        std::vector<float> gap = clean;
        // 480 samples of silence, 10 ms at 48 kHz.
        std::fill(gap.begin() + 20000, gap.begin() + 20480, 0.0f);
        EXPECT_EQ(stateOf(gap), measure::State::Unsteady);
        twotone::TwoTone apart = tones;
        // Both tones are scaled by the same factor, so the block is steady in itself but lies off
        // the frequencies the stimulus names.
        apart.f1Hz *= 1.0013;
        apart.f2Hz *= 1.0013;
        EXPECT_EQ(stateOf(twoTones(apart, 0.5, 1)), measure::State::Unsteady);
        // The fixed seed keeps the noise, and so the result, the same on every run.
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0, 1e-3f);
        std::vector<float> noisy = clean;
        for (float &x : noisy)
            x += noise(random);
        EXPECT_EQ(stateOf(noisy), measure::State::Measured);
        // Only one of the tones: no figures.
        twotone::TwoTone alone = tones;
        // With a ratio of 1e9 the high tone gets peak / (1e9 + 1), which leaves only the low tone.
        alone.ratio = 1e9;
        EXPECT_EQ(stateOf(twoTones(alone, 0.5, 1)), measure::State::NoSignal);
    }
}

// A thump as a device's DC filter starts anew, or a click, part-way through a
// block: the tones stay where they were, but the transient's spread lands on
// the products.
TEST(MeasureTwoTones, AThumpOrAClickWithinABlockMakesItUnsteady)
{
    const twotone::TwoTone tones = twotone::standard(twotone::Method::Smpte);
    const measure::Stimulus stimulus = measure::twoToneStimulus(tones, -18);
    // A third of a second at the stimulus level of -18 dBFS, with both bend coefficients at 0.04.
    const std::vector<float> clean = twoTones(tones, std::pow(10, -18.0 / 20), 1.0 / 3, 0.04, 0.04);
    const measure::Reading reading = measure::read(clean, kRate, stimulus);
    // The damaged copies below are only meaningful if the clean block measures.
    ASSERT_EQ(reading.state, measure::State::Measured);
    std::vector<float> thump = clean;
    // From sample 8000 on, a step of 0.02 that decays with a time constant of 0.03 s (1440
    // samples) dies away within the block.
    for (std::size_t i = 8000; i < thump.size(); ++i)
        thump[i] -= float(0.02 * std::exp(-double(i - 8000) / (0.03 * kRate)));
    const measure::Reading thumped = measure::read(thump, kRate, stimulus);
    EXPECT_EQ(thumped.state, measure::State::Unsteady)
        << "d3 " << thumped.imd.figures.imdD3Percent << " % where it is " << reading.imd.figures.imdD3Percent << " %";
    std::vector<float> click = clean;
    // A single-sample click at 9000.
    click[9000] += 0.05f;
    EXPECT_EQ(measure::read(click, kRate, stimulus).state, measure::State::Unsteady);
}

// A device that bends what it plays by a polynomial and adds white noise.
class Bending : public SimulatedDevice
{
public:
    // noise is the standard deviation of the added Gaussian noise; m_a2 and m_a3 are the bend
    // coefficients.
    Bending(double a2, double a3, double noise) : m_a2(a2), m_a3(a3), m_noise(0, noise) {}
    float answer(float played) noexcept override
    {
        const double x = played;
        // Each call draws a new noise value; seed 9 makes the sequence repeatable.
        return float(x + m_a2 * x * x + m_a3 * x * x * x + m_noise(m_random));
    }

private:
    double m_a2, m_a3;
    std::mt19937_64 m_random{9};
    std::normal_distribution<double> m_noise;
};

measure::Devices simulated(std::shared_ptr<SimulatedDevice> device)
{
    measure::Devices devices;
    devices.standIn = std::move(device);
    return devices;
}

TEST(MeasureTwoTones, ALevelSweepThroughAPolynomialReadsTheProductsOfEachLevel)
{
    const twotone::TwoTone tones = twotone::standard(twotone::Method::Smpte);
    const double a2 = 0.03, a3 = 0.02;
    const measure::Stimulus base = measure::twoToneStimulus(tones, -20);
    measure::Session session(simulated(std::make_shared<Bending>(a2, a3, 1e-6)), base);
    measure::SweepPlan plan = measure::SweepPlan::levels();
    plan.from = -20;
    plan.to = -4;
    // From -20 to -4 in steps of 8 dB gives -20, -12 and -4, so three readings are expected.
    plan.stepDb = 8;
    std::vector<measure::Reading> readings;
    measure::SweepTiming timing;
    timing.leastSeconds = 0.5;
    measure::sweep(session, plan.steps(base), timing, nullptr,
                   [&](const measure::Reading &reading) { readings.push_back(reading); });
    ASSERT_EQ(readings.size(), 3u);
    for (const measure::Reading &reading : readings) {
        ASSERT_EQ(reading.state, measure::State::Measured) << reading.why;
        // The sideband pairs of x^2 and x^3 against f2, as the analyser's own tests write them out.
        const double peak = std::pow(10, reading.stimulus.peakDbfs / 20);
        // The 0.8 and 0.2 shares are the tone split this test expects of the SMPTE stimulus.
        const double low = 0.8 * peak, high = 0.2 * peak;
        // The cubic term adds a3 (3/4 high^3 + 3/2 low^2 high) at f2, and the products are
        // measured against this amplitude.
        const double u2 = high + a3 * (0.75 * high * high * high + 1.5 * low * low * high);
        // At a peak of 0.1: low 0.08, high 0.02, u2 ≈ 0.020004, and d2 = 2 · 0.03 · 0.08 · 0.02 /
        // u2 ≈ 0.0048, which is 0.48 %.
        const double d2 = 2 * a2 * low * high / u2, d3 = 2 * 0.75 * a3 * low * low * high / u2;
        // The ratio is compared in dB; 0.05 dB is about 0.6 %.
        EXPECT_NEAR(dsp::decibels(reading.imd.figures.imdD2Percent / 100 / d2), 0, 0.05) << reading.stimulus.peakDbfs;
        EXPECT_NEAR(dsp::decibels(reading.imd.figures.imdD3Percent / 100 / d3), 0, 0.05) << reading.stimulus.peakDbfs;
        EXPECT_NEAR(dsp::decibels(reading.imd.f2.amplitude), dsp::decibels(u2), 0.01);
    }
}

TEST(MeasureTwoTones, SilenceReadsTheDevicesNoiseOnceTwoBlocksAgree)
{
    const double sigma = 1e-4;
    measure::Session session(simulated(std::make_shared<Bending>(0, 0, sigma)), measure::silence());
    const measure::Reading reading = measure::measureSettled(session, 0.1, std::size_t(kRate), nullptr);
    ASSERT_EQ(reading.state, measure::State::Measured) << reading.why;
    EXPECT_NEAR(reading.noise.noiseDbfs, 10 * std::log10(2 * sigma * sigma * 19980 / 24000), 0.2);
    // The test expects the A-weighted figure of white noise to be below the unweighted one.
    EXPECT_LT(reading.noise.noiseADbfs, reading.noise.noiseDbfs);
    EXPECT_EQ(std::string(measure::figureName(reading)), "noise");
}

} // namespace

namespace {

TEST(MeasureCrosstalk, TheOtherChannelsShareOfTheToneIsReadAtItsFrequency)
{
    const measure::Stimulus stimulus = measure::sine(1000, -12);
    std::mt19937_64 random(4);
    std::normal_distribution<double> noise(0, 1e-6);
    std::vector<float> driven(24000), other(24000);
    for (std::size_t i = 0; i < driven.size(); ++i) {
        const double t = double(i) / kRate;
        driven[i] = float(0.25 * std::sin(2 * dsp::kPi * 1000.1 * t));
        // -80 dB of it, turned in phase, beside a louder tone of another frequency and some noise.
        other[i] = float(2.5e-5 * std::cos(2 * dsp::kPi * 1000.1 * t) + 0.1 * std::sin(2 * dsp::kPi * 3000 * t) +
                         noise(random));
    }
    const measure::CrosstalkPoint point = measure::crosstalkOf(driven, other, kRate, stimulus);
    ASSERT_EQ(point.driven.state, measure::State::Measured) << point.driven.why;
    EXPECT_NEAR(point.crosstalkDb, -80, 0.1);
    EXPECT_NEAR(point.otherDbfs, dsp::decibels(2.5e-5), 0.1);
    const measure::CrosstalkPoint silent =
        measure::crosstalkOf(driven, std::vector<float>(driven.size(), 0.0f), kRate, stimulus);
    // A silent other channel gives a crosstalk of negative infinity.
    EXPECT_TRUE(std::isinf(silent.crosstalkDb) && silent.crosstalkDb < 0);
    // No figures for a driven channel that hears nothing.
    const measure::CrosstalkPoint none =
        measure::crosstalkOf(std::vector<float>(driven.size(), 0.0f), other, kRate, stimulus);
    EXPECT_FALSE(measure::hasFigures(none.driven.state));
    // Without driven figures the crosstalk is NaN, not a number.
    EXPECT_TRUE(std::isnan(none.crosstalkDb));
}

} // namespace
