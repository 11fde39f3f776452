// Sending a crash report from the separate mailer program.
//
// On Linux the crash report is never sent from the crashing process (a signal
// handler may not resolve names, allocate or use sockets). The crash handler
// writes the dump and, once the user agreed, starts "quorvane-crash-mailer"
// and writes the report's settings to its standard input, one "key=value"
// per line, so the password never appears on a command line:
//
//   server=smtp.example.org
//   port=25
//   mailbox=crash@example.org
//   password=...
//   subject=Quorvane crash v3.5.1.10227
//   html_file=/path/summary.html
//   dump_file=/path/Quorvane_1700000000.dmp
//   ca_file=/path/ca.pem              (optional: trust this CA instead of the system's)
//   reply_timeout_ms=30000            (optional)
//   total_timeout_ms=120000           (optional)
//
// The program exits with 0 when the server accepted the message, 1 when the
// delivery failed (the server's last answer goes to standard error), 2 for
// bad input.
#pragma once

#include <filesystem>
#include <istream>
#include <string>

#include "crash/SmtpMailer.h"

struct CrashReport {
  std::string subject;
  std::string html;            // the HTML summary
  std::filesystem::path dump;  // attached when not empty
};

struct CrashMailerInput {
  CrashMailSettings settings;
  CrashReport report;
  std::filesystem::path caFile;
  SmtpMailer::Timeouts timeouts;
};

// Reads the program's input; false with a message (never holding the
// password) when a required key is missing or a value is unusable.
bool ParseCrashMailerInput(std::istream& in, CrashMailerInput& out, std::string& error);

// Sends the report as the crash report does: PLAIN authentication with the
// mailbox and its password, the HTML summary and the dump attached. True
// when the server accepted it; `response` gets the server's last answer.
bool SendCrashReport(const CrashMailerInput& input, std::string& response);
