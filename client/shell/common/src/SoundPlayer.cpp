#include "shell/SoundPlayer.h"

#include <ctime>

#include "os/Sound.h"
#include "shell/Common.h"

namespace {

int64_t SystemSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

CSoundPlayer::CSoundPlayer() : CSoundPlayer(SystemSeconds) {}

CSoundPlayer::CSoundPlayer(Clock clock) : clock_(std::move(clock)) {}

void CSoundPlayer::PlayMessage(const std::string& key, bool playAtOnce) {
  if (!playAtOnce) {
    const int64_t now = clock_();
    // Refused only to a thread holding a shared hold, which this class
    // never takes.
    if (!lock_.Lock()) return;
    auto found = lastPlayed_.find(key);
    if (found != lastPlayed_.end()) {
      int64_t since = now - found->second;
      if (since < 0 || since < kMessageRepeatSeconds) {
        lock_.Unlock();
        return;
      }
    }
    // Entries that no longer hold a sound back are dropped, so the map stays
    // small over a long run; entries stamped in the future still guard.
    for (auto it = lastPlayed_.begin(); it != lastPlayed_.end();) {
      int64_t age = now - it->second;
      it = age >= kMessageRepeatSeconds ? lastPlayed_.erase(it) : std::next(it);
    }
    lastPlayed_[key] = now;
    lock_.Unlock();
  }
  if (!mute_.load()) Play("Resource/Sound/msg.wav");
}

void CSoundPlayer::PlayVoiceCall() {
  if (!mute_.load()) Play("Resource/Sound/voice_call.wav");
}

void CSoundPlayer::PlayVoiceReceive() {
  if (!mute_.load()) Play("Resource/Sound/voice_receive.wav");
}

void CSoundPlayer::PlaySystem() {
  if (!mute_.load()) Play("Resource/Sound/system.wav");
}

void CSoundPlayer::PlayReminder() {
  if (!mute_.load()) Play("Resource/Sound/reminder.wav");
}

void CSoundPlayer::Play(const char* relativePath) {
  os::PlaySoundFileAsync(CommonUI::CCommon::GetModuleDir(relativePath));
}
