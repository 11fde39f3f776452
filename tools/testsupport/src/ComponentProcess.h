// Starting a service stand-in that connects to a test's Prosody as an
// external component and writes a file once the server accepted it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/Process.h"

namespace testsupport {

// Starts `args` (its output in `dir`/<name>.out, the ready file `ready`,
// which `args` names) and waits for the ready file; throws
// std::runtime_error naming `name` when the service does not connect.
ProcessGuard StartComponentProcess(const std::string& name, std::vector<std::string> args,
                                   const std::filesystem::path& dir,
                                   const std::filesystem::path& ready);

}  // namespace testsupport
