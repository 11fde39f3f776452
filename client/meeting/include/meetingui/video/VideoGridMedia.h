// The two ways the grid's video windows reach the media engine.
//
// MeetingVideoMedia: through the running meeting of the IM library (the
// meeting manager of the root object, taken and released around each call,
// with the meeting id the meeting window keeps). The engine channels behind
// the four video windows are the meeting's.
//
// EngineVideoMedia: straight to engine channels, one bound per cell and
// rendered into the grid's window; for views whose channels the caller makes
// itself (a call, a preview, the benchmark). Without a meeting service the
// position and open/close requests answer -1.
//
// Threads: the grid's thread. Neither holds a lock across an engine call.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "media/Engine.h"
#include "meetingui/video/LocalVideoPane.h"
#include "meetingui/video/VideoGridSeams.h"

class MeetingVideoMedia : public IVideoGridMedia {
 public:
  // The running meeting's id (not positive: none) is read on every call.
  void SetMeetingId(int64_t mid) { mid_ = mid; }
  int64_t MeetingId() const { return mid_; }

  bool MeetingRunning() override;
  void SetVideoRect(int cell, const meeting::VideoRegion& region) override;
  void SetVideoName(int cell, const std::wstring& label, const std::wstring& font,
                    int size) override;
  void SetVideoActive(int cell, bool active) override;
  void SetVideoRotation(int cell, int degrees) override;
  int SetVideoWindowPosition(meeting::VideoLayoutType layout, const std::string& account,
                             int position) override;
  int EnableVideo(const std::string& account, bool open) override;
  void SetVideoRecvExclusive(int cell) override;
  void SetVideoBackground(const std::wstring& path) override;

 private:
  std::atomic<int64_t> mid_{0};
};

// The own camera pane's meeting calls: the running meeting (the id the
// meeting window keeps) with the own account; messages go to showMessage.
class MeetingOwnMedia : public IOwnMedia {
 public:
  MeetingOwnMedia(std::string ownAccount, std::function<void(const std::string&)> showMessage)
      : own_(std::move(ownAccount)), show_(std::move(showMessage)) {}
  void SetMeetingId(int64_t mid) { mid_ = mid; }

  bool MeetingRunning() override { return mid_ > 0; }
  int EnableOwnAudio(bool open) override;
  int EnableOwnVideo(bool open) override;
  int SetOwnVideoResolution(int code) override;
  void ShowMessage(const std::string& text) override {
    if (show_) show_(text);
  }

 private:
  std::string own_;
  std::function<void(const std::string&)> show_;
  std::atomic<int64_t> mid_{0};
};

class EngineVideoMedia : public IVideoGridMedia {
 public:
  EngineVideoMedia(engine::Interface* engineInterface, engine::EngineWrapper* wrapper)
      : interface_(engineInterface), wrapper_(wrapper) {}

  // Renders channel into window as video window cell (1 to 4); the cell's
  // rectangle follows the grid. 0: done.
  int Bind(int cell, ui::HWND window, int channel);
  void Unbind(int cell);
  int ChannelOf(int cell);
  void SetRunning(bool running) { running_ = running; }

  bool MeetingRunning() override { return running_; }
  void SetVideoRect(int cell, const meeting::VideoRegion& region) override;
  void SetVideoName(int cell, const std::wstring& label, const std::wstring& font,
                    int size) override;
  void SetVideoActive(int cell, bool active) override;
  void SetVideoRotation(int cell, int degrees) override;
  int SetVideoWindowPosition(meeting::VideoLayoutType, const std::string&, int) override {
    return -1;
  }
  int EnableVideo(const std::string&, bool) override { return -1; }
  void SetVideoRecvExclusive(int) override {}
  void SetVideoBackground(const std::wstring& path) override;

 private:
  engine::Interface* interface_;
  engine::EngineWrapper* wrapper_;
  std::atomic<bool> running_{true};
  std::mutex m_;
  std::array<int, 5> channels_{-1, -1, -1, -1, -1};
};
