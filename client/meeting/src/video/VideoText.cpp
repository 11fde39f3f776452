/*
 * Converts between UTF-8, UTF-16 and wide strings holding one UTF-32 code point per element.
 */
#include "meetingui/video/VideoText.h"

#include <utf8.h>

#include <iterator>

std::string Utf8Of(const std::wstring& text) {
  std::string out;
  utf8::utf32to8(text.begin(), text.end(), std::back_inserter(out));
  return out;
}

std::u16string Utf16Of(const std::wstring& text) {
  const std::string utf8Text = Utf8Of(text);
  std::u16string out;
  utf8::utf8to16(utf8Text.begin(), utf8Text.end(), std::back_inserter(out));
  return out;
}

// Bad sequences are replaced first, because utf8to32 throws on them; the other conversions do no
// such repair.
std::wstring WideOf(const std::string& utf8Text) {
  std::string valid;
  utf8::replace_invalid(utf8Text.begin(), utf8Text.end(), std::back_inserter(valid));
  std::wstring wide;
  utf8::utf8to32(valid.begin(), valid.end(), std::back_inserter(wide));
  return wide;
}
