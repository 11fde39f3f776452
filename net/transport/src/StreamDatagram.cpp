#include "net/transport/StreamDatagram.h"

#include <cstring>

#include "LittleEndian.h"
#include "net/transport/Crc32.h"

namespace network::transport {
namespace {

std::vector<uint8_t> Seal(std::vector<uint8_t> datagram) {
  PutLe32(datagram.data(), Crc32Update(0, datagram.data() + 4, datagram.size() - 4));
  return datagram;
}

}  // namespace

bool DecodeStreamDatagram(const uint8_t* bytes, size_t length, StreamDatagram* out) {
  *out = StreamDatagram{};
  if (length < kStreamHeadSize) return false;
  if (ReadLe32(bytes) != Crc32Update(0, bytes + 4, length - 4)) return false;
  const uint8_t* payload = bytes + kStreamHeadSize;
  const size_t payload_size = length - kStreamHeadSize;
  out->type = bytes[4];
  if (out->type == kStreamData && payload_size >= 4) {
    out->sequence = ReadLe32(payload);
    out->data = payload + 4;
    out->size = payload_size - 4;
    return true;
  }
  if (out->type == kStreamAck && payload_size >= 8) {
    out->sequence = ReadLe32(payload);
    out->window = ReadLe32(payload + 4);
    return true;
  }
  return false;
}

std::vector<uint8_t> EncodeStreamData(uint32_t sequence, const void* data, size_t size) {
  std::vector<uint8_t> datagram(kStreamHeadSize + 4 + size);
  datagram[4] = kStreamData;
  PutLe32(datagram.data() + 5, sequence);
  if (size) std::memcpy(datagram.data() + 9, data, size);
  return Seal(std::move(datagram));
}

std::vector<uint8_t> EncodeStreamAck(uint32_t sequence, uint32_t window) {
  std::vector<uint8_t> datagram(kStreamHeadSize + 8);
  datagram[4] = kStreamAck;
  PutLe32(datagram.data() + 5, sequence);
  PutLe32(datagram.data() + 9, window);
  return Seal(std::move(datagram));
}

}  // namespace network::transport
