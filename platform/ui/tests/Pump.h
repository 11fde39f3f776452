// Serving the test thread's queue: everything queued now, or until a
// condition holds.
#pragma once

#include <chrono>
#include <functional>

#include "ui/Message.h"

namespace uitest {

// Retrieves, translates and dispatches everything queued for this thread.
inline void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

// Serves the queue until done() holds or a generous deadline (only against
// a hang) passes.
inline bool PumpUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Drain();
    ui::WaitMessageFor(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace uitest
