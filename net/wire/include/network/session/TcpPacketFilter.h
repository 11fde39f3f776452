// Frames of flat records over TCP: an 8-byte header (int32 record type, int32
// length of the whole frame including the header) and the rest of the frame.
#pragma once

#include "network/session/PacketFilter.h"

namespace network::session {

class TCPPacketFilter : public IPacketFilter {
 public:
  // Shortest frame: its own header.
  static constexpr int kHeaderLength = 8;

  void Feed(const char* data, int len) override;

 protected:
  ScanResult Scan(const char* data, size_t len) override;
};

}  // namespace network::session
