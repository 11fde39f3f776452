// The updater's application object: start-up, the run, shut-down.
#pragma once

#include <string>
#include <vector>

class CUpdaterApp {
 public:
  explicit CUpdaterApp(std::vector<std::string> args);
  // Runs the updater; the program's exit code.
  int Main();

 private:
  std::vector<std::string> args_;
};
