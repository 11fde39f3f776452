// A manual- or auto-reset event, the waiting primitive the message handlers,
// queues and sockets share. Any thread may Set, Reset or Wait.
#pragma once

#include <condition_variable>
#include <mutex>

namespace network::base {

class Event {
 public:
  Event(bool manual_reset, bool initially_signaled);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Set();
  bool Reset();
  // Waits up to `milliseconds` (-1: without limit); true when signalled. An
  // auto-reset event is reset again by the wait that sees it.
  bool Wait(int milliseconds);
  void Close() {}

 private:
  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signaled_;
};

}  // namespace network::base
