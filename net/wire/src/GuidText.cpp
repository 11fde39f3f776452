/*
 * Converts GUIDs between the os::Guid struct, a 16-byte binary form and 36-character text. Parsing
 * first tries the exact pattern, then falls back to a scanner that accepts short fields and keeps
 * whatever it read before the first mismatch. Parsing therefore reports no failure: unusable text
 * yields an all-zero GUID. Formatting takes the struct, and binary input is loaded into one first.
 */
#include "network/session/GuidText.h"

#include <array>
#include <cstring>

#include "WBProtobuf.pb.h"
#include "network/session/WhiteBoardRecord.h"

namespace network::session {
namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

char* PutHex(char* out, uint32_t value, int digits, const char* alphabet) {
  // Digits are filled from the right because the lowest four bits come off first: 0x1A with 4
  // digits gives 001A.
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = alphabet[value & 0xF];
    value >>= 4;
  }
  return out + digits;
}

// Value of every byte as a hexadecimal digit, -1 for the others.
constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
               : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
               : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                      : -1;
  }
  return table;
}();

// The cast matters where char is signed: a byte above 0x7F would otherwise be a negative index.
int HexValue(char c) { return kHexValues[static_cast<uint8_t>(c)]; }

// Reads 1 to `digits` hexadecimal digits; false when there is none.
bool ScanHex(std::string_view& text, int digits, uint32_t& value) {
  value = 0;
  int taken = 0;
  while (taken < digits && !text.empty() && HexValue(text.front()) >= 0) {
    // Each digit shifts the earlier ones up by four bits, so "1F" gives 1, then 31. Callers ask
    // for at most 8 digits, which just fill 32 bits.
    value = value << 4 | static_cast<uint32_t>(HexValue(text.front()));
    text.remove_prefix(1);
    ++taken;
  }
  return taken > 0;
}

// The usual case: exactly the 36-character pattern. Writes the binary form;
// false when the text deviates anywhere (the general scanner then decides).
bool ParseCanonical(std::string_view text, uint8_t out[16]) {
  if (text.size() < kGuidTextLength) return false;
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  // Where each byte's two digits start in the text.
  static constexpr uint8_t kDigitPos[16] = {0,  2,  4,  6,  9,  11, 14, 16,
                                            19, 21, 24, 26, 28, 30, 32, 34};
  uint8_t bytes[16];
  int invalid = 0;
  for (int i = 0; i < 16; ++i) {
    const int high = HexValue(text[kDigitPos[i]]);
    const int low = HexValue(text[kDigitPos[i] + 1]);
    // An invalid digit is -1, with all bits set, so a single one makes the sum of ORs negative for
    // good. Valid digits are 0 to 15 and cannot, so one test after the loop is enough.
    invalid |= high | low;
    bytes[i] = static_cast<uint8_t>((high & 0xF) << 4 | (low & 0xF));
  }
  if (invalid < 0) return false;
  // Text order is big-endian per field; the binary fields are little-endian.
  const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // Text starting 01020304 is stored as 04 03 02 01; the last eight bytes keep their text order.
  for (int i = 0; i < 16; ++i) out[i] = bytes[order[i]];
  return true;
}

bool ScanDash(std::string_view& text) {
  if (text.empty() || text.front() != '-') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

os::Guid GuidFromBinary(const uint8_t binary[16]) {
  os::Guid guid;
  guid.data1 = wb::Load<uint32_t>(binary, 0);
  guid.data2 = wb::Load<uint16_t>(binary, 4);
  guid.data3 = wb::Load<uint16_t>(binary, 6);
  std::memcpy(guid.data4, binary + 8, 8);
  return guid;
}

void GuidToBinary(const os::Guid& guid, uint8_t out[16]) {
  wb::Store<uint32_t>(out, 0, guid.data1);
  wb::Store<uint16_t>(out, 4, guid.data2);
  wb::Store<uint16_t>(out, 6, guid.data3);
  std::memcpy(out + 8, guid.data4, 8);
}

void FormatGuidText(const os::Guid& guid, char out[kGuidTextLength + 1]) {
  char* p = PutHex(out, guid.data1, 8, kUpper);
  *p++ = '-';
  p = PutHex(p, guid.data2, 4, kUpper);
  *p++ = '-';
  // This group alone is written in lower case, so 0x4ABC becomes 4abc. Compare such texts without
  // regard to case; both parsers accept either.
  p = PutHex(p, guid.data3, 4, kLower);
  *p++ = '-';
  p = PutHex(p, guid.data4[0], 2, kUpper);
  p = PutHex(p, guid.data4[1], 2, kUpper);
  *p++ = '-';
  for (int i = 2; i < 8; ++i) p = PutHex(p, guid.data4[i], 2, kUpper);
  *p = '\0';
}

void FormatGuidText(const uint8_t binary[16], char out[kGuidTextLength + 1]) {
  FormatGuidText(GuidFromBinary(binary), out);
}

void ParseGuidText(std::string_view text, uint8_t out[16]) {
  text = text.substr(0, kGuidTextLength);
  if (ParseCanonical(text, out)) return;
  os::Guid guid{};
  uint32_t value = 0;
  // Fields are taken in order until the text stops matching the pattern.
  [&] {
    // Each return keeps the fields set so far: "12-3" gives data1 0x12, data2 3 and zeros after
    // that, while text starting with a brace gives only zeros.
    if (!ScanHex(text, 8, value)) return;
    guid.data1 = value;
    if (!ScanDash(text) || !ScanHex(text, 4, value)) return;
    guid.data2 = static_cast<uint16_t>(value);
    if (!ScanDash(text) || !ScanHex(text, 4, value)) return;
    guid.data3 = static_cast<uint16_t>(value);
    if (!ScanDash(text)) return;
    for (int i = 0; i < 8; ++i) {
      // The last dash stands between the second and third byte of data4.
      if (i == 2 && !ScanDash(text)) return;
      if (!ScanHex(text, 2, value)) return;
      guid.data4[i] = static_cast<uint8_t>(value);
    }
  }();
  GuidToBinary(guid, out);
}

void ParseGuidText(const com::quorvane::uc::protobuf::WBPackets_OGUID& guid, uint8_t out[16]) {
  ParseGuidText(std::string_view(guid.data()), out);
}

}  // namespace network::session
