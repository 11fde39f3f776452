// Small process helpers of the IM library.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The id of the calling thread for SetThreadName.
inline constexpr int64_t kCurrentThread = -1;

// Names a thread for debuggers and logs; `threadId` is an OS thread id, or
// kCurrentThread for the calling thread. The OS keeps the first 15 bytes.
void SetThreadName(int64_t threadId, const std::string& name);

// A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex).
std::string NewGuidString();

// Accessors of a text-to-text map. The setters refuse an empty key (false);
// GetMapString enters an empty value for a missing key.
bool SetMapString(const std::string& key, const std::string& value,
                  std::map<std::string, std::string>& map);
bool SetMapInt(const std::string& key, std::map<std::string, std::string>& map, int value);
std::string GetMapString(const std::string& key, std::map<std::string, std::string>& map);
