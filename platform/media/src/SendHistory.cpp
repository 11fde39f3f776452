/*
 * Keeps packet copies in a ring indexed by sequence modulo kPackets: storing 512 replaces 0, and
 * Find compares the full number so that 0 is then reported as gone.
 */
#include "SendHistory.h"

namespace engine {

void SendHistory::Store(uint16_t sequence, std::span<const uint8_t> packet) {
  Entry& e = entries_[sequence % kPackets];
  e.used = true;
  e.sequence = sequence;
  e.bytes.assign(packet.begin(), packet.end());
}

std::optional<std::span<const uint8_t>> SendHistory::Find(uint16_t sequence) const {
  const Entry& e = entries_[sequence % kPackets];
  if (!e.used || e.sequence != sequence) return std::nullopt;
  return std::span<const uint8_t>(e.bytes);
}

}  // namespace engine
