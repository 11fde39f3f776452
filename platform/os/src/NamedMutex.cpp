#include "os/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "os/Paths.h"

namespace os {
namespace {

std::string LockFilePath(std::string_view name) {
  return (RuntimeDir() / ("quorvane-mutex-" + std::string(name) + ".lock")).string();
}

int FlockRetrying(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// True when another open file description holds the object (a shared lock).
bool HeldElsewhere(int fd) {
  if (FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
    FlockRetrying(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// Lock on one byte owned by the open file description, so two handles in
// one process exclude each other as two processes do.
bool LockByte(int fd, off_t byte, short type, bool wait) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  int rc;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Byte 0 carries the ownership of the mutex.
bool OwnershipLock(int fd, short type, bool wait) { return LockByte(fd, 0, type, wait); }

// Byte 1 gates Create and Open: the probe of HeldElsewhere and taking the
// shared hold happen as one step, so two handles made at the same moment
// cannot both see (or both miss) each other.
class CreationGate {
 public:
  explicit CreationGate(int fd) : fd_(fd) { LockByte(fd_, 1, F_WRLCK, true); }
  ~CreationGate() { LockByte(fd_, 1, F_UNLCK, false); }
  CreationGate(const CreationGate&) = delete;
  CreationGate& operator=(const CreationGate&) = delete;

 private:
  int fd_;
};

// The lock file of a valid name, opened (and made when `create`); -1 when the
// name is not valid or the file cannot be used.
int OpenLockFile(std::string_view name, bool create) {
  if (!NamedMutex::IsValidName(name)) return -1;
  std::string path;
  try {
    path = LockFilePath(name);
  } catch (const std::exception&) {
    return -1;
  }
  return open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
}

}  // namespace

bool NamedMutex::IsValidName(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name, bool* alreadyExisted) {
  if (alreadyExisted != nullptr) *alreadyExisted = false;
  const int fd = OpenLockFile(name, true);
  if (fd < 0) return nullptr;
  bool existed;
  bool held;
  {
    CreationGate gate(fd);
    existed = HeldElsewhere(fd);
    held = FlockRetrying(fd, LOCK_SH) == 0;
  }
  if (!held) {
    close(fd);
    return nullptr;
  }
  if (alreadyExisted != nullptr) *alreadyExisted = existed;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::string(name), fd));
}

std::unique_ptr<NamedMutex> NamedMutex::Open(std::string_view name) {
  const int fd = OpenLockFile(name, false);
  if (fd < 0) return nullptr;
  bool held;
  {
    CreationGate gate(fd);
    held = HeldElsewhere(fd) && FlockRetrying(fd, LOCK_SH) == 0;
  }
  if (!held) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::string(name), fd));
}

NamedMutex::~NamedMutex() { close(fd_); }

bool NamedMutex::TryLock() { return OwnershipLock(fd_, F_WRLCK, false); }

void NamedMutex::Lock() { OwnershipLock(fd_, F_WRLCK, true); }

void NamedMutex::Unlock() { OwnershipLock(fd_, F_UNLCK, false); }

}  // namespace os
