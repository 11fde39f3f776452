// quorvane-crash-mailer: sends one crash report; see crash/CrashReport.h.
#include <iostream>

#include "crash/CrashReport.h"

// Exit status 2 means the input was rejected before anything was sent, 1 that the report was not
// delivered, 0 that the server accepted the message.
int main() {
  CrashMailerInput input;
  std::string error;
  if (!ParseCrashMailerInput(std::cin, input, error)) {
    std::cerr << "quorvane-crash-mailer: " << error << "\n";
    return 2;
  }
  std::string response;
  const bool delivered = SendCrashReport(input, response);
  std::cerr << response;
  if (!response.empty() && response.back() != '\n') std::cerr << "\n";
  return delivered ? 0 : 1;
}
