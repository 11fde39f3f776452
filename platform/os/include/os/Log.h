// Lines for the program's log from the platform layer, which sits below the
// IM library's logging: the library hands in its handler when it loads.
// Until then (and in programs without the library) lines go to the debug
// output (os/Debug.h), which is off unless a developer turns it on.
//
// Thread safety: Log may be called on any thread; the handler is called on
// the caller's thread and must be thread-safe.
#pragma once

#include <string_view>

namespace os {

// `source` names what reports (a logger's name); `text` is one line.
using LogHandler = void (*)(std::string_view source, std::string_view text);

void SetLogHandler(LogHandler handler);
void Log(std::string_view source, std::string_view text);

}  // namespace os
