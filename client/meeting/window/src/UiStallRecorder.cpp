/*
 * Measures how long a window's thread takes to answer, and logs the slow answers. A watcher thread
 * posts a numbered task to that thread, waits until it has run, pauses and repeats. The shared
 * probe carries the answers and the stop flag, both under its lock.
 */
#include "meetingwindow/UiStallRecorder.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "ui/Message.h"

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

UiStallRecorder::UiStallRecorder(ui::HWND window, const std::filesystem::path& file)
    : window_(window), probe_(std::make_shared<Probe>()) {
  watcher_ = std::thread([this, file] { Run(file); });
}

UiStallRecorder::~UiStallRecorder() {
  {
    std::lock_guard<std::mutex> hold(probe_->lock);
    // Set under the lock so the watcher can't miss it between testing its condition and going to
    // sleep.
    probe_->stop = true;
  }
  probe_->answered.notify_all();
  watcher_.join();
}

std::unique_ptr<UiStallRecorder> UiStallRecorder::ForMeetingWindow(ui::HWND window) {
  const char* file = std::getenv("QUORVANE_UI_STALL_LOG");
  // Recording is off unless the environment variable names a file; callers then get null.
  if (file == nullptr || *file == '\0' || window == nullptr) return nullptr;
  return std::make_unique<UiStallRecorder>(window, file);
}

void UiStallRecorder::Run(std::filesystem::path file) {
  std::ofstream out(file, std::ios::app);
  out << "start " << SteadyMs() << std::endl;
  for (uint64_t task = 1;; ++task) {
    const int64_t handed = SteadyMs();
    // The posted task holds its own reference, so it can still run after the recorder is gone.
    std::shared_ptr<Probe> probe = probe_;
    if (!ui::PostToOwnerThread(window_, [probe, task] {
          {
            std::lock_guard<std::mutex> hold(probe->lock);
            probe->last = task;
          }
          probe->answered.notify_all();
        }))
      return;
    std::unique_lock<std::mutex> hold(probe_->lock);
    probe_->answered.wait(hold, [&] { return probe_->stop || probe_->last >= task; });
    if (probe_->stop) return;
    const int64_t waited = SteadyMs() - handed;
    // Each line holds the posting time and the wait, both in milliseconds. A stall is written only
    // once it ends.
    if (waited >= kRecordedMs) out << handed << " " << waited << std::endl;
    if (probe_->answered.wait_for(hold, std::chrono::milliseconds(kProbeGapMs),
                                  [&] { return probe_->stop; }))
      return;
  }
}
