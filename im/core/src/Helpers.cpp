// Thread naming, GUID text and map accessors.
#include "imcore/Helpers.h"

#include <pthread.h>

#include <cstdio>
#include <fstream>

#ifdef QUORVANE_HAVE_PLATFORM_OS
#include "os/Guid.h"
#include "os/Thread.h"
#else
#include <uuid/uuid.h>
#endif

namespace {

constexpr size_t kOsThreadNameBytes = 15;

}  // namespace

void SetThreadName(int64_t threadId, const std::string& name) {
  if (threadId == kCurrentThread) {
#ifdef QUORVANE_HAVE_PLATFORM_OS
    os::SetCurrentThreadName(name);
#else
    pthread_setname_np(pthread_self(), name.substr(0, kOsThreadNameBytes).c_str());
#endif
    return;
  }
#ifdef QUORVANE_HAVE_PLATFORM_OS
  os::SetThreadNameById(static_cast<uint32_t>(threadId), name);
#else
  // Another thread of this process, by its OS id.
  std::ofstream comm("/proc/self/task/" + std::to_string(threadId) + "/comm");
  if (comm) comm << name.substr(0, kOsThreadNameBytes);
#endif
}

std::string NewGuidString() {
#ifdef QUORVANE_HAVE_PLATFORM_OS
  return os::GuidToString(os::NewGuid());
#else
  uuid_t bytes;
  uuid_generate(bytes);
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
#endif
}

bool SetMapString(const std::string& key, const std::string& value,
                  std::map<std::string, std::string>& map) {
  if (key.empty()) return false;
  map[key] = value;
  return true;
}

bool SetMapInt(const std::string& key, std::map<std::string, std::string>& map, int value) {
  return SetMapString(key, std::to_string(value), map);
}

std::string GetMapString(const std::string& key, std::map<std::string, std::string>& map) {
  return map[key];
}
