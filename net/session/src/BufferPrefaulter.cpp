#include "BufferPrefaulter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace network::session {

namespace {

// Populated per call: small enough to stop soon after a stop request.
constexpr size_t kStepBytes = 2u << 20;

}  // namespace

BufferPrefaulter::BufferPrefaulter(char* data, size_t size) {
  if (data == nullptr || size < kMinBytes) return;
  thread_ = std::thread([this, data, size] { Run(data, size); });
}

BufferPrefaulter::~BufferPrefaulter() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

void BufferPrefaulter::Run(char* data, size_t size) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // madvise takes whole pages: the partial pages at either end are left to
  // the filling thread.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  for (uintptr_t at = begin; at < end && !stop_.load(std::memory_order_relaxed); at += kStepBytes) {
    const size_t length = std::min<uintptr_t>(kStepBytes, end - at);
    // Fails on kernels without it (before 5.14): the writes fault as before.
    if (madvise(reinterpret_cast<void*>(at), length, MADV_POPULATE_WRITE) != 0) return;
  }
}

}  // namespace network::session
