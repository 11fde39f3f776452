/*
 * Passes log messages to one process-wide handler, held in an atomic so it can be swapped while
 * other threads log; a null handler restores the default, which writes to the debug output.
 */
#include "os/Log.h"

#include <atomic>
#include <string>

#include "os/Debug.h"

namespace os {
namespace {

void ToDebugOutput(std::string_view source, std::string_view text) {
  std::string line(source);
  line += ": ";
  line += text;
  line += '\n';
  DebugOutput(line);
}

std::atomic<LogHandler> g_handler{&ToDebugOutput};

}  // namespace

void SetLogHandler(LogHandler handler) { g_handler = handler ? handler : &ToDebugOutput; }

void Log(std::string_view source, std::string_view text) { g_handler.load()(source, text); }

}  // namespace os
