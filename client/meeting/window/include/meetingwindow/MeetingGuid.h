// The meeting chat session's GUID: its braced text form as the local meeting
// database keeps it, and its 16 bytes in memory order (the first three
// groups little-endian) as the meeting's chat session takes them.
#pragma once

#include <string>

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case; the
// braces may be left out) into 16 bytes. False, and out untouched, for any
// other text.
bool ParseGuidBytes(const std::string& text, std::string* out);
