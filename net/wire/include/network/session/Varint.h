// Base-128 varints of the protobuf frames: low seven bits first, high bit set
// on every byte but the last.
#pragma once

#include <cstdint>

namespace network::session {

enum class VarintStatus {
  kComplete,
  kNeedMore,   // the bytes end inside the varint
  kMalformed,  // more than ten bytes
};

// Reads a varint in [cursor, end). At most five bytes contribute to the value,
// which is kept as a 32-bit signed integer; further continuation bytes are
// skipped, up to ten bytes in all. Advances the cursor only when complete.
VarintStatus ReadVarint(const char*& cursor, const char* end, int32_t& value);

// Writes the varint of value at the cursor. Before each byte it checks that
// the cursor lies less than kFrameBufferSize bytes after bufferStart; false
// (with the bytes so far written) when it does not.
bool WriteVarint(char*& cursor, uint32_t value, const char* bufferStart);

// Bytes of the varint of value: 1 to 5.
int VarintSize(uint32_t value);

}  // namespace network::session
