// CSoundPlayer: the notification sounds of the main window, played
// asynchronously through the process's sound sink (os/Sound.h) from the
// program folder's "Resource/Sound" files. A new sound cuts off the one
// still playing; a missing file plays nothing.
//
// The message sound of one conversation repeats at most once every 5 seconds
// unless asked to play at once; the guard records the time also while muted.
// All operations may be called on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "shell/SimpleMutex.h"

class CSoundPlayer {
 public:
  // Seconds since 1970; tests give a clock of their own.
  using Clock = std::function<int64_t()>;

  CSoundPlayer();
  explicit CSoundPlayer(Clock clock);

  void PlayMessage(const std::string& key, bool playAtOnce);
  void PlayVoiceCall();
  void PlayVoiceReceive();
  void PlaySystem();
  void PlayReminder();

  void SetMute(bool mute) { mute_.store(mute); }
  bool IsMuted() const { return mute_.load(); }

  // Minimum seconds between two message sounds of one conversation.
  static constexpr int64_t kMessageRepeatSeconds = 5;

 private:
  void Play(const char* relativePath);

  std::atomic<bool> mute_{false};
  SimpleMutex lock_;
  std::map<std::string, int64_t> lastPlayed_ GUARDED_BY(lock_);
  Clock clock_;
};
