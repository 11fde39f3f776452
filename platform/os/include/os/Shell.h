// Starting other programs, and opening a URL or a file with the desktop's
// handler. Programs are started with an argument vector, never through a
// shell, so no text given here is read as a command.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace os {

// Starts `program` (searched in PATH when it holds no '/') with `args` after
// its name; standard input is /dev/null, the environment is inherited. The
// child is reaped in the background. Returns its process id, or -1 when it
// cannot be started.
pid_t SpawnDetached(const std::string& program, const std::vector<std::string>& args);

// Starts the program and waits for it; returns its exit status, or -1 when it
// could not be started or ended by a signal.
int SpawnAndWait(const std::string& program, const std::vector<std::string>& args);

// Opens `target` (a URL or an absolute path) with the desktop's handler,
// "xdg-open <target>", passing the target as its one argument. Refuses an
// empty target, one that begins with '-' (it would be read as an option) or
// holds a line break. With `waitForOpener` it waits for the opener to end and
// gives its success; otherwise true once the opener has started.
bool OpenWithDesktopHandler(const std::string& target, bool waitForOpener = false);

// The opener program (default "xdg-open"); tests put a recorder in its place.
void SetDesktopOpener(const std::string& program);

}  // namespace os
