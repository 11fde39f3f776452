// Post -> dispatch latency of the message thread pool at idle (p50/p99), and
// how long a burst of 100,000 posts takes to run on 2 pool threads.
// Goals: p99 below 2 ms at idle; the burst within 1 s.
#include <apr_general.h>
#include <apr_pools.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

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
  std::vector<double> samples_us;
  for (auto _ : state) {
    const auto posted = Clock::now();
    handler.Post(&threads, 0, 1);
    handler.done.Wait(-1);
    samples_us.push_back(
        std::chrono::duration<double, std::micro>(handler.dispatched - posted).count());
  }
  std::sort(samples_us.begin(), samples_us.end());
  auto pct = [&](double p) { return samples_us[static_cast<size_t>(p * (samples_us.size() - 1))]; };
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["max_us"] = samples_us.back();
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

// range(0): handlers the posts are spread over (1: every message serialised
// on one handler's dispatch lock).
void BM_Burst100kOnTwoThreads(benchmark::State& state) {
  constexpr int kPosts = 100000;
  Apr apr;
  MessageThreadPool threads(2, apr.pool);
  threads.Start();
  const int handler_count = static_cast<int>(state.range(0));
  std::atomic<int> remaining{0};
  Event done(true, false);
  std::vector<std::unique_ptr<Count>> handlers;
  for (int i = 0; i < handler_count; ++i) {
    handlers.push_back(std::make_unique<Count>());
    handlers.back()->remaining = &remaining;
    handlers.back()->done = &done;
  }
  for (auto _ : state) {
    remaining = kPosts;
    done.Reset();
    for (int i = 0; i < kPosts; ++i) handlers[i % handler_count]->Post(&threads, 0, 1);
    done.Wait(-1);
  }
  state.SetItemsProcessed(state.iterations() * kPosts);
  handlers.clear();
}
BENCHMARK(BM_Burst100kOnTwoThreads)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
