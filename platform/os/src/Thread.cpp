#include "os/Thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

namespace os {
namespace {

// The kernel keeps 15 bytes of a thread name.
constexpr std::size_t kKernelNameMax = 15;

thread_local std::string t_fullName;

// The longest prefix of at most kKernelNameMax bytes that does not end inside
// a UTF-8 sequence.
std::string KernelName(std::string_view name) {
  if (name.size() <= kKernelNameMax) return std::string(name);
  std::size_t cut = kKernelNameMax;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

}  // namespace

void SetCurrentThreadName(std::string_view name) {
  t_fullName.assign(name);
  pthread_setname_np(pthread_self(), KernelName(name).c_str());
}

std::string CurrentThreadName() {
  if (!t_fullName.empty()) return t_fullName;
  char buffer[64] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0) return {};
  return buffer;
}

bool SetThreadNameById(uint32_t threadId, std::string_view name) {
  if (threadId == CurrentThreadId()) {
    SetCurrentThreadName(name);
    return true;
  }
  std::ofstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
  if (!comm) return false;
  comm << KernelName(name);
  comm.flush();
  return static_cast<bool>(comm);
}

uint32_t CurrentThreadId() {
  thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

}  // namespace os
