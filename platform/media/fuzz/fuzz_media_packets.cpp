// What peers send the media engine: RTP and RTCP packets, VP8 payloads put
// back together into frames, voice message containers, and voice packets
// in any order and timing through the jitter buffer into the decoder. The
// first byte picks the reader; the rest is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Codecs.h"
#include "JitterBuffer.h"
#include "Rtp.h"
#include "VoiceMessages.h"
#include "Vp8Assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::span<const uint8_t> in(data + 1, size - 1);
  switch (data[0] % 5) {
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
    case 4: {
      // Records of sequence (2 bytes), time stamp step in frames, arrival
      // step in ms, payload length and payload; the step byte's top bit
      // plays a frame after the record.
      engine::JitterBuffer jb;
      engine::VoiceDecoder decoder;
      std::vector<int16_t> pcm(engine::kFrameSamples * 6);
      uint32_t ts = 0;
      int64_t now = 0;
      size_t at = 0;
      while (at + 5 <= in.size()) {
        uint16_t seq = uint16_t(in[at] << 8 | in[at + 1]);
        ts += uint32_t(int8_t(in[at + 2])) * engine::JitterBuffer::kFrameUnits;
        now += in[at + 3] & 0x7F;
        bool play = in[at + 3] & 0x80;
        size_t n = std::min<size_t>(in[at + 4], in.size() - at - 5);
        at += 5;
        if (engine::VoiceDecoder::IsPacket(in.data() + at, int(n)))
          jb.Add(seq, ts, in.subspan(at, n), now);
        at += n;
        if (!play) continue;
        auto f = jb.Next(now);
        if (f.payload.size() > engine::JitterBuffer::kMaxPayload) __builtin_trap();
        if (jb.TargetMs() < engine::JitterBuffer::kMinTargetMs ||
            jb.TargetMs() > engine::JitterBuffer::kMaxTargetMs)
          __builtin_trap();
        if (f.kind == engine::JitterBuffer::Kind::kPacket)
          decoder.Decode(f.payload.data(), int(f.payload.size()), pcm.data(), int(pcm.size()));
        else if (f.kind == engine::JitterBuffer::Kind::kRedundant)
          decoder.DecodeRedundant(f.payload.data(), int(f.payload.size()), pcm.data());
        else if (f.kind == engine::JitterBuffer::Kind::kConcealed)
          decoder.Conceal(pcm.data());
      }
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
        assembler.Add(seq & 0x7FFF, seq >> 12, seq & 0x8000, in.subspan(at, n), int64_t(at));
        std::vector<uint16_t> nacks;
        assembler.TakeNacks(int64_t(at) * 10, nacks);
        while (auto frame = assembler.Next(int64_t(at) * 10)) {
          if (frame->bytes.size() > engine::Vp8Assembler::kMaxFrameBytes) __builtin_trap();
          engine::Vp8KeyFrameSize(frame->bytes);
        }
        at += n;
      }
    }
  }
  return 0;
}
