// Two engines in one process joined by transports that hand every packet
// straight to the other engine's receive operations.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "media/EngineHost.h"

namespace mediatest {

// Delivers a channel's packets to a channel of another engine; drops the
// packets the filter refuses (the n-th packet, counted from 0).
class LoopTransport : public engine::Transport {
 public:
  LoopTransport(engine::EngineWrapper* to, int toChannel, bool video)
      : to_(to), toChannel_(toChannel), video_(video) {
    mediaKind = video ? 1 : 0;
  }
  std::function<bool(int)> keep = [](int) { return true; };

  int SendPacket(int, const void* data, int length) override {
    int n = sent++;
    if (!keep(n)) return 0;
    return (video_ ? to_->ReceivedVideoRTP(toChannel_, data, length)
                   : to_->ReceivedVoiceRTP(toChannel_, data, length)) == 0
               ? length
               : 0;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    ++rtcp;
    return (video_ ? to_->ReceivedVideoRTCP(toChannel_, data, length)
                   : to_->ReceivedVoiceRTCP(toChannel_, data, length)) == 0
               ? length
               : 0;
  }

  std::atomic<int> sent{0};
  std::atomic<int> rtcp{0};

 private:
  engine::EngineWrapper* to_;
  int toChannel_;
  bool video_;
};

}  // namespace mediatest
