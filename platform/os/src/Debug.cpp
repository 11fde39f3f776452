/*
 * Writes diagnostic text to stderr once an environment variable enables it; the variable is read
 * on first use and the answer kept for the process.
 */
#include "os/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {

bool DebugOutputEnabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("QUORVANE_DEBUG_OUTPUT");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
  }();
  return enabled;
}

void DebugOutput(std::string_view text) {
  if (!DebugOutputEnabled()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace os
