/*
 * Reads and writes protobuf varints, seven bits per byte with the lowest group first. The cursor
 * moves past a value only once it is complete, so a short read can be repeated.
 */
#include "network/session/Varint.h"

#include "network/session/PacketFilter.h"

namespace network::session {
namespace {
// Bytes of the value; a longer varint is malformed (protobuf's own limit).
constexpr int kValueBytes = 5;
constexpr int kMaxVarintBytes = 10;
}  // namespace

VarintStatus ReadVarint(const char*& cursor, const char* end, int32_t& value) {
  uint64_t collected = 0;
  const char* p = cursor;
  for (int i = 0; i < kMaxVarintBytes; ++i, ++p) {
    if (p >= end) return VarintStatus::kNeedMore;
    const auto byte = static_cast<uint8_t>(*p);
    // Bytes six to ten are read but add nothing; a negative int32 arrives sign-extended to ten
    // bytes and keeps its value.
    if (i < kValueBytes) collected |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      value = static_cast<int32_t>(static_cast<uint32_t>(collected));
      cursor = p + 1;
      return VarintStatus::kComplete;
    }
  }
  return VarintStatus::kMalformed;
}

bool WriteVarint(char*& cursor, uint32_t value, const char* bufferStart) {
  do {
    if (cursor - bufferStart >= kFrameBufferSize) return false;
    // 300 is written as AC 02: its low seven bits with the continuation bit, then 2.
    auto byte = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
    if (value != 0) byte |= 0x80;
    *cursor++ = static_cast<char>(byte);
  } while (value != 0);
  return true;
}

int VarintSize(uint32_t value) {
  if (value < 0x80) return 1;
  if (value < 0x4000) return 2;
  if (value < 0x200000) return 3;
  if (value < 0x10000000) return 4;
  return 5;
}

}  // namespace network::session
