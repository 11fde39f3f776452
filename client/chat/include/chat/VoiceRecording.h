// Recording a voice message from the chat send box: the record button
// starts the media engine's recorder (at most 60 s), the stop button ends
// the recording and sends it, the cancel button throws it away. The
// finished recording is written unchanged into "<GUID>.qva" in the user's
// "Audios" folder and handed to the chat window's send path.
//
// Threads: the button operations run on the UI thread; the engine calls
// OnRecordFinished on its own thread, which writes the file and reaches the
// send box's controls only through `postToUi`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "im/RecorderCallback.h"
#include "media/Engine.h"

// The progress strip's figures: whole seconds shown ((ms + 500) / 1000,
// never above the maximum) and the width of its highlighted part.
inline constexpr int kVoiceMaxSeconds = 60;
int RecordProgressSeconds(int elapsedMs, int maxSeconds = kVoiceMaxSeconds);
std::string RecordProgressText(int elapsedMs, int maxSeconds = kVoiceMaxSeconds);  // "12″"
int RecordProgressWidth(int clientWidth, int elapsedMs, int maxSeconds = kVoiceMaxSeconds);

// What the recorder needs of its send box and chat window.
struct VoiceRecorderHooks {
  // ---- UI thread
  std::function<void(bool checked)> setRecordChecked;  // button 1421
  std::function<void(bool shown)> showStopAndCancel;   // buttons 1172 and 1169
  std::function<void(bool run)> runProgress;           // start (shown) or stop (hidden) the strip
  std::function<bool()> progressVisible;
  std::function<bool()> isPlayingVoice;  // the chat window plays a voice message
  std::function<void(const std::string&)> showMessage;
  // ---- any thread
  std::function<void(std::function<void()>)> postToUi;
  // The file is written: file key, path, duration in milliseconds.
  std::function<void(const std::string&, const std::string&, int32_t)> onVoiceRecorded;
};

class VoiceRecorder : public im::RecorderCallback {
 public:
  static constexpr int kMaxRecordMs = 60000;
  static constexpr int kShortestMs = 500;  // shorter recordings are dropped

  static constexpr char kPlayingRefusal[] = "正在播放语音消息";
  static constexpr char kStartFailed[] = "录制语音消息失败";
  static constexpr char kStopFailed[] = "停止录制语音消息失败";
  static constexpr char kCancelFailed[] = "取消录制语音消息失败";

  // `audiosFolder`: the user's "Audios" folder.
  VoiceRecorder(engine::EngineWrapper* engine, std::string audiosFolder, VoiceRecorderHooks hooks);
  ~VoiceRecorder();

  void OnRecordButton();
  void OnStopRecordButton();
  void OnCancelRecordButton();
  // A call event: a running recording is thrown away.
  void CancelRecording();
  // True while a recording runs (the chat window refuses playback then).
  bool IsRecording() const { return recording_; }

  void OnRecordFinished(const char* bytes, int count, int durationMs) override;
  void OnPlayFinished() override {}

 private:
  void EndControls();

  engine::EngineWrapper* const engine_;
  const std::string folder_;
  const VoiceRecorderHooks hooks_;
  std::atomic<bool> recording_{false};
  std::atomic<bool> cancelled_{false};
};
