// "AlmightyThread" pool: cost of a post, post-to-run latency, and the
// throughput of 1,000,000 tasks posted from 8 threads, each beside the same
// done with a bare mutex + condition-variable FIFO on as many threads as the
// floor.
// Goal: p99 post cost <= 10 us uncontended; every pending count 0 at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "BareFifo.h"
#include "imcore/TaskPool.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPoolThreads = 4;  // the pool's worker count

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

class Sink : public im::HasATFunction {
 public:
  explicit Sink(size_t capacity = 0) : latencies_(capacity) {}
  ~Sink() override { WaitForPendingTasks(); }

  void Nothing() { ran_.fetch_add(1, std::memory_order_relaxed); }
  void Stamp(size_t slot, int64_t postedNs) {
    latencies_[slot] = NowNs() - postedNs;
    ran_.fetch_add(1, std::memory_order_relaxed);
  }
  void Drain() {
    while (PendingTasks() != 0) std::this_thread::yield();
  }
  std::vector<int64_t>& Latencies() { return latencies_; }
  int64_t Ran() const { return ran_.load(); }

 private:
  std::vector<int64_t> latencies_;
  std::atomic<int64_t> ran_{0};
};

void ReportPercentiles(benchmark::State& state, std::vector<int64_t>& samples, const char* prefix) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    return static_cast<double>(samples[static_cast<size_t>(q * (samples.size() - 1))]);
  };
  state.counters[std::string(prefix) + "_p50_ns"] = at(0.50);
  state.counters[std::string(prefix) + "_p99_ns"] = at(0.99);
}

// The caller's cost of one post, uncontended: every post finds the previous
// task run and its owner released, so it pays the allocation, the owner's
// count and the queue lock (and a wake-up when every worker sleeps). Owners
// take turns, so a post never waits for a worker still releasing the owner
// of the task before.
void BM_PostCost(benchmark::State& state) {
  auto* pool = im::AlmightyThreadPool::Instance();
  Sink sinks[4];
  size_t turn = 0;
  std::vector<int64_t> costs;
  costs.reserve(1 << 20);
  for (auto _ : state) {
    Sink& sink = sinks[turn++ % 4];
    const int64_t start = NowNs();
    pool->Post(&sink, &Sink::Nothing);
    costs.push_back(NowNs() - start);
    sink.Drain();
  }
  ReportPercentiles(state, costs, "post");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostCost);

// From the post to the start of the task, one task at a time.
void BM_PostToRunLatency(benchmark::State& state) {
  auto* pool = im::AlmightyThreadPool::Instance();
  const size_t samples = 20000;
  for (auto _ : state) {
    Sink sink(samples);
    for (size_t i = 0; i < samples; ++i) {
      pool->Post(&sink, &Sink::Stamp, i, NowNs());
      sink.Drain();
    }
    state.PauseTiming();
    ReportPercentiles(state, sink.Latencies(), "run");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PostToRunLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000,000 tasks from 8 posting threads, each with its own owner.
void BM_Throughput8Posters(benchmark::State& state) {
  constexpr int kPosters = 8;
  constexpr int kTasks = 1000000;
  auto* pool = im::AlmightyThreadPool::Instance();
  int64_t leftPending = 0;
  int64_t ran = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Sink>> sinks;
    for (int p = 0; p < kPosters; ++p) sinks.push_back(std::make_unique<Sink>());
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < kTasks / kPosters; ++i) pool->Post(sinks[p].get(), &Sink::Nothing);
      });
    }
    for (auto& poster : posters) poster.join();
    for (auto& sink : sinks) {
      sink->Drain();
      leftPending += sink->PendingTasks();
      ran += sink->Ran();
    }
  }
  state.counters["pending_at_end"] = static_cast<double>(leftPending);
  state.counters["tasks_run"] = static_cast<double>(ran);
  if (leftPending != 0 || ran != kTasks * static_cast<int64_t>(state.iterations())) {
    state.SkipWithError("tasks lost or still pending");
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_Throughput8Posters)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floors of the three above.
void BM_BareFifoPostCost(benchmark::State& state) {
  bench::BareFifo fifo(kPoolThreads);
  std::atomic<int64_t> ran{0};
  std::vector<int64_t> costs;
  costs.reserve(1 << 20);
  int64_t posted = 0;
  for (auto _ : state) {
    const int64_t start = NowNs();
    fifo.Post([&] { ran.fetch_add(1, std::memory_order_relaxed); });
    costs.push_back(NowNs() - start);
    ++posted;
    while (ran.load() != posted) std::this_thread::yield();
  }
  ReportPercentiles(state, costs, "post");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareFifoPostCost);

void BM_BareFifoPostToRunLatency(benchmark::State& state) {
  const size_t samples = 20000;
  bench::BareFifo fifo(kPoolThreads);
  for (auto _ : state) {
    std::vector<int64_t> latencies(samples);
    std::atomic<size_t> ran{0};
    for (size_t i = 0; i < samples; ++i) {
      const int64_t posted = NowNs();
      fifo.Post([&, i, posted] {
        latencies[i] = NowNs() - posted;
        ran.fetch_add(1);
      });
      while (ran.load() != i + 1) std::this_thread::yield();
    }
    state.PauseTiming();
    ReportPercentiles(state, latencies, "run");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareFifoPostToRunLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareFifoThroughput8Posters(benchmark::State& state) {
  constexpr int kPosters = 8;
  constexpr int kTasks = 1000000;
  for (auto _ : state) {
    std::atomic<int64_t> ran{0};
    {
      bench::BareFifo fifo(kPoolThreads);
      std::vector<std::thread> posters;
      for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
          for (int i = 0; i < kTasks / kPosters; ++i) {
            fifo.Post([&] { ran.fetch_add(1, std::memory_order_relaxed); });
          }
        });
      }
      for (auto& poster : posters) poster.join();
      while (ran.load() != kTasks) std::this_thread::yield();
    }
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_BareFifoThroughput8Posters)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
