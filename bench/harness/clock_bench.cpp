// The cost of reading the monotonic clock, which every latency benchmark pays
// once per sample, beside the bare system call as its floor.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>

static void BM_SteadyClockNow(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::chrono::steady_clock::now());
  }
}
BENCHMARK(BM_SteadyClockNow);

static void BM_ClockGettimeMonotonic(benchmark::State& state) {
  timespec now{};
  for (auto _ : state) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(BM_ClockGettimeMonotonic);
