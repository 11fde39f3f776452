// Thread naming, GUID text and map accessors.
#include "imcore/Helpers.h"

#include "os/Guid.h"
#include "os/Thread.h"

void SetThreadName(int64_t threadId, const std::string& name) {
  // kCurrentThread is a marker, not an id, so it must be handled before the value is narrowed to
  // 32 bits.
  if (threadId == kCurrentThread) {
    os::SetCurrentThreadName(name);
  } else {
    os::SetThreadNameById(static_cast<uint32_t>(threadId), name);
  }
}

std::string NewGuidString() { return os::GuidToString(os::NewGuid()); }

// An empty key is refused and leaves the map unchanged; an existing key is overwritten.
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
  // Looking up a missing key inserts it with an empty value, which is why the map cannot be const.
  return map[key];
}
