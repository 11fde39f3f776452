// The datagrams of the reliable stream, carried as the payload of channel
// data packets (integers little-endian):
//   0  4  CRC-32 of bytes 4 to the end
//   4  1  type: 16 data, 17 acknowledgement, 18 options, 19 selective
//         acknowledgement
//   5  …  data: uint32 sequence number, then the bytes (0 with no bytes is a
//          probe); acknowledgement: uint32 sequence number, uint32 free window
//
// Types 18 and 19 are this stream's extensions. A peer that knows only 16 and
// 17 drops them unread, so they cost it nothing and it is never sent
// anything else it cannot read:
//   options (18): uint8 version (1), uint8 flags (bit 0: answer wanted),
//     uint16 the largest segment the sender takes, uint32 its receive buffer.
//     An end that has sent one reads selective acknowledgements and segments
//     up to that size; an end that has received one may use both.
//   selective acknowledgement (19): uint32 the sequence number that caused it
//     (0: a probe), uint32 free window, uint32 cumulative (every number up to
//     it has arrived), uint8 block count (at most kStreamMaxSackBlocks), then
//     per block uint32 first, uint32 last: ranges above the cumulative number
//     that have arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace network::transport {

constexpr uint8_t kStreamData = 16;
constexpr uint8_t kStreamAck = 17;
constexpr uint8_t kStreamOptions = 18;
constexpr uint8_t kStreamSack = 19;
constexpr size_t kStreamHeadSize = 5;
constexpr size_t kStreamMaxSegment = 500;
constexpr size_t kStreamMaxSackBlocks = 16;
constexpr uint8_t kStreamOptionsVersion = 1;
constexpr uint8_t kStreamOptionsAnswerWanted = 0x01;

struct StreamSackBlock {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const StreamSackBlock&) const = default;
};

struct StreamDatagram {
  uint8_t type = 0;
  uint32_t sequence = 0;
  uint32_t window = 0;            // acknowledgements; options: receive buffer
  const uint8_t* data = nullptr;  // data only: points into the parsed bytes
  size_t size = 0;
  // Selective acknowledgements.
  uint32_t cumulative = 0;
  size_t block_count = 0;
  StreamSackBlock blocks[kStreamMaxSackBlocks];
  // Options.
  uint8_t flags = 0;
  uint16_t max_segment = 0;
};

// Bytes every datagram the stream makes keeps free in front of it: its
// channel writes its own head there and sends head and datagram as they lie,
// with no copy (a channel with a longer head copies).
constexpr size_t kStreamHeadRoom = 5;
// The head of a data datagram, before its bytes.
constexpr size_t kStreamDataHeadSize = kStreamHeadSize + 4;

// One datagram the stream sends, in a buffer of its own with kStreamHeadRoom
// free bytes before it. Copies share the buffer: a segment's datagram goes
// again as it was made, and stays alive while a send that holds it runs.
class StreamPacket {
 public:
  StreamPacket() = default;
  // `capacity` bytes of datagram after the head room, uninitialised.
  explicit StreamPacket(size_t capacity);
  uint8_t* data() const { return bytes_.get() + kStreamHeadRoom; }
  size_t length() const { return length_; }
  void set_length(size_t length) { length_ = length; }
  explicit operator bool() const { return bytes_ != nullptr; }

 private:
  std::shared_ptr<uint8_t[]> bytes_;
  size_t length_ = 0;
};

// Writes the CRC over bytes 4 to `length` (the rest of the datagram in place).
void SealStreamDatagram(uint8_t* datagram, size_t length);

// False for a datagram to drop: shorter than its head, a CRC that does not
// match, another type, or a payload too short for its type.
bool DecodeStreamDatagram(const uint8_t* bytes, size_t length, StreamDatagram* out);

std::vector<uint8_t> EncodeStreamData(uint32_t sequence, const void* data, size_t size);
std::vector<uint8_t> EncodeStreamAck(uint32_t sequence, uint32_t window);
std::vector<uint8_t> EncodeStreamOptions(uint8_t flags, uint16_t max_segment,
                                         uint32_t receive_buffer);
// At most kStreamMaxSackBlocks of `blocks` are written.
std::vector<uint8_t> EncodeStreamSack(uint32_t sequence, uint32_t window, uint32_t cumulative,
                                      const std::vector<StreamSackBlock>& blocks);

// The same, as the stream sends them.
StreamPacket MakeStreamData(uint32_t sequence, const void* data, size_t size);
StreamPacket MakeStreamAck(uint32_t sequence, uint32_t window);
StreamPacket MakeStreamOptions(uint8_t flags, uint16_t max_segment, uint32_t receive_buffer);
StreamPacket MakeStreamSack(uint32_t sequence, uint32_t window, uint32_t cumulative,
                            const StreamSackBlock* blocks, size_t count);

}  // namespace network::transport
