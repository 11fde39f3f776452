// Voice messages from the send box's record button to the file handed to the
// send path, and back out of the page's voice element through the player,
// on a media engine whose clock the test moves (20 ms per step).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ChatSendTestSupport.h"
#include "chat/VoicePlayback.h"
#include "chat/VoiceRecording.h"
#include "media/EngineHost.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Checks the progress display's arithmetic, then runs a recorder and a player on one engine. Their
// hooks write into the fixture's ui_ or read answers from it, and work for the UI thread queues in
// host_. A test therefore moves things in two stages: Step lets the engine advance and report,
// then RunTasks carries out what the report posted. Finished recordings land in ui_.recorded, from
// where tests copy the paths into voiceFiles_ for the player to find.
TEST(RecordProgress, SecondsAndWidth) {
  // Rounds to the nearest second, so 499 ms shows 0 and 500 ms shows 1, and stops at 60.
  const std::pair<int, int> seconds[] = {{0, 0}, {499, 0}, {500, 1}, {1499, 1}, {1500, 2}, {60000, 60}, {75000, 60}};
  for (const auto& [ms, shown] : seconds) EXPECT_EQ(RecordProgressSeconds(ms), shown) << ms;
  EXPECT_EQ(RecordProgressText(500), "1″");
  // The bar grows in proportion to 60 seconds: 162 * 30000 / 60000 = 81. Beyond 60000 ms it stays
  // at the full client width.
  const std::tuple<int, int, int> widths[] = {{162, 0, 0}, {162, 30000, 81}, {162, 60000, 162}, {162, 90000, 162}};
  for (const auto& [client, ms, width] : widths) EXPECT_EQ(RecordProgressWidth(client, ms), width) << ms;
}

// The send box's controls as the recorder sees them.
struct Controls {
  bool recordChecked = false;
  bool stopShown = false;
  bool progress = false;
  // Set by hand in a test, not by the player; the recorder reads it through isPlayingVoice before
  // it starts.
  bool playing = false;
  // Shared by the recorder's and the player's hooks, so its order is the order in which either of
  // them spoke.
  std::vector<std::string> messages;
  struct Recorded {
    std::string key, path;
    int32_t ms;
  };
  std::vector<Recorded> recorded;
};

class VoiceRoadTest : public ::testing::Test {
 protected:
  // The hooks capture the fixture, which outlives the recorders because those are locals of the
  // test bodies. progressVisible answers with the flag that runProgress last set.
  VoiceRecorderHooks RecorderHooks() {
    VoiceRecorderHooks h;
    h.setRecordChecked = [this](bool c) { ui_.recordChecked = c; };
    h.showStopAndCancel = [this](bool s) { ui_.stopShown = s; };
    h.runProgress = [this](bool r) { ui_.progress = r; };
    h.progressVisible = [this] { return ui_.progress; };
    h.isPlayingVoice = [this] { return ui_.playing; };
    h.showMessage = [this](const std::string& m) { ui_.messages.push_back(m); };
    h.postToUi = [this](std::function<void()> task) { host_.PostToUi(std::move(task)); };
    h.onVoiceRecorded = [this](const std::string& key, const std::string& path, int32_t ms) {
      ui_.recorded.push_back({key, path, ms});
    };
    return h;
  }
  // Call and recording state come from plain flags, so a refusal can be tested without a real call
  // or recorder. An unknown key gives an empty path, which the player takes as no file.
  VoicePlayerHooks PlayerHooks() {
    VoicePlayerHooks h;
    h.inCall = [this] { return inCall_; };
    h.isRecording = [this] { return recording_; };
    h.filePath = [this](const std::string& key) {
      auto it = voiceFiles_.find(key);
      return it == voiceFiles_.end() ? std::string() : it->second;
    };
    h.showMessage = [this](const std::string& m) { ui_.messages.push_back(m); };
    h.postToUi = [this](std::function<void()> task) { host_.PostToUi(std::move(task)); };
    return h;
  }
  // Records `ms` of the synthetic microphone and stops.
  void Record(VoiceRecorder& recorder, int ms) {
    ui_.recordChecked = true;
    recorder.OnRecordButton();
    // A failed ASSERT leaves this helper but not the calling test, so callers check ui_.recorded
    // themselves before they use an entry.
    ASSERT_TRUE(recorder.IsRecording());
    ASSERT_TRUE(ui_.stopShown);
    // One step is 20 ms, so 600 ms takes 30 steps; a remainder below 20 ms would be dropped.
    engine_->Step(ms / 20);
    recorder.OnStopRecordButton();
    engine_->Step();  // the engine reports on its next tick
    // The stop button just asks for the end; the result reaches ui_ once the engine has reported
    // and the posted tasks have run.
    host_.RunTasks();
  }
  // Starts at -1 so that a call that writes nothing cannot pass for a real volume. The settings
  // interface is released after use, matching its Get.
  int Volume() {
    int volume = -1;
    engine_->GetInterface()->GetDeviceSettings()->GetSpeakerVolume(&volume);
    engine_->GetInterface()->ReleaseDeviceSettings();
    return volume;
  }
  size_t FilesIn(const fs::path& folder) {
    // The exists check is needed because directory_iterator throws on a missing folder.
    return fs::exists(folder) ? std::distance(fs::directory_iterator(folder), fs::directory_iterator()) : 0;
  }

  testsupport::TempDir dir_{"qv-voice-road"};
  std::unique_ptr<engine::Engine> engine_ = engine::CreateEngine(engine::ManualClock());
  chattest::RecordingHost host_;
  Controls ui_;
  bool inCall_ = false;
  bool recording_ = false;
  std::map<std::string, std::string> voiceFiles_;
};

TEST_F(VoiceRoadTest, ShortRecordingsAreDroppedLongerOnesWrittenAndSent) {
  VoiceRecorder recorder(engine_->GetWrapper(), dir_.path().string(), RecorderHooks());
  Record(recorder, 400);
  EXPECT_FALSE(recorder.IsRecording());
  EXPECT_FALSE(ui_.recordChecked);
  EXPECT_FALSE(ui_.stopShown);
  EXPECT_FALSE(ui_.progress);
  EXPECT_TRUE(ui_.recorded.empty());
  EXPECT_EQ(FilesIn(dir_.path()), 0u);

  // The same recorder is used again, so the dropped recording must have left it ready for a new
  // one.
  Record(recorder, 600);
  ASSERT_EQ(ui_.recorded.size(), 1u);
  const auto& voice = ui_.recorded[0];
  EXPECT_EQ(voice.ms, 600);
  EXPECT_EQ(voice.key.size(), 36u);
  EXPECT_EQ(voice.path, (dir_.path() / (voice.key + ".qva")).string());
  // The file holds what the engine recorded: the engine plays it back.
  std::ifstream in(voice.path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 4), "QVO1");
  EXPECT_GT(bytes.size(), 30u * 2);  // 30 packets of 20 ms, each with its length
}

TEST_F(VoiceRoadTest, CancellingWritesNothingAndPlaybackRefusesRecording) {
  VoiceRecorder recorder(engine_->GetWrapper(), dir_.path().string(), RecorderHooks());
  ui_.recordChecked = true;
  recorder.OnRecordButton();
  // 50 steps are 1000 ms, longer than the 600 ms recording kept in the test above, so the missing
  // file is due to the cancel and not to the length.
  engine_->Step(50);
  recorder.OnCancelRecordButton();
  engine_->Step();
  host_.RunTasks();
  EXPECT_TRUE(ui_.recorded.empty());
  EXPECT_EQ(FilesIn(dir_.path()), 0u);
  EXPECT_FALSE(ui_.recordChecked);

  // A call event cancels a running recording the same way.
  recorder.OnRecordButton();
  recorder.CancelRecording();
  engine_->Step();
  host_.RunTasks();
  EXPECT_TRUE(ui_.recorded.empty());

  // The click has already checked the button, so a refusal has to uncheck it again as well as show
  // the message.
  ui_.playing = true;
  ui_.recordChecked = true;
  recorder.OnRecordButton();
  EXPECT_FALSE(recorder.IsRecording());
  EXPECT_FALSE(ui_.recordChecked);
  EXPECT_EQ(ui_.messages, std::vector<std::string>{VoiceRecorder::kPlayingRefusal});
}

TEST_F(VoiceRoadTest, PlaybackRunsAtFullGainAndGivesTheVolumeBack) {
  VoiceRecorder recorder(engine_->GetWrapper(), dir_.path().string(), RecorderHooks());
  Record(recorder, 1000);
  ASSERT_EQ(ui_.recorded.size(), 1u);
  voiceFiles_["K1"] = ui_.recorded[0].path;
  const fs::path damaged = dir_.path() / "damaged.qva";
  std::ofstream(damaged, std::ios::binary) << "not a voice message";
  voiceFiles_["BAD"] = damaged.string();

  // A known volume is set before the player exists, so the checks below can tell the raised volume
  // from the restored one.
  engine_->GetInterface()->GetDeviceSettings()->SetSpeakerVolume(100);
  engine_->GetInterface()->ReleaseDeviceSettings();
  VoicePlayer player(engine_->GetInterface(), engine_->GetWrapper(), PlayerHooks());
  ASSERT_TRUE(player.OnAudioPlay("K1"));
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_EQ(Volume(), VoicePlayer::kFullVolume);
  // 50 steps cover the whole 1000 ms recording, so the playback ends by itself.
  engine_->Step(50);
  host_.RunTasks();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(Volume(), 100);

  // The engine refuses a damaged file: a message, and the volume is back.
  EXPECT_FALSE(player.OnAudioPlay("BAD"));
  EXPECT_EQ(ui_.messages, std::vector<std::string>{VoicePlayer::kPlayFailed});
  EXPECT_EQ(Volume(), 100);
  EXPECT_FALSE(player.IsPlaying());
}

TEST_F(VoiceRoadTest, PlaybackIsRefusedInCallsRecordingsAndWithoutTheFile) {
  VoicePlayer player(engine_->GetInterface(), engine_->GetWrapper(), PlayerHooks());
  voiceFiles_["EMPTY"] = (dir_.path() / "empty.qva").string();
  // Creates a file of zero bytes: the key has a path, yet there is nothing to play.
  std::ofstream(voiceFiles_["EMPTY"]).close();
  inCall_ = true;
  // K1 has no file here, yet the call refusal is shown, so the call state decides before a missing
  // file can end the attempt silently.
  EXPECT_FALSE(player.OnAudioPlay("K1"));
  EXPECT_FALSE(player.OnAudioStop("K1"));
  inCall_ = false;
  recording_ = true;
  EXPECT_FALSE(player.OnAudioPlay("K1"));
  recording_ = false;
  EXPECT_EQ(ui_.messages,
            (std::vector<std::string>{VoicePlayer::kInCallRefusal, VoicePlayer::kRecordingRefusal}));
  EXPECT_FALSE(player.OnAudioPlay("UNKNOWN"));  // not fetched yet: silently
  EXPECT_FALSE(player.OnAudioPlay("EMPTY"));
  // The count is still two: a missing file and an empty one are both refused without a message.
  EXPECT_EQ(ui_.messages.size(), 2u);
}

TEST_F(VoiceRoadTest, ACallStopsAPlaybackAndLeavesTheVolumeAloneOtherwise) {
  VoiceRecorder recorder(engine_->GetWrapper(), dir_.path().string(), RecorderHooks());
  Record(recorder, 1000);
  ASSERT_EQ(ui_.recorded.size(), 1u);
  voiceFiles_["K1"] = ui_.recorded[0].path;
  engine_->GetInterface()->GetDeviceSettings()->SetSpeakerVolume(100);
  engine_->GetInterface()->ReleaseDeviceSettings();
  VoicePlayer player(engine_->GetInterface(), engine_->GetWrapper(), PlayerHooks());
  player.StopForCall();  // nothing plays: nothing changes
  EXPECT_EQ(Volume(), 100);
  ASSERT_TRUE(player.OnAudioPlay("K1"));
  engine_->Step(5);
  inCall_ = true;  // the call is already set when it asks
  // OnAudioStop refuses while a call is set, as the test above shows, so this stop must work
  // regardless of inCall_. Only 100 ms of 1000 have played, so the end comes from the stop.
  player.StopForCall();
  engine_->Step();
  host_.RunTasks();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(Volume(), 100);
}

TEST_F(VoiceRoadTest, ASecondClickStartsWhenTheFirstReportsItsEnd) {
  VoiceRecorder recorder(engine_->GetWrapper(), dir_.path().string(), RecorderHooks());
  Record(recorder, 1000);
  Record(recorder, 600);
  ASSERT_EQ(ui_.recorded.size(), 2u);
  voiceFiles_["K1"] = ui_.recorded[0].path;
  voiceFiles_["K2"] = ui_.recorded[1].path;

  VoicePlayer player(engine_->GetInterface(), engine_->GetWrapper(), PlayerHooks());
  ASSERT_TRUE(player.OnAudioPlay("K1"));
  engine_->Step(5);
  // The page stops the first element, then asks for the second: the UI
  // thread does not wait for the engine.
  EXPECT_TRUE(player.OnAudioStop("K1"));
  // Accepted although the first playback has not reported its end; the request is held until then,
  // and IsPlaying still answers for the first.
  EXPECT_TRUE(player.OnAudioPlay("K2"));
  EXPECT_TRUE(player.IsPlaying());
  engine_->Step();  // the end report of the first
  // Between the report and the posted task nothing plays: the first has ended and the second has
  // not started.
  EXPECT_FALSE(player.IsPlaying());
  host_.RunTasks();  // the second starts on the UI thread
  EXPECT_TRUE(player.IsPlaying());
  // K2 lasts 600 ms, or 30 steps. After 29 steps, 580 ms, it still plays; two more carry it past
  // its end.
  engine_->Step(29);
  EXPECT_TRUE(player.IsPlaying());
  engine_->Step(2);
  EXPECT_FALSE(player.IsPlaying());
}

}  // namespace
