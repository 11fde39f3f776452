// Video through a lossy path, two engines on the manual clock: Gilbert-
// Elliott loss of 5 % (mean burst 3 packets) both ways with 20 and 50 ms one
// way (arrivals are seen at the receiver's 20 ms ticks, so 50 ms arrives at
// the 60 ms tick). For each lost video packet, the time from its sending to
// the next correct picture shown of its frame or a later one, p90 against
// one round trip + 100 ms (goal 1x); the share of the minute the picture is
// frozen (an interval between shown pictures longer than three times the
// mean, and at least 150 ms more than it, as the usual freeze metric
// counts), against 3 % (goal 1x); broken pictures shown (goal 0). With 2 %
// of packets reordered (held back 5..20 ms) and no loss: key picture
// requests (goal 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NetworkModel.h"
#include "media/EngineHost.h"
#include "media/VideoFrame.h"

namespace {

using mediabench::NetworkModel;
using mediabench::PathShape;

bool AsksForKeyPicture(const std::vector<uint8_t>& p) {
  for (size_t at = 0; at + 4 <= p.size(); at += 4 * ((p[at + 2] << 8 | p[at + 3]) + 1))
    if (p[at + 1] == 206 && (p[at] & 0x1F) == 1) return true;
  return false;
}

struct VideoRun {
  double recoveryMedianMs = 0, recoveryP90Ms = 0, frozenShare = 0;
  int losses = 0, broken = 0, keyRequests = 0;
};

VideoRun Through(const PathShape& shape, int ticks) {
  VideoRun r;
  auto a = engine::CreateEngine(engine::ManualClock()),
       b = engine::CreateEngine(engine::ManualClock());
  engine::EngineWrapper *wa = a->GetWrapper(), *wb = b->GetWrapper();
  int ca = wa->CreateVideoChannel(1), cb = wb->CreateVideoChannel(0);
  int64_t nowMs = 0;
  bool impaired = false;
  NetworkModel forward(shape),
      back(PathShape{shape.loss, shape.burst, shape.delayMs, shape.jitterMs, shape.reorder,
                     shape.seed + 1}),
      cleanForward(PathShape{.delayMs = shape.delayMs}),
      cleanBack(PathShape{.delayMs = shape.delayMs});
  struct Pending {
    int64_t atMs;
    int frame;
  };
  std::vector<Pending> pending;  // lost packets not yet followed by a correct picture
  struct Side : engine::Transport {
    NetworkModel *path = nullptr, *clean = nullptr;
    const bool* impaired = nullptr;
    int64_t* now = nullptr;
    std::vector<Pending>* pending = nullptr;  // the sender's side records its losses
    int frames = 0, highest = -1;
    int* keyRequests = nullptr;
    int SendPacket(int, const void* d, int n) override {
      auto* p = static_cast<const uint8_t*>(d);
      int seq = p[2] << 8 | p[3];
      bool original = seq > highest;  // a resend repeats an older number
      int frame = frames;
      if (original) {
        highest = seq;
        if (p[1] & 0x80) ++frames;  // the marker ends a frame
      }
      bool through = (*impaired ? path : clean)->Send(*now, d, n, false);
      if (!through && *impaired && pending) pending->push_back({*now, frame});
      return n;
    }
    int SendRTCPPacket(int, const void* d, int n) override {
      auto* p = static_cast<const uint8_t*>(d);
      if (keyRequests && *impaired && AsksForKeyPicture(std::vector<uint8_t>(p, p + n)))
        ++*keyRequests;
      (*impaired ? path : clean)->Send(*now, d, n, true);
      return n;
    }
  } aSide, bSide;
  aSide.path = &forward;
  aSide.clean = &cleanForward;
  aSide.pending = &pending;
  bSide.path = &back;
  bSide.clean = &cleanBack;
  bSide.keyRequests = &r.keyRequests;
  for (Side* s : {&aSide, &bSide}) {
    s->impaired = &impaired;
    s->now = &nowMs;
  }
  wa->RegisterVideoTransport(ca, &aSide);
  wb->RegisterVideoTransport(cb, &bSide);
  wb->StartVideoReceive(cb);
  wa->StartCapture();
  wa->StartVideoSend(ca);
  std::vector<double> recoveries;
  std::vector<int64_t> shownAt;
  int shownBefore = 0;
  for (int tick = 0; tick < 50 + ticks; ++tick) {
    impaired = tick >= 50;  // after a clean start
    a->Step();
    b->Step();
    nowMs += 20;
    auto toB = [&](const NetworkModel::Packet& p) {
      p.rtcp ? wb->ReceivedVideoRTCP(cb, p.bytes.data(), int(p.bytes.size()))
             : wb->ReceivedVideoRTP(cb, p.bytes.data(), int(p.bytes.size()));
    };
    auto toA = [&](const NetworkModel::Packet& p) {
      if (p.rtcp) wa->ReceivedVideoRTCP(ca, p.bytes.data(), int(p.bytes.size()));
    };
    forward.Due(nowMs, toB);
    cleanForward.Due(nowMs, toB);
    back.Due(nowMs, toA);
    cleanBack.Due(nowMs, toA);
    int shown = b->DecodedFrameCount(cb);
    if (shown == shownBefore) continue;
    shownBefore = shown;
    if (impaired) shownAt.push_back(nowMs);
    auto got = b->LastDecodedFrame(cb);
    auto number = got ? engine::ReadTestCardNumber(*got) : std::nullopt;
    auto sent = number ? a->SentFrame(ca, *number) : std::nullopt;
    bool correct = sent && engine::LumaPsnr(*got, *sent) >= 30.0;
    if (!correct) {
      if (impaired) ++r.broken;
      continue;
    }
    auto done = std::remove_if(pending.begin(), pending.end(), [&](const Pending& l) {
      if (l.frame > int(*number)) return false;
      recoveries.push_back(double(nowMs - l.atMs));
      return true;
    });
    pending.erase(done, pending.end());
  }
  std::sort(recoveries.begin(), recoveries.end());
  r.losses = int(recoveries.size());
  if (!recoveries.empty()) {
    r.recoveryMedianMs = recoveries[recoveries.size() / 2];
    r.recoveryP90Ms = recoveries[recoveries.size() * 9 / 10];
  }
  if (shownAt.size() > 2) {
    double span = double(shownAt.back() - shownAt.front());
    double mean = span / double(shownAt.size() - 1);
    double limit = std::max(3 * mean, mean + 150), frozen = 0;
    for (size_t i = 1; i < shownAt.size(); ++i) {
      double gap = double(shownAt[i] - shownAt[i - 1]);
      if (gap > limit) frozen += gap;
    }
    r.frozenShare = frozen / double(ticks * 20);
  } else {
    r.frozenShare = 1;
  }
  wa->DeregisterVideoTransport(ca);
  wb->DeregisterVideoTransport(cb);
  return r;
}

void BM_VideoThroughBurstyLoss_GoalP90WithinRoundTripPlus100ms(benchmark::State& state) {
  for (auto _ : state) {
    double worstRecovery = 0, worstFrozen = 0;
    int broken = 0;
    for (int oneWay : {20, 50}) {
      PathShape shape{.loss = 0.05, .burst = 3, .delayMs = oneWay, .seed = 11};
      VideoRun r = Through(shape, 3000);  // a minute
      std::string at = std::to_string(oneWay) + "ms";
      // Seen at the receiver's ticks: a round trip of whole ticks.
      double roundTrip = 2 * ((oneWay + 19) / 20 * 20);
      state.counters["losses_" + at] = r.losses;
      state.counters["recovery_median_ms_" + at] = r.recoveryMedianMs;
      state.counters["recovery_p90_ms_" + at] = r.recoveryP90Ms;
      state.counters["frozen_share_" + at] = r.frozenShare;
      state.counters["key_requests_" + at] = r.keyRequests;
      state.counters["broken_pictures_shown_" + at] = r.broken;
      state.counters["ratio_recovery_p90_to_rtt_plus_100ms_" + at] =
          r.recoveryP90Ms / (roundTrip + 100);
      state.counters["ratio_frozen_to_3pct_" + at] = r.frozenShare / 0.03;
      worstRecovery = std::max(worstRecovery, r.recoveryP90Ms / (roundTrip + 100));
      worstFrozen = std::max(worstFrozen, r.frozenShare / 0.03);
      broken += r.broken;
    }
    state.counters["ratio_recovery_p90_to_rtt_plus_100ms"] = worstRecovery;
    state.counters["ratio_frozen_to_3pct"] = worstFrozen;
    state.counters["broken_pictures_shown"] = broken;
    VideoRun reordered = Through(PathShape{.delayMs = 20, .reorder = 0.02, .seed = 5}, 3000);
    state.counters["key_requests_reordered"] = reordered.keyRequests;
    state.counters["frozen_share_reordered"] = reordered.frozenShare;
  }
}
BENCHMARK(BM_VideoThroughBurstyLoss_GoalP90WithinRoundTripPlus100ms)->Iterations(1)->UseRealTime();

}  // namespace
