// The lab's live sound: 64 harmonics at 48 kHz through the generator the
// audio device's thread runs, in the device's blocks. cpu_percent is the
// share of one processor a second of sound takes.

#include "sound/tonegenerator.h"
#include "synthesis/partials.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr std::size_t kBlock = 2048; // what the player asks for at 48 kHz
constexpr std::size_t kBlocks = 24;  // some one second
constexpr double kSeconds = double(kBlocks * kBlock) / kRate;

// This thread's processor time: a loaded machine's waits are not counted.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// All 64 below half the rate, their sum within full scale.
partials::Partials sixtyFour(double phaseTurn)
{
    partials::Partials p;
    p.frequencyHz = 110;
    p.count = partials::kMaxPartials;
    for (int n = 1; n <= p.count; ++n) {
        p.amplitude[n - 1] = 0.25 / n;
        p.phaseRadians[n - 1] = std::fmod(phaseTurn * n * n, 6.283185307179586);
    }
    return p;
}

// Some one second of sound each iteration; `changing` hands new phases over at
// every block, so a cross-fade (two sets rendered) runs all the time.
void liveSound(benchmark::State &run, bool changing)
{
    sound::ToneGenerator generator(kRate, sound::settingsFor(sixtyFour(0)));
    const sound::ToneSettings settings[] = {sound::settingsFor(sixtyFour(0.3)),
                                            sound::settingsFor(sixtyFour(1.1))};
    std::vector<float> block(kBlock);
    std::size_t blocks = 0;
    const double before = threadCpuSeconds();
    for (auto _ : run) {
        for (std::size_t i = 0; i < kBlocks; ++i) {
            if (changing)
                generator.setSettings(settings[++blocks % 2]);
            generator.render(block.data(), kBlock);
            benchmark::DoNotOptimize(block.data());
        }
    }
    run.counters["cpu_percent"] = 100 * (threadCpuSeconds() - before) / (double(run.iterations()) * kSeconds);
}

void BM_live_sound_64_partials(benchmark::State &run)
{
    liveSound(run, false);
}
BENCHMARK(BM_live_sound_64_partials)->Unit(benchmark::kMillisecond);

void BM_live_sound_64_partials_always_crossfading(benchmark::State &run)
{
    liveSound(run, true);
}
BENCHMARK(BM_live_sound_64_partials_always_crossfading)->Unit(benchmark::kMillisecond);

} // namespace
