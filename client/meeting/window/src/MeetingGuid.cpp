#include "meetingwindow/MeetingGuid.h"

#include <cstdint>

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool ParseGuidBytes(const std::string& text, std::string* out) {
  std::string body = text;
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') body = body.substr(1, 36);
  if (body.size() != 36) return false;
  std::string digits;
  for (size_t i = 0; i < body.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (body[i] == '-')) return false;
    if (!dash) {
      if (HexValue(body[i]) < 0) return false;
      digits.push_back(body[i]);
    }
  }
  uint8_t raw[16];
  for (int i = 0; i < 16; ++i)
    raw[i] = static_cast<uint8_t>(HexValue(digits[2 * i]) * 16 + HexValue(digits[2 * i + 1]));
  // Data1 (4 bytes), Data2 and Data3 (2 each) are stored little-endian.
  const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string bytes(16, '\0');
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<char>(raw[order[i]]);
  *out = bytes;
  return true;
}
