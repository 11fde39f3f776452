#include "net/transport/Crc32.h"

#include <zlib.h>

#include <algorithm>

namespace network::transport {

// zlib computes this very CRC, several bytes per step: a byte-wise table was
// a fifth of the stream's whole cost per datagram.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong value = crc;
  while (length > 0) {
    const auto piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    value = crc32(value, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace network::transport
