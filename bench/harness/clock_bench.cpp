// The cost of reading the monotonic clock, which every latency benchmark pays
// once per sample.
#include <benchmark/benchmark.h>

#include <chrono>

static void BM_SteadyClockNow(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::chrono::steady_clock::now());
  }
}
BENCHMARK(BM_SteadyClockNow);
