// Voice through bursty loss as a person hears it: two engines on the manual
// clock, the spoken text sent through a model of the path (Gilbert-Elliott
// loss of mean burst 3 packets, delay with jitter, reordering; arrivals seen
// at the receiver's 20 ms ticks). Against the same path with the same loss
// independent and against the clean run, in one run:
//  - the settled mouth-to-speaker delay (from 3 s on), bursty against
//    independent loss (goal ≤ 1.2x);
//  - 2 s after each burst of two or more lost packets the buffer's delay is
//    within 20 ms of its target (goal: every burst);
//  - the similarity of what is played to what was said (goal ≥ 0.93x clean);
//  - frames played as silent gaps, pauses left out, speech time-scaled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NetworkModel.h"
#include "PlayedAgainstSaid.h"
#include "SpokenText.h"
#include "media/EngineHost.h"

namespace {

using mediabench::NetworkModel;
using mediabench::PathShape;

struct VoiceRun {
  double settledDelayMs = 0, peakDelayMs = 0;
  double burstsBackShare = 1;  // of the bursts, back within 20 ms of target 2 s on
  int bursts = 0;
  mediabench::Heard heard;
  double silentDropped = 0, scaledMs = 0, late = 0, concealedShare = 0;
};

VoiceRun Through(const std::vector<int16_t>& talk, const PathShape& shape) {
  VoiceRun r;
  std::vector<int16_t> said(talk);
  said.resize(said.size() + 48000, 0);  // a second to play out
  size_t spoken = 0;
  std::vector<int16_t> played;
  auto ao = engine::ManualClock(), bo = engine::ManualClock();
  ao.microphone = [&](int16_t* s, int n) {
    for (int i = 0; i < n; ++i, ++spoken) s[i] = spoken < said.size() ? said[spoken] : 0;
  };
  bo.speaker = [&](const int16_t* s, int n) { played.insert(played.end(), s, s + n); };
  auto a = engine::CreateEngine(ao), b = engine::CreateEngine(bo);
  auto* settings = a->GetInterface()->GetDeviceSettings();
  settings->SetAec(false);  // the network is measured here, not the capture processing
  settings->SetAgc(false);
  settings->SetNoiseSuppression(false);
  a->GetInterface()->ReleaseDeviceSettings();
  engine::EngineWrapper *wa = a->GetWrapper(), *wb = b->GetWrapper();
  int ca = wa->CreateVoiceChannel(1), cb = wb->CreateVoiceChannel(0);
  int64_t nowMs = 0;
  NetworkModel forward(shape), back(PathShape{.delayMs = shape.delayMs, .seed = shape.seed + 1});
  uint32_t sentTs = 0;
  int lostRun = 0;
  std::vector<int> burstEnds;  // ticks
  struct Side : engine::Transport {
    NetworkModel* path;
    int64_t* now;
    uint32_t* ts = nullptr;
    int* lostRun = nullptr;
    std::vector<int>* burstEnds = nullptr;
    int tick = 0;
    int SendPacket(int, const void* d, int n) override {
      auto* p = static_cast<const uint8_t*>(d);
      if (ts && n >= 12) *ts = uint32_t(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]);
      bool through = path->Send(*now, d, n, false);
      if (lostRun) {
        if (!through) {
          ++*lostRun;
        } else {
          if (*lostRun >= 2) burstEnds->push_back(tick);
          *lostRun = 0;
        }
      }
      return n;
    }
    int SendRTCPPacket(int, const void* d, int n) override {
      path->Send(*now, d, n, true);
      return n;
    }
  } aSide, bSide;
  aSide.path = &forward;
  aSide.now = &nowMs;
  aSide.ts = &sentTs;
  aSide.lostRun = &lostRun;
  aSide.burstEnds = &burstEnds;
  bSide.path = &back;
  bSide.now = &nowMs;
  wa->RegisterVoiceTransport(ca, &aSide);
  wb->RegisterVoiceTransport(cb, &bSide);
  wb->StartVoiceReceive(cb);
  wb->StartVoicePlayout(cb);
  wa->StartVoiceReceive(ca);
  wa->StartVoiceSend(ca);
  int ticks = int(said.size() / 960);
  std::vector<engine::Engine::PlayoutCounts> counts;
  double delaySum = 0;
  int delayTicks = 0;
  for (int t = 0; t < ticks; ++t) {
    aSide.tick = t;
    a->Step();
    nowMs += 20;
    forward.Due(nowMs, [&](const NetworkModel::Packet& p) {
      p.rtcp ? wb->ReceivedVoiceRTCP(cb, p.bytes.data(), int(p.bytes.size()))
             : wb->ReceivedVoiceRTP(cb, p.bytes.data(), int(p.bytes.size()));
    });
    b->Step();
    back.Due(nowMs, [&](const NetworkModel::Packet& p) {
      if (p.rtcp) wa->ReceivedVoiceRTCP(ca, p.bytes.data(), int(p.bytes.size()));
    });
    auto c = b->VoicePlayoutCounts(cb);
    counts.push_back(c);
    if (t >= 150 && c.playingTimestamp != 0) {
      // From the frame just sent to the one just taken for the speaker, plus
      // what waits in front of the speaker.
      double delay = double(int32_t(sentTs - c.playingTimestamp)) / 48.0 + 20.0;
      delaySum += delay;
      ++delayTicks;
      r.peakDelayMs = std::max(r.peakDelayMs, delay);
    }
  }
  r.settledDelayMs = delayTicks ? delaySum / delayTicks : 0;
  int back2s = 0;
  for (int end : burstEnds) {
    size_t at = size_t(end + 100);
    if (at >= counts.size() || end < 150) continue;
    ++r.bursts;
    if (counts[at].delayMs - counts[at].targetMs <= 20) ++back2s;
  }
  r.burstsBackShare = r.bursts ? double(back2s) / r.bursts : 1;
  const auto& last = counts.back();
  r.silentDropped = double(last.silentDropped);
  r.scaledMs = last.scaledMs;
  r.late = double(last.late);
  double frames = double(last.packets + last.redundant + last.concealed);
  r.concealedShare = frames > 0 ? double(last.redundant + last.concealed) / frames : 0;
  wa->DeregisterVoiceTransport(ca);
  wb->DeregisterVoiceTransport(cb);
  r.heard = mediabench::CompareHeard(said, played);
  return r;
}

void BM_VoiceThroughBurstyLoss_Goal1_2xDelayOfRandomLossAnd0_93xClean(benchmark::State& state) {
  auto talk = mediabench::SpokenText();
  if (talk.empty()) {
    state.SkipWithError("espeak-ng gave no speech");
    return;
  }
  // The text twice: 20 s, long enough for bursts to pile up delay.
  std::vector<int16_t> said(talk);
  said.insert(said.end(), talk.begin(), talk.end());
  struct Condition {
    const char* name;
    double loss;
    int jitterMs;
    double reorder;
  };
  const Condition conditions[] = {
      {"5pct_40ms", 0.05, 40, 0},
      {"10pct_40ms", 0.10, 40, 0},
      {"5pct_120ms_reorder", 0.05, 120, 0.02},
  };
  for (auto _ : state) {
    VoiceRun clean = Through(said, PathShape{.delayMs = 20, .seed = 3});
    state.counters["similarity_clean"] = clean.heard.similarity;
    state.counters["delay_ms_clean"] = clean.settledDelayMs;
    double worstDelayRatio = 0, worstSimilarityRatio = 10, worstBack = 1;
    for (const Condition& c : conditions) {
      PathShape shape{
          .loss = c.loss, .delayMs = 20, .jitterMs = c.jitterMs, .reorder = c.reorder, .seed = 11};
      VoiceRun random = Through(said, shape);
      shape.burst = 3;
      VoiceRun bursty = Through(said, shape);
      std::string n = c.name;
      state.counters["delay_ms_random_" + n] = random.settledDelayMs;
      state.counters["delay_ms_bursty_" + n] = bursty.settledDelayMs;
      state.counters["peak_delay_ms_bursty_" + n] = bursty.peakDelayMs;
      state.counters["bursts_" + n] = bursty.bursts;
      state.counters["bursts_back_share_" + n] = bursty.burstsBackShare;
      state.counters["similarity_bursty_" + n] = bursty.heard.similarity;
      state.counters["similarity_random_" + n] = random.heard.similarity;
      state.counters["gap_share_bursty_" + n] = bursty.heard.gapShare;
      state.counters["silent_left_out_bursty_" + n] = bursty.silentDropped;
      state.counters["scaled_ms_bursty_" + n] = bursty.scaledMs;
      state.counters["late_bursty_" + n] = bursty.late;
      state.counters["concealed_share_bursty_" + n] = bursty.concealedShare;
      double delayRatio = bursty.settledDelayMs / std::max(random.settledDelayMs, 1.0);
      double similarityRatio = bursty.heard.similarity / std::max(clean.heard.similarity, 1e-9);
      state.counters["ratio_delay_bursty_to_random_" + n] = delayRatio;
      state.counters["ratio_similarity_to_clean_" + n] = similarityRatio;
      worstDelayRatio = std::max(worstDelayRatio, delayRatio);
      worstSimilarityRatio = std::min(worstSimilarityRatio, similarityRatio);
      worstBack = std::min(worstBack, bursty.burstsBackShare);
    }
    state.counters["ratio_delay_bursty_to_random"] = worstDelayRatio;
    state.counters["ratio_similarity_to_clean"] = worstSimilarityRatio;
    state.counters["ratio_bursts_back_at_target_in_2s"] = worstBack;
  }
}
BENCHMARK(BM_VoiceThroughBurstyLoss_Goal1_2xDelayOfRandomLossAnd0_93xClean)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
