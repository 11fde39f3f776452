/*
 * Converts between text encodings with "ANSI" taken as UTF-8, so the two narrow conversions only
 * sanitise; a null input gives an empty string.
 */
#include "shell/TextConvert.h"

#include "os/CodePage.h"

std::string Utf8ToAnsi(const char* utf8) {
  if (utf8 == nullptr) return {};
  return os::SanitizeUtf8(utf8);
}

std::string AnsiToUtf8(const std::string& ansi) { return os::SanitizeUtf8(ansi); }

std::string WideToAnsi(const std::u16string& wide) { return os::Utf16ToUtf8Lossy(wide); }

std::u16string AnsiToWide(const std::string& ansi) { return os::Utf8ToUtf16Lossy(ansi); }
