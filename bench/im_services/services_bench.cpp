// User information queries against a system service simulated in the
// process: every request is answered from another thread after a random
// delay, and a late answer to the request before arrives first. Each figure
// is reported beside a floor measured in the same run: the same delays
// handed from thread to thread with nothing else.
#include <benchmark/benchmark.h>
#include <gloox/tag.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "SystemMessageManagerImpl.h"
#include "xmpp/IMClient.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kQueries = 10000;
constexpr int kMaxDelayUs = 100;

// Runs posted tasks on its own thread, each after its delay.
class Answerer {
 public:
  Answerer() : thread_([this] { Loop(); }) {}
  ~Answerer() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Post(std::chrono::microseconds delay, std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      tasks_.emplace_back(delay, std::move(task));
    }
    changed_.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      std::pair<std::chrono::microseconds, std::function<void()>> task;
      {
        std::unique_lock<std::mutex> lock(lock_);
        changed_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      std::this_thread::sleep_for(task.first);
      task.second();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::pair<std::chrono::microseconds, std::function<void()>>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

// Keeps the id of what the manager sends instead of sending it.
class QueueClient : public im::IMClient {
 public:
  QueueClient() : IMClient("localhost") {
    setJidUsername("1");
    setResource("pc");
  }
  void send(gloox::Tag* tag) override {
    std::lock_guard<std::mutex> lock(lock_);
    lastId_ = tag->findAttribute("id");
    delete tag;
  }
  std::string LastId() {
    std::lock_guard<std::mutex> lock(lock_);
    return lastId_;
  }

 private:
  std::mutex lock_;
  std::string lastId_;
};

gloox::Tag* Answer(const std::string& id, int n) {
  auto* iq = new gloox::Tag("iq");
  iq->addAttribute("type", "result");
  iq->addAttribute("id", id);
  iq->addAttribute("from", "localhost");
  auto* query = new gloox::Tag(iq, "query");
  query->setXmlns("quorvane:iq:userinfo");
  new gloox::Tag(query, "role", n % 2 ? "vip1" : "vip3");
  new gloox::Tag(query, "vip_expire", std::to_string(1800000000 + n));
  new gloox::Tag(query, "max_meeting_user", std::to_string(n));
  new gloox::Tag(query, "max_free_meeting_user", std::to_string(n % 7));
  return iq;
}

bool Matches(const im::AccountInfo& info, int n) {
  return info.role == (n % 2 ? 4 : 6) && info.vipExpire == 1800000000 + n &&
         info.maxMeetingUser == n && info.maxFreeMeetingUser == n % 7;
}

void BM_UserInfoDelayedAnswers(benchmark::State& state) {
  QueueClient client;
  im::SystemMessageManagerImpl manager(&client, nullptr, "system.localhost");
  Answerer answerer;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay(0, kMaxDelayUs);
  long wrong = 0;
  for (auto _ : state) {
    std::string before;
    for (int n = 1; n <= kQueries; ++n) {
      manager.RequestUserInfo();
      const std::string id = client.LastId();
      im::SystemMessageManagerImpl* target = &manager;
      // The late answer to the request before carries other values.
      if (!before.empty()) {
        answerer.Post(std::chrono::microseconds(0), [target, before, n] {
          std::unique_ptr<gloox::Tag> late(Answer(before, n + 1));
          target->handleIqID(late.get(), 0);
        });
      }
      answerer.Post(std::chrono::microseconds(delay(random)), [target, id, n] {
        std::unique_ptr<gloox::Tag> answer(Answer(id, n));
        target->handleIqID(answer.get(), 0);
      });
      im::AccountInfo info;
      if (manager.WaitUserInfo(info, 5000) != 0 || !Matches(info, n)) ++wrong;
      before = id;
    }
  }
  state.counters["wrong_results"] = static_cast<double>(wrong);
  state.counters["ratio_wrong_per_query"] = static_cast<double>(wrong) / kQueries;
}
BENCHMARK(BM_UserInfoDelayedAnswers)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor: the same delays, each a bare handoff to a waiting thread.
void BM_BareDelayedHandoff(benchmark::State& state) {
  Answerer answerer;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay(0, kMaxDelayUs);
  std::mutex lock;
  std::condition_variable changed;
  int answered = 0;
  for (auto _ : state) {
    for (int n = 1; n <= kQueries; ++n) {
      answerer.Post(std::chrono::microseconds(delay(random)), [&, n] {
        std::lock_guard<std::mutex> hold(lock);
        answered = n;
        changed.notify_all();
      });
      std::unique_lock<std::mutex> wait(lock);
      changed.wait(wait, [&] { return answered == n; });
    }
  }
}
BENCHMARK(BM_BareDelayedHandoff)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A request that is never answered: how far past its time-out the wait ends.
void BM_WaitUserInfoTimeout(benchmark::State& state) {
  QueueClient client;
  im::SystemMessageManagerImpl manager(&client, nullptr, "system.localhost");
  constexpr int kTimeoutMs = 20;
  double worst = 0;
  for (auto _ : state) {
    manager.RequestUserInfo();
    im::AccountInfo info;
    const auto start = Clock::now();
    benchmark::DoNotOptimize(manager.WaitUserInfo(info, kTimeoutMs));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    worst = std::max(worst, ms - kTimeoutMs);
  }
  state.counters["overshoot_ms"] = worst;
  // The overshoot as a share of the 10 ms allowed.
  state.counters["ratio_overshoot_to_10ms"] = worst / 10;
}
BENCHMARK(BM_WaitUserInfoTimeout)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
