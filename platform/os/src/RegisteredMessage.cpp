#include "os/RegisteredMessage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "os/Paths.h"

namespace os {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The table is one name per line; a name's id is kFirstRegisteredMessage plus
// its line number. Lines are only ever appended, under an exclusive lock, so
// every process reads the same numbering.
uint32_t LookUpOrAppend(const std::string& key) {
  std::string path;
  try {
    path = (RuntimeDir() / "quorvane-registered-messages").string();
  } catch (const std::exception&) {
    return 0;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  int rc;
  do {
    rc = flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  uint32_t id = 0;
  if (rc == 0) {
    std::string content;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
      content.append(buffer, static_cast<std::size_t>(got));
    if (got == 0) {
      // A line cut short by a crash while appending is not counted, and the
      // next name is written after it on a line of its own.
      std::vector<std::string> names;
      std::size_t start = 0;
      while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) break;
        names.push_back(content.substr(start, end - start));
        start = end + 1;
      }
      const bool cutShort = start < content.size();
      auto found = std::find(names.begin(), names.end(), key);
      uint32_t index = static_cast<uint32_t>(found - names.begin());
      if (found == names.end() && cutShort) ++index;  // the cut line keeps its number
      if (kFirstRegisteredMessage + index <= kLastRegisteredMessage) {
        if (found != names.end()) {
          id = kFirstRegisteredMessage + index;
        } else {
          std::string line = (cutShort ? "\n" : "") + key + "\n";
          if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
            id = kFirstRegisteredMessage + index;
          }
        }
      }
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return id;
}

}  // namespace

uint32_t RegisterMessage(std::string_view name) {
  if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return 0;
  static std::mutex cacheMutex;
  static std::map<std::string, uint32_t> cache;
  std::string key = Lower(name);
  std::lock_guard lock(cacheMutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  uint32_t id = LookUpOrAppend(key);
  if (id != 0) cache.emplace(key, id);
  return id;
}

}  // namespace os
