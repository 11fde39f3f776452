// Updater: fetches the newer client and hands over to its installer.
// Command line: nothing (interactive), or exactly "Task" (background download
// when automatic installation is on).
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "UpdaterApp.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CUpdaterApp app(args);
  return app.Main();
}
