/*
 * Turns a GUID's text into its 16 raw bytes, leaving the output untouched when parsing fails.
 */
#include "meetingwindow/MeetingGuid.h"

#include <cstdint>

#include "os/Guid.h"

bool ParseGuidBytes(const std::string& text, std::string* out) {
  const std::optional<os::Guid> guid = os::GuidFromString(text);
  if (!guid) return false;
  // The Windows layout in memory: data1, data2 and data3 little-endian.
  std::string bytes;
  // Lowest byte first: a data1 of 0x11223344 gives 44 33 22 11.
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<char>(guid->data1 >> shift));
  for (uint16_t part : {guid->data2, guid->data3})
    for (int shift = 0; shift < 16; shift += 8) bytes.push_back(static_cast<char>(part >> shift));
  for (uint8_t b : guid->data4) bytes.push_back(static_cast<char>(b));
  *out = bytes;
  return true;
}
