// The IM library's transport is both engines' transport at once, and its
// recorder callback is what the engine reports voice messages to.
#include <gtest/gtest.h>

#include <vector>

#include "im/RecorderCallback.h"
#include "imcore/Transport.h"
#include "media/EngineHost.h"

namespace {

// Records the channel of each voice packet and returns the full length, which tells the engine
// that the packet was sent whole.
class CountingTransport : public im::Transport {
 public:
  int SendPacket(int channel, const void*, int length) override {
    channels.push_back(channel);
    return length;
  }
  // Control packets are accepted but not recorded, so the counts below are of voice packets.
  int SendRTCPPacket(int, const void*, int length) override { return length; }
  std::vector<int> channels;
};

class Recorder : public im::RecorderCallback {
 public:
  void OnRecordFinished(const char*, int count, int durationMs) override {
    bytes = count;
    duration = durationMs;
  }
  void OnPlayFinished() override { ++plays; }
  int bytes = 0, duration = 0, plays = 0;
};

}  // namespace

TEST(MediaTransport, OneObjectServesBothEngineFacesWithOneMediaKind) {
  CountingTransport t;
  t.SetMediaKind(1);
  // Both references are base faces of the same object. One SendPacket override must answer through
  // either, and one SetMediaKind call must reach the field in both bases.
  engine::Transport& full = t;
  mirthwane::Transport& light = t;
  EXPECT_EQ(full.mediaKind, 1);
  EXPECT_EQ(light.mediaKind, 1);
  EXPECT_EQ(full.SendPacket(3, "a", 1), 1);
  EXPECT_EQ(light.SendPacket(4, "b", 1), 1);
  EXPECT_EQ(t.channels, (std::vector<int>{3, 4}));

  auto e = engine::CreateEngine(engine::ManualClock());
  engine::EngineWrapper* w = e->GetWrapper();
  int ch = w->CreateVoiceChannel(1);
  ASSERT_EQ(w->RegisterVoiceTransport(ch, &t), 0);
  ASSERT_EQ(w->StartVoiceSend(ch), 0);
  e->Step(3);
  // The two direct sends above left 2 entries, and three engine steps add one packet each, giving
  // 5.
  EXPECT_EQ(t.channels.size(), 5u);
  ASSERT_EQ(w->DeregisterVoiceTransport(ch), 0);

  Recorder r;
  ASSERT_EQ(w->StartRecord(&r, 100), 0);
  e->Step(5);
  // The duration starts at 0, so reading 100 also proves that the callback ran during the five
  // steps.
  EXPECT_EQ(r.duration, 100);
  EXPECT_GT(r.bytes, 0);
}
