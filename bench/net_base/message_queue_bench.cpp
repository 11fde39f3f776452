// The message thread pool beside a bare mutex + condition-variable FIFO with
// the same number of consumer threads, measured in the same run:
// - post -> dispatch latency at idle (p50/p99); the floor is one bare hand-over;
// - a burst of 100,000 posts on 2 pool threads; the floor is the bare FIFO
//   with 2 consumers (goal: ratio_vs_bare_fifo >= 0.5);
// - delayed post then clear per message at 10k and 100k pending timers
//   (100 per handler)
//   (goal: the cost per message stays flat, ratio_per_msg_vs_10k <= 1.5).
#include <apr_general.h>
#include <apr_pools.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BareFifo.h"
#include "net/base/MessageThreadPool.h"

namespace {

using Clock = std::chrono::steady_clock;
using network::base::Event;
using network::base::Message;
using network::base::MessageHandler;
using network::base::MessageThreadPool;

struct Apr {
  Apr() {
    apr_initialize();
    apr_pool_create(&pool, nullptr);
  }
  ~Apr() {
    apr_pool_destroy(pool);
    apr_terminate();
  }
  apr_pool_t* pool = nullptr;
};

using bench::BareFifo;

double Percentile(std::vector<double>& samples, double p) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<size_t>(p * static_cast<double>(samples.size() - 1))];
}

class Stamp : public MessageHandler {
 public:
  ~Stamp() override { Shutdown(network::base::kHandlerShutdownWaitMs); }
  void OnMessage(Message*) override {
    dispatched = Clock::now();
    done.Set();
  }
  Clock::time_point dispatched;
  Event done{false, false};
};

void BM_PostToDispatchLatencyIdle(benchmark::State& state) {
  Apr apr;
  MessageThreadPool threads(2, apr.pool);
  threads.Start();
  Stamp handler;
  BareFifo bare(2);
  std::vector<double> ours_us, bare_us;
  for (auto _ : state) {
    auto posted = Clock::now();
    handler.Post(&threads, 0, 1);
    handler.done.Wait(-1);
    ours_us.push_back(
        std::chrono::duration<double, std::micro>(handler.dispatched - posted).count());
    Clock::time_point dispatched;
    Event done(false, false);
    posted = Clock::now();
    bare.Post([&] {
      dispatched = Clock::now();
      done.Set();
    });
    done.Wait(-1);
    bare_us.push_back(std::chrono::duration<double, std::micro>(dispatched - posted).count());
  }
  state.counters["p50_us"] = Percentile(ours_us, 0.50);
  state.counters["p99_us"] = Percentile(ours_us, 0.99);
  state.counters["max_us"] = ours_us.back();
  state.counters["bare_p99_us"] = Percentile(bare_us, 0.99);
  state.counters["ratio_p99_vs_bare_fifo"] = state.counters["p99_us"] / Percentile(bare_us, 0.99);
}
BENCHMARK(BM_PostToDispatchLatencyIdle)->Iterations(20000)->Unit(benchmark::kMicrosecond);

class Count : public MessageHandler {
 public:
  ~Count() override { Shutdown(network::base::kHandlerShutdownWaitMs); }
  void OnMessage(Message*) override {
    if (remaining->fetch_sub(1) == 1) done->Set();
  }
  std::atomic<int>* remaining;
  Event* done;
};

// range(0): handlers the posts are spread over (1: every message of one
// handler, run one at a time in order).
void BM_Burst100kOnTwoThreads(benchmark::State& state) {
  constexpr int kPosts = 100000;
  Apr apr;
  MessageThreadPool threads(2, apr.pool);
  threads.Start();
  BareFifo bare(2);
  const int handler_count = static_cast<int>(state.range(0));
  std::atomic<int> remaining{0};
  Event done(true, false);
  std::vector<std::unique_ptr<Count>> handlers;
  for (int i = 0; i < handler_count; ++i) {
    handlers.push_back(std::make_unique<Count>());
    handlers.back()->remaining = &remaining;
    handlers.back()->done = &done;
  }
  double ours_s = 0, bare_s = 0;
  for (auto _ : state) {
    remaining = kPosts;
    done.Reset();
    auto start = Clock::now();
    for (int i = 0; i < kPosts; ++i) handlers[i % handler_count]->Post(&threads, 0, 1);
    done.Wait(-1);
    ours_s += std::chrono::duration<double>(Clock::now() - start).count();

    remaining = kPosts;
    done.Reset();
    start = Clock::now();
    for (int i = 0; i < kPosts; ++i) {
      bare.Post([&] {
        if (remaining.fetch_sub(1) == 1) done.Set();
      });
    }
    done.Wait(-1);
    bare_s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["msgs_per_s"] = static_cast<double>(state.iterations()) * kPosts / ours_s;
  state.counters["bare_msgs_per_s"] = static_cast<double>(state.iterations()) * kPosts / bare_s;
  state.counters["ratio_vs_bare_fifo"] = bare_s / ours_s;
  handlers.clear();
}
BENCHMARK(BM_Burst100kOnTwoThreads)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

class Idle : public MessageHandler {
 public:
  ~Idle() override { Shutdown(network::base::kHandlerShutdownWaitMs); }
  void OnMessage(Message*) override {}
};

// Posts `timers` delayed messages, 100 per handler (a connection's timers),
// then clears them handler by handler; seconds per message.
double DelayedPostAndClear(int timers) {
  network::base::MessageQueue queue;
  std::vector<std::unique_ptr<Idle>> handlers;
  for (int i = 0; i < timers / 100; ++i) handlers.push_back(std::make_unique<Idle>());
  const auto start = Clock::now();
  for (int i = 0; i < timers; ++i) {
    handlers[i % handlers.size()]->Post(&queue, 60000 + i % 1000, 1);
  }
  for (auto& handler : handlers) queue.Clear(handler.get());
  return std::chrono::duration<double>(Clock::now() - start).count() / timers;
}

void BM_DelayedPostAndClear(benchmark::State& state) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small = DelayedPostAndClear(10000);
    large = DelayedPostAndClear(static_cast<int>(state.range(0)));
  }
  state.counters["ns_per_msg_10k"] = small * 1e9;
  state.counters["ns_per_msg"] = large * 1e9;
  state.counters["ratio_per_msg_vs_10k"] = large / small;
}
BENCHMARK(BM_DelayedPostAndClear)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
