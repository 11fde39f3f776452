// The CRC-32 of IEEE 802.3 as zlib computes it (reflected polynomial
// 0xEDB88320, initial value and final XOR 0xFFFFFFFF): "abc" gives 0x352441C2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace network::transport {

// Continues `crc` (0 to start) over `length` bytes; reentrant.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

}  // namespace network::transport
