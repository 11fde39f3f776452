// A thread running a message loop, for tests that need a window owner other
// than the test's own thread.
#pragma once

#include <future>
#include <thread>

#include "ui/Message.h"

namespace uitest {

class LoopThread {
 public:
  explicit LoopThread(std::function<bool(long)> onIdle = {}) {
    std::promise<ui::ThreadId> started;
    auto f = started.get_future();
    thread_ = std::thread([this, &started, onIdle] {
      started.set_value(ui::GetCurrentThreadId());
      exitCode_ = ui::RunMessageLoop(onIdle);
    });
    id_ = f.get();
  }
  ~LoopThread() { Stop(); }

  ui::ThreadId Id() const { return id_; }

  // Runs fn on the loop thread and returns its result.
  template <class F>
  auto Run(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    std::promise<R> done;
    auto f = done.get_future();
    ui::PostToThread(id_, [&] {
      if constexpr (std::is_void_v<R>) {
        fn();
        done.set_value();
      } else {
        done.set_value(fn());
      }
    });
    return f.get();
  }

  int Stop() {
    if (thread_.joinable()) {
      ui::PostThreadMessage(id_, ui::WM_QUIT, 0, 0);
      thread_.join();
    }
    return exitCode_;
  }

 private:
  std::thread thread_;
  ui::ThreadId id_ = 0;
  int exitCode_ = 0;
};

}  // namespace uitest
