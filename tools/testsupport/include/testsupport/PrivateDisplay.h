// A private X server (Xvfb) for one test: for tests that start a window
// manager, an input-method server, a tray host or several programs, which
// must never touch the display the other tests share. Xvfb picks a free
// display number itself and reports it (-displayfd); the server is stopped
// when the object dies.
#pragma once

#include <map>
#include <string>

#include "testsupport/Process.h"

namespace testsupport {

class PrivateDisplay {
 public:
  // Starts the server with one screen of `depth` bits per pixel (8 gives a
  // palette visual); throws std::runtime_error when it does not come up.
  explicit PrivateDisplay(int width = 1280, int height = 1024, int depth = 24);
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // The display name, e.g. ":7".
  const std::string& name() const { return name_; }
  // The environment a program on this display needs (DISPLAY).
  std::map<std::string, std::string> Environment() const { return {{"DISPLAY", name_}}; }
  // Points this process's DISPLAY at the server (before any X connection).
  void UseInThisProcess() const;

 private:
  ProcessGuard server_;
  std::string name_;
};

}  // namespace testsupport
