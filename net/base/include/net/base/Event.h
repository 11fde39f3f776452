// A manual- or auto-reset event, the waiting primitive the message handlers,
// queues and sockets share. Any thread may Set, Reset or Wait. It is the
// platform's event with the network layer's signed time-outs.
#pragma once

#include "os/Sync.h"

namespace network::base {

class Event {
 public:
  Event(bool manual_reset, bool initially_signaled) : event_(manual_reset, initially_signaled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Set();
  bool Reset();
  // Waits up to `milliseconds` (-1: without limit); true when signalled. An
  // auto-reset event is reset again by the wait that sees it.
  bool Wait(int milliseconds);
  void Close() {}

 private:
  os::Event event_;
};

}  // namespace network::base
