// UTF-8 text as code points, for the character messages (WM_CHAR carries one
// code point) and the input method's edits, which count characters.
#pragma once

#include <string>
#include <string_view>

#include "os/CodePage.h"

namespace ui::detail {

inline std::u32string CodePointsOf(std::string_view utf8) {
  std::u16string u16 = os::Utf8ToUtf16Lossy(utf8);
  std::u32string out;
  for (size_t i = 0; i < u16.size(); ++i) {
    char32_t c = u16[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u16.size() && u16[i + 1] >= 0xDC00 &&
        u16[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (u16[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

inline std::string Utf8Of(std::u32string_view text) {
  std::u16string u16;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      c -= 0x10000;
      u16.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      u16.push_back(static_cast<char16_t>(c));
    }
  }
  return os::Utf16ToUtf8Lossy(u16);
}

}  // namespace ui::detail
