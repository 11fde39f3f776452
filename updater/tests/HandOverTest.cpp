#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "InstallerProbe.h"
#include "os/NamedMutex.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "ui/Types.h"
#include "update/InstallerCheck.h"
#include "updater/HandOver.h"

namespace {

namespace fs = std::filesystem;

// A scripted system: a client that quits after `quitAfter` broadcasts (never
// when negative), a clock that moves `secondsPerPause` each pause.
struct ScriptedSystem {
  int quitAfter = 0;
  bool clientPresent = true;
  int answer = ui::IDOK;
  uint32_t message = 0xC123;
  int64_t secondsPerPause = 0;
  int64_t now = 1000;
  int broadcasts = 0;
  std::vector<std::string> boxes;
  std::vector<fs::path> started;

  updater::HandOverSystem Make() {
    updater::HandOverSystem s;
    s.clientRuns = [this] {
      return clientPresent && (quitAfter < 0 || broadcasts < quitAfter);
    };
    s.registerCloseMessage = [this] { return message; };
    s.broadcast = [this](uint32_t m) {
      EXPECT_EQ(m, message);
      ++broadcasts;
    };
    s.nowSeconds = [this] { return now; };
    s.pause = [this] { now += secondsPerPause; };
    s.messageBox = [this](const std::string& text, unsigned) {
      boxes.push_back(text);
      return answer;
    };
    s.start = [this](const fs::path& p) {
      started.push_back(p);
      return true;
    };
    return s;
  }
};

class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installer_.file = dir_.path() / "Quorvane_3.6.0.1.exe";
    std::ofstream(installer_.file) << "#!/bin/sh\nexit 0\n";
    installer_.size = static_cast<int64_t>(fs::file_size(installer_.file));
    installer_.sha256 = update::FileSha256Hex(installer_.file);
  }
  testsupport::TempDir dir_{"quorvane-handover"};
  updater::InstallerToStart installer_;
};

TEST_F(HandOverTest, Outcomes) {
  struct Case {
    const char* name;
    bool clientPresent;
    int quitAfter;
    int answer;
    uint32_t message;
    int64_t secondsPerPause;
    updater::HandOverResult result;
    bool started;
    std::vector<std::string> boxes;
    bool stillRuns;
  };
  const std::string ask = "发现“Quorvane会议”正在运行，现在关闭吗？";
  const Case cases[] = {
      {"no client: no question", false, 0, ui::IDOK, 0xC123, 0,
       updater::HandOverResult::kMayClose, true, {}, false},
      {"client quits after the first broadcast", true, 1, ui::IDOK, 0xC123, 0,
       updater::HandOverResult::kMayClose, true, {ask}, false},
      {"client quits after many broadcasts", true, 40, ui::IDOK, 0xC123, 1,
       updater::HandOverResult::kMayClose, true, {ask}, false},
      {"user answers cancel", true, 1, ui::IDCANCEL, 0xC123, 0,
       updater::HandOverResult::kMayClose, false, {ask}, false},
      {"message cannot be registered", true, 1, ui::IDOK, 0, 0,
       updater::HandOverResult::kMayClose, false,
       {ask, "无法自动关闭主程序，请在任务管理器中手动关闭“Quorvane.exe”进程后继续安装。"}, false},
      {"client never quits", true, -1, ui::IDOK, 0xC123, 1,
       updater::HandOverResult::kStayOpen, false,
       {ask, "更新程序无法自动关闭主程序，请手动在任务管理器中关闭所有Quorvane.exe进程后继续安装。"},
       true},
      {"clock set back", true, -1, ui::IDOK, 0xC123, -5, updater::HandOverResult::kStayOpen,
       false, {ask}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSystem system;
    system.clientPresent = c.clientPresent;
    system.quitAfter = c.quitAfter;
    system.answer = c.answer;
    system.message = c.message;
    system.secondsPerPause = c.secondsPerPause;
    bool stillRuns = false;
    EXPECT_EQ(updater::HandOverToInstaller(installer_, system.Make(), &stillRuns), c.result);
    EXPECT_EQ(system.started.size(), c.started ? 1u : 0u);
    EXPECT_EQ(system.boxes, c.boxes);
    EXPECT_EQ(stillRuns, c.stillRuns);
    if (c.quitAfter < 0 && c.secondsPerPause > 0) {
      // A broadcast per pause for more than the 60 seconds.
      EXPECT_GE(system.broadcasts, updater::kCloseTimeoutSeconds + 1);
    }
  }
}

TEST_F(HandOverTest, AnInstallerThatChangedSinceItsCheckIsNotStarted) {
  const std::string failed = "运行安装程序失败.";
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"content replaced", [&] { std::ofstream(installer_.file) << "#!/bin/sh\nrm -rf ~\n"; }},
      {"file removed", [&] { fs::remove(installer_.file); }},
      {"one byte changed, same size",
       [&] {
         std::fstream file(installer_.file, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(10);
         file.put('X');
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.change();
    ScriptedSystem system;
    system.clientPresent = false;
    EXPECT_EQ(updater::HandOverToInstaller(installer_, system.Make()),
              updater::HandOverResult::kMayClose);
    EXPECT_TRUE(system.started.empty());
    EXPECT_EQ(system.boxes, std::vector<std::string>{failed});
  }
  // Without check values nothing is started either.
  SetUp();
  ScriptedSystem system;
  system.clientPresent = false;
  updater::InstallerToStart unchecked{installer_.file, -1, {}};
  updater::HandOverToInstaller(unchecked, system.Make());
  EXPECT_TRUE(system.started.empty());
}

// The system's own hand-over against a stand-in client in another process:
// the broadcast closes it, then the installer runs as the user.
TEST_F(HandOverTest, ClosesARunningClientAndStartsTheInstaller) {
  // A runtime folder of this test and its client alone: the other tests of
  // the suite run clients of the same user meanwhile, which this hand-over
  // must neither see nor close.
  const std::filesystem::path runtime = dir_.path() / "runtime";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  updatertest::InstallerProbe probe(dir_.path());
  std::ofstream(installer_.file) << probe.Script();
  installer_.size = static_cast<int64_t>(fs::file_size(installer_.file));
  installer_.sha256 = update::FileSha256Hex(installer_.file);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  testsupport::ProcessGuard::Options options;
  options.extra_env = {{"QUORVANE_DISPLAY", "headless"}};
  options.stdout_fd = pipeFds[1];
  testsupport::ProcessGuard client({QV_FAKE_CLIENT}, options);
  close(pipeFds[1]);
  char ready[6] = {};
  ASSERT_EQ(read(pipeFds[0], ready, 5), 5);  // the client listens
  close(pipeFds[0]);

  std::vector<std::string> boxes;
  updater::HandOverSystem system = updater::SystemHandOver([&](const std::string& text, unsigned) {
    boxes.push_back(text);
    return ui::IDOK;
  });
  ASSERT_TRUE(system.clientRuns());
  EXPECT_EQ(updater::HandOverToInstaller(installer_, system), updater::HandOverResult::kMayClose);
  EXPECT_EQ(boxes, std::vector<std::string>{"发现“Quorvane会议”正在运行，现在关闭吗？"});
  const int status = client.Wait(std::chrono::seconds(30));
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(system.clientRuns());
  // The installer was started with no arguments.
  EXPECT_EQ(probe.WaitForStart(), "started 0");
}

}  // namespace
