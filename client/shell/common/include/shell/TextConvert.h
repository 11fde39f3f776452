// The main program's text conversions between its windows' 8-bit text, UTF-8
// and the IM library's UTF-16 wide strings. The 8-bit ("ANSI") code page of
// this platform is UTF-8, so Utf8ToAnsi and AnsiToUtf8 keep the text and only
// replace invalid sequences (with U+FFFD), as the original platform's
// conversion does. Nothing ever fails; a null text gives an empty result.
// GBK bytes of files and wire formats shared with Windows peers are converted
// with os/CodePage.h instead.
#pragma once

#include <string>

std::string Utf8ToAnsi(const char* utf8);
std::string AnsiToUtf8(const std::string& ansi);
std::string WideToAnsi(const std::u16string& wide);
std::u16string AnsiToWide(const std::string& ansi);
