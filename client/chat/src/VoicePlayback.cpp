/*
 * Plays one voice file at a time at kFullVolume and puts the user's speaker volume back
 * afterwards. A request that arrives during playback is parked in waiting_, and OnPlayFinished
 * posts its start to the UI thread. lock_ guards playing_, waiting_ and hasWaiting_, and it is
 * released before calls into the engine.
 */
#include "chat/VoicePlayback.h"

#include <chrono>
#include <fstream>

namespace {

// Only bounds the close of a window whose playback never reports its end.
constexpr std::chrono::seconds kEndReportWait{30};

bool ReadVoiceFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // Opening at the end makes tellg return the file size; a failed tellg gives -1, which the range
  // check rejects.
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > CFileMgr::kMaxVoiceBytes) return false;
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(bytes.data(), size));
}

}  // namespace

VoicePlayer::VoicePlayer(engine::Interface* device, engine::EngineWrapper* engine, VoicePlayerHooks hooks)
    : device_(device), engine_(engine), hooks_(std::move(hooks)) {}

VoicePlayer::~VoicePlayer() {
  std::unique_lock<std::mutex> hold(lock_);
  // Cleared first, so that the end of the current playback does not post a start on a player that
  // is going away.
  hasWaiting_ = false;
  if (!playing_) return;
  // OnPlayFinished takes lock_, so holding it across StopPlayback could deadlock.
  hold.unlock();
  engine_->StopPlayback();
  hold.lock();
  ended_.wait_for(hold, kEndReportWait, [&] { return !playing_; });
}

int VoicePlayer::SpeakerVolume() {
  // Stays the answer when there is no device or no settings object.
  int volume = kFullVolume;
  if (device_ == nullptr) return volume;
  if (engine::DeviceSettings* settings = device_->GetDeviceSettings()) {
    settings->GetSpeakerVolume(&volume);
    device_->ReleaseDeviceSettings();
  }
  return volume;
}

void VoicePlayer::SetSpeakerVolume(int volume) {
  if (device_ == nullptr) return;
  if (engine::DeviceSettings* settings = device_->GetDeviceSettings()) {
    settings->SetSpeakerVolume(volume);
    device_->ReleaseDeviceSettings();
  }
}

bool VoicePlayer::IsPlaying() {
  std::lock_guard<std::mutex> hold(lock_);
  return playing_;
}

bool VoicePlayer::OnAudioPlay(const std::string& fileKey) {
  if (hooks_.inCall && hooks_.inCall()) {
    hooks_.showMessage(kInCallRefusal);
    return false;
  }
  if (hooks_.isRecording && hooks_.isRecording()) {
    hooks_.showMessage(kRecordingRefusal);
    return false;
  }
  if (engine_ == nullptr || !hooks_.filePath) return false;
  const std::string path = hooks_.filePath(fileKey);
  std::string bytes;
  if (path.empty() || !ReadVoiceFile(path, bytes)) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (playing_) {
      // The page stopped the message that plays; this one starts when the
      // engine reports that end, and a later click replaces it.
      waiting_ = std::move(bytes);
      hasWaiting_ = true;
      return true;
    }
  }
  return Start(bytes);
}

bool VoicePlayer::Start(const std::string& bytes) {
  savedVolume_ = SpeakerVolume();
  SetSpeakerVolume(kFullVolume);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set before StartPlayback, because the end may be reported before that call returns, and
    // setting it later would overwrite the report.
    playing_ = true;
  }
  if (engine_->StartPlayback(bytes.data(), static_cast<int>(bytes.size()), this) == 0) return true;
  SetSpeakerVolume(savedVolume_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    playing_ = false;
  }
  ended_.notify_all();
  hooks_.showMessage(kPlayFailed);
  return false;
}

bool VoicePlayer::OnAudioStop(const std::string&) {
  if (hooks_.inCall && hooks_.inCall()) return false;
  if (engine_ == nullptr) return false;
  StopNow();
  return true;
}

void VoicePlayer::StopForCall() {
  if (engine_ != nullptr && IsPlaying()) StopNow();
}

// playing_ stays true until the engine reports the end through OnPlayFinished, so a play request
// right after a stop is parked rather than started.
void VoicePlayer::StopNow() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    hasWaiting_ = false;
  }
  engine_->StopPlayback();
  SetSpeakerVolume(savedVolume_);
}

void VoicePlayer::OnPlayFinished() {
  bool next = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    playing_ = false;
    next = hasWaiting_;
  }
  ended_.notify_all();
  if (!next) {
    SetSpeakerVolume(savedVolume_);
    return;
  }
  hooks_.postToUi([this] {
    std::string bytes;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Things may have changed between posting and running: a stop clears hasWaiting_, and a new
      // click may already have started another playback.
      if (!hasWaiting_ || playing_) return;
      bytes = std::move(waiting_);
      hasWaiting_ = false;
    }
    // Start saves whatever volume it finds, so the user's must be back first; otherwise
    // kFullVolume would be saved and later restored as theirs.
    SetSpeakerVolume(savedVolume_);
    Start(bytes);
  });
}
