/*
 * Takes a voice recording from the button to a finished file and computes its progress display.
 * OnRecordButton starts the engine, and the stop and cancel buttons ask it to end. The engine
 * hands the data to OnRecordFinished, which writes the file and passes it on unless cancelled_ is
 * set.
 */
#include "chat/VoiceRecording.h"

#include <algorithm>
#include <cstdio>

#include "shell/Common.h"

// Rounds to the nearest second within the limit: with a maximum of 60, 1499 ms gives 1, 1500 gives
// 2 and 61000 gives 60. maxSeconds must not be negative, since clamp needs ordered bounds.
int RecordProgressSeconds(int elapsedMs, int maxSeconds) {
  const int64_t capped = std::clamp<int64_t>(elapsedMs, 0, int64_t{maxSeconds} * 1000);
  return static_cast<int>((capped + 500) / 1000);
}

std::string RecordProgressText(int elapsedMs, int maxSeconds) {
  return std::to_string(RecordProgressSeconds(elapsedMs, maxSeconds)) + "″";
}

// The elapsed share of the width: 300 pixels, 15000 ms and 60 seconds give 75.
int RecordProgressWidth(int clientWidth, int elapsedMs, int maxSeconds) {
  if (maxSeconds <= 0) return 0;
  const double width = static_cast<double>(clientWidth) / (maxSeconds * 1000.0) * elapsedMs;
  return std::clamp(static_cast<int>(width), 0, clientWidth);
}

VoiceRecorder::VoiceRecorder(engine::EngineWrapper* engine, std::string audiosFolder, VoiceRecorderHooks hooks)
    : engine_(engine), folder_(std::move(audiosFolder)), hooks_(std::move(hooks)) {}

VoiceRecorder::~VoiceRecorder() {
  // The engine must not report to a recorder that has gone.
  if (recording_ && engine_ != nullptr) {
    cancelled_ = true;
    engine_->StopRecord();
  }
}

void VoiceRecorder::OnRecordButton() {
  // Visible progress means a recording is under way, so a second click is ignored.
  if (hooks_.progressVisible && hooks_.progressVisible()) return;
  if (hooks_.isPlayingVoice && hooks_.isPlayingVoice()) {
    hooks_.setRecordChecked(false);
    hooks_.showMessage(kPlayingRefusal);
    return;
  }
  recording_ = true;
  if (engine_ == nullptr || engine_->StartRecord(this, kMaxRecordMs) != 0) {
    recording_ = false;
    hooks_.setRecordChecked(false);
    hooks_.showMessage(kStartFailed);
    return;
  }
  cancelled_ = false;
  hooks_.showStopAndCancel(true);
  hooks_.runProgress(true);
}

void VoiceRecorder::EndControls() {
  hooks_.setRecordChecked(false);
  hooks_.showStopAndCancel(false);
  hooks_.runProgress(false);
}

void VoiceRecorder::OnStopRecordButton() {
  if (engine_ != nullptr && engine_->StopRecord() == 0) {
    EndControls();
  } else {
    hooks_.showMessage(kStopFailed);
  }
}

void VoiceRecorder::OnCancelRecordButton() {
  // Set before StopRecord, because OnRecordFinished reads it and may run before that call returns.
  // If stopping fails it is taken back, so the recording that runs on is still kept.
  cancelled_ = true;
  if (engine_ != nullptr && engine_->StopRecord() == 0) {
    EndControls();
  } else {
    cancelled_ = false;
    hooks_.showMessage(kCancelFailed);
  }
}

void VoiceRecorder::CancelRecording() {
  if (hooks_.progressVisible && hooks_.progressVisible()) OnCancelRecordButton();
}

void VoiceRecorder::OnRecordFinished(const char* bytes, int count, int durationMs) {
  recording_ = false;
  // Posted from here too, so the controls also reset when no button ended the recording.
  hooks_.postToUi([this] { EndControls(); });
  if (cancelled_ || durationMs < kShortestMs || bytes == nullptr || count <= 0) return;

  const std::string key = CommonUI::CCommon::NewGuidString(true);
  const std::string path = folder_ + "/" + key + ".qva";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  size_t written = 0;
  // fwrite may take fewer bytes than asked, so the rest is offered again until it accepts none.
  while (written < static_cast<size_t>(count)) {
    const size_t n = std::fwrite(bytes + written, 1, static_cast<size_t>(count) - written, file);
    if (n == 0) break;
    written += n;
  }
  // Flushing brings out write errors still hidden in the buffer. The fclose below comes first in
  // its condition, so the file is closed even when incomplete.
  const bool complete = written == static_cast<size_t>(count) && std::fflush(file) == 0;
  if (std::fclose(file) != 0 || !complete) {
    // A short voice file would play as a damaged message: none is sent.
    std::remove(path.c_str());
    return;
  }
  if (hooks_.onVoiceRecorded) hooks_.onVoiceRecorded(key, path, durationMs);
}
