// Thread names and ids. The full name is kept for logs; the kernel's name
// (what ps, top and debuggers show) is cut to its 15-byte limit without
// splitting a UTF-8 character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

void SetCurrentThreadName(std::string_view name);
// The full name given to SetCurrentThreadName on this thread, else the
// kernel's name of the thread.
std::string CurrentThreadName();
// Names another thread of this process by its kernel id (the kernel name
// only; the full name is kept for the calling thread alone). False when the
// thread does not exist.
bool SetThreadNameById(uint32_t threadId, std::string_view name);
// Kernel id of the calling thread (never 0).
uint32_t CurrentThreadId();

}  // namespace os
