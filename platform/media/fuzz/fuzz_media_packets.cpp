// What peers send the media engine: RTP and RTCP packets, VP8 payloads put
// back together into frames, and voice message containers. The first byte
// picks the reader; the rest is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Codecs.h"
#include "Rtp.h"
#include "VoiceMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::span<const uint8_t> in(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      if (auto h = engine::rtp::ParseHeader(in.data(), in.size()))
        if (h->payloadOffset + h->payloadLength > in.size()) __builtin_trap();
      break;
    case 1:
      engine::rtp::ParseRtcp(in.data(), in.size());
      break;
    case 2: {
      std::vector<std::pair<size_t, size_t>> packets;
      if (engine::SplitVoiceMessage(in, packets))
        for (auto [at, n] : packets)
          if (at + n > in.size()) __builtin_trap();
      break;
    }
    default: {
      // Packets of up to 255 bytes, each led by its length and two bytes of
      // sequence; the marker is the top bit of the length byte's partner.
      engine::Vp8Assembler assembler;
      size_t at = 0;
      while (at + 3 <= in.size()) {
        size_t n = in[at];
        uint16_t seq = uint16_t(in[at + 1] << 8 | in[at + 2]);
        at += 3;
        n = std::min(n, in.size() - at);
        auto frame = assembler.Add(seq & 0x7FFF, seq >> 12, seq & 0x8000,
                                   in.subspan(at, n));
        if (frame && frame->size() > engine::Vp8Assembler::kMaxFrameBytes) __builtin_trap();
        if (frame) engine::Vp8KeyFrameSize(*frame);
        at += n;
      }
    }
  }
  return 0;
}
