/*
 * Tests the hand-over from the updater to the downloaded installer in two ways. HandOverTest
 * drives HandOverToInstaller with a ScriptedSystem, whose client, clock, answers and installer are
 * plain fields, so a minute of waiting takes no real time. SystemHandOverTest takes the callbacks
 * from SystemHandOver and runs them against StandInClient processes, which report over a pipe,
 * with a probe script as the installer. Both fixtures first write an installer file and record its
 * size and SHA-256, which the hand-over needs to accept it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "InstallerProbe.h"
#include "os/NamedMutex.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "ui/Broadcast.h"
#include "ui/Message.h"
#include "ui/Types.h"
#include "update/InstallerCheck.h"
#include "update/ProgramFolder.h"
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
  int installerStatus = 0;
  std::vector<std::string> boxes;
  std::vector<fs::path> started;

  // The callbacks hold a pointer to this object, so it must outlive the system it makes. They
  // share its fields: each broadcast raises the count that clientRuns compares with quitAfter.
  // With quitAfter 1 the client runs at count 0 and is gone at count 1.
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
    // Time moves here and nowhere else, so a case's secondsPerPause alone decides whether the
    // hand-over reaches its time limit.
    s.pause = [this] { now += secondsPerPause; };
    s.messageBox = [this](const std::string& text, unsigned) {
      boxes.push_back(text);
      return answer;
    };
    s.runInstaller = [this](const fs::path& p) -> std::optional<int> {
      started.push_back(p);
      return installerStatus;
    };
    return s;
  }
};

// Gives each test its own folder with a small installer script, along with the size and hash that
// match it.
class HandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installer_.file = dir_.path() / "Quorvane_3.6.0.1.exe";
    // The temporary stream closes at the end of this statement, so the size and hash below are
    // taken from the complete file.
    std::ofstream(installer_.file) << "#!/bin/sh\nexit 0\n";
    installer_.size = static_cast<int64_t>(fs::file_size(installer_.file));
    installer_.sha256 = update::FileSha256Hex(installer_.file);
  }
  testsupport::TempDir dir_{"quorvane-handover"};
  updater::InstallerToStart installer_;
};

// Each row scripts one course of events and lists the boxes expected, in order. Where the client
// quits after 40 broadcasts at one second per pause, it is gone before the 60 seconds are up and
// the installer starts. A client that never quits runs into the limit instead. A clock that goes
// back ends the wait too, with no second box and stillRuns left false.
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
    // Last and with a default, so that only the row for a failing installer has to name it.
    int installerStatus = 0;
  };
  const std::string ask = "发现“Quorvane会议”正在运行，现在关闭吗？";
  const std::string done = "更新完成.";
  const Case cases[] = {
      {"no client: no question", false, 0, ui::IDOK, 0xC123, 0,
       updater::HandOverResult::kMayClose, true, {done}, false},
      {"client quits after the first broadcast", true, 1, ui::IDOK, 0xC123, 0,
       updater::HandOverResult::kMayClose, true, {ask, done}, false},
      {"client quits after many broadcasts", true, 40, ui::IDOK, 0xC123, 1,
       updater::HandOverResult::kMayClose, true, {ask, done}, false},
      {"installer that fails", false, 0, ui::IDOK, 0xC123, 0, updater::HandOverResult::kMayClose,
       true, {"安装程序未能完成更新."}, false, 3},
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
    system.installerStatus = c.installerStatus;
    bool stillRuns = false;
    EXPECT_EQ(updater::HandOverToInstaller(installer_, system.Make(), &stillRuns), c.result);
    EXPECT_EQ(system.started.size(), c.started ? 1u : 0u);
    EXPECT_EQ(system.boxes, c.boxes);
    EXPECT_EQ(stillRuns, c.stillRuns);
    // Picks the row that waits out the limit. The clock that runs backwards also has a client that
    // never quits, but its wait ends early, so no number of broadcasts is expected there.
    if (c.quitAfter < 0 && c.secondsPerPause > 0) {
      // A broadcast per pause for more than the 60 seconds.
      EXPECT_GE(system.broadcasts, updater::kCloseTimeoutSeconds + 1);
    }
  }
}

// Each case alters the file after its size and hash were recorded. The hand-over must notice this
// itself, start nothing and show one failure box.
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
         // Opened for reading as well as writing, because opening for output alone would empty the
         // file and change its size.
         std::fstream file(installer_.file, std::ios::binary | std::ios::in | std::ios::out);
         // Offset 10 is the "e" of "exit", right after the 10 bytes of the first line. The file
         // keeps its 17 bytes, so the size still matches and only the hash can tell.
         file.seekp(10);
         file.put('X');
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the file and its check values afresh, since the case before has replaced, removed or
    // altered them.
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
  // A size of -1 and an empty hash stand for an installer nobody has checked, although the file
  // itself is intact.
  updater::InstallerToStart unchecked{installer_.file, -1, {}};
  updater::HandOverToInstaller(unchecked, system.Make());
  EXPECT_TRUE(system.started.empty());
}

// A stand-in client of `folder` in another process, listening once started.
struct StandInClient {
  // Returns only after the client has written "ready". A broadcast sent before that could miss it
  // and leave the test waiting for a close that was never received.
  StandInClient(const fs::path& folder, bool stay) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    testsupport::ProcessGuard::Options options;
    options.extra_env = {{"QUORVANE_DISPLAY", "headless"},
                         {"QUORVANE_PROGRAM_DIR", folder.string()}};
    options.stdout_fd = fds[1];
    std::vector<std::string> argv{QV_FAKE_CLIENT};
    if (stay) argv.push_back("--stay");
    process = testsupport::ProcessGuard(argv, options);
    // The parent's copy of the write end has to go. While it is open, reading would block instead
    // of reporting the end once the client has exited.
    close(fds[1]);
    out = fds[0];
    EXPECT_EQ(ReadLine(), "ready");
  }
  ~StandInClient() { close(out); }
  // The next line it wrote; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  testsupport::ProcessGuard process;
  int out = -1;
};

// Uses real processes and messages for folderA_, the folder being updated, while folderB_ holds a
// program that must be left alone. Message boxes are answered with OK and their texts kept in
// boxes_.
class SystemHandOverTest : public HandOverTest {
 protected:
  void SetUp() override {
    HandOverTest::SetUp();
    // A runtime folder of this test and its clients alone: the other tests
    // of the suite run clients of the same user meanwhile.
    const fs::path runtime = dir_.path() / "runtime";
    fs::create_directory(runtime);
    // The XDG rules want the runtime folder open to its owner alone.
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::ofstream(installer_.file) << probe_.Script();
    // The probe's script has replaced the base fixture's installer, so both check values are taken
    // again. With the old ones the hand-over would refuse to start it.
    installer_.size = static_cast<int64_t>(fs::file_size(installer_.file));
    installer_.sha256 = update::FileSha256Hex(installer_.file);
    for (const fs::path& folder : {folderA_, folderB_}) fs::create_directories(folder);
  }
  updater::HandOverSystem System() {
    return updater::SystemHandOver(folderA_, [this](const std::string& text, unsigned) {
      boxes_.push_back(text);
      return ui::IDOK;
    });
  }

  // Can use dir_ here because members of the base class are constructed before those of this one.
  updatertest::InstallerProbe probe_{dir_.path()};
  const fs::path folderA_ = dir_.path() / "a" / "quorvane";
  const fs::path folderB_ = dir_.path() / "b" / "quorvane";
  std::vector<std::string> boxes_;
};

// The system's own hand-over against a stand-in client in another process:
// the broadcast closes it, then the installer runs as the user, and the user
// hears that the update is done.
TEST_F(SystemHandOverTest, ClosesARunningClientAndStartsTheInstaller) {
  StandInClient client(folderA_, false);
  updater::HandOverSystem system = System();
  // Holds without waiting, as the client's constructor has already seen it ready. Were it false,
  // the hand-over would skip the question and the test would prove nothing about closing.
  ASSERT_TRUE(system.clientRuns());
  EXPECT_EQ(updater::HandOverToInstaller(installer_, system), updater::HandOverResult::kMayClose);
  EXPECT_EQ(boxes_,
            (std::vector<std::string>{"发现“Quorvane会议”正在运行，现在关闭吗？", "更新完成."}));
  const int status = client.process.Wait(std::chrono::seconds(30));
  // Stops the test here, because -1 is no exit status that the macros below could take apart.
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(system.clientRuns());
  // The installer was started with no arguments.
  EXPECT_EQ(probe_.WaitForStart(), "started 0");
}

// Two programs of two folders (the second reached through a symbolic link
// of its own): the updater of the first asks only the first to close.
TEST_F(SystemHandOverTest, OnlyTheClientOfTheUpdatedFolderIsAskedToClose) {
  // The client is given the link while the updater is given the folder itself, so the test passes
  // only if both spellings lead to the same program.
  const fs::path link = dir_.path() / "a-link";
  fs::create_directory_symlink(folderA_, link);
  StandInClient updated(link, false);  // the same folder, spelled otherwise
  StandInClient other(folderB_, true);
  updater::HandOverSystem system = System();
  EXPECT_EQ(updater::HandOverToInstaller(installer_, system), updater::HandOverResult::kMayClose);
  // The constructor has already taken "ready", so this is the first line written after it and
  // shows that the request to close arrived.
  EXPECT_EQ(updated.ReadLine(), "close");
  const int status = updated.process.Wait(std::chrono::seconds(30));
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(probe_.WaitForStart(), "started 0");
  EXPECT_EQ(boxes_.back(), "更新完成.");
  // Datagrams from one sender arrive in order: had the other client been
  // asked to close, it would say so before the marker posted now.
  ASSERT_TRUE(ui::PostMessageToGroup(update::ProgramFolderGroup(folderB_),
                                     ui::RegisterWindowMessage("QuorvaneTestMarker"), 0, 0));
  // The first line after "ready" must be the marker. Had a request to close come before it,
  // "close" would be read here instead.
  EXPECT_EQ(other.ReadLine(), "marker");
  EXPECT_TRUE(other.process.running());
}

}  // namespace
