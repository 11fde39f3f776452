// The guard against sending too fast, shared by every chat window of the
// process: after a first send, three more within 500 ms of their
// predecessor pass; the next quick one is refused and opens a 3000 ms block
// counted from the last accepted send. The count of quick sends never
// decays by itself; only a block that ran out resets it.
//
// Tick counts are the 32-bit millisecond clock (GetTickCount); differences
// are taken modulo 2^32, so the clock may wrap.
//
// Threads: the UI thread only (no lock).
#pragma once

#include <cstdint>

class SendRateLimit {
 public:
  static constexpr uint32_t kQuickSendMs = 500;  // closer sends count as quick
  static constexpr uint32_t kMaxQuickSends = 3;  // quick sends allowed in a row
  static constexpr uint32_t kBlockMs = 3000;     // refusal time after one too many

  // The process-wide state every chat window uses.
  static SendRateLimit& Shared();

  // True when a send at `nowTick` is accepted; an accepted send becomes the
  // last one. A refused send changes nothing but the block.
  bool TryAccept(uint32_t nowTick);

 private:
  uint32_t lastTick_ = 0;
  uint32_t quickSends_ = 0;
  uint32_t blockMs_ = 0;
};
