// Measurements through devices made in a real sound server (see
// sound_e2e.sh and measure_e2e.h): a clean loop, a clipper, a polynomial.

#include "dsp/soundmath.h"
#include "measure/chirp.h"
#include "measure/measurement.h"
#include "tests/measure_e2e.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The clipper's volume of 104032 against 65536 for 0 dB, as the server turns
// it into a gain: the cube of the ratio, then 16.16 fixed point.
const double kClipperGain = std::lround(std::pow(104032.0 / 65536.0, 3) * 65536) / 65536.0;

// The clipper's own arithmetic done here: the float stimulus to 16 bits, the
// volume's gain, the 16-bit limits, back to float.
std::vector<float> clippedOffline(const measure::Stimulus &stimulus, std::size_t frames)
{
    // Converts the stimulus peak from dBFS to a linear amplitude. For example, -12 dBFS gives
    // about 0.251.
    const double amplitude = std::pow(10.0, stimulus.peakDbfs / 20);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The sine starts 0.3 radians into its cycle rather than at zero.
        const double x = amplitude * std::sin(2 * dsp::kPi * stimulus.frequencyHz() * double(i) / kRate + 0.3);
        // Rounds to a 16-bit code after limiting to ±1. The second clamp keeps +1.0 × 32768 within
        // 32767.
        const double code = std::clamp(std::nearbyint(std::clamp(x, -1.0, 1.0) * 32768), -32768.0, 32767.0);
        // Applies the gain to the code, rounds again and clips to 16 bits. At -12 dBFS, 0.251 ×
        // 32768 × about 4 exceeds 32767 and clips, while at -13 dBFS, 0.224 × 4 ≈ 0.90 does not.
        out[i] = float(std::clamp(std::nearbyint(code * kClipperGain), -32768.0, 32767.0) / 32768);
    }
    return out;
}

TEST(MeasureEndToEnd, TheCleanLoopReadsAPureToneAndTheToneOfTheControlsBack)
{
    // A 997 Hz tone at -12 dBFS through the float loop must come back with THD+N at or below 0.001
    // %, within 1 mHz and within 0.01 dB.
    measure::Session session(loop(), measure::sine(997, -12));
    const measure::Reading pure =
        measure::measureSettled(session, 0.1, std::size_t(kRate), nullptr);
    ASSERT_EQ(pure.state, measure::State::Measured) << pure.why;
    EXPECT_LE(pure.result.thdN * 100, 0.001);
    EXPECT_NEAR(pure.result.fundamentalHz, 997, 1e-3);
    EXPECT_NEAR(pure.result.fundamentalDbfs, -12, 0.01);

    measure::Stimulus controls;
    controls.tone.frequencyHz = 200;
    // levels[k] and phases[k] set harmonic k + 2 in percent and degrees, so harmonic 3 is at 5 %
    // and 20°.
    controls.tone.levels = {1, 5, 1, 2, 1, 1};
    controls.tone.phases = {0, 20, 0, 165, 0, 0};
    controls.peakDbfs = -6;
    session.setStimulus(controls);
    const measure::Reading tone =
        measure::measureSettled(session, 0.1, std::size_t(kRate), nullptr);
    ASSERT_EQ(tone.state, measure::State::Measured) << tone.why;
    for (int n = 2; n <= 7; ++n) {
        const analysis::Harmonic &h = tone.result.harmonics[std::size_t(n - 2)];
        EXPECT_NEAR(h.levelPercent, controls.tone.levels[std::size_t(n - 2)], 0.05) << "harmonic " << n;
        // The phase error is taken round the circle: 359° against 1° gives fmod 358, and min(358,
        // 2) = 2.
        const double phase = std::fmod(std::fabs(h.phaseDegrees - controls.tone.phases[std::size_t(n - 2)]), 360.0);
        EXPECT_LT(std::min(phase, 360 - phase), 1.0) << "harmonic " << n;
    }
}

TEST(MeasureEndToEnd, TheLevelSweepOfAClippingDeviceFollowsItsOfflineModel)
{
    // Each step is a 997 Hz sine, at levels taken from measure::levelSteps(-40, 0, 1).
    std::vector<measure::Stimulus> steps;
    for (double dbfs : measure::levelSteps(-40, 0, 1))
        steps.push_back(measure::sine(997, dbfs));
    measure::Session session(clipper(), steps.front());
    std::vector<measure::Reading> measured;
    measure::sweep(session, steps, {}, nullptr, [&](const measure::Reading &r) { measured.push_back(r); });
    ASSERT_EQ(measured.size(), steps.size());
    double measuredKnee = 1, modelKnee = 1;
    int compared = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // The model reads the same number of frames that a quarter-second step of 997 Hz gets from
        // measure::stepFrames.
        const std::size_t frames = measure::stepFrames(997, kRate, 0.25);
        const measure::Reading model = measure::read(clippedOffline(steps[k], frames), kRate, steps[k]);
        const double modelDb = dsp::decibels(model.result.thdF), measuredDb = dsp::decibels(measured[k].result.thdF);
        ASSERT_NE(measured[k].state, measure::State::NoSignal) << steps[k].peakDbfs << " dBFS";
        // Only steps where the model's THD+F reaches -60 dB are compared. Below that, the loop's
        // rounding would make up most of the figure.
        if (modelDb >= -60) {
            EXPECT_NEAR(measuredDb, modelDb, 0.5) << steps[k].peakDbfs << " dBFS";
            ++compared;
        }
        // Each knee starts at 1, above any step level. The > 0 test lets it take only the first
        // step whose THD+F reaches -40 dB.
        if (modelDb >= -40 && modelKnee > 0)
            modelKnee = steps[k].peakDbfs;
        if (measuredDb >= -40 && measuredKnee > 0)
            measuredKnee = steps[k].peakDbfs;
    }
    // 12.04 dB of gain into 16 bits: the knee lies just above -12 dBFS.
    EXPECT_EQ(measuredKnee, modelKnee);
    // An amplitude of 0.25, about -12.04 dBFS, meets full scale after the ×4 gain. The first 1 dB
    // step to cross -40 dB therefore lies near -11 dBFS.
    EXPECT_NEAR(modelKnee, -11, 1);
    EXPECT_GE(compared, 10);
}

TEST(MeasureEndToEnd, TheFrequencySweepOverTheCleanLoopIsFlat)
{
    std::vector<measure::Stimulus> steps;
    for (double hz : measure::frequencySteps(20, 20000, 3))
        steps.push_back(measure::sine(hz, -12));
    // Three steps per octave from 20 Hz to 20 kHz make 31 frequencies.
    ASSERT_EQ(steps.size(), 31u);
    measure::Session session(loop(), steps.front());
    const auto start = std::chrono::steady_clock::now();
    std::vector<measure::Reading> readings;
    measure::sweep(session, steps, {}, nullptr, [&](const measure::Reading &r) { readings.push_back(r); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The duration is only printed, not checked.
    std::printf("the 31-point sweep took %.1f s\n", seconds);
    ASSERT_EQ(readings.size(), steps.size());
    for (const measure::Reading &r : readings) {
        EXPECT_EQ(r.state, measure::State::Measured) << r.stimulus.frequencyHz() << " Hz: " << r.why;
        EXPECT_LE(dsp::decibels(r.result.thdN), -90) << r.stimulus.frequencyHz() << " Hz";
        EXPECT_NEAR(r.result.fundamentalHz, r.stimulus.frequencyHz(), 1e-3 * r.stimulus.frequencyHz());
    }
}

// Every step of a sweep over the clean loop is either measured clean or in a
// state; returns how many were measured.
int cleanOrInAState(const std::vector<measure::Reading> &readings)
{
    // Counts readings that have figures, and requires each of them to be Measured and cleaner than
    // -120 dB THD+N.
    int measured = 0;
    for (const measure::Reading &r : readings) {
        if (measure::hasFigures(r.state)) {
            ++measured;
            EXPECT_EQ(r.state, measure::State::Measured);
            EXPECT_LE(dsp::decibels(r.result.thdN), -120) << r.stimulus.frequencyHz() << " Hz";
        } else {
            // Readings without figures may only be Unsteady or NotSettled. Any other state fails
            // the test.
            EXPECT_TRUE(r.state == measure::State::Unsteady || r.state == measure::State::NotSettled)
                << r.stimulus.frequencyHz() << " Hz: " << measure::stateText(r.state) << ": " << r.why;
        }
    }
    return measured;
}

// A hand on the loop's volume knob: its gain steps between 0 dB and
// `stepDb` below at random moments while it runs.
class Knob
{
public:
    // The thread runs from construction until the destructor sets m_done. It waits 150 to 1500 ms
    // between turns, and wait_for returns early on the notify.
    explicit Knob(double stepDb)
        : m_thread([this, stepDb] {
              std::mt19937 random(std::random_device{}());
              std::uniform_int_distribution<int> waitMs(150, 1500);
              // The server's volume is the cube of its ratio to 65536.
              const QString down = QString::number(std::lround(65536 * std::pow(10.0, -stepDb / 60)));
              bool low = false;
              std::unique_lock<std::mutex> lock(m_mutex);
              // The lock is held while pactl runs, so the destructor's m_done = true waits until
              // the current turn has finished.
              while (!m_stop.wait_for(lock, std::chrono::milliseconds(waitMs(random)), [this] { return m_done; })) {
                  low = !low;
                  // Turns alternate between the lowered volume and 65536, the 0 dB value, on the
                  // sink named quenlari.
                  QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"),
                                                               QStringLiteral("quenlari"),
                                                               low ? down : QStringLiteral("65536")});
                  ++turns;
              }
          })
    {
    }
    // Stops and joins the thread, then sets the volume back to 65536 so that the loop is left at 0
    // dB for later tests.
    ~Knob()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_stop.notify_all();
        m_thread.join();
        QProcess::execute(QStringLiteral("pactl"),
                          {QStringLiteral("set-sink-volume"), QStringLiteral("quenlari"), QStringLiteral("65536")});
    }
    // Counts the volume changes made. It is atomic because the test reads it from another thread.
    std::atomic<int> turns{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_done = false;
    std::thread m_thread;
};

TEST(MeasureEndToEnd, AGainThatStepsDuringASweepGivesCleanFiguresOrAState)
{
    std::vector<measure::Stimulus> steps;
    for (double hz : measure::frequencySteps(20, 20000, 3))
        steps.push_back(measure::sine(hz, -12));
    for (const double stepDb : {0.35, 0.05}) {
        SCOPED_TRACE(testing::Message() << "gain steps of " << stepDb << " dB");
        measure::Session session(loop(), steps.front());
        std::vector<measure::Reading> readings;
        const auto start = std::chrono::steady_clock::now();
        int turns = 0;
        {
            Knob knob(stepDb);
            measure::sweep(session, steps, {}, nullptr, [&](const measure::Reading &r) { readings.push_back(r); });
            // Turns are read before the Knob is destroyed, while the thread is still running.
            turns = knob.turns;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(readings.size(), steps.size());
        const int measured = cleanOrInAState(readings);
        std::printf("%.2f dB steps, %d turns of the knob: %d of %zu steps measured, the sweep took %.1f s\n", stepDb,
                    turns, measured, readings.size(), seconds);
        // At least five turns are needed for the gain to have actually moved during the sweep.
        EXPECT_GE(turns, 5);
        EXPECT_LT(seconds, 60);
    }
}

// Where the sound system hands the input over, one sample lost, then one
// repeated, at random moments 0.3 to 2 s apart.
class Slip : public measure::InputSeam
{
public:
    // Copies the input through a FIFO, dropping one frame or doubling it at each countdown, and
    // returns a pointer to m_out holding exactly `frames` frames.
    const float *pass(const float *samples, std::size_t frames, int channels) noexcept override
    {
        const auto width = std::size_t(channels);
        // Blocks larger than the buffers are passed through unchanged, with no slip.
        if (frames > kMostFrames || width > kMostChannels)
            return samples;
        for (std::size_t f = 0; f < frames; ++f) {
            const float *frame = samples + f * width;
            // When the countdown runs out, losses and repeats alternate. A lost frame is never
            // pushed, and a repeated frame is pushed twice, here and below.
            if (--m_countdown <= 0) {
                m_countdown = nextInterval();
                slips.fetch_add(1, std::memory_order_relaxed);
                m_lose = !m_lose;
                if (m_lose)
                    continue;
                push(frame, width);
            }
            push(frame, width);
        }
        // Reads exactly `frames` frames from the FIFO whatever was pushed, so that a loss or
        // repeat shifts the stream by one frame.
        for (std::size_t f = 0; f < frames; ++f, ++m_read)
            std::copy_n(&m_fifo[(m_read % kFifoFrames) * width], width, &m_out[f * width]);
        return m_out.data();
    }
    std::atomic<int> slips{0};

private:
    static constexpr std::size_t kMostFrames = 8192, kMostChannels = 8, kFifoFrames = 1 << 16;

    // Writes one frame at the write index, wrapping at kFifoFrames.
    void push(const float *frame, std::size_t width)
    {
        std::copy_n(frame, width, &m_fifo[(m_write++ % kFifoFrames) * width]);
    }
    // Advances a 64-bit xorshift state and gives 0.3·kRate = 14400 frames plus up to 1.7·kRate − 1
    // = 81599 more. That is 0.3 to 2 s at 48 kHz.
    long nextInterval()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return long(0.3 * kRate) + long(m_state % uint64_t(1.7 * kRate));
    }

    std::vector<float> m_fifo = std::vector<float>(kFifoFrames * kMostChannels, 0.0f);
    std::vector<float> m_out = std::vector<float>(kMostFrames * kMostChannels, 0.0f);
    // A few frames of silence ahead, so that a lost sample never empties it.
    std::size_t m_read = 0, m_write = 16;
    // The state is forced odd so that it is never zero, because zero would stay zero under
    // xorshift.
    uint64_t m_state = std::random_device{}() | 1;
    // Declared after m_state, so m_state is already seeded when this first interval is drawn.
    long m_countdown = nextInterval();
    bool m_lose = false;
};

TEST(MeasureEndToEnd, ALostOrRepeatedSampleDuringASweepGivesCleanFiguresOrAState)
{
    std::vector<measure::Stimulus> steps;
    for (double hz : measure::frequencySteps(20, 20000, 3))
        steps.push_back(measure::sine(hz, -12));
    measure::Devices devices = loop();
    auto slip = std::make_shared<Slip>();
    // The session sees the loop's input only after Slip has passed it.
    devices.inputSeam = slip;
    measure::Session session(devices, steps.front());
    std::vector<measure::Reading> readings;
    const auto start = std::chrono::steady_clock::now();
    measure::sweep(session, steps, {}, nullptr, [&](const measure::Reading &r) { readings.push_back(r); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(readings.size(), steps.size());
    const int measured = cleanOrInAState(readings);
    std::printf("%d samples lost or repeated: %d of %zu steps measured, the sweep took %.1f s\n", slip->slips.load(),
                measured, readings.size(), seconds);
    // At least five slips show that the sweep actually ran through them.
    EXPECT_GE(slip->slips.load(), 5);
    EXPECT_LT(seconds, 60);
}

TEST(MeasureEndToEnd, OneSweepWithSamplesLostOrRepeatedGivesAStateOrFiguresThatHold)
{
    int told = 0;
    // Three runs, because where the slips fall is random. At least one must be reported as
    // Unsteady, and every other run must be Measured with figures that hold.
    for (int run = 0; run < 3; ++run) {
        measure::Devices devices = loop();
        auto slip = std::make_shared<Slip>();
        devices.inputSeam = slip;
        const measure::ChirpResult result = measure::measureChirp(devices, {}, nullptr);
        std::printf("one sweep with %d samples lost or repeated: %s %s\n", slip->slips.load(),
                    measure::stateText(result.state), result.why.c_str());
        ASSERT_GE(slip->slips.load(), 1);
        // An Unsteady result must carry no points at all.
        if (result.state == measure::State::Unsteady) {
            EXPECT_TRUE(result.points.empty());
            ++told;
            continue;
        }
        ASSERT_EQ(result.state, measure::State::Measured) << result.why;
        // Passed only where the slips fell low in the sweep, where they hardly move the phase.
        for (const measure::ChirpPoint &point : result.points) {
            EXPECT_NEAR(point.responseDb, 0, 0.1) << point.frequencyHz << " Hz";
            EXPECT_LT(std::fabs(point.responsePhaseDegrees), 2.5) << point.frequencyHz << " Hz";
        }
    }
    EXPECT_GE(told, 1);
}

TEST(MeasureEndToEnd, ClocksTwoHundredPpmApartChangeNoFigure)
{
    // The stimulus made for a clock 200 ppm slow and played on the input's:
    // what the input hears runs 200 ppm fast.
    measure::Devices devices = loop();
    // The stimulus is made for a clock 200 ppm slow and played at kRate, so the input hears 997 /
    // (1 − 200e-6) ≈ 997.1994 Hz.
    devices.stimulusRate = kRate * (1 - 200e-6);
    measure::Stimulus controls;
    controls.tone.frequencyHz = 997;
    controls.tone.levels = {0.5, 1, 0, 0, 0, 0.2};
    controls.tone.phases = {30, 200, 0, 0, 0, 90};
    controls.peakDbfs = -12;
    measure::Session session(devices, controls);
    const measure::Reading r =
        measure::measureSettled(session, 0.1, std::size_t(kRate), nullptr);
    ASSERT_EQ(r.state, measure::State::Measured) << r.why;
    EXPECT_NEAR(r.result.fundamentalHz, 997 / (1 - 200e-6), 1e-3);
    // The THD+F in percent is the root sum of squares of the harmonic levels, √(0.25 + 1 + 0.04) ≈
    // 1.136 %.
    EXPECT_NEAR(r.result.thdF * 100, std::hypot(0.5, 1, 0.2), 0.005);
    // THD+N may exceed THD+F by at most 0.01 dB, so the clock offset adds almost no noise.
    EXPECT_LE(dsp::decibels(r.result.thdN), dsp::decibels(r.result.thdF) + 0.01);
    EXPECT_NEAR(r.result.harmonics[0].phaseDegrees, 30, 1);
    EXPECT_NEAR(r.result.harmonics[5].phaseDegrees, 90, 1);
}

TEST(MeasureEndToEnd, OneSweepOverTheCleanLoopIsFlatAndFreeOfDistortion)
{
    const measure::ChirpResult result = measure::measureChirp(loop(), {}, nullptr);
    std::printf("the one-sweep measurement took %.2f s\n", result.seconds);
    ASSERT_EQ(result.state, measure::State::Measured) << result.why;
    // The result must hold 120 points, and each must be flat and within 1° of zero phase.
    ASSERT_EQ(result.points.size(), 120u); // 20 Hz to 20 kHz, 1/12 octave apart
    for (const measure::ChirpPoint &point : result.points) {
        EXPECT_NEAR(point.responseDb, 0, 0.01) << point.frequencyHz << " Hz";
        EXPECT_LT(std::fabs(point.responsePhaseDegrees), 1.0) << point.frequencyHz << " Hz";
        // A float loop adds nothing: whatever stands out of its noise stands out of it by little.
        if (point.thdF) {
            EXPECT_LT(dsp::decibels(*point.thdF), -130) << point.frequencyHz << " Hz";
        }
    }
    EXPECT_LT(result.noiseFloorDb, -130);
    EXPECT_GE(result.delaySeconds, 0);
}

TEST(MeasureEndToEnd, OneSweepOfAPolynomialDeviceReadsTheHarmonicsTheSteppedSineReads)
{
    measure::ChirpPlan plan;
    plan.peakDbfs = -6;
    const measure::ChirpResult sweep = measure::measureChirp(shaper(), plan, nullptr);
    ASSERT_EQ(sweep.state, measure::State::Measured) << sweep.why;
    int compared = 0;
    // Two octaves apart, from 40 Hz to 2.56 kHz.
    for (const measure::ChirpPoint &point : sweep.points) {
        // Points lie 20·2^(k/12) Hz apart, and k ≡ 12 (mod 24) keeps k = 12, 36, 60 and 84, which
        // are 40, 160, 640 and 2560 Hz.
        if (point.frequencyHz < 30 || point.frequencyHz > 3000 || std::lround(std::log2(point.frequencyHz / 20) * 12) % 24 != 12)
            continue;
        measure::Session session(shaper(), measure::sine(point.frequencyHz, plan.peakDbfs));
        const measure::Reading stepped = measure::measureSettled(session, 0.1, std::size_t(kRate), nullptr);
        ASSERT_EQ(stepped.state, measure::State::Measured) << stepped.why;
        for (int n = 2; n <= 3; ++n) {
            const double steppedDb = dsp::decibels(stepped.result.harmonics[std::size_t(n - 2)].levelPercent / 100);
            const auto &figure = point.harmonics[std::size_t(n - 2)];
            // A harmonic is skipped when both methods read it below -80 dB. If the stepped sine
            // reads it above that, the sweep must also give a figure.
            if (steppedDb < -80 && (!figure || dsp::decibels(figure->ratio) < -80))
                continue;
            ASSERT_TRUE(figure) << point.frequencyHz << " Hz, harmonic " << n << " at " << steppedDb << " dB";
            EXPECT_NEAR(dsp::decibels(figure->ratio), steppedDb, 0.5) << point.frequencyHz << " Hz, harmonic " << n;
            ++compared;
        }
    }
    // Both harmonics at all four frequencies must have been compared.
    EXPECT_EQ(compared, 8); // H2 and H3 at 40, 160, 640 and 2560 Hz
}

} // namespace
