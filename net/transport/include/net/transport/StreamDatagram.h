// The datagrams of the reliable stream, carried as the payload of channel
// data packets (integers little-endian):
//   0  4  CRC-32 of bytes 4 to the end
//   4  1  type: 16 data, 17 acknowledgement
//   5  …  data: uint32 sequence number, then the bytes (0 with no bytes is a
//          probe); acknowledgement: uint32 sequence number, uint32 free window
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace network::transport {

constexpr uint8_t kStreamData = 16;
constexpr uint8_t kStreamAck = 17;
constexpr size_t kStreamHeadSize = 5;
constexpr size_t kStreamMaxSegment = 500;

struct StreamDatagram {
  uint8_t type = 0;
  uint32_t sequence = 0;
  uint32_t window = 0;            // acknowledgements only
  const uint8_t* data = nullptr;  // data only: points into the parsed bytes
  size_t size = 0;
};

// False for a datagram to drop: shorter than its head, a CRC that does not
// match, another type, or a payload too short for its type.
bool DecodeStreamDatagram(const uint8_t* bytes, size_t length, StreamDatagram* out);

std::vector<uint8_t> EncodeStreamData(uint32_t sequence, const void* data, size_t size);
std::vector<uint8_t> EncodeStreamAck(uint32_t sequence, uint32_t window);

}  // namespace network::transport
