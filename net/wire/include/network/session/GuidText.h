// The two forms of a GUID in whiteboard messages and records.
//
// Binary: 16 bytes, uint32 Data1, uint16 Data2, uint16 Data3 (little-endian),
// then the 8 bytes of Data4. Text: exactly 36 characters without braces,
// "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X": upper-case hexadecimal
// except the third group, which peers print in lower case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "os/Guid.h"

namespace com::quorvane::uc::protobuf {
class WBPackets_OGUID;
}

namespace network::session {

inline constexpr size_t kGuidTextLength = 36;

// Prints the text form and a zero byte into out (37 bytes).
void FormatGuidText(const os::Guid& guid, char out[kGuidTextLength + 1]);
void FormatGuidText(const uint8_t binary[16], char out[kGuidTextLength + 1]);

// Scans at most the first 36 characters of the text (digits in either case)
// into the binary form; the fields that the text does not supply are 0.
void ParseGuidText(std::string_view text, uint8_t out[16]);
void ParseGuidText(const com::quorvane::uc::protobuf::WBPackets_OGUID& guid, uint8_t out[16]);

os::Guid GuidFromBinary(const uint8_t binary[16]);
void GuidToBinary(const os::Guid& guid, uint8_t out[16]);

}  // namespace network::session
