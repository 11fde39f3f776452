// Counts every heap allocation of the benchmark program: include it in
// exactly one source file of a benchmark executable, and read the count
// with benchharness::Allocations() before and after the code measured.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace benchharness {
inline std::atomic<long> gAllocations{0};
inline long Allocations() { return gAllocations.load(std::memory_order_relaxed); }
}  // namespace benchharness

// Counting replacements of the global allocation functions; GCC takes the
// free() of a pointer from this operator new for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  benchharness::gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
