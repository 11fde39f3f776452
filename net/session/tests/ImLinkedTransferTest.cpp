// A program linked against the IM library alone moves an avatar and a
// 100 MiB file through the file service stand-in, with the progress and the
// bytes checked. (No test support library: the program holds nothing of the
// library's code twice.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"

// Runs a file service as a child process and drives one avatar session and one file session
// against it, each uploading and then downloading the same bytes. The session signals all feed a
// single Transfer, whose monitor guards what the callbacks record while the test thread blocks in
// Wait. Transfers run strictly one after another, with a Reset between them, because they share
// that one record.
extern char** environ;

namespace network::session {
namespace {

// One line from `fd`; the bound on the wait only ends a hang.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  pollfd wait{fd, POLLIN, 0};
  while (poll(&wait, 1, 60000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The stand-in as a child process, stopped with the object. It listens on a
// port the kernel picks and reports it, so no other program can hold the
// port between choosing and listening.
class StandIn {
 public:
  StandIn(const std::filesystem::path& data_dir) {
    const std::string dir = data_dir.string();
    std::vector<const char*> argv = {QUORVANE_FILESERVICE, "--listen",  "0",
                                     "--data-dir",         dir.c_str(), nullptr};
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; only the copy made by dup2 on its
    // standard output survives the exec.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()),
                    environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before the read: while it stays open, a child that died or
    // never started would give no end of file, and ReadLine would sit out its full timeout.
    close(out[1]);
    const std::string line = ReadLine(out[0]);  // "listening <port>"
    close(out[0]);
    // "listening 40123" has a ten-character prefix, so substr(10) leaves "40123". Any other line
    // leaves the port at 0.
    if (line.rfind("listening ", 0) == 0) port_ = static_cast<uint16_t>(std::stoi(line.substr(10)));
  }
  ~StandIn() {
    // The guard matters because kill with -1 would signal every process this one may signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Waiting reaps the child, so it is gone before the test removes its data directory.
      waitpid(pid_, nullptr, 0);
    }
  }
  // 0 when the stand-in did not start.
  uint16_t port() const { return port_; }
  network::base::SocketAddress address() const {
    return network::base::SocketAddress("127.0.0.1", port_);
  }

 private:
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

struct Transfer : sigslot::has_slots<> {
  // Disconnects here, while the monitor and the other members still exist; the base class
  // destructor runs only after they are gone.
  ~Transfer() override { disconnect_all(); }
  void OnProgress(std::string, int done, int total) {
    waiter.Update([&] {
      // Progress must rise strictly and never pass the total, so a repeated count clears the flag
      // for good: Reset leaves it alone.
      ordered = ordered && done > last && done <= total;
      last = done;
      finished = done == total;
    });
  }
  void OnData(std::string, int done, int total, char* buffer) {
    waiter.Update([&] {
      ordered = ordered && done > last && done <= total;
      last = done;
      if (done == total) {
        // Only the final report is copied, and the buffer is then read from its start as the
        // complete data.
        data.assign(buffer, static_cast<size_t>(total));
        finished = true;
      }
    });
  }
  template <class Code>
  void OnError(std::string, Code) {
    waiter.Update([&] { failed = true; });
  }
  bool Wait() {
    // The bound only ends a hang.
    const bool ended =
        waiter.WaitFor([&] { return finished || failed; }, std::chrono::seconds(300));
    return ended && finished && !failed && ordered;
  }
  void Reset() {
    // Needed before each further transfer: after the 30,000-byte avatar, a leftover `last` would
    // make a smaller first report look out of order, and a leftover `finished` would end Wait at
    // once.
    waiter.Update([&] {
      last = 0;
      finished = failed = false;
      data.clear();
    });
  }
  ::testsupport::Monitor waiter;
  int last = 0;
  bool ordered = true, finished = false, failed = false;
  std::string data;
};

TEST(ImLinkedTransferTest, AnAvatarAndA100MiBFileGoUpAndComeBack) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qv-im-transfer-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    StandIn service(dir);
    ASSERT_NE(service.port(), 0) << "the file service stand-in did not start";
    std::string file(100u * 1024 * 1024, '\0');
    std::mt19937 random(21);
    // The fixed seed gives the same bytes on every run. Only each eighth byte is random; the rest
    // stay zero.
    for (size_t i = 0; i < file.size(); i += 8) file[i] = static_cast<char>(random());
    const std::string picture = file.substr(0, 30000);

    IAvatarSession* avatars = CreateAvatarSession(AvatarTaskPool::GetInstance());
    IFileSession* files = CreateFileSession(AsyncFileTaskManager::GetInstance());
    Transfer transfer;
    avatars->SignalUploadProgress.connect(&transfer, &Transfer::OnProgress);
    avatars->SignalDownloadData.connect(&transfer, &Transfer::OnData);
    avatars->SignalUploadError.connect(&transfer,
                                       &Transfer::OnError<IAvatarSession::TransportError>);
    avatars->SignalDownloadError.connect(&transfer,
                                         &Transfer::OnError<IAvatarSession::TransportError>);
    files->SignalSendProgress.connect(&transfer, &Transfer::OnProgress);
    files->SignalRecvData.connect(&transfer, &Transfer::OnData);
    files->SignalSendError.connect(&transfer, &Transfer::OnError<IFileSession::FileSessionError>);
    files->SignalRecvError.connect(&transfer, &Transfer::OnError<IFileSession::FileSessionError>);

    ASSERT_TRUE(avatars->UploadAvatar(service.address(), AvatarInfo{1, "10001", 1}, picture.data(),
                                      static_cast<int>(picture.size())));
    ASSERT_TRUE(transfer.Wait());
    transfer.Reset();
    ASSERT_TRUE(avatars->DownloadAvatar(service.address(), "10001", 1));
    ASSERT_TRUE(transfer.Wait());
    EXPECT_TRUE(transfer.data == picture);

    transfer.Reset();
    const FileInfo info{kFileTypeChatPicture, "6f1c2a50-1d2e-4c3b-8a9f-0123456789ab", 1};
    ASSERT_TRUE(files->StartUploadTo(service.address(), "10002", info, file.data(),
                                     static_cast<int>(file.size())));
    ASSERT_TRUE(transfer.Wait());
    transfer.Reset();
    ASSERT_TRUE(files->StartDownload(service.address(), info.file_id, info.kind));
    ASSERT_TRUE(transfer.Wait());
    EXPECT_EQ(transfer.data.size(), file.size());
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both strings on a mismatch.
    EXPECT_TRUE(transfer.data == file) << "the 100 MiB came back changed";
    EXPECT_GE(files->GetSentBytes(), static_cast<int>(file.size()));
    EXPECT_GE(files->GetRecvBytes(), static_cast<int>(file.size()));

    delete files;
    AvatarTaskPool::GetInstance()->pool->QueueDeletion(avatars);
    ShutdownSingletons();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace network::session
