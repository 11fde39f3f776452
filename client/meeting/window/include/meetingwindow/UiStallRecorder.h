// UiStallRecorder: a diagnostic of the meeting window's thread. While it
// exists a watcher thread hands a small task to the window's thread every
// kProbeGapMs and measures how long the task waited there; each wait of at
// least kRecordedMs is appended to the file as one line
//
//   <when the task was handed over, steady clock ms> <its wait ms>
//
// after a first line "start <steady clock ms>". The steady clock is the
// machine's monotonic clock, so another process can place the lines among
// its own moments. The program makes one when QUORVANE_UI_STALL_LOG names
// the file (ForMeetingWindow).
//
// Threads: made and destroyed on the window's thread; the watcher is its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/Types.h"

class UiStallRecorder {
 public:
  static constexpr int kProbeGapMs = 10;
  static constexpr int kRecordedMs = 30;

  UiStallRecorder(ui::HWND window, const std::filesystem::path& file);
  ~UiStallRecorder();
  UiStallRecorder(const UiStallRecorder&) = delete;
  UiStallRecorder& operator=(const UiStallRecorder&) = delete;

  // A recorder for the window when the environment asks for one, else null.
  static std::unique_ptr<UiStallRecorder> ForMeetingWindow(ui::HWND window);

 private:
  // Shared with the tasks, which may run (or be dropped) after the recorder.
  struct Probe {
    std::mutex lock;
    std::condition_variable answered;
    uint64_t last = 0;  // the last task that ran
    bool stop = false;
  };
  void Run(std::filesystem::path file);

  ui::HWND window_;
  std::shared_ptr<Probe> probe_;
  std::thread watcher_;
};
