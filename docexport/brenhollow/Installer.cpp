/*
 * Installs the printer in two stages: the backend file is put in place, then a queue pointing at
 * it is added over IPP. The token decides the first stage: if it matches the day's value the
 * program's own backend is copied, otherwise one must already be there. The output folder travels
 * inside the queue's device URI, percent-encoded by one function and decoded by its counterpart,
 * both applying the same folder check. Failures come back as result values, and each stage returns
 * at its first one.
 */
#include "Installer.h"

#include <cups/cups.h>
#include <sys/utsname.h>

#include <cctype>
#include <limits>
#include <memory>
#include <system_error>

namespace brenhollow {
namespace fs = std::filesystem;

int32_t ParseToken(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Blanks or a sign with nothing after them count as no number.
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    value = value * 10 + (text[i] - '0');
    // One more than the 32-bit maximum passes here so that -2147483648 can be read; without a
    // minus, 2147483648 is turned down by the range check below. Testing at each digit also keeps
    // the 64-bit value from overflowing on long input.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
    return 0;
  return static_cast<int32_t>(value);
}

// Month 3 and day 7 add 307 to the year's ten thousands. The day is cut off in UTC, so the value
// changes at UTC midnight, whatever the local time zone.
int32_t CallerToken(std::chrono::system_clock::time_point now) {
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date(day);
  const int32_t yyyymmdd = static_cast<int>(date.year()) * 10000 +
                           static_cast<int>(static_cast<unsigned>(date.month())) * 100 +
                           static_cast<int>(static_cast<unsigned>(date.day()));
  // Only tells a deliberate start from a stray one; rights come from the
  // print server, not from this number.
  int32_t token = yyyymmdd ^ 0x5172A3;
  return token == 0 ? 1 : token;
}

// 0 is turned down outright, being what ParseToken gives for unusable text.
bool PassesCallerTest(int32_t token, std::chrono::system_clock::time_point now) {
  return token != 0 && token == CallerToken(now);
}

// "x86_64" with version 2 gives "FaxPrinterInstall_amd64_vista" and "NT60". Any other machine
// name, an empty one included, takes the x86 section.
Section ChooseSection(std::string_view machine, int server_major_version) {
  const bool amd64 = machine == "x86_64";
  Section section;
  section.name = amd64 ? "FaxPrinterInstall_amd64" : "FaxPrinterInstall_x86";
  if (server_major_version >= 2) {
    section.name += "_vista";
    section.source_folder = "NT60";
  } else {
    section.source_folder = "NT50";
  }
  return section;
}

const char* InstallResultText(InstallResult result) {
  switch (result) {
    case InstallResult::kInstalled:
      return "the printer is installed";
    case InstallResult::kBackendMissing:
      return "the printer's backend is missing";
    case InstallResult::kCopyFailed:
      return "the printer's backend could not be copied";
    case InstallResult::kServerUnreachable:
      return "the print server cannot be reached";
    case InstallResult::kQueueRefused:
      return "the print server refused to add the printer";
  }
  return "?";
}

namespace {

// Looks at the path only as written, so the folder need not exist yet. A whole part must match:
// "/a/..b" passes, "/a/../b" does not, and an empty path fails as not absolute.
bool SafeFolder(const fs::path& folder) {
  if (!folder.is_absolute()) return false;
  for (const auto& part : folder) {
    if (part == "." || part == "..") return false;
  }
  return true;
}

}  // namespace

std::string DeviceUriFor(const fs::path& folder) {
  if (!SafeFolder(folder)) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = std::string(kBackendName) + ":";
  // Works byte by byte, unsigned so that the shift gives an index of 0 to 15: a blank becomes %20.
  // The percent sign is escaped too, which keeps decoding unambiguous.
  for (unsigned char c : folder.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

fs::path FolderOfDeviceUri(std::string_view uri) {
  const std::string prefix = std::string(kBackendName) + ":";
  if (!uri.starts_with(prefix)) return {};
  uri.remove_prefix(prefix.size());
  std::string path;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    // Both digits must lie inside the text, so a URI ending in "%4" gives an empty path.
    if (i + 2 >= uri.size() || !std::isxdigit(static_cast<unsigned char>(uri[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      return {};
    }
    path += static_cast<char>(std::stoi(std::string(uri.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  // Checked after decoding, so that "%2E%2E" is seen as "..". A zero byte would cut the path short
  // in C calls.
  if (path.find('\0') != std::string::npos || !SafeFolder(path)) return {};
  return path;
}

InstallResult Install(const InstallOptions& options) {
  std::string machine = options.machine;
  if (machine.empty()) {
    utsname name{};
    if (::uname(&name) == 0) machine = name.machine;
  }
  const Section section = ChooseSection(machine, CUPS_VERSION_MAJOR);
  const fs::path installed = options.backend_dir / kBackendName;
  std::error_code ec;
  if (PassesCallerTest(options.token, options.now)) {
    const fs::path source = options.program_dir / section.source_folder / kBackendName;
    if (!fs::is_regular_file(source, ec)) return InstallResult::kBackendMissing;
    if (!fs::copy_file(source, installed, fs::copy_options::overwrite_existing, ec))
      return InstallResult::kCopyFailed;
    // Owner only: the print server then runs it with its own rights, which
    // it needs to write as the job's owner into that user's folder.
    fs::permissions(installed, fs::perms::owner_all, ec);
    if (ec) return InstallResult::kCopyFailed;
  } else if (!fs::is_regular_file(installed, ec)) {
    // Without the caller's token only what is already in place is used.
    return InstallResult::kBackendMissing;
  }

  // By now the backend may already have been copied, so a refusal here can leave it in place
  // without a queue.
  const std::string device_uri = DeviceUriFor(options.output_folder);
  if (device_uri.empty()) return InstallResult::kQueueRefused;
  fs::create_directories(options.output_folder, ec);

  const char* host = options.server.empty() ? cupsServer() : options.server.c_str();
  // A host starting with "/" is a local socket path and has no port. The connection is blocking,
  // with 30 seconds to connect.
  http_t* http = httpConnect2(host, host[0] == '/' ? 0 : ippPort(), nullptr, AF_UNSPEC,
                              cupsEncryption(), 1, 30000, nullptr);
  if (!http) return InstallResult::kServerUnreachable;
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", kQueueName);
  // This operation adds the queue or changes an existing one of that name, so installing again
  // updates the device URI.
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device_uri.c_str());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr,
               "Quorvane: prints pages as pictures");
  ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  // cupsDoRequest frees the request, leaving only the response to delete, after its status has
  // been read.
  ipp_t* response = cupsDoRequest(http, request, "/admin/");
  // The success codes end at this constant; no response at all counts as a refusal.
  const bool ok = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
  ippDelete(response);
  httpClose(http);
  return ok ? InstallResult::kInstalled : InstallResult::kQueueRefused;
}

}  // namespace brenhollow
