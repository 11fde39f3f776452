// Playing the voice messages the user clicks in a chat window's page. A
// playback runs at full engine gain and gives the former speaker volume
// back when it ends, also when the engine fails to start it. A click while
// another message still plays waits for the engine's end report without
// holding the UI thread, then starts.
//
// Threads: OnAudioPlay and OnAudioStop run on the UI thread; the engine
// reports OnPlayFinished on its own thread, which hands the next playback
// to the UI thread through `postToUi`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "chat/FileMgr.h"
#include "im/RecorderCallback.h"
#include "media/Engine.h"

struct VoicePlayerHooks {
  // ---- UI thread
  std::function<bool()> inCall;       // the window or its host is in a call
  std::function<bool()> isRecording;  // the send box records
  std::function<std::string(const std::string&)> filePath;  // "" when not here
  std::function<void(const std::string&)> showMessage;
  // ---- any thread
  std::function<void(std::function<void()>)> postToUi;
};

class VoicePlayer : public im::RecorderCallback {
 public:
  static constexpr int kFullVolume = 255;
  static constexpr char kInCallRefusal[] = "当前正在音视频模式，播放无效";
  static constexpr char kRecordingRefusal[] = "正在录制语音消息";
  static constexpr char kPlayFailed[] = "播放语音消息失败";

  VoicePlayer(engine::Interface* device, engine::EngineWrapper* engine, VoicePlayerHooks hooks);
  // Stops a running playback and waits (bounded) for its end report, so the
  // engine never reports to a player that has gone.
  ~VoicePlayer();
  VoicePlayer(const VoicePlayer&) = delete;
  VoicePlayer& operator=(const VoicePlayer&) = delete;

  // The page's voice element asks to play or stop the file key's message.
  bool OnAudioPlay(const std::string& fileKey);
  bool OnAudioStop(const std::string& fileKey);
  // A call begins: the playback stops whatever the call state says.
  void StopForCall();
  bool IsPlaying();

  void OnRecordFinished(const char*, int, int) override {}
  void OnPlayFinished() override;  // engine thread

 private:
  bool Start(const std::string& bytes);
  void StopNow();
  int SpeakerVolume();
  void SetSpeakerVolume(int volume);

  engine::Interface* const device_;
  engine::EngineWrapper* const engine_;
  const VoicePlayerHooks hooks_;

  std::mutex lock_;
  std::condition_variable ended_;
  bool playing_ = false;      // guarded by lock_
  std::string waiting_;       // bytes of the message that waits; guarded by lock_
  bool hasWaiting_ = false;   // guarded by lock_
  std::atomic<int> savedVolume_{kFullVolume};  // set on the UI thread, read at the end report
};
