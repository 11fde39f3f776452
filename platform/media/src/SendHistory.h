// The video packets a channel sent last, by sequence number, so that a
// receiver's NACK is answered with the packet itself instead of a key frame.
// Not thread-safe: the channel's lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

class SendHistory {
 public:
  // About a second of video at a high rate: a NACK comes within a round
  // trip, and later than that a key frame serves better.
  static constexpr size_t kPackets = 512;

  void Store(uint16_t sequence, std::span<const uint8_t> packet);
  // The packet as sent (valid until the next Store), or nullopt when it is
  // no longer (or never was) held.
  std::optional<std::span<const uint8_t>> Find(uint16_t sequence) const;

 private:
  struct Entry {
    bool used = false;
    uint16_t sequence = 0;
    std::vector<uint8_t> bytes;
  };
  std::array<Entry, kPackets> entries_{};
};

}  // namespace engine
