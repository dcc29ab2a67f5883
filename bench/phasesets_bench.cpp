// The lowest-crest search for 7, 16 and 64 components: H1 at 100 and the
// others at 100 / n, or all at 100. Each is run a few times and the median
// kept; `crest` is the crest factor the search reached.

#include "lab/phasesets.h"
#include "lab/wave.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kRepetitions = 5;

lab::Wave fallingLevels(int count)
{
    lab::Wave wave;
    for (int n = 1; n <= count; ++n)
        wave[n].level = 100.0 / n;
    return wave;
}

lab::Wave equalLevels(int count)
{
    lab::Wave wave;
    for (int n = 1; n <= count; ++n)
        wave[n].level = 100;
    return wave;
}

void searchFor(benchmark::State &run, const lab::Wave &wave)
{
    lab::Wave lowest;
    for (auto _ : run) {
        lowest = lab::withPhaseSet(wave, lab::PhaseSet::LowestCrest);
        benchmark::DoNotOptimize(lowest.components.data());
    }
    run.counters["crest"] = lab::figuresOf(lowest).crestFactor;
}

void BM_lowest_crest_falling(benchmark::State &run)
{
    searchFor(run, fallingLevels(static_cast<int>(run.range(0))));
}
BENCHMARK(BM_lowest_crest_falling)
    ->Arg(7)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_lowest_crest_equal(benchmark::State &run)
{
    searchFor(run, equalLevels(static_cast<int>(run.range(0))));
}
BENCHMARK(BM_lowest_crest_equal)
    ->Arg(7)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

} // namespace
