// Bytes as text: hexadecimal and standard Base64 (RFC 4648, "+/" with "="
// padding). The one implementation of both for every module and tool; forms
// that are really escapes (percent-escaped names, registry texts) keep their
// own code. Thread-safe; no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace crypto {

enum class HexCase { kLower, kUpper };

// Two digits per byte, no separators.
std::string HexEncode(std::string_view bytes, HexCase letters = HexCase::kLower);
// Digits of either case, an even number of them; nothing on anything else.
std::optional<std::string> HexDecode(std::string_view text);

// With lineBreaks a CR LF follows every 76 characters (MIME bodies); the
// last line has none.
std::string Base64Encode(std::string_view bytes, bool lineBreaks = false);
// Strict: whole groups of four, padding only at the very end, no spaces or
// line breaks; nothing on anything else.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace crypto
