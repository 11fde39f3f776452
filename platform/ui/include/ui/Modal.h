// Modal loops on any thread, with or without windows: a dialog's run, a
// message box on a worker, a pop-up menu's tracking. A loop dispatches the
// thread's messages (running sent messages, timers and posted work) until
// End is called.
#pragma once

#include <atomic>

#include "ui/Types.h"

namespace ui {

class ModalLoop {
 public:
  // owner (may be null) is disabled from now until the run ends (or the
  // loop is destroyed without one) and enabled again then, as a modal
  // dialog does to the window it belongs to: make the loop before showing
  // the dialog.
  explicit ModalLoop(HWND owner = nullptr);
  ~ModalLoop();
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;

  // Runs on the thread that made the loop until End; returns End's result.
  // A WM_QUIT retrieved inside the loop ends it with -1 and is posted again
  // so the enclosing loop ends too. Loops nest.
  int Run();
  // Ends the loop (any thread, also before Run: Run then returns at once).
  void End(int result);
  bool IsRunning() const { return running_.load(); }

 private:
  void EnableOwner();

  HWND owner_;
  ThreadId thread_;
  bool reenable_;  // the owner was enabled and is disabled by this loop
  std::atomic<bool> ended_{false};
  std::atomic<bool> running_{false};
  std::atomic<int> result_{0};
};

}  // namespace ui
