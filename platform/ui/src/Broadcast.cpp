// Broadcast of registered messages between the user's processes. Each
// process with windows binds a datagram socket in a per-user folder; a
// broadcast is one datagram to every socket there. Only registered message
// ids (0xC000..0xFFFF) are accepted from outside, so another process can ask
// for nothing but what the program registered itself. A datagram may name a
// group (ui/Broadcast.h): a process that is not a member drops it.
#include "ui/Broadcast.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "Internal.h"
#include "os/Paths.h"

namespace ui::detail {

namespace {

constexpr uint32_t kMagic = 0x51564D42;  // "QVMB"

struct Datagram {
  uint32_t magic;
  uint32_t msg;
  uint64_t wParam;
  int64_t lParam;
  char group[kMaxBroadcastGroup + 1];  // empty: every process
};

// The group this process joined; empty for none.
std::mutex gGroupMutex;
std::string gGroup;

std::string OwnGroup() {
  std::lock_guard lock(gGroupMutex);
  return gGroup;
}

// True when a datagram for `group` is meant for this process.
bool ForThisProcess(const char* group) { return group[0] == '\0' || OwnGroup() == group; }

// Inside the user's runtime folder; empty when there is none to use.
std::filesystem::path Folder() {
  try {
    return os::RuntimeDir() / ("quorvane-broadcast-" + std::to_string(::getuid()));
  } catch (const std::exception&) {
    return {};
  }
}

// The folder, created private to the user; false when it is someone else's
// or open to others.
bool PrepareFolder(const std::filesystem::path& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077))
    return false;
  return true;
}

std::once_flag gListenerOnce;
std::string gOwnSocket;

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

void RemoveOwnSocket() {
  if (!gOwnSocket.empty()) ::unlink(gOwnSocket.c_str());
}

}  // namespace

void PostToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam) {
  for (HWND h : GetTopLevelWindows()) PostMessage(h, msg, wParam, lParam);
}

void EnsureBroadcastListener() {
  std::call_once(gListenerOnce, [] {
    std::filesystem::path dir = Folder();
    if (!PrepareFolder(dir)) return;
    std::string path = (dir / (std::to_string(::getpid()) + ".sock")).string();
    if (path.size() >= sizeof(sockaddr_un::sun_path)) return;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::unlink(path.c_str());  // left by an earlier process with this id
    sockaddr_un addr = AddressOf(path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return;
    }
    gOwnSocket = path;
    std::atexit(RemoveOwnSocket);
    // Lives for the process; it only posts messages.
    std::thread([fd] {
      for (;;) {
        Datagram d;
        ssize_t n = ::recv(fd, &d, sizeof d, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n != static_cast<ssize_t>(sizeof d) || d.magic != kMagic || d.msg < 0xC000 ||
            d.msg > 0xFFFF)
          continue;
        d.group[kMaxBroadcastGroup] = '\0';
        if (!ForThisProcess(d.group)) continue;
        PostToTopLevelWindows(d.msg, static_cast<WPARAM>(d.wParam), static_cast<LPARAM>(d.lParam));
      }
    }).detach();
  });
}

namespace {

void SendToOtherProcesses(const std::string& group, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::filesystem::path dir = Folder();
  if (!PrepareFolder(dir)) return;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  Datagram d{kMagic, msg, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam), {}};
  std::memcpy(d.group, group.data(), std::min(group.size(), kMaxBroadcastGroup));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string path = entry.path().string();
    if (path == gOwnSocket || entry.path().extension() != ".sock" ||
        path.size() >= sizeof(sockaddr_un::sun_path))
      continue;
    sockaddr_un addr = AddressOf(path);
    if (::sendto(fd, &d, sizeof d, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 &&
        errno == ECONNREFUSED)
      ::unlink(path.c_str());  // its process has ended
  }
  ::close(fd);
}

bool IsGroupName(const std::string& group) {
  return !group.empty() && group.size() <= kMaxBroadcastGroup &&
         group.find('\0') == std::string::npos;
}

}  // namespace

void BroadcastToOtherProcesses(UINT msg, WPARAM wParam, LPARAM lParam) {
  SendToOtherProcesses({}, msg, wParam, lParam);
}

}  // namespace ui::detail

namespace ui {

bool JoinBroadcastGroup(const std::string& group) {
  if (!detail::IsGroupName(group)) return false;
  std::lock_guard lock(detail::gGroupMutex);
  detail::gGroup = group;
  return true;
}

bool PostMessageToGroup(const std::string& group, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!detail::IsGroupName(group) || msg < 0xC000 || msg > 0xFFFF) return false;
  if (detail::OwnGroup() == group) detail::PostToTopLevelWindows(msg, wParam, lParam);
  detail::SendToOtherProcesses(group, msg, wParam, lParam);
  return true;
}

}  // namespace ui
