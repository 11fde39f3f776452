/*
 * Runs after a crash as its own process: asks the user, mails the report if allowed, then starts
 * the program again. RunCrashReporter reads the mail settings from the properties file, writes an
 * HTML summary beside the dump and passes both file names to a separate mailer program through a
 * pipe. The restart does not depend on the answer or on the mail; only the time stamp kept in the
 * dump's folder can hold it back.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "StartProgram.h"
#include "app/CrashFilter.h"
#include "os/Paths.h"
#include "properties/PropertiesFile.h"
#include "properties/PublicPropertiesFile.h"
#include "shell/Common.h"
#include "skin/SkinFile.h"
#include "ui/Window.h"
#include "mfc/WinThread.h"
#include "widgets/MsgBox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kVersionText = "v3.5.1.10227";
// Keys of "quorvane.xml": the crash mailbox (the password is a deployment
// secret, never a constant of the program).
constexpr char kSmtpServerKey[] = "app_crash_smtp_server";
constexpr char kSmtpPortKey[] = "app_crash_smtp_port";
constexpr char kMailboxKey[] = "app_crash_mailbox";
constexpr char kPasswordKey[] = "app_crash_password";
constexpr char kRestartStamp[] = "restart.stamp";

std::string Html(const std::string& user, const std::string& resolution,
                 const std::string& memory) {
  // The text is limited to 8191 characters plus the terminator; snprintf cuts whatever goes beyond
  // that, the closing tags first.
  char html[8192];
  std::snprintf(
      html, sizeof html,
      "<body><div style='font-size:20px; color:red'>oops crash...</div><br/><p>summary:</p><table "
      "border='1' cellpadding='5' cellspacing='2'><tr><td>client version</td><td>v3.5.1.10227</td>"
      "</tr><tr><td>username</td><td>%s</td></tr><tr><td>os name</td><td>%s</td></tr><tr><td>os "
      "version</td><td>%s</td></tr><tr><td>system info</td><td>%s</td></tr><tr><td>resolution</td>"
      "<td>%s</td></tr><tr><td>memory</td><td>%s</td></tr></table><br/></body></html>",
      user.c_str(), CommonUI::CCommon::GetWindowsName().c_str(),
      CommonUI::CCommon::GetVersionInfoHtml().c_str(),
      CommonUI::CCommon::GetSystemInfoHtml().c_str(), resolution.c_str(), memory.c_str());
  return html;
}

std::string MemoryText() {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MemTotal:", 0) == 0) {
      // Takes everything from the first digit on, so "MemTotal:   16303428 kB" gives "16303428
      // kB". A line without digits, or no such line, gives an empty text.
      const size_t digits = line.find_first_of("0123456789");
      return digits == std::string::npos ? std::string() : line.substr(digits);
    }
  }
  return {};
}

// Runs the crash mailer with its input on stdin (the password never appears
// on a command line); true when it reports the mail accepted.
bool SendReport(const std::string& input) {
  int in[2];
  if (pipe(in) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  // The child must not keep the writing end: while it held one itself, its input would never come
  // to an end.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  std::string program = (os::ExecutableDir() / "quorvane-crash-mailer").string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  if (spawned != 0) {
    close(in[1]);
    return false;
  }
  size_t written = 0;
  while (written < input.size()) {
    // A pipe may accept only part of the text, so the loop goes on from the first byte not yet
    // written.
    const ssize_t n = write(in[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Marks the end of the input. It has to come before the wait, or a mailer that reads to the end
  // and this process would wait for each other.
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit with status 0 counts as accepted; a mailer ended by a signal counts as
  // failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when the user agrees to send the report. QUORVANE_CRASH_REPORT_ANSWER
// ("yes"/"no") answers for unattended machines.
bool AskUser(const fs::path& programDir) {
  // Once the variable is set no box appears, and anything other than exactly "yes" means no.
  if (const char* answer = std::getenv("QUORVANE_CRASH_REPORT_ANSWER")) {
    return std::string(answer) == "yes";
  }
  // The box is drawn with the skin, so without the skin nobody can be asked and the answer is no.
  if (!LibUIDK::CUIMgr::SetUIPath((programDir / "Resource/Skins/Black/the.ui").string())) {
    return false;
  }
  const int answer = CMsgBox("抱歉，程序出现异常即将退出，是否发送错误报告？", mfc::MB_YESNO, nullptr)
                         .DoModal();
  return answer == ui::IDYES;
}

// Allows one restart per kRestartGuardSeconds, recorded in the Debug folder.
bool MayRestart(const fs::path& debugDir) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const fs::path stamp = debugDir / kRestartStamp;
  int64_t last = 0;
  if (std::ifstream in(stamp); in >> last) {
    // A stamp later than the present time, as after the clock was set back, does not block the
    // restart; otherwise the program could stay down until the clock caught up. A missing or
    // unreadable stamp allows it too.
    if (now >= last && now - last < kRestartGuardSeconds) return false;
  }
  // Written only when a restart is granted, so refused attempts do not lengthen the waiting time.
  std::ofstream(stamp, std::ios::trunc) << now << "\n";
  return true;
}

}  // namespace

int RunCrashReporter(const CrashReporterOptions& options) {
  const fs::path programDir = options.programDir;
  if (AskUser(programDir)) {
    data::PublicPropertiesFile file;
    std::string server, mailbox, password;
    int32_t port = 25;
    if (file.Open((programDir / "quorvane.xml").u16string()) == data::kPropertiesOk) {
      file.GetString(kSmtpServerKey, server, "");
      file.GetInt(kSmtpPortKey, port, 25);
      file.GetString(kMailboxKey, mailbox, "");
      file.GetString(kPasswordKey, password, "");
      file.Close();
    }
    // Without a server and a mailbox nothing is sent, even if the user agreed. The port alone has
    // a usable default.
    if (!server.empty() && !mailbox.empty()) {
      const std::string resolution = std::to_string(ui::GetSystemMetrics(ui::SM_CXSCREEN)) + "x" +
                                     std::to_string(ui::GetSystemMetrics(ui::SM_CYSCREEN));
      fs::path htmlFile = options.dump;
      // Appends to the whole name and keeps the old extension: "a.dmp" becomes "a.dmp.html".
      htmlFile += ".html";
      // The temporary stream closes at the end of this statement, so the summary is complete on
      // disk before the mailer is given its name.
      std::ofstream(htmlFile) << Html(options.user, resolution, MemoryText());
      std::ostringstream input;
      input << "server=" << server << "\nport=" << port << "\nmailbox=" << mailbox
            << "\npassword=" << password << "\nsubject=" << kVersionText << " " << options.user
            << " crash\nhtml_file=" << htmlFile.string() << "\ndump_file=" << options.dump.string()
            << "\n";
      SendReport(input.str());
    }
  }
  if (MayRestart(options.dump.parent_path())) {
    StartProgram(os::ExecutablePath(), {});
  }
  return 0;
}
