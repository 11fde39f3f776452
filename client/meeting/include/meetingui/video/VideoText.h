// Text conversions of the video windows: the grid's labels are wide text
// (what the engine draws), menus and skins UTF-8, the meeting manager UTF-16.
//
// Threads: pure functions, any thread.
#pragma once

#include <string>

std::string Utf8Of(const std::wstring& text);
std::u16string Utf16Of(const std::wstring& text);
// Text from outside (UTF-8) as wide text; invalid sequences become U+FFFD.
std::wstring WideOf(const std::string& utf8);
