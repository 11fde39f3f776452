// A crash of the running program: the dump of every thread's stack under
// the file-time name, the report mailed only with the user's consent, and
// one restart, not a crash loop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <algorithm>
#include <map>

#include "app/CrashFilter.h"
#include "os/NamedMutex.h"
#include "testsupport/ServerStart.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace {

namespace fs = std::filesystem;
constexpr auto kDeadline = std::chrono::seconds(90);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fault of the program's main thread, as the processor would raise it.
int FaultMainThread(pid_t pid) { return static_cast<int>(syscall(SYS_tgkill, pid, pid, SIGSEGV)); }

bool WaitFor(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Polls files and processes the program writes and starts; the wait only
    // spaces the looks, the deadline only bounds a hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "data");
    fs::create_directories(dir.path() / "run");
    fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  }
  void TearDown() override {
    // A reporter may start the program again while this runs: killed until
    // none is left, not only those seen at the first look.
    WaitFor([this] {
      for (pid_t pid : Programs()) kill(pid, SIGKILL);
      return Programs().empty();
    });
  }

  fs::path DebugDir() const { return dir.path() / "data/Quorvane/Quorvane Standard/Debug"; }
  std::vector<fs::path> Dumps() const {
    std::vector<fs::path> dumps;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(DebugDir(), ec)) {
      if (e.path().extension() == ".dmp") dumps.push_back(e.path());
    }
    return dumps;
  }
  // Programs of this test (started by it or restarted after a crash); with
  // reporters false, crash reporters are left out.
  std::vector<pid_t> Programs(bool reporters = true) const {
    std::vector<pid_t> pids;
    const std::string marker = "XDG_RUNTIME_DIR=" + (dir.path() / "run").string();
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string environ = ReadFile(e.path() / "environ");
      const std::string exe = fs::read_symlink(e.path() / "exe", *std::make_unique<std::error_code>());
      const bool reporter = ReadFile(e.path() / "cmdline").find("--crash-report") != std::string::npos;
      if (exe == fs::canonical(QV_PROGRAM).string() &&
          environ.find(marker + '\0') != std::string::npos && (reporters || !reporter)) {
        pids.push_back(std::stoi(name));
      }
    }
    return pids;
  }
  testsupport::ProcessGuard Start(std::map<std::string, std::string> env) {
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"QUORVANE_DISPLAY", "headless"},
                         {"XDG_DATA_HOME", (dir.path() / "data").string()},
                         {"XDG_RUNTIME_DIR", (dir.path() / "run").string()}};
    options.extra_env.merge(env);
    options.stderr_file = dir.path() / "stderr";
    return testsupport::ProcessGuard({QV_PROGRAM}, options);
  }
  bool Ready() const { return os::NamedMutex::Open("QuorvaneInstanceMutex") != nullptr; }

  testsupport::TempDir dir{"quorvane-crash-test"};
};

TEST(CrashDumpName, CarriesTheFileTimeAsASignedDecimal) {
  EXPECT_EQ(CrashDumpName(0, 0), "Quorvane_116444736000000000.dmp");
  EXPECT_EQ(CrashDumpName(1700000000, 123456789), "Quorvane_133444736001234567.dmp");
}

TEST_F(CrashTest, NoStillDumpsEveryThreadAndRestartsOnceOnly) {
  const auto before = std::chrono::system_clock::now();
  testsupport::ProcessGuard program = Start({{"QUORVANE_CRASH_REPORT_ANSWER", "no"}});
  const pid_t first = program.pid();
  ASSERT_TRUE(WaitFor([this] { return Ready(); }));
  ASSERT_EQ(FaultMainThread(first), 0);
  const int status = program.Wait(kDeadline);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);

  ASSERT_TRUE(WaitFor([this] { return Dumps().size() == 1; }));
  const fs::path dump = Dumps().front();
  std::smatch m;
  const std::string name = dump.filename().string();
  ASSERT_TRUE(std::regex_match(name, m, std::regex("Quorvane_(-?[0-9]+)\\.dmp")));
  const int64_t fileTime = std::stoll(m[1]);
  const int64_t beforeUnix = std::chrono::duration_cast<std::chrono::seconds>(
                                 before.time_since_epoch()).count();
  EXPECT_GE(fileTime, (beforeUnix + 11644473600) * 10000000);

  ASSERT_TRUE(WaitFor([&] { return ReadFile(dump).find("\n\n") != ReadFile(dump).rfind("\n\n"); }));
  const std::string text = ReadFile(dump);
  EXPECT_EQ(text.rfind("Quorvane crash dump 1\npid " + std::to_string(first), 0), 0u) << text;
  EXPECT_NE(text.find("signal 11 SEGV"), std::string::npos);
  EXPECT_NE(text.find("thread " + std::to_string(first) + " faulting"), std::string::npos);
  // The application thread's stack reaches main; other threads are there too.
  EXPECT_NE(text.find(" main+0x"), std::string::npos) << text;
  EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 10);

  // The program came back once.
  ASSERT_TRUE(WaitFor([this] { return Programs(false).size() == 1 && Ready(); }));
  const pid_t restarted = Programs(false).front();
  EXPECT_NE(restarted, first);

  // A second crash right after the restart: a dump, but no further restart.
  ASSERT_EQ(FaultMainThread(restarted), 0);
  ASSERT_TRUE(WaitFor([this] { return Dumps().size() == 2; }));
  ASSERT_TRUE(WaitFor([this] { return Programs().empty(); }));
}

TEST_F(CrashTest, YesMailsTheReportWithTheDumpAttached) {
  // Debian's aiosmtpd as the crash mailbox's server.
  const fs::path mail = dir.path() / "mail";
  fs::create_directories(mail);
  const testsupport::StartedServer sink =
      testsupport::StartServer({.name = "aiosmtpd"}, [&](uint16_t port) {
        return testsupport::ProcessGuard({"/usr/bin/python3", QV_SMTP_SINK, "--port",
                                          std::to_string(port), "--out", mail.string(), "--user",
                                          "crash@example.org", "--password", "crash-secret"});
      });
  const uint16_t port = sink.port;

  // A program folder whose settings name the crash mailbox.
  const fs::path programDir = dir.path() / "program";
  fs::create_directories(programDir);
  fs::copy(fs::path(QV_PROGRAM_DIR) / "Resource", programDir / "Resource",
           fs::copy_options::recursive);
  fs::copy(fs::path(QV_PROGRAM_DIR) / "Language.dll", programDir / "Language.dll");
  std::ofstream(programDir / "quorvane.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<properties>\n"
      << "  <property key=\"app_crash_smtp_server\">127.0.0.1</property>\n"
      << "  <property key=\"app_crash_smtp_port\">" << port << "</property>\n"
      << "  <property key=\"app_crash_mailbox\">crash@example.org</property>\n"
      << "  <property key=\"app_crash_password\">crash-secret</property>\n</properties>\n";

  testsupport::ProcessGuard program = Start(
      {{"QUORVANE_CRASH_REPORT_ANSWER", "yes"}, {"QUORVANE_PROGRAM_DIR", programDir.string()}});
  ASSERT_TRUE(WaitFor([this] { return Ready(); }));
  ASSERT_EQ(FaultMainThread(program.pid()), 0);
  fs::path message;
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& e : fs::directory_iterator(mail)) {
      if (e.path().extension() == ".eml") message = e.path();
    }
    return !message.empty();
  })) << ReadFile(dir.path() / "stderr");
  const std::string text = ReadFile(message);
  // No login before the crash: the user name is empty, the blanks meet.
  EXPECT_NE(text.find("Subject: v3.5.1.10227  crash"), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find(Dumps().front().filename().string()), std::string::npos);
  EXPECT_NE(text.find("X-Auth: True"), std::string::npos) << text.substr(0, 600);
  EXPECT_EQ(text.find("crash-secret"), std::string::npos);
}

}  // namespace
