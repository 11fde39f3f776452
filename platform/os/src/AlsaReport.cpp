/*
 * Keeps ALSA's complaints under control. The library's own error messages go through a handler
 * that passes them to the debug output or drops them, while a device that cannot be opened is
 * logged once per device name for the life of the process.
 */
#include "os/AlsaReport.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

#include "os/Debug.h"
#include "os/Log.h"

namespace os {
namespace {

// Called by ALSA on the thread of the failing call.
void AlsaError(const char* file, int line, const char* function, int, const char* format, ...) {
  if (!DebugOutputEnabled()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char full[768];
  std::snprintf(full, sizeof full, "ALSA %s:%d (%s) %s\n", file ? file : "?", line,
                function ? function : "?", text);
  DebugOutput(full);
}

}  // namespace

void QuietAlsaErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&AlsaError); });
}

void ReportAlsaOpenFailure(const std::string& device, int error) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  {
    std::lock_guard lock(mutex);
    // insert gives false for a name already in the set. The lock ends with this block, so Log runs
    // without it.
    if (!reported.insert(device).second) return;
  }
  Log("Sound", "no sound device '" + device + "': " + snd_strerror(error) +
                   " (no sound card?); sounds are not played");
}

}  // namespace os
