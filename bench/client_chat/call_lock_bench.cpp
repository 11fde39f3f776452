// The chat host's calls on the UI thread while the IM library is slow: every
// request of the video call object takes 20 ms (a slow server) and the
// library's threads deliver call events all the while. The UI thread places
// and ends calls, runs the posted events and reads the call state; the
// longest of those steps is measured (goal: under 5 ms, so the call lock is
// never held across a request). The same loop with requests that take no
// time is the floor, timed in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "FakeCallObjects.h"
#include "chat/ChatCalls.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class SlowVideo : public calltest::FakeVideo {
 public:
  explicit SlowVideo(std::chrono::milliseconds delay) : delay_(delay) {}
  int Invite(const im::UID& peer, bool video, const std::string& id) override {
    std::this_thread::sleep_for(delay_);  // the request's round trip
    return FakeVideo::Invite(peer, video, id);
  }
  int Cancel(const im::UID& peer) override {
    std::this_thread::sleep_for(delay_);
    return FakeVideo::Cancel(peer);
  }
  int LeaveVideo() override {
    std::this_thread::sleep_for(delay_);
    return FakeVideo::LeaveVideo();
  }

 private:
  std::chrono::milliseconds delay_;
};

class QuietView : public IChatCallView {
 public:
  bool HasChat(const std::string&) override { return true; }
  bool OpenCallChat(const std::string&) override { return true; }
  void EnterCallMode(const std::string&, bool) override {}
  void ExitCallMode(const std::string&) override {}
  void AddNotice(const std::string&, const std::string&) override {}
  void SetCallStatus(const std::string&, const std::string&) override {}
  void ShowCallConnected(const std::string&) override {}
  void ShowVideoMode(const std::string&, bool) override {}
  void SetVideoToggle(const std::string&, bool, bool) override {}
  void RefreshRemoteVideo(const std::string&) override {}
  void SetPartnerPortrait(const std::string&, bool) override {}
  void OnPeerRotate(const std::string&, const std::string&) override {}
  void OnPeerInactive(const std::string&, const std::string&) override {}
  void ShowInvitation(const std::string&, bool) override {}
  void HideInvitation() override {}
  bool IsInMeeting() override { return false; }
  bool IsLoggedIn() override { return true; }
  void BringMainWindowForCall() override {}
  void FlashMainWindowIfBackground() override {}
  void StopVoiceMessages(bool) override {}
  void Inform(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return false; }
  void PlayOutgoingRing() override {}
  void PlayIncomingRing() override {}
  void SetRingTimer(unsigned, bool) override {}
};

// The longest UI-thread step over `calls` placed and ended.
double WorstUiStepMs(std::chrono::milliseconds delay, int calls) {
  SlowVideo video(delay);
  QuietView view;
  std::mutex queueLock;
  std::deque<std::function<void()>> queue;
  ChatCallServices services;
  services.acquireVideo = [&]() -> p2p::P2PVideo* { return &video; };
  services.releaseVideo = [] {};
  services.postToUi = [&](std::function<void()> fn) {
    std::lock_guard<std::mutex> hold(queueLock);
    queue.push_back(std::move(fn));
  };
  services.nowMs = [] { return int64_t{0}; };
  double worst = 0;
  {
    ChatCalls chatCalls(view, services);
    std::atomic<bool> stop{false};
    // The library's threads: the partner's words and connection events.
    std::thread library([&] {
      const im::UID bob("bob@localhost");
      while (!stop.load()) {
        chatCalls.OnUserCommand(bob, "cmd_video_active", {});
        chatCalls.OnConnected(bob, false, true);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    auto step = [&](auto&& fn) {
      const auto start = Clock::now();
      fn();
      worst = std::max(worst, Ms(Clock::now() - start));
    };
    auto drain = [&] {
      for (;;) {
        std::function<void()> fn;
        {
          std::lock_guard<std::mutex> hold(queueLock);
          if (queue.empty()) return;
          fn = std::move(queue.front());
          queue.pop_front();
        }
        step(fn);
      }
    };
    for (int i = 0; i < calls; ++i) {
      step([&] { chatCalls.StartCall("bob@localhost", i % 2 == 1); });
      for (int r = 0; r < 20; ++r) {
        step([&] { benchmark::DoNotOptimize(chatCalls.IsInCall()); });
        step([&] { benchmark::DoNotOptimize(chatCalls.MediaState()); });
        step([&] { benchmark::DoNotOptimize(chatCalls.CallPartner()); });
        drain();
      }
      step([&] { chatCalls.EndCall(); });
      drain();
    }
    stop = true;
    library.join();
  }  // the calls wait here for their queued requests
  return worst;
}

void BM_CallLockOnUiThreadUnder5ms(benchmark::State& state) {
  double worst = 0, floor = 0;
  for (auto _ : state) {
    worst = std::max(worst, WorstUiStepMs(std::chrono::milliseconds(20), 10));
    floor = std::max(floor, WorstUiStepMs(std::chrono::milliseconds(0), 10));
  }
  state.counters["worst_ui_step_ms"] = worst;
  state.counters["floor_worst_ui_step_ms"] = floor;
  state.counters["goal_ms"] = 5;
  state.counters["ratio_to_goal"] = worst / 5;
}
BENCHMARK(BM_CallLockOnUiThreadUnder5ms)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
