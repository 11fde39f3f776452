// Two engines in one process exchange voice and video through transports
// that hand each packet to the other engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"

using namespace engine;
using mediatest::LoopTransport;

namespace {

// One side of a call: a voice and a video channel, sending to the peer.
struct Side {
  std::unique_ptr<Engine> engine;
  EngineWrapper* w = nullptr;
  int voice = -1, video = -1;
  std::unique_ptr<LoopTransport> voiceOut, videoOut;

  explicit Side(double toneHz) {
    engine = CreateEngine(ManualClock(toneHz));
    w = engine->GetWrapper();
    w->Init(0);
    voice = w->CreateVoiceChannel(1);
    video = w->CreateVideoChannel(1);
  }
};

struct Call {
  Side a{440}, b{660};
  Call() {
    Wire(a, b);
    Wire(b, a);
    for (Side* s : {&a, &b}) {
      EXPECT_EQ(s->w->StartVoicePlayout(s->voice), 0);
      EXPECT_EQ(s->w->StartVoiceReceive(s->voice), 0);
      EXPECT_EQ(s->w->StartVoiceSend(s->voice), 0);
      EXPECT_EQ(s->w->ConnectAudioChannel(s->video, s->voice), 0);
      EXPECT_EQ(s->w->StartVideoReceive(s->video), 0);
      EXPECT_EQ(s->w->StartVideoSend(s->video), 0);
      EXPECT_EQ(s->w->StartCapture(), 0);
    }
  }
  static void Wire(Side& from, Side& to) {
    from.voiceOut = std::make_unique<LoopTransport>(to.w, to.voice, false);
    from.videoOut = std::make_unique<LoopTransport>(to.w, to.video, true);
    EXPECT_EQ(from.w->RegisterVoiceTransport(from.voice, from.voiceOut.get()), 0);
    EXPECT_EQ(from.w->RegisterVideoTransport(from.video, from.videoOut.get()), 0);
  }
  void Run(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      a.engine->Step();
      b.engine->Step();
    }
  }
};

// The receiver's last picture carries a readable frame number and is close
// to what the sender encoded for that number.
void ExpectPictureOf(Side& receiver, Side& sender) {
  auto got = receiver.engine->LastDecodedFrame(receiver.video);
  ASSERT_TRUE(got.has_value());
  auto number = ReadTestCardNumber(*got);
  ASSERT_TRUE(number.has_value());
  auto sent = sender.engine->SentFrame(sender.video, *number);
  ASSERT_TRUE(sent.has_value());
  EXPECT_GE(LumaPsnr(*got, *sent), 30.0) << "frame " << *number;
}

int Level(Side& s, int ch) {
  int v = -1;
  EXPECT_EQ(s.w->VoiceSetting5(&v, ch), 0);
  return v;
}

}  // namespace

TEST(LoopbackCall, VoiceAndVideoFlowBothWaysWithFullQuality) {
  Call call;
  call.Run(150);  // 3 s: 75 pictures each way, one report round

  for (auto [rx, tx] : {std::pair{&call.b, &call.a}, std::pair{&call.a, &call.b}}) {
    SCOPED_TRACE(rx == &call.a ? "towards a" : "towards b");
    EXPECT_GE(rx->engine->DecodedFrameCount(rx->video), 70);
    ExpectPictureOf(*rx, *tx);
    // Every picture decoded: the last one is the last one sent.
    EXPECT_EQ(ReadTestCardNumber(*rx->engine->LastDecodedFrame(rx->video)),
              uint32_t(rx->engine->DecodedFrameCount(rx->video) - 1));
    // The tone arrives at about the level it was captured with.
    int sentLevel = Level(*tx, -1), playedLevel = Level(*rx, rx->voice);
    EXPECT_GT(sentLevel, 50);
    EXPECT_NEAR(playedLevel, sentLevel, 10);
    EXPECT_EQ(rx->w->VoiceQuality1(rx->voice), 100);
    EXPECT_EQ(rx->w->VideoQuality1(rx->video), 100);
    EXPECT_EQ(tx->w->VoiceQuality2(tx->voice), 100);
    EXPECT_GT(tx->voiceOut->rtcp.load(), 0);
  }
}

// A peer that stops sending (its microphone closed) is heard as silence:
// the level played for it falls to 0 and comes back with its voice.
TEST(LoopbackCall, APeerThatStopsSendingIsPlayedAsSilence) {
  Call call;
  call.Run(50);
  EXPECT_GT(Level(call.b, call.b.voice), 50);
  ASSERT_EQ(call.a.w->StopVoiceSend(call.a.voice), 0);
  call.Run(20);
  EXPECT_EQ(Level(call.b, call.b.voice), 0);
  ASSERT_EQ(call.a.w->StartVoiceSend(call.a.voice), 0);
  call.Run(20);
  EXPECT_GT(Level(call.b, call.b.voice), 50);
}

TEST(LoopbackCall, InducedLossLowersQualityAndVideoRecoversFromIt) {
  Call call;
  call.a.voiceOut->keep = [](int n) { return n % 4 != 3; };   // a quarter of the voice
  call.a.videoOut->keep = [](int n) { return n % 23 != 5; };  // now and then a video packet
  call.Run(250);  // 5 s: two report rounds

  EXPECT_LT(call.b.w->VoiceQuality1(call.b.voice), 80);
  EXPECT_LT(call.a.w->VoiceQuality2(call.a.voice), 80);  // b's reports came back
  EXPECT_LT(call.b.w->VideoQuality1(call.b.video), 100);
  // The loss-free direction keeps its figures.
  EXPECT_EQ(call.a.w->VoiceQuality1(call.a.voice), 100);
  EXPECT_EQ(call.b.w->VoiceQuality2(call.b.voice), 100);

  // A lost video packet is sent again on b's NACK; when the resend is lost
  // as well the pictures wait for a key frame: what is shown stays correct.
  int decoded = call.b.engine->DecodedFrameCount(call.b.video);
  EXPECT_GT(decoded, 10);
  EXPECT_LE(decoded, 125);
  ExpectPictureOf(call.b, call.a);

  // With the loss gone the figures recover.
  call.a.voiceOut->keep = [](int) { return true; };
  call.a.videoOut->keep = [](int) { return true; };
  call.Run(250);
  EXPECT_GE(call.b.w->VoiceQuality1(call.b.voice), 90);
  ExpectPictureOf(call.b, call.a);
}

// A receiver that starts while the sender is already sending asks for a key
// frame, so its first picture does not wait for the sender's periodic one
// (every 75 pictures).
TEST(LoopbackCall, AReceiverThatStartsLateAsksForAKeyFrame) {
  Call call;
  EXPECT_EQ(call.b.w->StopVideoReceive(call.b.video), 0);
  call.Run(10);  // a's key frame went by unseen
  EXPECT_EQ(call.b.engine->DecodedFrameCount(call.b.video), 0);
  EXPECT_EQ(call.b.w->StartVideoReceive(call.b.video), 0);
  call.Run(5);
  EXPECT_GE(call.b.engine->DecodedFrameCount(call.b.video), 1);
  ExpectPictureOf(call.b, call.a);
}

TEST(LoopbackCall, LevelsFollowVolumesAndPlayout) {
  Call call;
  DeviceSettings* a = call.a.engine->GetInterface()->GetDeviceSettings();
  DeviceSettings* b = call.b.engine->GetInterface()->GetDeviceSettings();
  struct Case {
    int micA, speakerB;
    bool playing;
    int minLevel, maxLevel;
  } cases[] = {
      {255, 255, true, 60, 100},
      {255, 0, true, 0, 0},      // speaker gain 0: nothing played
      {0, 255, true, 0, 0},      // microphone at 0: silence sent
      {255, 255, false, 0, 0},   // playout stopped
      {64, 255, true, 40, 70},   // a quarter of the level in amplitude: -12 dB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.micA << "/" << c.speakerB << "/" << c.playing);
    a->SetMicVolume(c.micA);
    b->SetSpeakerVolume(c.speakerB);
    if (c.playing)
      call.b.w->StartVoicePlayout(call.b.voice);
    else
      call.b.w->StopVoicePlayout(call.b.voice);
    call.Run(10);
    int level = Level(call.b, call.b.voice);
    EXPECT_GE(level, c.minLevel);
    EXPECT_LE(level, c.maxLevel);
  }
  int v = -1;
  EXPECT_EQ(a->GetMicVolume(&v), 0);
  EXPECT_EQ(v, 64);
  call.a.engine->GetInterface()->ReleaseDeviceSettings();
  call.b.engine->GetInterface()->ReleaseDeviceSettings();
}

TEST(LoopbackCall, MuteStopsVoicePackets) {
  Call call;
  EngineWrapper* w = call.a.w;
  auto sentDuring = [&](int ticks) {
    int before = call.a.engine->SentVoicePackets(call.a.voice);
    call.Run(ticks);
    return call.a.engine->SentVoicePackets(call.a.voice) - before;
  };
  EXPECT_EQ(sentDuring(10), 10);
  EXPECT_EQ(w->VoiceSetting8(call.a.voice, 1), 0);
  EXPECT_EQ(sentDuring(10), 0);
  EXPECT_EQ(w->VoiceSetting8(call.a.voice, 0), 0);
  EXPECT_EQ(sentDuring(10), 10);
  EXPECT_EQ(w->VoiceSetting8(-1, 1), 0);  // every channel
  EXPECT_EQ(sentDuring(10), 0);
  EXPECT_EQ(w->VoiceSetting8(-1, 0), 0);
  EXPECT_EQ(w->StopVoiceSend(call.a.voice), 0);
  EXPECT_EQ(sentDuring(10), 0);
}

TEST(LoopbackCall, LoopbackChannelDecodesItsOwnVideo) {
  auto e = CreateEngine(ManualClock());
  EngineWrapper* w = e->GetWrapper();
  int ch = w->CreateVideoChannel(1);
  ASSERT_GE(ch, 0);
  EXPECT_EQ(w->AttachLoopbackChannel(ch, 0), 0);
  EXPECT_EQ(w->StartVideoReceive(ch), 0);
  EXPECT_EQ(w->StartVideoSend(ch), 0);
  EXPECT_EQ(w->StartCapture(), 0);
  e->Step(20);
  EXPECT_EQ(e->DecodedFrameCount(ch), 10);
  EXPECT_EQ(ReadTestCardNumber(*e->LastDecodedFrame(ch)), 9u);
  EXPECT_EQ(w->DetachLoopbackChannel(), 0);
  e->Step(20);
  EXPECT_EQ(e->DecodedFrameCount(ch), 10);
}

// A loopback channel that also gets a peer's video (a hall that returns
// every stream) shows its own pictures, each of them, and nothing else.
TEST(LoopbackCall, ALoopbackChannelShowsOnlyItsOwnPicturesWhilePeerVideoArrives) {
  Call call;
  ASSERT_EQ(call.a.w->AttachLoopbackChannel(call.a.video, 0), 0);
  const int before = call.a.engine->DecodedFrameCount(call.a.video);
  call.Run(40);  // 20 pictures of its own; 20 of b's reach the same channel
  EXPECT_EQ(call.a.engine->DecodedFrameCount(call.a.video) - before, 20);
  ExpectPictureOf(call.a, call.a);
}

namespace {

// Counts packets and sends in progress; blocks each send until released so
// that a deregistration meets a send in flight.
class GateTransport : public Transport {
 public:
  int SendPacket(int, const void*, int length) override {
    std::unique_lock<std::mutex> lock(m);
    ++inSend;
    ++packets;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --inSend;
    return length;
  }
  int SendRTCPPacket(int, const void*, int length) override { return length; }

  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int inSend = 0;
  int packets = 0;
};

}  // namespace

TEST(LoopbackCall, DeregisteringWaitsForTheSendInFlightAndStopsPackets) {
  auto e = CreateEngine();  // the real engine thread
  EngineWrapper* w = e->GetWrapper();
  int ch = w->CreateVoiceChannel(1);
  int clockCh = w->CreateVoiceChannel(1);
  GateTransport gate;
  LoopTransport clock(w, clockCh, false);  // counts the engine's ticks
  clock.keep = [](int) { return false; };
  ASSERT_EQ(w->RegisterVoiceTransport(ch, &gate), 0);
  ASSERT_EQ(w->RegisterVoiceTransport(clockCh, &clock), 0);
  ASSERT_EQ(w->StartVoiceSend(ch), 0);
  ASSERT_EQ(w->StartVoiceSend(clockCh), 0);

  {
    std::unique_lock<std::mutex> lock(gate.m);
    ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(30), [&] { return gate.inSend == 1; }));
  }
  // The engine thread is inside SendPacket. Deregistering from here must not
  // return before that send has ended.
  std::atomic<bool> returned{false};
  std::thread deregister([&] {
    EXPECT_EQ(w->DeregisterVoiceTransport(ch), 0);
    returned = true;
    std::lock_guard<std::mutex> lock(gate.m);
    EXPECT_EQ(gate.inSend, 0);
  });
  {
    std::lock_guard<std::mutex> lock(gate.m);
    EXPECT_FALSE(returned.load());
    gate.open = true;
  }
  gate.cv.notify_all();
  deregister.join();
  int packets;
  {
    std::lock_guard<std::mutex> lock(gate.m);
    packets = gate.packets;
  }
  // Many ticks later, nothing more reached the deregistered transport.
  int until = clock.sent + 25;
  while (clock.sent < until) {
    std::unique_lock<std::mutex> lock(gate.m);
    gate.cv.wait_for(lock, std::chrono::milliseconds(5));
  }
  std::lock_guard<std::mutex> lock(gate.m);
  EXPECT_EQ(gate.packets, packets);
  w->DeregisterVoiceTransport(clockCh);
}

TEST(LoopbackCall, AKeyFrameAnnouncingAnAbsurdSizeIsRefused) {
  auto e = CreateEngine(ManualClock());
  EngineWrapper* w = e->GetWrapper();
  int ch = w->CreateVideoChannel(0);
  ASSERT_EQ(w->StartVideoReceive(ch), 0);
  // RTP header, VP8 descriptor (start of partition), key frame header of
  // 16000x16000.
  std::vector<uint8_t> p = {0x80, 0xE0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7,  // marker, type 96
                            0x10,                                      // S
                            0x00, 0x00, 0x00, 0x9d, 0x01, 0x2a,        // key frame tag
                            0x80, 0x3E, 0x80, 0x3E};                   // 16000 x 16000
  p.resize(p.size() + 64, 0);
  EXPECT_NE(w->ReceivedVideoRTP(ch, p.data(), int(p.size())), 0);
  EXPECT_EQ(e->DecodedFrameCount(ch), 0);
}

// Voice setting 6 is a channel's own playout gain: a quiet peer lifted or a
// loud one lowered without touching the others or the speaker volume.
TEST(LoopbackCall, AChannelsOwnGainScalesWhatItPlays) {
  Call call;
  EngineWrapper* w = call.b.w;
  call.Run(10);
  int full = Level(call.b, call.b.voice);
  ASSERT_GT(full, 60);
  ASSERT_EQ(w->VoiceSetting6(call.b.voice, 0.25f), 0);  // -12 dB: 20 points lower
  call.Run(10);
  EXPECT_NEAR(Level(call.b, call.b.voice), full - 20, 4);
  ASSERT_EQ(w->VoiceSetting6(call.b.voice, 0.0f), 0);
  call.Run(10);
  EXPECT_EQ(Level(call.b, call.b.voice), 0);
  EXPECT_NE(w->VoiceSetting6(call.b.voice, -1.0f), 0);
  EXPECT_NE(w->VoiceSetting6(call.b.voice, std::nanf("")), 0);
  EXPECT_EQ(Level(call.a, call.a.voice), full);  // the other direction keeps its level
  ASSERT_EQ(w->VoiceSetting6(call.b.voice, 1.0f), 0);
  call.Run(10);
  EXPECT_NEAR(Level(call.b, call.b.voice), full, 2);
}

// An engine with nothing to do sleeps; each kind of channel made on it,
// by either call, starts its ticks: a send channel's packets go out.
TEST(LoopbackCall, AChannelMadeOnAnIdleEngineStartsItsTicks) {
  struct Case {
    const char* name;
    std::function<int(EngineWrapper*)> make;
  };
  const Case cases[] = {
      {"own voice channel", [](EngineWrapper* w) { return w->CreateVoiceChannel(1); }},
      {"group send channel", [](EngineWrapper* w) { return w->CreateVoiceChannel(); }},
  };
  for (const Case& c : cases) {
    auto e = CreateEngine();  // the real engine thread
    EngineWrapper* w = e->GetWrapper();
    // With no channel the tick thread goes to sleep at once.
    const int ch = c.make(w);
    GateTransport gate;
    gate.open = true;
    ASSERT_EQ(w->RegisterVoiceTransport(ch, &gate), 0) << c.name;
    ASSERT_EQ(w->StartVoiceSend(ch), 0) << c.name;
    {
      std::unique_lock<std::mutex> lock(gate.m);
      EXPECT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(30), [&] {
        return gate.packets > 3;
      })) << c.name;
    }
    w->DeregisterVoiceTransport(ch);
  }
}
