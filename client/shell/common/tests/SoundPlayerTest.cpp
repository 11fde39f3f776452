#include <gtest/gtest.h>

#include "os/Sound.h"
#include "shell/Common.h"
#include "shell/SoundPlayer.h"

namespace {

class SoundPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { os::SetSoundSink(sink_); }
  void TearDown() override { os::SetSoundSink(nullptr); }

  std::size_t Plays() const { return sink_->Played().size(); }

  std::shared_ptr<os::SilentSoundSink> sink_ = std::make_shared<os::SilentSoundSink>();
  int64_t now_ = 1700000000;
  CSoundPlayer player_{[this] { return now_; }};
};

TEST_F(SoundPlayerTest, EachSoundPlaysItsFileFromTheProgramFolder) {
  player_.PlayMessage("alice", true);
  player_.PlayVoiceCall();
  player_.PlayVoiceReceive();
  player_.PlaySystem();
  player_.PlayReminder();
  const std::string base = CommonUI::CCommon::GetModuleDir("Resource/Sound/");
  EXPECT_EQ(sink_->Played(),
            (std::vector<std::filesystem::path>{base + "msg.wav", base + "voice_call.wav",
                                                base + "voice_receive.wav", base + "system.wav",
                                                base + "reminder.wav"}));
}

TEST_F(SoundPlayerTest, MessageGuardPerConversation) {
  struct Step {
    int64_t advance;  // seconds added to the clock before the message
    const char* key;
    bool expectSound;
  };
  const Step steps[] = {
      {0, "alice", true},    {4, "alice", false},  // 4 s after the first: held back
      {0, "bob", true},                            // another conversation in the same second
      {1, "alice", true},                          // 5 s after the first
      {-10, "alice", false},                       // clock set back: before the stored time
      {14, "alice", false},                        // 4 s after the stored time
      {1, "alice", true},                          // 5 s after it
  };
  std::size_t expected = 0;
  for (const auto& step : steps) {
    now_ += step.advance;
    player_.PlayMessage(step.key, false);
    if (step.expectSound) ++expected;
    EXPECT_EQ(Plays(), expected) << step.key << " at " << now_;
  }
}

TEST_F(SoundPlayerTest, MutedPlaysNothingButTheGuardStillRecords) {
  player_.SetMute(true);
  player_.PlayMessage("alice", false);
  player_.PlayMessage("bob", true);
  player_.PlayVoiceCall();
  player_.PlaySystem();
  EXPECT_EQ(Plays(), 0u);
  player_.SetMute(false);
  now_ += 3;
  player_.PlayMessage("alice", false);  // within 5 s of the muted one
  EXPECT_EQ(Plays(), 0u);
  player_.PlayMessage("alice", true);  // at once: no guard
  EXPECT_EQ(Plays(), 1u);
}

TEST_F(SoundPlayerTest, MissingSoundFilesAreNoError) {
  // With the real output (ALSA or the silent sink when there is no device),
  // a file that does not exist plays nothing and raises nothing.
  os::SetSoundSink(nullptr);
  setenv("QUORVANE_SOUND", "silent", 1);
  player_.PlayReminder();
  EXPECT_TRUE(os::CurrentSoundSink()->WaitUntilIdle(std::chrono::seconds(30)));
}

}  // namespace

namespace {

TEST(SoundFiles, ShippedSoundsAreReadablePcm) {
  for (const char* name :
       {"msg.wav", "voice_call.wav", "voice_receive.wav", "system.wav", "reminder.wav"}) {
    auto wav = os::ReadWav(std::filesystem::path(QUORVANE_SOUNDS_DIR) / name);
    ASSERT_TRUE(wav) << name;
    EXPECT_FALSE(wav->samples.empty()) << name;
  }
}

}  // namespace
