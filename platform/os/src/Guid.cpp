/*
 * Makes random GUIDs through libuuid and converts them to and from text. Both ways in go through
 * FromBytes, so the field layout is decided in one place, and a GUID printed by GuidToString
 * parses back to an equal one.
 */
#include "os/Guid.h"

#include <uuid/uuid.h>

#include <cstdio>
#include <cstring>

namespace os {

bool operator==(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

namespace {

// The text form of a GUID shows data1..data3 as numbers; taking them
// big-endian from the 16 bytes keeps the text equal to libuuid's.
Guid FromBytes(const uint8_t* bytes) {
  // Bytes 12 34 56 78 give data1 0x12345678 whatever the byte order of the host.
  Guid guid{};
  guid.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
               uint32_t{bytes[3]};
  guid.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(guid.data4, bytes + 8, 8);
  return guid;
}

}  // namespace

Guid NewGuid() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  return FromBytes(bytes);
}

std::string GuidToString(const Guid& g) {
  // The text takes 38 characters and the terminator, 39 of the 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2),
                static_cast<unsigned>(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Guid> GuidFromString(std::string_view text) {
  // Braces are accepted only as a pair around the 36-character form.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  uint8_t bytes[16];
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = HexValue(text[i]);
    // Reading i + 1 stays in range: the groups have 8, 4, 4, 4 and 12 digits, all even, so a pair
    // ends before a dash or at the end. The 32 digits fill `bytes` exactly.
    int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<uint8_t>(high * 16 + low);
    i += 2;
  }
  return FromBytes(bytes);
}

}  // namespace os
