// The main program's calls on the process-wide media engine, checked on the
// engine's call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/EngineHost.h"
#include "mediaengine/MediaEngine.h"

using namespace mediaengine;

namespace {

// Taking the log also empties it, so each call returns just the entries made since the previous
// one. Tests call it bare to discard what their preparation logged.
std::vector<std::string> Logged() { return engine::ProcessEngine()->TakeCallLog(); }

class MediaEngineTest : public testing::Test {
 protected:
  // The engine is shared by the whole process, so entries left from before are dropped and each
  // test starts with an empty log.
  void SetUp() override {
    engine::ProcessEngine()->EnableCallLog(true);
    Logged();
  }
  // Releases the engine objects after each test, so the next one does not go on with the same
  // ones.
  void TearDown() override { ReleaseEngines(); }
};

}  // namespace

// The whole log is compared, so an extra, missing or reordered call fails the test. The second
// part makes two requests in a row and expects a separate get and release pair around each.
TEST_F(MediaEngineTest, IdlePictureIsTheSkinsBitmapAndEveryUseEndsWithTheRelease) {
  EXPECT_EQ(HandIdlePicture("/opt/quorvane/Resource/Skins/Black"), 0);
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "GetDeviceSettings()",
                          "SetVideoBackground(\"/opt/quorvane/Resource/Skins/Black/p2p_video_bg.bmp\")",
                          "ReleaseDeviceSettings()"}));
  EXPECT_FALSE(IsVideoCallRunning());
  EXPECT_NE(ShowCameraDialog(nullptr), 0);  // the synthetic camera has no dialog
  EXPECT_EQ(Logged(), (std::vector<std::string>{"GetDeviceSettings()", "IsInCall()",
                                                "ReleaseDeviceSettings()", "GetDeviceSettings()",
                                                "ShowCaptureDeviceDialog(null, 200, 200)",
                                                "ReleaseDeviceSettings()"}));
}

TEST_F(MediaEngineTest, AccountDevicesAreAppliedByNameAndPosition) {
  // Being last, the card has a 1-based number equal to the list's size, which is what
  // SetCaptureDevice should receive.
  int card = int(Cameras().names.size());  // the test card is the last camera
  Logged();
  ApplyAccountVideo(3, L"Test card");
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "GetDeviceSettings()", "SetCaptureResolution(3)",
                          "GetCaptureDeviceNames()",
                          "SetCaptureDevice(" + std::to_string(card) + ")",
                          "ReleaseDeviceSettings()"}));
  ApplyAccountVideo(0, L"a camera long gone");
  auto log = Logged();
  // Only camera selection is counted, because the resolution is still set for an unknown name.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("SetCaptureDevice"); }),
            0);

  EXPECT_EQ(SelectSoundDevices(0, 0), 0);
  // Position 4 goes out as number 5, which the engine is expected to refuse with a nonzero result.
  EXPECT_NE(SelectSoundDevices(4, 0), 0);
  // Entry 0 is GetDeviceSettings(), so entry 1 is the first selection, with positions 0 and 0 sent
  // as 1 and 1.
  EXPECT_EQ(Logged()[1], "SetSoundDevices(1, 1)");
}

TEST_F(MediaEngineTest, ListsComeWithoutNumbersAndWithTheCurrentPosition) {
  // The last two cases mark the limits of the prefix: "3." has no name after the dot and ".5" has
  // no digit before it, so both stay unchanged.
  struct Case {
    std::wstring in, out;
  } names[] = {{L"1.Test card", L"Test card"},
               {L"12.USB Mic", L"USB Mic"},
               {L"Built-in", L"Built-in"},
               {L"3.", L"3."},
               {L".5", L".5"}};
  for (const Case& c : names) EXPECT_EQ(WithoutDeviceNumber(c.in), c.out);

  DeviceList cameras = Cameras(), mics = Microphones(), speakers = Speakers();
  ASSERT_FALSE(cameras.names.empty());
  EXPECT_EQ(cameras.names.back(), L"Test card");
  // Position 0 means the engine reported device number 1 as current.
  EXPECT_EQ(cameras.current, 0);
  // Sound cards, where the machine has any, come before the synthetic ones.
  ASSERT_FALSE(mics.names.empty());
  EXPECT_EQ(mics.names.back(), L"Tone");
  EXPECT_EQ(mics.current, 0);
  ASSERT_FALSE(speakers.names.empty());
  EXPECT_EQ(speakers.names.back(), L"Null output");
  EXPECT_EQ(speakers.current, 0);
}

TEST_F(MediaEngineTest, VoiceSettingsRoundTrip) {
  VoiceSettings v;
  v.micVolume = 100;
  v.speakerVolume = 400;  // kept within 0..255
  v.echoCancellation = false;
  v.noiseSuppression = false;
  ApplyVoiceSettings(v);
  VoiceSettings back = ReadVoiceSettings();
  EXPECT_EQ(back.micVolume, 100);
  EXPECT_EQ(back.speakerVolume, 255);
  EXPECT_FALSE(back.echoCancellation);
  // Never set above, so this checks that the default true survives while the switches around it
  // are turned off.
  EXPECT_TRUE(back.gainControl);
  EXPECT_FALSE(back.noiseSuppression);
}
