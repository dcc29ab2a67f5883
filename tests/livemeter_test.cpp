/*
 * Checks LiveMeter against a SimulatedDevice that answers each played sample, with no sound server
 * involved. meterOn builds a meter with one-second blocks, and the first test polls it four times
 * a second to bound how many blocks it averages. Mixing adds a 440 Hz tone to the loop so that a
 * warning about another sound in the input can be checked. The last test checks that a tone or
 * harmonic the device rate cannot carry is refused with a MeasureError when the meter is built,
 * when its stimulus is changed and when a sweep is run.
 */
#include "measure/livemeter.h"
#include "tests/simulateddevice.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr double kRate = 48000;

// A loop that adds another program's tone to what it hears: `amplitude` of 440 Hz.
class Mixing : public SimulatedDevice
{
public:
    explicit Mixing(float amplitude) : m_amplitude(amplitude) {}
    // Adds a 440 Hz sine at sample index n, with phase 2π·440·n/kRate, to the played sample. The
    // counter advances on every call, so the tone runs on from call to call. An amplitude of 0.1
    // peaks at 20·log10(0.1) = -20 dBFS, the level the warning test expects.
    float answer(float played) noexcept override
    {
        return played + m_amplitude * float(std::sin(6.283185307179586 * 440 * double(m_count++) / kRate));
    }

private:
    float m_amplitude;
    uint64_t m_count = 0;
};

// Builds the meter on devices.standIn with one-second blocks, the given averaging and a 1 kHz
// stimulus at -6 dBFS.
measure::LiveMeter meterOn(std::shared_ptr<SimulatedDevice> device, std::size_t averaging)
{
    measure::Devices devices;
    devices.standIn = std::move(device);
    measure::LiveSettings settings;
    settings.blockSeconds = 1;
    settings.averaging = averaging;
    return measure::LiveMeter(devices, measure::sine(1000, -6), settings);
}

TEST(LiveMeter, TheAverageCountsOnlyBlocksThatDoNotOverlap)
{
    // Read four times a second, as the window does, for 4.5 s: the input then
    // holds four whole blocks of a second at the most.
    measure::LiveMeter meter = meterOn(std::make_shared<Mixing>(0.0f), 16);
    const auto start = std::chrono::steady_clock::now();
    std::size_t most = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4500)) {
        const measure::LiveReading live = meter.read(false);
        if (measure::hasFigures(live.reading.state))
            most = std::max(most, live.averaged);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // With 16 allowed, only the time limits the count. Two leaves room for blocks spent before the
    // first figures, and more than four in 4.5 s could only come from blocks that overlap.
    EXPECT_GE(most, 2u);
    EXPECT_LE(most, 4u);
}

TEST(LiveMeter, AnotherSoundInTheInputIsNamedBesideTheFigures)
{
    for (const float amplitude : {0.0f, 0.1f}) {
        measure::LiveMeter meter = meterOn(std::make_shared<Mixing>(amplitude), 1);
        measure::LiveReading live;
        // Waits at most 60 × 250 ms = 15 s for the first reading with figures. The loop stops as
        // soon as one comes, and the ASSERT below reports the reading's why if none did.
        for (int tries = 0; tries < 60 && !measure::hasFigures(live.reading.state); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            live = meter.read(false);
        }
        ASSERT_TRUE(measure::hasFigures(live.reading.state)) << live.reading.why;
        const std::vector<std::string> expected =
            amplitude > 0 ? std::vector<std::string>{"another sound in the input: 440 Hz at -20.0 dBFS"}
                          : std::vector<std::string>{};
        EXPECT_EQ(live.reading.warnings, expected) << amplitude;
    }
}

} // namespace

TEST(LiveMeter, AToneTheDeviceRateCannotCarryIsRefusedNotMisread)
{
    // 21 kHz fits below half of 44.1 kHz, but not below the 19.8 kHz the
    // analysis can read there: it would be read as another frequency.
    measure::Devices devices;
    devices.standIn = std::make_shared<Mixing>(0.0f);
    devices.rate = 44100;
    measure::LiveSettings settings;
    // Runs the attempt and returns the MeasureError's text, or an empty string if nothing was
    // thrown, so that each EXPECT_EQ compares whole messages.
    const auto refusedWith = [](const auto &attempt) -> std::string {
        try {
            attempt();
        } catch (const measure::MeasureError &error) {
            return error.what();
        }
        return {};
    };
    EXPECT_EQ(refusedWith([&] { measure::LiveMeter(devices, measure::sine(21000, -6), settings); }),
              "the stimulus at 21000 Hz lies above 0.45 times the device's rate of 44100 Hz");

    measure::LiveMeter meter(devices, measure::sine(1000, -6), settings);
    measure::Stimulus controls = measure::sine(4000, -6);
    // levels[k] belongs to harmonic k + 2, so index 4 is harmonic 6 at 6 × 4000 = 24000 Hz, above
    // 44100 / 2 = 22050 Hz.
    controls.tone.levels[4] = 5; // harmonic 6 at 24 kHz
    EXPECT_EQ(refusedWith([&] { meter.setStimulus(controls); }),
              "harmonic 6 of 4000 Hz lies at or above half the device's rate of 44100 Hz: give it level 0 or "
              "lower the frequency");

    measure::Session session(devices, measure::sine(1000, -6));
    // The sweep's first step is allowed, so this shows that a later step at 21 kHz is also
    // refused. Only part of the message is matched.
    EXPECT_NE(refusedWith([&] {
                  measure::sweep(session, {measure::sine(1000, -6), measure::sine(21000, -6)}, {}, nullptr,
                                 [](const measure::Reading &) {});
              }).find("21000 Hz lies above"),
              std::string::npos);
}
