// The two codecs behind the engine: Opus voice (48 kHz mono, 20 ms frames)
// and VP8 video, with VP8's RTP payload format (RFC 7741).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/VideoFrame.h"

struct OpusEncoder;
struct OpusDecoder;
struct vpx_codec_ctx;

namespace engine {

constexpr int kSampleRate = 48000;
constexpr int kFrameSamples = 960;  // 20 ms
constexpr int kMaxOpusPacket = 1275;

class VoiceEncoder {
 public:
  VoiceEncoder();
  ~VoiceEncoder();
  VoiceEncoder(const VoiceEncoder&) = delete;
  VoiceEncoder& operator=(const VoiceEncoder&) = delete;
  // One 20 ms frame in, one packet out (its size, or -1).
  int Encode(const int16_t* samples, uint8_t* out, int capacity);
  // The loss the receiver reports (0..100 %): the redundancy each packet
  // carries of the one before grows with it.
  void SetExpectedLoss(int percent);

 private:
  OpusEncoder* encoder_ = nullptr;
};

class VoiceDecoder {
 public:
  VoiceDecoder();
  ~VoiceDecoder();
  VoiceDecoder(const VoiceDecoder&) = delete;
  VoiceDecoder& operator=(const VoiceDecoder&) = delete;
  // Samples decoded into out (up to kFrameSamples * 6), or -1 for a bad packet.
  int Decode(const uint8_t* packet, int length, int16_t* out, int capacity);
  // One lost 20 ms frame: from the in-band redundancy of the packet that
  // followed it, or (no packet) concealed from what was decoded before.
  // Returns kFrameSamples, or -1.
  int DecodeRedundant(const uint8_t* nextPacket, int length, int16_t* out);
  int Conceal(int16_t* out);
  // Whether the bytes are a well-formed Opus packet.
  static bool IsPacket(const uint8_t* packet, int length);

 private:
  OpusDecoder* decoder_ = nullptr;
};

class VideoEncoder {
 public:
  VideoEncoder();
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  // Encodes one picture (reopening for a new size); out receives the
  // compressed frame. False on a codec error.
  bool Encode(const VideoFrame& frame, bool keyFrame, std::vector<uint8_t>& out, bool* isKey);

 private:
  bool Open(int width, int height);
  void Close();
  vpx_codec_ctx* ctx_ = nullptr;
  int width_ = 0, height_ = 0;
  int64_t pts_ = 0;
};

class VideoDecoder {
 public:
  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;
  bool Decode(std::span<const uint8_t> compressed, VideoFrame& out);

 private:
  vpx_codec_ctx* ctx_ = nullptr;
};

// Whether a compressed VP8 frame is a key frame.
bool IsVp8KeyFrame(std::span<const uint8_t> compressed);
// The picture size a key frame announces; nullopt when its header is cut
// short or not a VP8 key frame's.
std::optional<FrameSize> Vp8KeyFrameSize(std::span<const uint8_t> compressed);
// The largest picture a peer may send (1920x1080 and smaller fit).
constexpr int kMaxVideoWidth = 2048, kMaxVideoHeight = 2048;

// Splits a compressed frame into RTP payloads of at most maxPayload bytes,
// each with its payload descriptor; emit(payload, last) per packet. The
// buffer handed to emit is reused, and nothing is allocated once scratch
// has grown to size.
template <class Emit>
void PacketizeVp8(std::span<const uint8_t> frame, uint16_t pictureId, size_t maxPayload,
                  std::vector<uint8_t>& scratch, Emit&& emit) {
  constexpr size_t kDescriptor = 4;
  const size_t chunk = maxPayload > kDescriptor ? maxPayload - kDescriptor : 1;
  scratch.resize(kDescriptor + chunk);
  size_t at = 0;
  do {
    size_t n = std::min(chunk, frame.size() - at);
    scratch[0] = uint8_t(0x80 | (at == 0 ? 0x10 : 0));  // X, S at the partition's start
    scratch[1] = 0x80;                                  // I: a picture id follows
    scratch[2] = uint8_t(0x80 | ((pictureId >> 8) & 0x7F));
    scratch[3] = uint8_t(pictureId);
    if (n) std::copy_n(frame.data() + at, n, scratch.data() + kDescriptor);
    at += n;
    emit(std::span<const uint8_t>(scratch.data(), kDescriptor + n), at >= frame.size());
  } while (at < frame.size());
}

}  // namespace engine
