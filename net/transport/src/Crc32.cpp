#include "net/transport/Crc32.h"

#include <libdeflate.h>

namespace network::transport {

// libdeflate folds this very CRC with carry-less multiplication where the
// processor has it, several times zlib's speed: the check of every datagram
// was a quarter of a stream receiver's time.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  return libdeflate_crc32(crc, data, length);
}

}  // namespace network::transport
