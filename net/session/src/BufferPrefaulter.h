// Faults in the pages of a large fresh buffer on a thread of its own while
// another thread fills the buffer from its start (a receive, a copy): the
// kernel's page allocation then runs beside the filling instead of inside
// each of its first writes to a page, which on a busy machine cost as much
// as the transfer itself.
//
// The pages are populated without their contents being touched
// (MADV_POPULATE_WRITE), so the filling thread may write anywhere at any
// time. Small buffers are left alone. The destructor stops and joins the
// thread; destroy the prefaulter before the buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace network::session {

class BufferPrefaulter {
 public:
  BufferPrefaulter(char* data, size_t size);
  ~BufferPrefaulter();
  BufferPrefaulter(const BufferPrefaulter&) = delete;
  BufferPrefaulter& operator=(const BufferPrefaulter&) = delete;

  // Below this a thread costs more than the faults it would take over.
  static constexpr size_t kMinBytes = 8u << 20;

 private:
  void Run(char* data, size_t size);

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace network::session
