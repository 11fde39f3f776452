// Quorvane: the desktop client. See README for the command line.
#include <iostream>

#include "app/CrashFilter.h"
#include "app/QuorvaneApp.h"

int main(int argc, char** argv) {
  StartOptions options;
  std::string error;
  if (!ParseStartOptions(argc, argv, options, error)) {
    std::cerr << "Quorvane: " << error << "\n"
              << "usage: Quorvane [--server HOST:PORT] [--domain DOMAIN] [--ca FILE]"
                 " [--account ACCOUNT]\n";
    return 2;
  }
  // A run given a dump only reports it and ends with the reporter's code, before any application
  // object exists.
  if (!options.crashDump.empty()) {
    return RunCrashReporter({options.programDir, options.crashDump, options.crashUser});
  }
  // options is moved from here, so whatever reads it has to come earlier.
  CQuorvaneApp app(std::move(options));
  return app.Main();
}
