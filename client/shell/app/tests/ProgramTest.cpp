// The Quorvane program as a process: what start-up does without its skin or
// its language bundle, two copies that both run and both end on the
// updater's close message, and the files it reads from its own folder when
// started from another.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "os/NamedMutex.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

namespace fs = std::filesystem;
constexpr auto kExitDeadline = std::chrono::seconds(60);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for cond with a deadline that only bounds a hang.
bool WaitFor(const std::function<bool()>& cond) {
  const auto deadline = std::chrono::steady_clock::now() + kExitDeadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ui::WaitMessageFor(std::chrono::milliseconds(20));
  }
  return true;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data.path() / "data");
    fs::create_directories(data.path() / "run");
    fs::permissions(data.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    // The test talks to the programs through the same per-user folder.
    setenv("XDG_RUNTIME_DIR", (data.path() / "run").c_str(), 1);
  }

  // A program folder holding only what `files` names from the real one.
  fs::path ProgramFolder(const std::vector<std::string>& files) {
    const fs::path dir = data.path() / "program";
    fs::create_directories(dir);
    for (const auto& name : files) {
      fs::copy(fs::path(QV_PROGRAM_DIR) / name, dir / name, fs::copy_options::recursive);
    }
    return dir;
  }

  // With an empty `programDir` the program takes the folder it lies in.
  testsupport::ProcessGuard Start(const fs::path& programDir, const std::string& log,
                                  const fs::path& workingDir = {}) {
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"QUORVANE_DISPLAY", "headless"},
                         {"QUORVANE_PROGRAM_DIR", programDir.string()},
                         {"XDG_DATA_HOME", (data.path() / "data").string()},
                         {"XDG_RUNTIME_DIR", (data.path() / "run").string()}};
    options.stderr_file = data.path() / log;
    options.working_dir = workingDir;
    return testsupport::ProcessGuard({QV_PROGRAM}, options);
  }

  // The program's log file, wherever under the data folder it lies.
  std::string ProgramLog() {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(data.path() / "data", error)) {
      if (entry.path().filename() == "quorvane.log") return ReadFile(entry.path());
    }
    return {};
  }

  // Asks every running copy to close, as the updater does, until `program`
  // ended; its exit status, -1 when it did not end.
  int Close(testsupport::ProcessGuard& program) {
    const ui::UINT close = ui::RegisterWindowMessage("QuorvaneSetupClose");
    const auto deadline = std::chrono::steady_clock::now() + kExitDeadline;
    int status = -1;
    while (status == -1 && std::chrono::steady_clock::now() < deadline) {
      ui::PostMessage(ui::HWND_BROADCAST, close, 0, 0);
      status = program.Wait(std::chrono::milliseconds(200));
    }
    return status;
  }

  testsupport::TempDir data{"quorvane-program-test"};
};

TEST_F(ProgramTest, StartUpStopsWithItsMessageWhenAFileIsMissing) {
  const struct {
    std::vector<std::string> files;
    const char* message;
  } cases[] = {
      {{"Language.dll", "quorvane.xml"}, "错误: 设置皮肤失败."},
      {{"Resource", "quorvane.xml"}, "错误: 初始化语言失败."},
  };
  int run = 0;
  for (const auto& c : cases) {
    fs::remove_all(data.path() / "program");
    const fs::path dir = ProgramFolder(c.files);
    const std::string log = "stderr" + std::to_string(run++);
    testsupport::ProcessGuard program = Start(dir, log);
    const int status = program.Wait(kExitDeadline);
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(ReadFile(data.path() / log).find(c.message), std::string::npos)
        << ReadFile(data.path() / log);
  }
}

TEST_F(ProgramTest, AnUnreadableLanguageBundleStopsStartUp) {
  const fs::path dir = ProgramFolder({"Resource", "quorvane.xml"});
  std::ofstream(dir / "Language.dll") << "not a bundle\n";
  testsupport::ProcessGuard program = Start(dir, "stderr");
  const int status = program.Wait(kExitDeadline);
  ASSERT_NE(status, -1);
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadFile(data.path() / "stderr").find("初始化语言失败."), std::string::npos);
}

TEST_F(ProgramTest, ASecondCopyRunsAndTheUpdaterCloseMessageEndsBoth) {
  testsupport::ProcessGuard first = Start(QV_PROGRAM_DIR, "first");
  testsupport::ProcessGuard second = Start(QV_PROGRAM_DIR, "second");
  // The instance mutex tells the updater that a client runs.
  ASSERT_TRUE(WaitFor([] { return os::NamedMutex::Open("QuorvaneInstanceMutex") != nullptr; }));
  const ui::UINT close = ui::RegisterWindowMessage("QuorvaneSetupClose");
  ASSERT_NE(close, 0u);
  int firstStatus = -1;
  int secondStatus = -1;
  const auto deadline = std::chrono::steady_clock::now() + kExitDeadline;
  // The message reaches only windows that exist: ask again until both ended.
  while ((firstStatus == -1 || secondStatus == -1) && std::chrono::steady_clock::now() < deadline) {
    ui::PostMessage(ui::HWND_BROADCAST, close, 0, 0);
    if (firstStatus == -1) firstStatus = first.Wait(std::chrono::milliseconds(200));
    if (secondStatus == -1) secondStatus = second.Wait(std::chrono::milliseconds(200));
  }
  ASSERT_NE(firstStatus, -1) << ReadFile(data.path() / "first");
  ASSERT_NE(secondStatus, -1) << ReadFile(data.path() / "second");
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << ReadFile(data.path() / "first");
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
  // Neither copy was refused, and with both gone the mutex is gone too.
  EXPECT_EQ(os::NamedMutex::Open("QuorvaneInstanceMutex"), nullptr);
}

// Started from another folder, the program reads the carriers' address
// ranges from its own folder, as it reads its skin and settings there.
TEST_F(ProgramTest, StartedFromAnotherFolderItReadsTheCarrierRangesFromItsOwn) {
  const fs::path elsewhere = data.path() / "elsewhere";
  fs::create_directories(elsewhere);
  testsupport::ProcessGuard program = Start({}, "stderr", elsewhere);
  const fs::path own = fs::canonical(QV_PROGRAM_DIR);
  const std::string telecom =
      "ranges of ChinaTelecom read from " + (own / "ChinaTelecom.ips").string();
  const std::string unicom =
      "ranges of ChinaUnicom read from " + (own / "ChinaUnicom.ips").string();
  EXPECT_TRUE(WaitFor([&] {
    const std::string log = ProgramLog();
    return log.find(telecom) != std::string::npos && log.find(unicom) != std::string::npos;
  })) << ProgramLog()
      << ReadFile(data.path() / "stderr");
  EXPECT_EQ(ProgramLog().find("cannot read the ranges"), std::string::npos) << ProgramLog();
  const int status = Close(program);
  ASSERT_NE(status, -1) << ReadFile(data.path() / "stderr");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
