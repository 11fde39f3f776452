// ALSA's own error lines ("cannot find card '0'" and the chain of failures
// after it, printed on stderr by default) kept off the user's terminal: they
// go to the debug output, and a device that cannot be opened is reported
// once per process in the log (os/Log.h) instead.
#pragma once

#include <string>

namespace os {

// Installs the ALSA error handler (once per process; later calls do nothing).
// Call before the first ALSA call that may fail.
void QuietAlsaErrors();

// Reports, once per process and device, that `device` could not be opened
// (`error`: ALSA's negative error code).
void ReportAlsaOpenFailure(const std::string& device, int error);

}  // namespace os
