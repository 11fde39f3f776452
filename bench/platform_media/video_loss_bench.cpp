// Video at 5 % loss: the time from a lost packet to the next correct
// picture shown, against 300 ms (goal 1x); broken pictures shown meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "media/EngineHost.h"
#include "media/VideoFrame.h"

namespace {

// Packets take one tick (20 ms) each way; a seeded 5 % of the video
// packets are lost. For each loss: the time until the receiver next shows a
// correct picture newer than the lost one.
void BM_VideoRecoveryAfterLossAt5Percent_Goal300ms(benchmark::State& state) {
  struct Delayed : engine::Transport {
    engine::EngineWrapper* to = nullptr;
    int ch = -1;
    double loss = 0;
    std::mt19937 random{11};
    std::vector<std::pair<std::vector<uint8_t>, bool>> next, now;
    int lostPackets = 0;
    bool lostSinceShown = false;
    int SendPacket(int, const void* d, int n) override {
      if (std::uniform_real_distribution<double>(0, 1)(random) < loss) {
        ++lostPackets;
        lostSinceShown = true;
        return n;
      }
      auto* b = static_cast<const uint8_t*>(d);
      next.emplace_back(std::vector<uint8_t>(b, b + n), false);
      return n;
    }
    int SendRTCPPacket(int, const void* d, int n) override {
      auto* b = static_cast<const uint8_t*>(d);
      next.emplace_back(std::vector<uint8_t>(b, b + n), true);
      return n;
    }
    void Deliver() {
      std::swap(now, next);
      next.clear();
      for (auto& [p, rtcp] : now)
        rtcp ? to->ReceivedVideoRTCP(ch, p.data(), int(p.size()))
             : to->ReceivedVideoRTP(ch, p.data(), int(p.size()));
      now.clear();
    }
  };
  for (auto _ : state) {
    auto a = engine::CreateEngine(engine::ManualClock()),
         b = engine::CreateEngine(engine::ManualClock());
    engine::EngineWrapper *wa = a->GetWrapper(), *wb = b->GetWrapper();
    int ca = wa->CreateVideoChannel(1), cb = wb->CreateVideoChannel(0);
    Delayed forward, back;
    forward.to = wb;
    forward.ch = cb;
    back.to = wa;
    back.ch = ca;
    wa->RegisterVideoTransport(ca, &forward);
    wb->RegisterVideoTransport(cb, &back);
    wb->StartVideoReceive(cb);
    wa->StartCapture();
    wa->StartVideoSend(ca);
    for (int i = 0; i < 50; ++i) {  // a clean start
      a->Step();
      forward.Deliver();
      b->Step();
      back.Deliver();
    }
    forward.loss = 0.05;
    forward.lostSinceShown = false;
    std::vector<double> recoveries;
    int64_t lostAtMs = -1;
    int shownBefore = b->DecodedFrameCount(cb);
    int broken = 0;
    for (int tick = 0; tick < 3000; ++tick) {  // a minute
      a->Step();
      if (forward.lostSinceShown && lostAtMs < 0) lostAtMs = tick * 20;
      forward.lostSinceShown = false;
      forward.Deliver();
      b->Step();
      back.Deliver();
      int shown = b->DecodedFrameCount(cb);
      if (shown != shownBefore) {
        shownBefore = shown;
        auto got = b->LastDecodedFrame(cb);
        auto number = got ? engine::ReadTestCardNumber(*got) : std::nullopt;
        bool correct = number && engine::LumaPsnr(*got, *a->SentFrame(ca, *number)) >= 30.0;
        if (!correct) ++broken;
        if (correct && lostAtMs >= 0) {
          recoveries.push_back(double(tick * 20 - lostAtMs));
          lostAtMs = -1;
        }
      }
    }
    std::sort(recoveries.begin(), recoveries.end());
    double median = recoveries.empty() ? 0 : recoveries[recoveries.size() / 2];
    double p90 = recoveries.empty() ? 0 : recoveries[recoveries.size() * 9 / 10];
    state.counters["losses"] = double(recoveries.size());
    state.counters["lost_packets"] = forward.lostPackets;
    state.counters["recovery_median_ms"] = median;
    state.counters["recovery_p90_ms"] = p90;
    state.counters["broken_pictures_shown"] = broken;
    state.counters["periodic_key_picture_ms"] = 75 * 40;  // what it waited for before
    state.counters["ratio_recovery_median_to_300ms"] = median / 300.0;
    state.counters["ratio_recovery_p90_to_300ms"] = p90 / 300.0;
  }
}
BENCHMARK(BM_VideoRecoveryAfterLossAt5Percent_Goal300ms)->Iterations(1)->UseRealTime();

}  // namespace
