// Named mutexes, registered message ids and the key store seen from a second
// process (the probe program).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "ReadText.h"
#include "os/NamedMutex.h"
#include "os/RegisteredMessage.h"
#include "os/Registry.h"
#include "os/Shell.h"
#include "testsupport/TempDir.h"

extern char** environ;

namespace {

using ostest::ReadText;

// Gives each test fresh runtime and config folders. The variables are set before a child starts,
// because a process gets its copy of the environment at its start.
class CrossProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  // Returns the probe's exit status, so for open-mutex 0 means the mutex was found and 1 that it
  // was not.
  int Probe(std::vector<std::string> args) { return os::SpawnAndWait(OS_PROBE_PATH, args); }

  testsupport::TempDir runtime_;
  testsupport::TempDir config_;
};

// The probe holding a named mutex until its standard input closes.
class Holder {
 public:
  // Starts the probe with pipes as its standard input and output, then blocks until it reports.
  // Once ready() is true the probe has created the mutex.
  explicit Holder(const std::string& name) {
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the write end of its own input; holding that,
    // it would never see the end of input. The copies that dup2 makes on 0 and 1 do not carry the
    // flag and stay open.
    pipe2(in, O_CLOEXEC);
    pipe2(out, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string program = OS_PROBE_PATH;
    std::vector<std::string> owned = {program, "hold-mutex", name};
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here before the read below: with out[1] still open in this
    // process, a probe that exits early would leave the read waiting for ever.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    char buffer[6] = {};
    // Six bytes are "ready" and its newline. If the probe exits without printing, read returns 0
    // and ready_ stays false.
    ready_ = read(out[0], buffer, sizeof buffer) == 6 && std::string(buffer, 5) == "ready";
    close(out[0]);
  }
  bool ready() const { return ready_; }
  // Ends the holder: by closing its input, or by SIGKILL.
  void End(bool kill) {
    if (kill) ::kill(pid_, SIGKILL);
    // Must come before waitpid: a probe that was not killed exits only when its input closes, so
    // the other order would hang.
    close(stdin_);
    int status;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

TEST_F(CrossProcess, NamedMutexIsSeenByASecondProcess) {
  EXPECT_EQ(Probe({"open-mutex", "QuorvaneInstanceMutex"}), 1);
  // Starts as the opposite of the expected value, so a Create that leaves it untouched fails the
  // test.
  bool existed = true;
  auto mutex = os::NamedMutex::Create("QuorvaneInstanceMutex", &existed);
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(existed);
  EXPECT_EQ(Probe({"open-mutex", "QuorvaneInstanceMutex"}), 0);
  EXPECT_EQ(Probe({"open-mutex", "QuorvaneUpdater"}), 1);
  mutex.reset();
  EXPECT_EQ(Probe({"open-mutex", "QuorvaneInstanceMutex"}), 1);
}

TEST_F(CrossProcess, NamedMutexOfAnotherProcessEndsWithIt) {
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "killed" : "ended");
    Holder holder("QuorvaneUpdater");
    ASSERT_TRUE(holder.ready());
    bool existed = false;
    {
      // Both handles close at the end of this block. Kept open, they would hold the name
      // themselves, and the check after End would still find it.
      auto opened = os::NamedMutex::Open("QuorvaneUpdater");
      EXPECT_TRUE(opened);
      auto created = os::NamedMutex::Create("QuorvaneUpdater", &existed);
      EXPECT_TRUE(existed);
    }
    holder.End(crash);
    EXPECT_FALSE(os::NamedMutex::Open("QuorvaneUpdater"));
  }
}

TEST_F(CrossProcess, NamedMutexCreatedAtOnceTwiceHasOneCreator) {
  // Two handles created at the same moment (as two starting instances do):
  // exactly one of them is told that it made the mutex.
  for (int round = 0; round < 500; ++round) {
    // Each thread counts down and then spins until this is 0, so both enter Create at nearly the
    // same time.
    std::atomic<int> waiting{2};
    // Local to the round, so both handles are gone before the next one, which needs the name to be
    // free again.
    std::unique_ptr<os::NamedMutex> made[2];
    bool existed[2] = {true, true};
    auto create = [&](int i) {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      made[i] = os::NamedMutex::Create("QuorvaneInstanceMutex", &existed[i]);
    };
    std::thread first(create, 0), second(create, 1);
    first.join();
    second.join();
    ASSERT_TRUE(made[0] && made[1]);
    // Different flags mean one creator and one opener; two creators or none would make them equal.
    ASSERT_NE(existed[0], existed[1]) << "round " << round;
  }
}

TEST_F(CrossProcess, NamedMutexOwnershipExcludesOtherHandles) {
  auto first = os::NamedMutex::Create("QuorvaneUpdater");
  auto second = os::NamedMutex::Open("QuorvaneUpdater");
  ASSERT_TRUE(first && second);
  // Both handles live in one process, so the lock has to exclude by handle and not just by
  // process.
  EXPECT_TRUE(first->TryLock());
  EXPECT_FALSE(second->TryLock());
  first->Unlock();
  EXPECT_TRUE(second->TryLock());
  second->Unlock();
}

TEST_F(CrossProcess, NamedMutexNamesCannotLeaveTheRuntimeFolder) {
  for (const char* name : {"", "../escape", "a/b", ".hidden", "with space"}) {
    EXPECT_FALSE(os::NamedMutex::Create(name)) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(runtime_.path()));
}

TEST_F(CrossProcess, RegisteredMessageIdIsEqualInTwoProcesses) {
  uint32_t close = os::RegisterMessage("QuorvaneSetupClose");
  uint32_t other = os::RegisterMessage("SomeOtherMessage");
  EXPECT_GE(close, os::kFirstRegisteredMessage);
  EXPECT_LE(close, os::kLastRegisteredMessage);
  EXPECT_NE(close, other);
  EXPECT_EQ(os::RegisterMessage("quorvanesetupclose"), close);

  auto out = runtime_.path() / "id.txt";
  ASSERT_EQ(Probe({"register", "QuorvaneSetupClose", out.string()}), 0);
  EXPECT_EQ(ReadText(out), std::to_string(close));
  // A name first registered by the other process gets the same id here.
  ASSERT_EQ(Probe({"register", "FirstSeenElsewhere", out.string()}), 0);
  // The probe registered this name first, so the call here has to find the existing id.
  EXPECT_EQ(ReadText(out), std::to_string(os::RegisterMessage("FirstSeenElsewhere")));
  EXPECT_EQ(os::RegisterMessage(""), 0u);
  EXPECT_EQ(os::RegisterMessage("two\nlines"), 0u);
}

TEST_F(CrossProcess, KeyStoreSurvivesARestart) {
  const char* key = "Software\\Quorvane\\Settings";
  ASSERT_EQ(
      os::Registry::SetString(os::RegistryRoot::kCurrentUser, key, "Skin", "Black = \\ [x]\n"),
      os::kErrorSuccess);
  auto out = config_.path() / "value.txt";
  // The key and value names differ in case from those written above, so the lookup has to ignore
  // case.
  ASSERT_EQ(Probe({"reg-get", "software\\QUORVANE\\settings", "skin", out.string()}), 0);
  EXPECT_EQ(ReadText(out), "Black = \\ [x]\n");
  EXPECT_EQ(Probe({"reg-get", key, "Missing", out.string()}), 2);
}

}  // namespace
