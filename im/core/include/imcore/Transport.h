// A call's packet path as both media engines see it: one object that is at
// once the light engine's and the full engine's transport. The two bases
// declare the same two operations, so one override serves both; the kind of
// media (0 voice, 1 video) is kept in both bases alike.
#pragma once

#include <cstdint>

#include "media/Transport.h"

namespace im {

class Transport : public mirthwane::Transport, public engine::Transport {
 public:
  int SendPacket(int channel, const void* data, int length) override = 0;
  int SendRTCPPacket(int channel, const void* data, int length) override = 0;

  void SetMediaKind(uint8_t kind) {
    mirthwane::Transport::mediaKind = kind;
    engine::Transport::mediaKind = kind;
  }
  uint8_t MediaKind() const { return engine::Transport::mediaKind; }
};

}  // namespace im
