// Small helpers shared by the client driver's command groups.
#pragma once

#include <string>

#include "crypto/Encoding.h"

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

// One word of a line: hexadecimal, "-" for empty.
inline std::string Hex(const std::string& bytes) {
  return bytes.empty() ? "-" : crypto::HexEncode(bytes);
}

// The text on one line: line breaks become blanks (one event is one line).
inline std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace driver
