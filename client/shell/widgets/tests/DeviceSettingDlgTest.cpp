// The device settings dialog over the process's real media engine (its
// device lists and its call log) and a client configuration in a scratch
// folder: what the panes show, what each change sends, what cancel puts
// back and Escape leaves, and what OK stores for the next start.
#include <algorithm>
#include <filesystem>

#include "WidgetTestSupport.h"
#include "media/EngineHost.h"
#include "mediaengine/MediaEngine.h"
#include "properties/ClientConfig.h"
#include "testsupport/TempDir.h"
#include "widgets/DeviceSettingDlg.h"

namespace {

using Dlg = CUIDeviceSettingDlg;
using Audio = CUIAudioSettingPane;
using Video = CUIVideoSettingPane;

std::vector<std::string> Logged() { return engine::ProcessEngine()->TakeCallLog(); }

bool Has(const std::vector<std::string>& log, const std::string& call) {
  return std::find(log.begin(), log.end(), call) != log.end();
}
bool HasPrefix(const std::vector<std::string>& log, const std::string& prefix) {
  return std::any_of(log.begin(), log.end(),
                     [&](const std::string& l) { return l.starts_with(prefix); });
}

class DeviceSettingDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    engine::ProcessEngine()->EnableCallLog(true);
    // The engine belongs to the process, so its settings are put back to the defaults before each
    // test to keep an earlier test's changes out.
    mediaengine::ApplyVoiceSettings(mediaengine::VoiceSettings{});
    config = std::make_unique<ClientConfig>(Folders());
    config->m_account = "alice";
    config->m_audioInputVolume = 200;
    config->m_audioOutputVolume = 180;
    config->m_enableAec = true;
    config->m_enableAgc = true;
    config->m_enableDenoising = false;
    // The log is taken and dropped here, so a test sees only the calls made after the setup.
    Logged();
  }
  void TearDown() override {
    config.reset();
    engine::ProcessEngine()->EnableCallLog(false);
    mediaengine::ReleaseEngines();
  }
  // Each call names the same places under the scratch folder, so a second ClientConfig built from
  // it reads what the first one saved. A user's folder is created when it is first asked for.
  ClientConfig::Folders Folders() {
    return ClientConfig::Folders{dir.path() / "program", [this](const std::string& name) {
                                   auto folder = dir.path() / "Users" / name;
                                   std::filesystem::create_directories(folder);
                                   return folder;
                                 }};
  }
  template <class T>
  static T* Control(LibUIDK::CUIWnd& w, int id) {
    return w.GetSkinControl<T>(id);
  }
  // Selecting a row in code does not tell the pane, so the notification is sent as well. The high
  // word 1 is the standard selection-changed code of a combo box.
  static void Pick(LibUIDK::CUIWnd& pane, int id, int row) {
    Control<LibUIDK::CSkinCombo>(pane, id)->SetCurSel(row);
    pane.SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<uint16_t>(id), 1), 0);
  }
  // As with a real slider, the position is set first and the scroll message then carries the
  // slider's handle, by which a pane can tell its sliders apart.
  static void Slide(LibUIDK::CUIWnd& pane, int id, int pos) {
    auto* s = Control<LibUIDK::CSkinSlider>(pane, id);
    s->SetPos(pos);
    pane.SendMessage(ui::WM_HSCROLL, 0, reinterpret_cast<LPARAM>(s->m_hWnd));
  }
  // The box is toggled before the command is sent, because a real click has already changed the
  // state when the parent hears of it.
  static void Click(LibUIDK::CUIWnd& pane, int id) {
    auto* b = Control<LibUIDK::CSkinButton>(pane, id);
    b->SetCheck(b->GetCheck() ? 0 : 1);
    pane.SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(id), 0);
  }

  // Declared before config so that the folder outlives the configuration that writes into it.
  testsupport::TempDir dir{"quorvane-devices"};
  std::unique_ptr<ClientConfig> config;
};

TEST(DeviceNameListTest, NumbersFollowedByAFullStopAndOuterBlanksGo) {
  // "2 Speakers" keeps its number because no full stop follows it, and "3." stays whole because
  // removing the number would leave nothing.
  EXPECT_EQ(
      BuildDeviceNameList({L"2.USB Camera", L"2 Speakers", L"10. Headset  ", L"3.", L"Built-in"}),
      (std::vector<std::string>{"USB Camera", "2 Speakers", "Headset", "3.", "Built-in"}));
}

TEST_F(DeviceSettingDlgTest, ThePanesShowTheEnginesListsAndTheStoredChoices) {
  const mediaengine::DeviceList mics = mediaengine::Microphones();
  const mediaengine::DeviceList cameras = mediaengine::Cameras();
  // The order of the cases matters: 5 expects "640x480" only because the case with 3 showed that
  // text just before.
  struct Case {
    int storedResolution;
    std::string shown;
  };
  // -1 on a first run: the record with engine code 1; 5 is not listed: the
  // text last shown in this process stays.
  for (const Case& k : {Case{-1, "320x240"}, Case{3, "640x480"}, Case{5, "640x480"}}) {
    config->m_videoResolution = k.storedResolution;
    config->m_audioInputDevice = "tone";  // found case-insensitively
    config->m_audioOutputDevice = "a speaker long gone";
    config->m_videoCaptureDevice.clear();
    Dlg d(nullptr, config.get());
    wtest::InsideLoop([&] {
      Audio& audio = d.AudioPane();
      Video& video = d.VideoPane();
      EXPECT_TRUE(audio.IsWindowVisible());
      EXPECT_FALSE(video.IsWindowVisible());
      auto* micList = Control<LibUIDK::CSkinCombo>(audio, Audio::kMicrophones);
      EXPECT_EQ(micList->GetCount(), static_cast<int>(mics.names.size()));
      EXPECT_EQ(micList->GetText(micList->GetCurSel()), "Tone");
      // The unknown speaker is replaced by the engine's current one.
      EXPECT_EQ(config->m_audioOutputDevice, BuildDeviceNameList(mediaengine::Speakers().names)[0]);
      EXPECT_EQ(Control<LibUIDK::CSkinSlider>(audio, Audio::kMicVolume)->GetPos(), 200);
      EXPECT_EQ(Control<LibUIDK::CSkinSlider>(audio, Audio::kSpeakerVolume)->GetPos(), 180);
      EXPECT_EQ(Control<LibUIDK::CSkinButton>(audio, Audio::kNoiseSuppression)->GetCheck(), 0);
      EXPECT_EQ(Control<LibUIDK::CSkinButton>(audio, Audio::kGainControl)->GetCheck(), 1);
      auto* cams = Control<LibUIDK::CSkinCombo>(video, Video::kCameras);
      EXPECT_EQ(cams->GetCount(), static_cast<int>(cameras.names.size()));
      auto* resolutions = Control<LibUIDK::CSkinCombo>(video, Video::kResolutions);
      EXPECT_EQ(resolutions->GetCount(), 3);  // the listed records
      EXPECT_EQ(resolutions->GetText(resolutions->GetCurSel()), k.shown) << k.storedResolution;
      d.SendMessage(ui::WM_COMMAND, Dlg::kVideoTab, 0);
      EXPECT_FALSE(audio.IsWindowVisible());
      EXPECT_TRUE(video.IsWindowVisible());
      d.EndDialog(2);
    });
    EXPECT_EQ(d.DoModal(), 2);
    const std::vector<std::string> log = Logged();
    EXPECT_TRUE(HasPrefix(log, "StartPreview(")) << k.storedResolution;
    // The test ends the dialog without leaving the video tab, so closing alone has to stop the
    // preview.
    EXPECT_TRUE(HasPrefix(log, "StopPreview(")) << k.storedResolution;  // the pane went
  }
}

TEST_F(DeviceSettingDlgTest, CancelPutsVolumesSwitchesAndResolutionBackAndEscapeLeavesThem) {
  struct Case {
    const char* how;
    int command;  // 0: Escape
    bool reverted;
  };
  for (const Case& k : {Case{"cancel", Dlg::kCancel, true}, Case{"close", Dlg::kClose, true},
                        Case{"escape", 0, false}}) {
    // Escape leaves its changes in the process's engine, so each case starts again from microphone
    // 200, speaker 180, echo cancellation and gain control on, and noise suppression off.
    mediaengine::ApplyVoiceSettings(mediaengine::VoiceSettings{200, 180, true, true, false});
    config->m_videoResolution = 1;
    config->m_enableAec = true;
    Dlg d(nullptr, config.get());
    wtest::InsideLoop([&] {
      Slide(d.AudioPane(), Audio::kSpeakerVolume, 90);
      Click(d.AudioPane(), Audio::kEchoCancellation);
      // Rows count from 0 and the stored codes from 1 in this list, so row 2 is stored as 3.
      Pick(d.VideoPane(), Video::kResolutions, 2);  // 640x480
      const mediaengine::VoiceSettings now = mediaengine::ReadVoiceSettings();
      EXPECT_EQ(now.speakerVolume, 90) << k.how;  // at once
      EXPECT_FALSE(now.echoCancellation) << k.how;
      EXPECT_FALSE(config->m_enableAec) << k.how;
      EXPECT_EQ(config->m_videoResolution, 3) << k.how;
      EXPECT_TRUE(Has(Logged(), "SetCaptureResolution(3)")) << k.how;
      if (k.command != 0)
        d.SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(k.command), 0);
      else
        ui::PostMessage(d.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
    });
    // All three ways return 2, so the result cannot tell a caller whether the changes were put
    // back; the checks below look at the engine and the configuration instead.
    EXPECT_EQ(d.DoModal(), 2) << k.how;
    const mediaengine::VoiceSettings after = mediaengine::ReadVoiceSettings();
    EXPECT_EQ(after.speakerVolume, k.reverted ? 180 : 90) << k.how;
    EXPECT_EQ(after.echoCancellation, k.reverted) << k.how;
    EXPECT_EQ(config->m_enableAec, k.reverted) << k.how;
    EXPECT_EQ(config->m_videoResolution, k.reverted ? 1 : 3) << k.how;
    // The text is kept for the process and not for one dialog, so a cancel has to restore it along
    // with the stored code.
    EXPECT_EQ(Video::CurrentResolutionText(), k.reverted ? "320x240" : "640x480") << k.how;
    EXPECT_EQ(config->m_audioOutputVolume, 180) << k.how;  // only OK stores volumes
  }
}

TEST_F(DeviceSettingDlgTest, OkStoresTheVolumesAndTheChoicesForTheNextStart) {
  config->m_videoResolution = 1;
  Dlg d(nullptr, config.get());
  wtest::InsideLoop([&] {
    Slide(d.AudioPane(), Audio::kMicVolume, 77);
    Slide(d.AudioPane(), Audio::kSpeakerVolume, 66);
    Click(d.AudioPane(), Audio::kNoiseSuppression);
    Pick(d.VideoPane(), Video::kResolutions, 1);  // 480x360
    d.SendMessage(ui::WM_COMMAND, Dlg::kOk, 0);
  });
  EXPECT_EQ(d.DoModal(), 1);
  // Saving goes on after the dialog has closed; reading the files before it is done could find the
  // old values.
  config->WaitForSaves();
  // A second configuration reads from disk, so the checks cannot pass on values that are only in
  // memory. The account is set between the two loads because the user's part lies in a folder
  // chosen by name.
  ClientConfig fresh(Folders());
  ASSERT_TRUE(fresh.LoadShared());
  fresh.m_account = "alice";
  ASSERT_TRUE(fresh.LoadUser());
  EXPECT_EQ(fresh.m_audioInputVolume, 77);
  EXPECT_EQ(fresh.m_audioOutputVolume, 66);
  EXPECT_TRUE(fresh.m_enableDenoising);
  EXPECT_EQ(fresh.m_videoResolution, 2);
  EXPECT_EQ(fresh.m_audioInputDevice, config->m_audioInputDevice);
  // OK also leaves the engine at the new volume, where cancel would have put the old one back.
  EXPECT_EQ(mediaengine::ReadVoiceSettings().micVolume, 77);
}

}  // namespace
