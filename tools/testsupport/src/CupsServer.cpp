/*
 * Runs a private cupsd for a test, with its configuration, spool, logs and socket under one
 * temporary directory. The constructor lays out that tree, writes both configuration files and
 * lets StartServer launch the daemon on a port. After that, queues are added and jobs are watched
 * through the Unix socket. Print data ends up as plain files, because the one backend installed
 * here copies each job into a folder. The error log is read back to explain failures.
 */
#include "testsupport/CupsServer.h"

#include <cups/cups.h>
#include <grp.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testsupport/ServerStart.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {

// Copies the job unchanged into the folder named by the device URI.
constexpr const char* kCaptureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Test capture"'; exit 0; fi
dir="${DEVICE_URI#capture:}"
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$dir/job-$1.out"
)";

// Gives the name of the process's own group for the SystemGroup line, or "root" when the group id
// has no entry in the group database.
std::string GroupName() {
  if (group* g = ::getgrgid(::getgid())) return g->gr_name;
  return "root";
}

}  // namespace

CupsServer::CupsServer() {
  const fs::path root = temp_.path();
  for (const char* sub :
       {"cache", "spool", "log", "state", "run", "serverbin/backend", "serverbin/filter"}) {
    fs::create_directories(root / sub);
  }
  // ServerBin points into the private tree, so cupsd looks for its helper programs there. These
  // two folders are linked from the installed CUPS, while the backend and filter folders stay
  // separate and hold just what the test puts in them.
  for (const char* sub : {"daemon", "notifier"}) {
    fs::create_symlink(fs::path("/usr/lib/cups") / sub, root / "serverbin" / sub);
  }
  backend_dir_ = root / "serverbin" / "backend";
  {
    // The enclosing block closes the stream, so the script is completely on disk before its
    // permissions are set and the server can run it.
    std::ofstream capture(backend_dir_ / "capture");
    capture << kCaptureBackend;
  }
  // A backend with no rights for others runs with the server's own rights.
  fs::permissions(backend_dir_ / "capture", fs::perms::owner_all);
  socket_ = (root / "run" / "cups.sock").string();
  {
    std::ofstream files(root / "cups-files.conf");
    files << "SystemGroup " << GroupName() << "\nFileDevice No\n"
          << "CacheDir " << (root / "cache").string() << "\n"
          << "DataDir /usr/share/cups\nDocumentRoot /usr/share/cups/doc-root\n"
          << "RequestRoot " << (root / "spool").string() << "\n"
          << "ServerBin " << (root / "serverbin").string() << "\n"
          << "ServerRoot " << root.string() << "\n"
          << "StateDir " << (root / "state").string() << "\n"
          << "TempDir " << (root / "spool").string() << "\n"
          << "AccessLog " << (root / "log" / "access_log").string() << "\n"
          << "ErrorLog " << (root / "log" / "error_log").string() << "\n"
          << "PageLog " << (root / "log" / "page_log").string() << "\n";
  }
  // The callback writes cupsd.conf for the port it is handed and then starts the daemon on that
  // file, so configuration and process agree on the port for each call.
  auto started =
      StartServer({.name = "cupsd", .describe = [this] { return ErrorLog(); }}, [&](uint16_t port) {
        std::ofstream conf(root / "cupsd.conf");
        // CUPS's default policy: anyone may print, administration needs a
        // member of the system group.
        conf << "LogLevel info\nListen 127.0.0.1:" << port << "\nListen " << socket_ << "\n"
             << "Browsing No\nWebInterface No\nDefaultAuthType Basic\n"
             << "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
             << "<Policy default>\n"
             << "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class "
                "CUPS-Delete-Class CUPS-Set-Default CUPS-Accept-Jobs CUPS-Reject-Jobs "
                "Pause-Printer Resume-Printer>\n"
             << "    AuthType Default\n    Require user @SYSTEM\n    Order deny,allow\n"
             << "  </Limit>\n"
             << "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        // The stream would otherwise stay open until the callback returns, and cupsd could read a
        // file whose last part is still in the buffer.
        conf.close();
        ProcessGuard::Options options;
        options.stdout_file = root / "log" / "cupsd.out";
        options.stderr_file = root / "log" / "cupsd.out";
        return ProcessGuard({"/usr/sbin/cupsd", "-f", "-c", (root / "cupsd.conf").string(), "-s",
                             (root / "cups-files.conf").string()},
                            options);
      });
  process_ = std::move(started.process);
  port_ = started.port;
}

// The destructor body runs before the members are destroyed, so cupsd is stopped while its
// directory object still exists, whatever the order of the members.
CupsServer::~CupsServer() { process_.Stop(); }

// The folder travels in the device URI: for /tmp/x the queue gets capture:/tmp/x, the backend
// strips the prefix, and job 7 becomes /tmp/x/job-7.out. The folder must exist by the time a job
// prints, as the backend does not create it. The -E after -p enables the queue and lets it accept
// jobs.
void CupsServer::AddCaptureQueue(const std::string& name, const fs::path& folder) {
  auto result =
      RunProgram({"lpadmin", "-h", socket_, "-p", name, "-v", "capture:" + folder.string(), "-E"});
  if (result.exit_code != 0) {
    throw std::runtime_error("lpadmin failed: " + result.output + "\n" + ErrorLog());
  }
}

// Returns the state in which the job ended, or 0 when the time ran out or no connection was made.
// The caller has to compare the state, since a canceled or aborted job also ends the wait.
int CupsServer::WaitForJob(int id, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  http_t* http = httpConnect2(socket_.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              30000, nullptr);
  if (!http) return 0;
  int state = 0;
  while (state == 0 && std::chrono::steady_clock::now() < deadline) {
    cups_job_t* jobs = nullptr;
    // All jobs are asked for, finished ones included, because a job that has ended is missing from
    // the list of active jobs.
    int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < count; ++i) {
      // The IPP states are ordered, with canceled, aborted and completed at the top, so one
      // comparison covers each way a job can end.
      if (jobs[i].id == id && jobs[i].state >= IPP_JSTATE_CANCELED) state = jobs[i].state;
    }
    cupsFreeJobs(count, jobs);
    // A condition poll: the job's end is looked for again after a moment.
    if (state == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  httpClose(http);
  return state;
}

std::string CupsServer::ErrorLog() const {
  std::ifstream in(temp_.path() / "log" / "error_log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testsupport
