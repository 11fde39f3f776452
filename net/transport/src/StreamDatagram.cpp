/*
 * Builds and parses four kinds of datagram: data, ack, options and sack. Each starts with a
 * little-endian CRC of everything after it, then a type byte, then the payload from byte 5. The
 * Make functions fill a StreamPacket and seal it as their last step, and the Encode functions copy
 * such a packet into a vector. Decoding checks the CRC before it looks at the type.
 */
#include "net/transport/StreamDatagram.h"

#include <algorithm>
#include <cstring>

#include "LittleEndian.h"
#include "net/transport/Crc32.h"

namespace network::transport {
namespace {

constexpr size_t kOptionsPayload = 8;
constexpr size_t kSackFixedPayload = 13;

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// For a data datagram out->data points into bytes, so that buffer must outlive the use of out.
// After a false result out may be partly filled and must not be used.
bool DecodeStreamDatagram(const uint8_t* bytes, size_t length, StreamDatagram* out) {
  *out = StreamDatagram{};
  // This has to come first: it keeps length - 4 from wrapping and the read of byte 4 inside the
  // buffer.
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
  // A later version may add fields after these; they are ignored.
  if (out->type == kStreamOptions && payload_size >= kOptionsPayload && payload[0] >= 1) {
    out->flags = payload[1];
    out->max_segment = ReadLe16(payload + 2);
    out->window = ReadLe32(payload + 4);
    return true;
  }
  if (out->type == kStreamSack && payload_size >= kSackFixedPayload) {
    out->sequence = ReadLe32(payload);
    out->window = ReadLe32(payload + 4);
    out->cumulative = ReadLe32(payload + 8);
    const size_t count = payload[12];
    // Two blocks need 13 + 16 = 29 payload bytes. The limit is checked before the loop because the
    // loop writes out->blocks by index.
    if (count > kStreamMaxSackBlocks || payload_size < kSackFixedPayload + 8 * count) return false;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* block = payload + kSackFixedPayload + 8 * i;
      out->blocks[i] = {ReadLe32(block), ReadLe32(block + 4)};
      // A block with first equal to last passes. block_count is set only after every block has
      // passed.
      if (out->blocks[i].first > out->blocks[i].last) return false;
    }
    out->block_count = count;
    return true;
  }
  return false;
}

// The bytes start uninitialised, so a builder must write each one before sealing. length_ counts
// only capacity, not the extra kStreamHeadRoom.
StreamPacket::StreamPacket(size_t capacity)
    : bytes_(std::make_shared_for_overwrite<uint8_t[]>(kStreamHeadRoom + capacity)),
      length_(capacity) {}

// The CRC covers everything from byte 4 on, so any later change to those bytes needs another seal.
void SealStreamDatagram(uint8_t* datagram, size_t length) {
  PutLe32(datagram, Crc32Update(0, datagram + 4, length - 4));
}

StreamPacket MakeStreamData(uint32_t sequence, const void* data, size_t size) {
  StreamPacket packet(kStreamDataHeadSize + size);
  uint8_t* datagram = packet.data();
  datagram[4] = kStreamData;
  PutLe32(datagram + 5, sequence);
  // memcpy must not be given a null pointer even for zero bytes, so an empty payload skips the
  // call.
  if (size) std::memcpy(datagram + kStreamDataHeadSize, data, size);
  SealStreamDatagram(datagram, packet.length());
  return packet;
}

StreamPacket MakeStreamAck(uint32_t sequence, uint32_t window) {
  StreamPacket packet(kStreamHeadSize + 8);
  uint8_t* datagram = packet.data();
  datagram[4] = kStreamAck;
  PutLe32(datagram + 5, sequence);
  PutLe32(datagram + 9, window);
  SealStreamDatagram(datagram, packet.length());
  return packet;
}

StreamPacket MakeStreamOptions(uint8_t flags, uint16_t max_segment, uint32_t receive_buffer) {
  StreamPacket packet(kStreamHeadSize + kOptionsPayload);
  uint8_t* datagram = packet.data();
  datagram[4] = kStreamOptions;
  datagram[5] = kStreamOptionsVersion;
  datagram[6] = flags;
  datagram[7] = static_cast<uint8_t>(max_segment);
  // Low byte first, as ReadLe16 expects: 1200 (0x04B0) is stored as B0 04.
  datagram[8] = static_cast<uint8_t>(max_segment >> 8);
  PutLe32(datagram + 9, receive_buffer);
  SealStreamDatagram(datagram, packet.length());
  return packet;
}

StreamPacket MakeStreamSack(uint32_t sequence, uint32_t window, uint32_t cumulative,
                            const StreamSackBlock* blocks, size_t count) {
  // Blocks past the limit are dropped from the end, since the decoder rejects a larger count. It
  // also rejects a block whose first is above its last, so callers must not pass one.
  count = std::min(count, kStreamMaxSackBlocks);
  StreamPacket packet(kStreamHeadSize + kSackFixedPayload + 8 * count);
  uint8_t* datagram = packet.data();
  uint8_t* payload = datagram + kStreamHeadSize;
  datagram[4] = kStreamSack;
  PutLe32(payload, sequence);
  PutLe32(payload + 4, window);
  PutLe32(payload + 8, cumulative);
  payload[12] = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    PutLe32(payload + kSackFixedPayload + 8 * i, blocks[i].first);
    PutLe32(payload + kSackFixedPayload + 8 * i + 4, blocks[i].last);
  }
  SealStreamDatagram(datagram, packet.length());
  return packet;
}

namespace {

std::vector<uint8_t> Bytes(const StreamPacket& packet) {
  // The vector holds its own copy, so it stays valid after the temporary packet is gone.
  return std::vector<uint8_t>(packet.data(), packet.data() + packet.length());
}

}  // namespace

std::vector<uint8_t> EncodeStreamData(uint32_t sequence, const void* data, size_t size) {
  return Bytes(MakeStreamData(sequence, data, size));
}

std::vector<uint8_t> EncodeStreamAck(uint32_t sequence, uint32_t window) {
  return Bytes(MakeStreamAck(sequence, window));
}

std::vector<uint8_t> EncodeStreamOptions(uint8_t flags, uint16_t max_segment,
                                         uint32_t receive_buffer) {
  return Bytes(MakeStreamOptions(flags, max_segment, receive_buffer));
}

std::vector<uint8_t> EncodeStreamSack(uint32_t sequence, uint32_t window, uint32_t cumulative,
                                      const std::vector<StreamSackBlock>& blocks) {
  return Bytes(MakeStreamSack(sequence, window, cumulative, blocks.data(), blocks.size()));
}

}  // namespace network::transport
