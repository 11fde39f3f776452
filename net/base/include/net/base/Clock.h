// The time source of code that must also run in simulated time: the system's
// monotonic milliseconds in the program, a clock the test moves by hand in
// tests over the virtual network (VirtualSocketServer.h).
#pragma once

#include <atomic>
#include <cstdint>

namespace network::base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an unspecified start; never goes back. Any thread.
  virtual uint64_t NowMs() = 0;
};

// os::GetTickCount64.
class SystemClock : public Clock {
 public:
  uint64_t NowMs() override;
};

// Stands still until the test moves it. Any thread.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t start_ms = 0) : now_ms_(start_ms) {}
  uint64_t NowMs() override { return now_ms_.load(); }
  void AdvanceMs(uint64_t ms) { now_ms_.fetch_add(ms); }
  // Moves to `ms`; an earlier time leaves the clock where it is.
  void AdvanceTo(uint64_t ms);

 private:
  std::atomic<uint64_t> now_ms_;
};

}  // namespace network::base
