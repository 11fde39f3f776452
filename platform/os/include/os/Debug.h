// Debug output: lines meant for a developer's debugger. They go to the
// standard error stream when QUORVANE_DEBUG_OUTPUT is set to a value other
// than "0", and nowhere otherwise.
#pragma once

#include <string_view>

namespace os {

void DebugOutput(std::string_view text);
bool DebugOutputEnabled();

}  // namespace os
