/*
 * Converts bytes to hexadecimal or Base64 text and back, using only local data and constant
 * tables. The encoders accept any bytes, while the decoders check each character and drop their
 * partial result at the first bad one. An empty input is valid in both directions and gives an
 * empty string, not nullopt.
 */
#include "crypto/Encoding.h"

#include <cstdint>

namespace crypto {

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kMimeLineLength = 76;

// Returns -1 for anything that is no digit, so callers must test the sign before they shift or
// combine the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The ranges mirror the order of kBase64Alphabet, so both must change together; "=" gives -1 and
// has to be handled by the caller.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string HexEncode(std::string_view bytes, HexCase letters) {
  const char* digits = letters == HexCase::kUpper ? kUpperDigits : kLowerDigits;
  std::string text;
  text.reserve(bytes.size() * 2);
  // The unsigned loop variable keeps bytes from 0x80 up from becoming negative table indexes: 0xAB
  // gives 10 and 11, hence "ab".
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

std::optional<std::string> HexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "7f" gives 7 and 15, and (7 << 4) | 15 is 127.
    bytes.push_back(static_cast<char>((high << 4) | low));
  }
  return bytes;
}

std::string Base64Encode(std::string_view bytes, bool lineBreaks) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 38 + 2);
  size_t since_break = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t b0 = static_cast<unsigned char>(bytes[i]);
    // Missing bytes of a short last group count as zero here and show up as "=" below. "fo" makes
    // the group 0x666F00, whose sextets 25, 38 and 60 give "Zm8", followed by one "=".
    const uint32_t b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const uint32_t b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
    out.push_back(kBase64Alphabet[(group >> 18) & 63]);
    out.push_back(kBase64Alphabet[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kBase64Alphabet[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kBase64Alphabet[group & 63] : '=');
    // Groups are never split by a break, since 76 characters are exactly 19 groups, or 57 bytes.
    since_break += 4;
    if (lineBreaks && since_break == kMimeLineLength) {
      out += "\r\n";
      since_break = 0;
    }
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int padding = 0;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        // Padding only in the last two places of the last group.
        if (!last || j < 2) return std::nullopt;
        ++padding;
        // Shifting for padding too keeps the real bits at the top of the 24: "Zg==" ends as
        // 0x660000, whose top byte is "f".
        group <<= 6;
        continue;
      }
      // Nothing but padding after the first "=".
      if (padding > 0) return std::nullopt;
      const int value = Base64Value(c);
      if (value < 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    out.push_back(static_cast<char>(group >> 16));
    // One "=" leaves two bytes in the group and two leave one.
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

}  // namespace crypto
