// Small helpers shared by the client driver's command groups.
#pragma once

#include <string>

namespace driver {

// "ok" for 0, else "error <code>".
inline std::string Result(int code) { return code == 0 ? "ok" : "error " + std::to_string(code); }

// The rest of `line` after its first `skip` words.
inline std::string Rest(const std::string& line, size_t skip) {
  size_t pos = 0;
  for (size_t i = 0; i < skip; ++i) {
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return {};
    ++pos;
  }
  return line.substr(pos);
}

}  // namespace driver
