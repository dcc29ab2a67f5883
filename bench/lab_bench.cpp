// The lab's model on every change: the figures beside the views and the
// period the waveform view draws, for waves of 7, 16 and 64 components.

#include "lab/drawsolve.h"
#include "lab/presets.h"
#include "lab/wave.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kViewPoints = 2048; // two periods across a wide view, a point per pixel

// A sawtooth of `count` components with its phases spread, so its tops are
// not where a sine-phase wave's are.
lab::Wave spreadSawtooth(int count)
{
    lab::Wave wave = lab::presetWave({lab::Preset::Sawtooth, count, 25}, 200);
    for (int n = 1; n <= count; ++n)
        wave[n].phaseDegrees = std::fmod(n * n * 37.3, 360);
    return wave;
}

// A level moved: the figures and the period drawn again.
void BM_lab_change(benchmark::State &run)
{
    lab::Wave wave = spreadSawtooth(static_cast<int>(run.range(0)));
    int step = 0;
    for (auto _ : run) {
        wave[1 + step % wave.highest()].level = 50 + step % 50;
        ++step;
        const lab::Figures figures = lab::figuresOf(wave);
        const std::vector<double> period = lab::onePeriod(wave, kViewPoints);
        benchmark::DoNotOptimize(figures.crestFactor);
        benchmark::DoNotOptimize(period.data());
    }
}
BENCHMARK(BM_lab_change)->Arg(7)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_lab_peak(benchmark::State &run)
{
    const lab::Wave wave = spreadSawtooth(static_cast<int>(run.range(0)));
    for (auto _ : run)
        benchmark::DoNotOptimize(lab::peakOf(wave).positive);
}
BENCHMARK(BM_lab_peak)->Arg(7)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_lab_onePeriod(benchmark::State &run)
{
    const lab::Wave wave = spreadSawtooth(64);
    for (auto _ : run)
        benchmark::DoNotOptimize(lab::onePeriod(wave, kViewPoints).data());
}
BENCHMARK(BM_lab_onePeriod)->Unit(benchmark::kMicrosecond);

// A drawing of 600 points let go: solved onto 64 components.
void BM_lab_solveDrawing(benchmark::State &run)
{
    std::vector<lab::DrawnPoint> drawn;
    for (int i = 0; i < 600; ++i) {
        const double fraction = i / 600.0;
        drawn.push_back({fraction, 80 * std::sin(6.283 * fraction) + 30 * std::cos(31 * fraction)});
    }
    for (auto _ : run)
        benchmark::DoNotOptimize(lab::solveDrawing(drawn, 64, 200).residualRms);
}
BENCHMARK(BM_lab_solveDrawing)->Unit(benchmark::kMicrosecond);

} // namespace
