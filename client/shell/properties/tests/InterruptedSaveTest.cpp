// A save of the account settings killed part way (SIGKILL of the saving
// process) leaves the values of one save, never a mix of two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <string_view>

#include "SettingsSaver.h"
#include "TestFiles.h"

extern char** environ;

namespace {

using storage_test::ScratchDir;

// The fourteen stored values as one text, so that a mix shows in the message.
std::string Describe(const ClientConfig& config) {
  std::ostringstream text;
  text << config.m_fontStyle << '|' << config.m_mainWndPt << '|' << config.m_mainWndSize << '|'
       << config.m_mainWndSimple << '|' << config.m_mainWndMaximize << '|' << config.m_sendMsgType
       << '|' << config.m_notifySoundMute << '|' << config.m_closeAction << '|'
       << config.m_audioInputDevice << '|' << config.m_audioInputVolume << '|'
       << config.m_audioOutputDevice << '|' << config.m_audioOutputVolume << '|'
       << config.m_videoResolution << '|' << config.m_videoCaptureDevice;
  return text.str();
}

// Counts the writes to the database's journal (or log) files in a folder:
// they show where a save is, so a kill can land inside one.
class JournalWatch {
 public:
  explicit JournalWatch(const std::filesystem::path& folder)
      : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MODIFY | IN_DELETE);
  }
  ~JournalWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool valid() const { return fd_ >= 0; }
  // Forgets the events so far.
  void Drain() {
    alignas(inotify_event) char buffer[4096];
    while (read(fd_, buffer, sizeof buffer) > 0) {
    }
  }
  // Blocks until `count` more events on "profile.db-…" files; false when
  // none came for a long while (the saver stopped).
  bool WaitForEvents(int count) {
    constexpr int kHangBoundMs = 30000;
    alignas(inotify_event) char buffer[4096];
    while (count > 0) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, kHangBoundMs) != 1) return false;
      ssize_t length = read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name).starts_with("profile.db-")) --count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return true;
  }

 private:
  int fd_;
};

// The saver program, its standard output on a pipe.
class Saver {
 public:
  Saver(const std::filesystem::path& folder, const std::string& account) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> owned = {SETTINGS_SAVER_PATH, folder.string(), account};
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, SETTINGS_SAVER_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  ~Saver() {
    Kill();
    if (output_) fclose(output_);
  }
  bool started() const { return pid_ > 0 && output_; }
  // Blocks until the saver reports `count` more completed saves.
  bool WaitForSaves(int count) {
    char line[32];
    for (int i = 0; i < count; ++i) {
      if (!fgets(line, sizeof line, output_) || std::string(line) != "saved\n") return false;
    }
    return true;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

TEST(InterruptedSave, AKilledSaveLeavesTheValuesOfOneSave) {
  ScratchDir dir;
  const std::filesystem::path folder = dir.File("");
  const std::string account = "10001";
  ClientConfig::Folders folders{folder, [folder](const std::string& name) {
                                  std::filesystem::create_directories(folder / name);
                                  return folder / name;
                                }};
  std::string sets[2];
  for (int set : {0, 1}) {
    ClientConfig config(folders);
    settings_saver::Fill(config, set);
    sets[set] = Describe(config);
  }
  ClientConfig(folders).LoadShared();  // creates the folders
  std::filesystem::create_directories(folder / account);

  // After a first complete save, the kill lands at a different write of a
  // later save in each trial.
  JournalWatch journal(folder / account);
  ASSERT_TRUE(journal.valid());
  for (int trial = 0; trial < 25; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    {
      Saver saver(folder, account);
      ASSERT_TRUE(saver.started());
      ASSERT_TRUE(saver.WaitForSaves(1));
      journal.Drain();
      ASSERT_TRUE(journal.WaitForEvents(1 + trial * 7));
      saver.Kill();
    }
    ClientConfig config(folders);
    config.m_account = account;
    ASSERT_TRUE(config.LoadUser());
    const std::string stored = Describe(config);
    EXPECT_TRUE(stored == sets[0] || stored == sets[1]) << stored;
  }
}

}  // namespace
