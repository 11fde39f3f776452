/*
 * Turns key=value lines from a stream into the settings and content of one crash mail, then drives
 * an SmtpMailer to deliver it. Parsing reads the HTML file at once but passes on only the paths of
 * the dump and the CA file, so a dump that cannot be read shows up in the second call.
 * SendCrashReport expects input that ParseCrashMailerInput accepted; both report failure as false
 * plus a text.
 */
#include "crash/CrashReport.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// A missing key keeps the value already in out, while an empty, zero or negative value or trailing
// text fails: "1500" gives 1500 ms, "1500ms" is refused.
bool ReadMs(const std::map<std::string, std::string>& values, const char* key,
            std::chrono::milliseconds& out) {
  auto it = values.find(key);
  if (it == values.end()) return true;
  long long ms = 0;
  auto [end, error] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), ms);
  if (error != std::errc() || end != it->second.data() + it->second.size() || ms <= 0) return false;
  out = std::chrono::milliseconds(ms);
  return true;
}

}  // namespace

bool ParseCrashMailerInput(std::istream& in, CrashMailerInput& out, std::string& error) {
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      error = "a line without '='";
      return false;
    }
    // The cut is at the first '=', so a password may hold more of them: "password=a=b" stores
    // "a=b". A repeated key keeps its last value.
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  for (const char* key : {"server", "mailbox", "password", "subject", "html_file"}) {
    // operator[] adds an empty entry for an absent key, so missing and empty values are refused
    // alike.
    if (values[key].empty()) {
      error = std::string("missing ") + key;
      return false;
    }
  }
  out.settings.server = values["server"];
  out.settings.mailbox = values["mailbox"];
  out.settings.password = values["password"];
  out.report.subject = values["subject"];
  out.report.dump = values["dump_file"];
  out.caFile = values["ca_file"];
  if (!values["port"].empty()) {
    unsigned port = 0;
    const std::string& text = values["port"];
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (failure != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535) {
      error = "bad port";
      return false;
    }
    out.settings.port = static_cast<uint16_t>(port);
  }
  if (!ReadMs(values, "reply_timeout_ms", out.timeouts.reply) ||
      !ReadMs(values, "total_timeout_ms", out.timeouts.total)) {
    error = "bad time-out";
    return false;
  }
  std::ifstream html(values["html_file"], std::ios::binary);
  if (!html) {
    error = "cannot read html_file";
    return false;
  }
  out.report.html.assign(std::istreambuf_iterator<char>(html), std::istreambuf_iterator<char>());
  return true;
}

bool SendCrashReport(const CrashMailerInput& input, std::string& response) {
  SmtpMailer mailer(input.report.subject, input.settings);
  mailer.SetTimeouts(input.timeouts);
  if (!input.caFile.empty()) mailer.SetTlsCaFile(input.caFile);
  mailer.SetMechanism(SmtpMailer::kPlain);
  mailer.SetUserName(input.settings.mailbox);
  mailer.SetPassword(input.settings.password);
  mailer.SetHtmlBody(input.report.html);
  if (!input.report.dump.empty() && !mailer.Attach(input.report.dump)) {
    response = "the dump file cannot be read";
    return false;
  }
  mailer.Send();
  response = mailer.Response();
  return mailer.Delivered();
}
