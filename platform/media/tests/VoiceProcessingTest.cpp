// The capture path's processing on a far-end talker coming back through a
// room: the echo is removed when echo cancellation is on and stays when it
// is off; gain control lifts a quiet talker; voice activity follows speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineTestSupport.h"
#include "SpeechLike.h"
#include "VoiceProcessing.h"
#include "media/EngineHost.h"

namespace {

using engine::VoiceProcessor;

// Echo return loss enhancement (dB) over the last half of a far-end talk
// of `seconds` played into a room and captured back, no near-end talker.
double EchoReduction(bool echo, bool gain, bool noise, double seconds = 8) {
  VoiceProcessor processor;
  processor.Configure(echo, gain, noise);
  auto far = mediatest::SpeechLike(seconds);
  mediatest::Room room(30, 0.5);
  constexpr int kBlock = VoiceProcessor::kBlockSamples;
  double in = 0, out = 0;
  std::vector<int16_t> mic(kBlock);
  for (size_t at = 0; at + kBlock <= far.size(); at += kBlock) {
    processor.AnalyzePlayout(far.data() + at, kBlock);
    room.Play(far.data() + at, kBlock);
    for (int i = 0; i < kBlock; ++i) mic[size_t(i)] = room.Echo(at + size_t(i));
    double before = mediatest::Energy(mic.data(), kBlock);
    processor.ProcessCapture(mic.data(), kBlock, 30);
    if (at >= far.size() / 2) {
      in += before;
      out += mediatest::Energy(mic.data(), kBlock);
    }
  }
  return 10 * std::log10((in + 1) / (out + 1));
}

TEST(VoiceProcessing, EchoCancellationRemovesTheFarEndComingBackThroughTheRoom) {
  EXPECT_GE(EchoReduction(true, false, false), 20.0);
  EXPECT_GE(EchoReduction(true, true, true), 20.0);  // as the device dialog leaves it
}

// The near talker speaks while the far end's echo, as loud as he is, comes
// back through the room: in most frames where both talk he is sent within
// 6 dB of what the same processing sends of him alone. The suppression
// level matters: the highest one mutes him in most of them.
double NearKeptInDoubleTalk(const engine::EchoSettings& settings) {
  constexpr int kBlock = VoiceProcessor::kBlockSamples;
  auto far = mediatest::SpeechLike(12, 7), near = mediatest::SpeechLike(12, 23);
  std::fill(near.begin(), near.begin() + long(near.size() / 2), int16_t(0));  // far alone first
  mediatest::Room room(40, 1.0);
  room.Play(far.data(), int(far.size()));
  std::vector<int16_t> both(far.size()), alone(near), silence(far.size(), 0);
  for (size_t i = 0; i < far.size(); ++i)
    both[i] = int16_t(std::clamp(int(room.Echo(i)) + near[i], -32768, 32767));
  auto process = [&](const std::vector<int16_t>& played, std::vector<int16_t>& mic) {
    VoiceProcessor processor(settings);
    processor.Configure(true, true, true);
    for (size_t at = 0; at + kBlock <= mic.size(); at += kBlock) {
      processor.AnalyzePlayout(played.data() + at, kBlock);
      processor.ProcessCapture(mic.data() + at, kBlock, 40);
    }
  };
  process(far, both);
  process(silence, alone);
  int frames = 0, kept = 0;
  for (size_t f = near.size() / 2; f + 960 <= near.size(); f += 960) {
    double talker = mediatest::Energy(near.data() + f, 960) / 960;
    double echo = 0;
    for (size_t i = f; i < f + 960; ++i) echo += double(room.Echo(i)) * room.Echo(i) / 960;
    if (talker < 1e5 || echo < 1e5) continue;  // one of them pauses
    ++frames;
    double sent = mediatest::Energy(both.data() + f, 960),
           own = mediatest::Energy(alone.data() + f, 960);
    if (10 * std::log10((sent + 1) / (own + 1)) >= -6) ++kept;
  }
  return frames ? double(kept) / frames : 0;
}

TEST(VoiceProcessing, WhileBothTalkTheNearTalkerIsKept) {
  double chosen = NearKeptInDoubleTalk({});
  double high = NearKeptInDoubleTalk({.suppression = engine::EchoSettings::Suppression::kHigh});
  EXPECT_GE(chosen, 0.5);
  EXPECT_GT(chosen, high + 0.1);
}

TEST(VoiceProcessing, WithoutEchoCancellationTheEchoStays) {
  EXPECT_LT(EchoReduction(false, false, false), 3.0);
}

TEST(VoiceProcessing, GainControlLiftsAQuietTalkerAndVoiceActivityFollowsSpeech) {
  auto talk = mediatest::SpeechLike(6, 3, 0.03);  // about -30 dBFS peaks
  constexpr int kBlock = VoiceProcessor::kBlockSamples;
  auto run = [&](bool gain, int* voiced, int* silentVoiced) {
    VoiceProcessor processor;
    processor.Configure(false, gain, false);
    std::vector<int16_t> block(kBlock), silence(kBlock, 0);
    double in = 0, out = 0;
    *voiced = *silentVoiced = 0;
    for (size_t at = 0; at + kBlock <= talk.size(); at += kBlock) {
      std::copy_n(talk.data() + at, kBlock, block.data());
      in += mediatest::Energy(block.data(), kBlock);
      if (processor.ProcessCapture(block.data(), kBlock, 0)) ++*voiced;
      out += mediatest::Energy(block.data(), kBlock);
    }
    for (int i = 0; i < 100; ++i)
      if (processor.ProcessCapture(silence.data(), kBlock, 0)) ++*silentVoiced;
    return 10 * std::log10(out / in);
  };
  int voiced = 0, silentVoiced = 0;
  EXPECT_GE(run(true, &voiced, &silentVoiced), 6.0);
  EXPECT_NEAR(run(false, &voiced, &silentVoiced), 0.0, 1.0);
  EXPECT_GT(voiced, 100);       // of 600 blocks, about two thirds speech
  EXPECT_LT(silentVoiced, 10);  // a second of silence after it
}

}  // namespace

namespace {

// Two engines in a call; b's speaker plays into a room that its microphone
// hears, with no one talking at b. What a hears back from b is its own
// voice's echo, unless b's echo canceller takes it out.
double EchoHeardBack(bool aec) {
  auto talk = mediatest::SpeechLike(10);
  size_t talkAt = 0, bMicAt = 0;
  mediatest::Room room(60, 0.5);
  double heard = 0, said = 0;
  int tick = 0;
  engine::EngineOptions ao = engine::ManualClock(), bo = engine::ManualClock();
  ao.microphone = [&](int16_t* s, int n) {
    for (int i = 0; i < n; ++i) s[i] = talkAt < talk.size() ? talk[talkAt++] : 0;
    if (tick >= 250) said += mediatest::Energy(s, size_t(n));
  };
  ao.speaker = [&](const int16_t* s, int n) {
    if (tick >= 250) heard += mediatest::Energy(s, size_t(n));
  };
  bo.microphone = [&](int16_t* s, int n) {
    for (int i = 0; i < n; ++i) s[i] = room.Echo(bMicAt++);
  };
  bo.speaker = [&](const int16_t* s, int n) { room.Play(s, n); };
  auto a = engine::CreateEngine(ao), b = engine::CreateEngine(bo);
  auto* settings = b->GetInterface()->GetDeviceSettings();
  settings->SetAec(aec);
  b->GetInterface()->ReleaseDeviceSettings();
  engine::EngineWrapper *wa = a->GetWrapper(), *wb = b->GetWrapper();
  int ca = wa->CreateVoiceChannel(1), cb = wb->CreateVoiceChannel(1);
  mediatest::LoopTransport toB(wb, cb, false), toA(wa, ca, false);
  wa->RegisterVoiceTransport(ca, &toB);
  wb->RegisterVoiceTransport(cb, &toA);
  for (auto [w, c] : {std::pair{wa, ca}, std::pair{wb, cb}}) {
    w->StartVoiceReceive(c);
    w->StartVoicePlayout(c);
    w->StartVoiceSend(c);
  }
  for (tick = 0; tick < 500; ++tick) {
    a->Step();
    b->Step();
  }
  return 10 * std::log10((said + 1) / (heard + 1));
}

TEST(VoiceProcessing, APeerOnSpeakersDoesNotSendTheVoiceBackWithEchoCancellationOn) {
  double off = EchoHeardBack(false), on = EchoHeardBack(true);
  EXPECT_LT(off, 12.0);  // the room's loss, gain control and the codec only
  EXPECT_GE(on - off, 20.0) << "off " << off << " dB, on " << on << " dB";
}

}  // namespace
