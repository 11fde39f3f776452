// Text conversions between UTF-8, UTF-16 and the GBK (code page 936) bytes
// that files and wire formats shared with Windows peers carry.
//
// Every function is strict: input that is not valid in its encoding, or a
// character that GBK cannot represent, throws CodePageError naming the byte
// (or UTF-16 unit) offset of the first offending unit. Nothing is replaced
// silently. Thread-safe; no shared state.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace os {

class CodePageError : public std::runtime_error {
 public:
  CodePageError(const std::string& what, std::size_t offset)
      : std::runtime_error(what), offset_(offset) {}
  // Offset of the first unit that could not be converted: bytes for UTF-8 and
  // GBK input, 16-bit units for UTF-16 input.
  std::size_t offset() const { return offset_; }

 private:
  std::size_t offset_;
};

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Lenient forms for texts that must never fail (display, logs): every invalid
// sequence becomes U+FFFD, and Utf8ToGbkLossy writes `replacement` for a
// character GBK lacks.
std::string Utf8ToGbkLossy(std::string_view utf8, char replacement = '?');
std::u16string Utf8ToUtf16Lossy(std::string_view utf8);
std::string Utf16ToUtf8Lossy(std::u16string_view utf16);
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view utf8);
bool IsValidUtf8(std::string_view text);

}  // namespace os
