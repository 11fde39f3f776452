// The engine port on a manually clocked engine: channels of members made as
// their first packet arrives, binding of video channels, the packet path
// out of the engine, and the call sequences the engine sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "EnginePort.h"
#include "media/EngineHost.h"

namespace {

using meeting::EnginePort;
using Calls = std::vector<std::string>;

// Keeps what the port reports as lines such as "voice 7". One mutex guards both lists, so
// callbacks may come from another thread while the test waits or reads.
class Recorder : public meeting::EnginePortCallback {
 public:
  void OnNewRemoteChannel(bool isVideo, uint16_t channelId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    channels.push_back((isVideo ? "video " : "voice ") + std::to_string(channelId));
    changed_.notify_all();
  }
  int32_t OnEnginePacket(bool isVideo, uint16_t channelId, const char*, int32_t len) override {
    std::lock_guard<std::mutex> lock(mutex_);
    packets.push_back((isVideo ? "video " : "voice ") + std::to_string(channelId));
    // Returning the full length reports the packet as sent whole.
    return len;
  }
  // Accepted but not recorded, so Packets() holds media packets only.
  int32_t OnEngineRtcpPacket(bool, uint16_t, const char*, int32_t len) override { return len; }

  bool WaitForChannels(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked under the lock before the first wait, so a channel announced
    // earlier is not missed. The 30 seconds only bound a hang.
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return channels.size() >= count; });
  }
  Calls Channels() {
    std::lock_guard<std::mutex> lock(mutex_);
    return channels;
  }
  Calls Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Calls channels;
  Calls packets;
};

// Joins a manually clocked engine, a port on its wrapper and the recorder. Members are destroyed
// in reverse order, so the port, declared last, goes before the recorder and the engine it uses.
class EnginePortTest : public testing::Test {
 protected:
  EnginePortTest() : engine_(engine::CreateEngine(engine::ManualClock())) {
    port_ = std::make_unique<EnginePort>(engine_->GetWrapper());
    EXPECT_EQ(port_->Start(), 0);
    EXPECT_TRUE(port_->SetCallback(&recorder_));
    port_->SetOwnChannelId(1);
    // Switched on last, which keeps the port's start-up calls out of the logs the tests compare.
    engine_->EnableCallLog(true);
  }
  ~EnginePortTest() override {
    // Detaches the recorder before the port is torn down, so the teardown reports nothing to it.
    port_->SetCallback(nullptr);
    port_.reset();
  }
  // The calls since the last look, with transport pointers as "ptr".
  Calls TakeCalls() { return engine_->TakeCallLog(); }

  std::unique_ptr<engine::Engine> engine_;
  Recorder recorder_;
  std::unique_ptr<EnginePort> port_;
};

TEST_F(EnginePortTest, FirstVoicePacketOfAMemberMakesItsChannelAndLaterOnesReachTheEngine) {
  const char packet[12] = {};
  // The channel is not made within this call, hence the wait before it is looked up.
  EXPECT_EQ(port_->ReceiveVoiceRTP(7, packet, sizeof packet), 0);  // dropped, requested
  ASSERT_TRUE(recorder_.WaitForChannels(1));
  EXPECT_EQ(recorder_.Channels(), Calls{"voice 7"});
  const int channel = port_->GetVoiceChannel(7);
  ASSERT_GE(channel, 0);
  // The engine chooses its own channel number, which need not be the member's id 7, so the
  // expected calls are built from it.
  const std::string ch = std::to_string(channel);
  EXPECT_EQ(TakeCalls(), (Calls{"CreateVoiceChannel(0)", "RegisterVoiceTransport(" + ch + ", ptr)",
                                "StartVoiceReceive(" + ch + ")", "StartVoicePlayout(" + ch + ")"}));
  EXPECT_EQ(port_->GetChannelIdByVoiceChannel(channel), 7);
  // Later packets go to the engine (this one is no RTP, so the engine refuses it).
  EXPECT_EQ(port_->ReceiveVoiceRTP(7, packet, sizeof packet), -1);
  // Still one announcement: the second packet found the channel already made.
  EXPECT_EQ(recorder_.Channels().size(), 1u);
}

TEST_F(EnginePortTest, VideoPacketOfANewMemberAsksTheMeetingForItsChannel) {
  const char packet[12] = {};
  EXPECT_EQ(port_->ReceiveVideoRTP(9, packet, sizeof packet), 0);
  ASSERT_TRUE(recorder_.WaitForChannels(1));
  // Unlike voice, the port only announces the member here and makes no engine channel.
  EXPECT_EQ(recorder_.Channels(), Calls{"video 9"});
  EXPECT_EQ(port_->GetVideoChannel(9), -1);  // the meeting binds one
}

TEST_F(EnginePortTest, BindingPairsVideoWithTheMembersVoiceAndRefusesASecondChannel) {
  const char packet[12] = {};
  // The member's voice channel must exist first, as binding connects the video channel to it.
  port_->ReceiveVoiceRTP(7, packet, sizeof packet);
  ASSERT_TRUE(recorder_.WaitForChannels(1));
  const int voice = port_->GetVoiceChannel(7);
  const int video = engine_->GetWrapper()->CreateVideoChannel();
  // Discards the calls of the set-up, so the first case sees only its own.
  TakeCalls();
  struct Case {
    uint16_t channelId;
    int result;
    Calls calls;
  };
  const std::string v = std::to_string(video);
  // The cases run in order on one port: the third is refused because the second has bound member
  // 7.
  const Case cases[] = {
      {1, 0, {}},  // the own channel id: nothing
      {7, 0,
       {"ConnectAudioChannel(" + v + ", " + std::to_string(voice) + ")",
        "RegisterVideoTransport(" + v + ", ptr)"}},
      {7, -1, {}},  // it has one now
  };
  for (const Case& c : cases) {
    EXPECT_EQ(port_->BindSessionChannel(c.channelId, video), c.result) << c.channelId;
    EXPECT_EQ(TakeCalls(), c.calls) << c.channelId;
  }
  EXPECT_EQ(port_->GetVideoChannel(7), video);
  // An id that was never bound counts as success and causes no engine call.
  EXPECT_EQ(port_->UnbindSessionChannel(42), 0);
  EXPECT_EQ(TakeCalls(), Calls{});
  EXPECT_EQ(port_->UnbindSessionChannel(7), 0);
  EXPECT_EQ(port_->GetVideoChannel(7), -1);
  // Unbinding removes the video channel's link only; the member's voice channel stays.
  EXPECT_EQ(port_->GetVoiceChannel(7), voice);
}

TEST_F(EnginePortTest, OwnVoiceTravelsOutUnderTheOwnChannelId) {
  EXPECT_EQ(port_->GetNetworkQuality(), 100);
  ASSERT_EQ(port_->CreateVoiceChannel(), 0);
  EXPECT_EQ(port_->CreateVoiceChannel(), -1);  // one own channel
  // The own voice channel is found under id 1, which the fixture set as the own channel id.
  const int own = port_->GetVoiceChannel(1);
  ASSERT_EQ(engine_->GetWrapper()->StartVoiceSend(own), 0);
  // The engine's clock is manual, so voice packets come out only as the test steps it.
  engine_->Step(5);
  const Calls packets = recorder_.Packets();
  // Needed before the check below, since all_of is true for an empty list.
  ASSERT_FALSE(packets.empty());
  EXPECT_TRUE(std::all_of(packets.begin(), packets.end(),
                          [](const std::string& p) { return p == "voice 1"; }));
  // Without a callback the engine's packets are swallowed.
  Recorder other;
  // A second callback is refused while one is set; the recorder has to be cleared with null first.
  EXPECT_FALSE(port_->SetCallback(&other));
  port_->SetCallback(nullptr);
  const size_t before = packets.size();
  engine_->Step(5);
  // The engine stepped as before, but the recorder's count stands still because it is detached.
  EXPECT_EQ(recorder_.Packets().size(), before);
  EXPECT_TRUE(other.Packets().empty());
}

}  // namespace
