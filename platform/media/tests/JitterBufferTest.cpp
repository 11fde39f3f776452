// The voice jitter buffer on scripted arrivals, and two engines in a call
// whose packets are lost, held back or sent twice on the way: what is
// played has no gap, and the counts say how each frame came about.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "EngineTestSupport.h"
#include "JitterBuffer.h"
#include "SpeechLike.h"
#include "media/EngineHost.h"

namespace {

using engine::JitterBuffer;
using Kind = JitterBuffer::Kind;

constexpr uint32_t kUnits = JitterBuffer::kFrameUnits;
const std::vector<uint8_t> kPayload = {1, 2, 3};

struct Arrival {
  int frame;  // sequence number and timestamp / 960
  int atMs;
};

// Plays `ticks` frames, one every 20 ms from t = 0, with the arrivals due
// before each tick added first; the kinds played in order.
std::vector<Kind> Play(JitterBuffer& jb, std::vector<Arrival> arrivals, int ticks) {
  std::vector<Kind> kinds;
  size_t next = 0;
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.atMs < b.atMs; });
  for (int t = 0; t < ticks; ++t) {
    int now = t * 20;
    for (; next < arrivals.size() && arrivals[next].atMs <= now; ++next)
      jb.Add(uint16_t(arrivals[next].frame), uint32_t(arrivals[next].frame) * kUnits, kPayload,
             arrivals[next].atMs);
    kinds.push_back(jb.Next(now).kind);
  }
  return kinds;
}

std::vector<Arrival> Steady(int frames, int delayMs = 5) {
  std::vector<Arrival> a;
  for (int i = 0; i < frames; ++i) a.push_back({i, i * 20 + delayMs});
  return a;
}

// From the first frame played from a packet to the last: what the stream
// sounded like while it lasted (the concealment after its end is not part).
std::vector<Kind> WhileStreaming(const std::vector<Kind>& kinds) {
  auto first = std::find(kinds.begin(), kinds.end(), Kind::kPacket);
  auto last = std::find(kinds.rbegin(), kinds.rend(), Kind::kPacket).base();
  return first < last ? std::vector<Kind>(first, last) : std::vector<Kind>{};
}

int CountOf(const std::vector<Kind>& kinds, Kind k) {
  return int(std::count(kinds.begin(), kinds.end(), k));
}

TEST(JitterBuffer, ReorderedPacketsPlayInOrderAndDuplicatesPlayOnce) {
  auto arrivals = Steady(50);
  std::swap(arrivals[10].atMs, arrivals[11].atMs);  // 11 overtakes 10
  arrivals.push_back({20, 20 * 20 + 9});            // 20 twice
  arrivals.push_back({5, 200});                     // 5 again, long after it played
  JitterBuffer jb;
  auto kinds = WhileStreaming(Play(jb, arrivals, 55));
  EXPECT_EQ(CountOf(kinds, Kind::kPacket), 50);
  EXPECT_EQ(CountOf(kinds, Kind::kConcealed) + CountOf(kinds, Kind::kRedundant), 0);
  EXPECT_EQ(jb.GetCounts().duplicate, 2u);
  EXPECT_EQ(jb.GetCounts().late, 0u);
}

TEST(JitterBuffer, ALostPacketIsRebuiltFromTheNextAndTwoLostInARowAreConcealed) {
  auto arrivals = Steady(60);
  arrivals.erase(arrivals.begin() + 30, arrivals.begin() + 32);  // 30 and 31
  arrivals.erase(arrivals.begin() + 10);                         // 10
  JitterBuffer jb;
  auto kinds = WhileStreaming(Play(jb, arrivals, 65));
  EXPECT_EQ(CountOf(kinds, Kind::kPacket), 57);
  EXPECT_EQ(CountOf(kinds, Kind::kRedundant), 2);  // 10 from 11, 31 from 32
  // 30 is guessed (31 lost as well, 32 not here yet) and playout moves on:
  // nothing came late, so nothing is waited for.
  EXPECT_EQ(CountOf(kinds, Kind::kConcealed), 1);
  EXPECT_EQ(CountOf(kinds, Kind::kNothing), 0);  // every tick played something
  EXPECT_EQ(jb.GetCounts().waited, 0u);
}

TEST(JitterBuffer, APathGettingSlowerCostsTwoLatePacketsAndOneWaitNotAGap) {
  auto arrivals = Steady(60);
  arrivals[20].atMs += 200;                                      // held far past its turn
  for (int i = 21; i < 60; ++i) arrivals[size_t(i)].atMs += 40;  // the path got slower
  JitterBuffer jb;
  auto kinds = WhileStreaming(Play(jb, arrivals, 70));
  // 21, the newest, comes after its turn: playout runs ahead of the path
  // and waits once for 22; from then on the packets are in time.
  EXPECT_EQ(jb.GetCounts().late, 2u);
  EXPECT_GE(jb.GetCounts().waited, 1u);
  EXPECT_EQ(CountOf(kinds, Kind::kNothing), 0);
  EXPECT_EQ(CountOf(kinds, Kind::kPacket), 58);  // all but the two late ones
}

// Gilbert-Elliott-like bursts of lost packets on a jittered path: each
// burst is concealed and playout moves on, so the delay stays where the
// jitter put it however long the bursts.
TEST(JitterBuffer, BurstsOfLostPacketsLeaveThePlayoutDelayAtItsTarget) {
  for (int burst : {1, 3, 6}) {
    SCOPED_TRACE("burst " + std::to_string(burst));
    std::mt19937 random(3);
    std::uniform_int_distribution<int> extra(0, 40);
    std::vector<Arrival> arrivals;
    for (int i = 0; i < 1000; ++i)
      if (i < 100 || i % 40 >= burst) arrivals.push_back({i, i * 20 + 20 + extra(random)});
    JitterBuffer jb;
    std::sort(arrivals.begin(), arrivals.end(),
              [](const Arrival& a, const Arrival& b) { return a.atMs < b.atMs; });
    size_t next = 0;
    int highest = 0;
    uint64_t shortenedAtStart = 0;
    for (int t = 0; t < 1000; ++t) {
      if (t == 100) shortenedAtStart = jb.GetCounts().shorten;
      for (; next < arrivals.size() && arrivals[next].atMs <= t * 20; ++next)
        jb.Add(uint16_t(arrivals[next].frame), uint32_t(arrivals[next].frame) * kUnits, kPayload,
               arrivals[next].atMs);
      jb.Next(t * 20);
      if (t >= 100) highest = std::max(highest, jb.DelayMs() - jb.TargetMs());
    }
    EXPECT_LE(highest, JitterBuffer::kFrameMs);  // never beyond the target's own rounding
    EXPECT_LE(jb.GetCounts().waited, 25u);       // the few late packets' waits, not the bursts'
    EXPECT_EQ(jb.GetCounts().shorten, shortenedAtStart);
  }
}

TEST(JitterBuffer, TheTargetDelayFollowsTheJitterUpAndDownWithinItsBounds) {
  std::mt19937 random(5);
  auto jittered = [&](int from, int to, int spreadMs) {
    std::vector<Arrival> a;
    std::uniform_int_distribution<int> extra(0, spreadMs);
    for (int i = from; i < to; ++i) a.push_back({i, i * 20 + 20 + extra(random)});
    return a;
  };
  JitterBuffer jb;
  Play(jb, Steady(200), 200);
  EXPECT_EQ(jb.TargetMs(), JitterBuffer::kMinTargetMs);

  JitterBuffer rough;
  Play(rough, jittered(0, 300, 40), 300);
  EXPECT_GE(rough.TargetMs(), 60);
  EXPECT_LE(rough.TargetMs(), 100);
  EXPECT_LE(rough.GetCounts().late, 15u);  // at most 1 in 20 misses its turn

  // Jitter far beyond what a conversation bears: the target stops at its
  // bound, and the buffer never holds more than its slots.
  JitterBuffer wild;
  Play(wild, jittered(0, 300, 2000), 300);
  EXPECT_EQ(wild.TargetMs(), JitterBuffer::kMaxTargetMs);
  EXPECT_LE(wild.BufferedMs(), int(JitterBuffer::kSlots) * 20);

  // The path gets 100 ms quicker: once the slow packets leave the jitter
  // window the buffer asks for shorter frames until the delay is back at
  // the lower target; a player that plays each of them 5 ms short (it
  // takes the next frame that much earlier) gets there, and every packet
  // plays.
  JitterBuffer settling;
  Play(settling, Steady(300, 120), 300);
  std::vector<Arrival> later;
  for (int i = 300; i < 800; ++i) later.push_back({i, i * 20 + 20});
  // Continue the clock where it stopped.
  size_t next = 0;
  int64_t playMs = 300 * 20;
  uint64_t packetsBefore = settling.GetCounts().packets;
  for (int t = 300; t < 800; ++t) {
    for (; next < later.size() && later[next].atMs <= t * 20; ++next)
      settling.Add(uint16_t(later[next].frame), uint32_t(later[next].frame) * kUnits, kPayload,
                   later[next].atMs);
    while (playMs <= t * 20) playMs += settling.Next(playMs).shorten ? 15 : 20;
  }
  EXPECT_EQ(settling.TargetMs(), JitterBuffer::kMinTargetMs);
  EXPECT_GT(settling.GetCounts().shorten, 0u);
  EXPECT_LE(settling.DelayMs(), settling.TargetMs() + JitterBuffer::kFrameMs);
  EXPECT_GE(settling.GetCounts().packets - packetsBefore, later.size() - 2);  // the last ones wait
}

TEST(JitterBuffer, ATalkerWhoStopsIsSilenceAfterAShortConcealmentAndResumesBuffered) {
  auto arrivals = Steady(20);
  for (int i = 20; i < 40; ++i) arrivals.push_back({i, i * 20 + 2000});  // the same stream, 2 s on
  JitterBuffer jb;
  auto kinds = WhileStreaming(Play(jb, arrivals, 160));
  EXPECT_EQ(CountOf(kinds, Kind::kConcealed), JitterBuffer::kMaxConcealedFrames);
  EXPECT_EQ(CountOf(kinds, Kind::kPacket), 40);
  EXPECT_GT(CountOf(kinds, Kind::kNothing), 50);  // silence, not a guess, through the pause
  EXPECT_EQ(jb.GetCounts().late, 0u);
}

TEST(JitterBuffer, OversizedOrEmptyPayloadsAreRefused) {
  JitterBuffer jb;
  std::vector<uint8_t> big(JitterBuffer::kMaxPayload + 1, 0);
  EXPECT_EQ(jb.Add(1, kUnits, big, 0), JitterBuffer::Added::kTooLarge);
  EXPECT_EQ(jb.Add(1, kUnits, {}, 0), JitterBuffer::Added::kTooLarge);
  EXPECT_EQ(jb.Add(1, kUnits, kPayload, 0), JitterBuffer::Added::kAccepted);
}

// ---- Through two engines

// a speaks to b through a transport that loses, holds back or repeats the
// packets the script names; b's speaker output, tick by tick.
struct Path : engine::Transport {
  engine::EngineWrapper* to = nullptr;
  int ch = -1;
  std::map<int, int> holdTicks;  // packet number -> ticks held
  std::vector<int> lose, repeat;
  int n = 0, tick = 0;
  std::multimap<int, std::vector<uint8_t>> held;  // due tick -> packet
  int SendPacket(int, const void* d, int len) override {
    int k = n++;
    auto* b = static_cast<const uint8_t*>(d);
    if (std::count(lose.begin(), lose.end(), k)) return len;
    if (auto it = holdTicks.find(k); it != holdTicks.end()) {
      held.emplace(tick + it->second, std::vector<uint8_t>(b, b + len));
      return len;
    }
    to->ReceivedVoiceRTP(ch, d, len);
    if (std::count(repeat.begin(), repeat.end(), k)) to->ReceivedVoiceRTP(ch, d, len);
    return len;
  }
  int SendRTCPPacket(int, const void*, int len) override { return len; }
  void Tick() {
    ++tick;
    for (auto it = held.begin(); it != held.end() && it->first <= tick;) {
      to->ReceivedVoiceRTP(ch, it->second.data(), int(it->second.size()));
      it = held.erase(it);
    }
  }
};

struct VoiceCall {
  std::vector<int16_t> talk = mediatest::SpeechLike(4, 11);
  size_t at = 0;
  std::vector<double> played;  // energy per 20 ms at b
  std::unique_ptr<engine::Engine> a, b;
  int ca = -1, cb = -1;
  Path path;
  VoiceCall() {
    auto ao = engine::ManualClock(), bo = engine::ManualClock();
    ao.microphone = [this](int16_t* s, int n) {
      for (int i = 0; i < n; ++i) s[i] = at < talk.size() ? talk[at++] : 0;
    };
    bo.speaker = [this](const int16_t* s, int n) {
      played.push_back(mediatest::Energy(s, size_t(n)) / n);
    };
    a = engine::CreateEngine(ao);
    b = engine::CreateEngine(bo);
    ca = a->GetWrapper()->CreateVoiceChannel(1);
    cb = b->GetWrapper()->CreateVoiceChannel(0);
    path.to = b->GetWrapper();
    path.ch = cb;
    a->GetWrapper()->RegisterVoiceTransport(ca, &path);
    a->GetWrapper()->StartVoiceSend(ca);
    b->GetWrapper()->StartVoiceReceive(cb);
    b->GetWrapper()->StartVoicePlayout(cb);
  }
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      a->Step();
      path.Tick();
      b->Step();
    }
  }
  // Ticks played as silence while a was still talking (after the start).
  int SilentWhileTalking(size_t fromTick, size_t toTick) const {
    int silent = 0;
    for (size_t t = fromTick; t < toTick && t < played.size(); ++t)
      if (played[t] < 1.0) ++silent;
    return silent;
  }
};

TEST(JitterBuffer, ALostAndALatePacketAreConcealedInACallWithNoSilentGap) {
  VoiceCall clean, rough;
  rough.path.lose = {60, 120, 121};
  rough.path.holdTicks = {{90, 15}};  // 300 ms: far past its turn
  rough.path.repeat = {100};
  clean.Run(180);
  rough.Run(180);
  auto counts = rough.b->VoicePlayoutCounts(rough.cb);
  EXPECT_EQ(counts.late, 1u);
  EXPECT_EQ(counts.duplicate, 1u);
  EXPECT_GE(counts.redundant, 1u);                     // 60 rebuilt from 61
  EXPECT_GE(counts.concealed + counts.redundant, 4u);  // 60, 90, 120, 121
  // Where the clean call played sound the rough one did too.
  int cleanSilent = clean.SilentWhileTalking(10, 180);
  int roughSilent = rough.SilentWhileTalking(10, 180);
  EXPECT_LE(roughSilent, cleanSilent + 1);
}

// The first 2.5 s come 120 ms late, then the path is quick: once the slow
// packets leave the jitter window the buffer holds 120 ms too much, and it
// gives them back within a few seconds by leaving out pauses and
// time-scaling speech; every packet still plays.
TEST(JitterBuffer, ABufferHoldingTooMuchShortensByTimeScalingNotByDroppingSpeech) {
  VoiceCall call;
  call.talk = mediatest::SpeechLike(12, 5);
  for (int k = 0; k < 125; ++k) call.path.holdTicks[k] = 6;
  call.Run(250);  // the slow start is still in the window
  auto high = call.b->VoicePlayoutCounts(call.cb);
  EXPECT_GE(high.delayMs, 120);
  call.Run(300);
  auto settled = call.b->VoicePlayoutCounts(call.cb);
  EXPECT_EQ(settled.targetMs, engine::JitterBuffer::kMinTargetMs);
  EXPECT_LE(settled.delayMs, settled.targetMs + engine::JitterBuffer::kFrameMs);
  EXPECT_GT(settled.scaledMs, 0);  // speech shortened, not only pauses left out
  EXPECT_EQ(settled.late, 0u);
  EXPECT_EQ(settled.concealed + settled.redundant, 0u);
  EXPECT_EQ(settled.packets, uint64_t(call.a->SentVoicePackets(call.ca)) - 1);  // one in flight
}

}  // namespace
