// A program linked against the IM library alone moves an avatar and a
// 100 MiB file through the file service stand-in, with the progress and the
// bytes checked. (No test support library: the program holds nothing of the
// library's code twice.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"

extern char** environ;

namespace network::session {
namespace {

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool Listening(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

// The stand-in as a child process, stopped with the object.
class StandIn {
 public:
  StandIn(const std::filesystem::path& data_dir) : port_(FreePort()) {
    const std::string port = std::to_string(port_);
    const std::string dir = data_dir.string();
    std::vector<const char*> argv = {QUORVANE_FILESERVICE, "--listen",  port.c_str(),
                                     "--data-dir",         dir.c_str(), nullptr};
    posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ);
    // Polls for the listener: the bound on the wait only ends a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Listening(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }
  ~StandIn() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  network::base::SocketAddress address() const {
    return network::base::SocketAddress("127.0.0.1", port_);
  }

 private:
  uint16_t port_;
  pid_t pid_ = -1;
};

struct Transfer : sigslot::has_slots<> {
  ~Transfer() override { disconnect_all(); }
  void OnProgress(std::string, int done, int total) {
    waiter.Update([&] {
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
    std::string file(100u * 1024 * 1024, '\0');
    std::mt19937 random(21);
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
