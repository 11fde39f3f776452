// Little-endian integers of the transport's wire formats.
#pragma once

#include <cstdint>

namespace network::transport {

// Assembles the value from single bytes, so neither the host's byte order nor p's alignment
// matters; PutLe32 is the inverse and stores 0x01020304 as 04 03 02 01.
inline uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint32_t ReadLe32(const char* p) { return ReadLe32(reinterpret_cast<const uint8_t*>(p)); }
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace network::transport
