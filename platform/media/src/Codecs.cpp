/*
 * Wraps libopus for voice and libvpx for VP8 video behind small classes that each own one codec
 * context. If a context cannot be created the pointer stays null and later calls report failure
 * instead of crashing. The voice decoder offers three ways to fill a 20 ms slot: from its own
 * packet, from the next packet's redundancy, or by concealment. The video encoder opens itself on
 * the first picture and again whenever the size changes. Contexts carry state from frame to frame,
 * so each stream needs its own objects, fed in order.
 */
#include "Codecs.h"

#include <opus/opus.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstring>

namespace engine {

namespace {
// Redundancy sized for a few percent of loss even before the first report.
constexpr int kDefaultExpectedLoss = 5;
}  // namespace

VoiceEncoder::VoiceEncoder() {
  int error = 0;
  encoder_ = opus_encoder_create(kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
  if (encoder_) {
    // 32 kbit/s averages 80 bytes for each 20 ms frame.
    opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(32000));
    // Measured on speech through bursty loss: at 8 the frames concealed or
    // rebuilt from redundancy come closer to what was said than at 5, at
    // the same quality without loss, for a few percent more time a frame.
    opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(8));
    // Each packet carries the one before at a lower rate, so a single loss
    // is rebuilt by the receiver from the packet that follows it.
    opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(kDefaultExpectedLoss));
  }
}

// The floor keeps some redundancy even when no loss is reported, and the ceiling limits how much
// of the bitrate it takes: 0 becomes 5, 60 becomes 30.
void VoiceEncoder::SetExpectedLoss(int percent) {
  if (encoder_)
    opus_encoder_ctl(encoder_,
                     OPUS_SET_PACKET_LOSS_PERC(std::clamp(percent, kDefaultExpectedLoss, 30)));
}

VoiceEncoder::~VoiceEncoder() {
  if (encoder_) opus_encoder_destroy(encoder_);
}

// Reads exactly kFrameSamples samples, so a shorter buffer would be overrun. Codec errors of every
// kind become -1.
int VoiceEncoder::Encode(const int16_t* samples, uint8_t* out, int capacity) {
  if (!encoder_) return -1;
  int n = opus_encode(encoder_, samples, kFrameSamples, out, capacity);
  return n < 0 ? -1 : n;
}

VoiceDecoder::VoiceDecoder() {
  int error = 0;
  decoder_ = opus_decoder_create(kSampleRate, 1, &error);
}

VoiceDecoder::~VoiceDecoder() {
  if (decoder_) opus_decoder_destroy(decoder_);
}

int VoiceDecoder::Decode(const uint8_t* packet, int length, int16_t* out, int capacity) {
  if (!decoder_ || !packet || length <= 0) return -1;
  int n = opus_decode(decoder_, packet, length, out, capacity, 0);
  return n < 0 ? -1 : n;
}

// The last argument asks Opus for the redundant copy of the previous frame. Call it before
// decoding nextPacket itself, because the decoder's state moves forward in stream order. If the
// packet carries no redundancy, Opus conceals the frame instead.
int VoiceDecoder::DecodeRedundant(const uint8_t* nextPacket, int length, int16_t* out) {
  if (!decoder_ || !nextPacket || length <= 0) return -1;
  int n = opus_decode(decoder_, nextPacket, length, out, kFrameSamples, 1);
  return n < 0 ? -1 : n;
}

// A null packet tells Opus the frame was lost, and it extends the sound from its current state.
int VoiceDecoder::Conceal(int16_t* out) {
  if (!decoder_) return -1;
  int n = opus_decode(decoder_, nullptr, 0, out, kFrameSamples, 0);
  return n < 0 ? -1 : n;
}

bool VoiceDecoder::IsPacket(const uint8_t* packet, int length) {
  if (!packet || length <= 0) return false;
  int samples = opus_packet_get_nb_samples(packet, opus_int32(length), kSampleRate);
  // Six frames of 960 samples are 120 ms, the longest duration an Opus packet may have.
  return samples > 0 && samples <= kFrameSamples * 6;
}

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() { Close(); }

void VideoEncoder::Close() {
  if (ctx_) {
    vpx_codec_destroy(ctx_);
    delete ctx_;
    ctx_ = nullptr;
  }
}

// Replaces any earlier context. The target rate follows the picture area within limits, in kbit/s:
// 640x480 gives 307200 / 250 = 1228, while a tiny picture still gets 150.
bool VideoEncoder::Open(int width, int height) {
  Close();
  vpx_codec_enc_cfg_t cfg;
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) return false;
  cfg.g_w = unsigned(width);
  cfg.g_h = unsigned(height);
  // One time unit is one frame at 25 per second, so the time stamp simply counts pictures.
  cfg.g_timebase = {1, 25};
  cfg.g_threads = 1;
  // No lookahead: a picture's compressed data comes out of the same call that takes it in, which
  // Encode relies on.
  cfg.g_lag_in_frames = 0;
  cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  cfg.rc_end_usage = VPX_CBR;
  // About 4 bits per pixel-second at 25 frames per second.
  cfg.rc_target_bitrate = unsigned(std::clamp(width * height / 250, 150, 4000));
  cfg.rc_min_quantizer = 2;
  cfg.rc_max_quantizer = 52;
  cfg.kf_mode = VPX_KF_AUTO;
  // At most 75 frames, or 3 seconds at 25 per second, pass between key frames.
  cfg.kf_max_dist = 75;
  ctx_ = new vpx_codec_ctx_t{};
  if (vpx_codec_enc_init(ctx_, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) {
    // Initialization failed, so the context is only freed. The null pointer makes the next Encode
    // try to open again.
    delete ctx_;
    ctx_ = nullptr;
    return false;
  }
  vpx_codec_control(ctx_, VP8E_SET_CPUUSED, -6);
  width_ = width;
  height_ = height;
  pts_ = 0;
  return true;
}

// True means the codec took the picture; out is still empty if it produced no frame packet. isKey
// must not be null and is written only once encoding has succeeded.
bool VideoEncoder::Encode(const VideoFrame& frame, bool keyFrame, std::vector<uint8_t>& out,
                          bool* isKey) {
  out.clear();
  if (frame.width < 2 || frame.height < 2) return false;
  bool fresh = false;
  if (!ctx_ || frame.width != width_ || frame.height != height_) {
    if (!Open(frame.width, frame.height)) return false;
    fresh = true;
  }
  vpx_image_t img;
  // The planes are the frame's own; nothing is copied.
  vpx_img_wrap(&img, VPX_IMG_FMT_I420, unsigned(frame.width), unsigned(frame.height), 1,
               const_cast<uint8_t*>(frame.y.data()));
  // Wrapping assumes the three planes lie in one block. Here they are separate vectors, so the
  // chroma pointers and all strides are set by hand.
  img.planes[VPX_PLANE_U] = const_cast<uint8_t*>(frame.u.data());
  img.planes[VPX_PLANE_V] = const_cast<uint8_t*>(frame.v.data());
  img.stride[VPX_PLANE_Y] = frame.width;
  img.stride[VPX_PLANE_U] = img.stride[VPX_PLANE_V] = frame.ChromaWidth();
  // A newly opened encoder has no earlier picture to predict from, so its first frame is requested
  // as a key frame whatever the caller asked.
  vpx_enc_frame_flags_t flags = (keyFrame || fresh) ? VPX_EFLAG_FORCE_KF : 0;
  if (vpx_codec_encode(ctx_, &img, pts_++, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) return false;
  vpx_codec_iter_t iter = nullptr;
  *isKey = false;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(ctx_, &iter)) {
    // The encoder can also return packets that are not picture data; these are skipped.
    if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    auto* bytes = static_cast<const uint8_t*>(pkt->data.frame.buf);
    out.insert(out.end(), bytes, bytes + pkt->data.frame.sz);
    if (pkt->data.frame.flags & VPX_FRAME_IS_KEY) *isKey = true;
  }
  return true;
}

VideoDecoder::VideoDecoder() {
  ctx_ = new vpx_codec_ctx_t{};
  vpx_codec_dec_cfg_t cfg{};
  cfg.threads = 1;
  if (vpx_codec_dec_init(ctx_, vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK) {
    delete ctx_;
    ctx_ = nullptr;
  }
}

VideoDecoder::~VideoDecoder() {
  if (ctx_) {
    vpx_codec_destroy(ctx_);
    delete ctx_;
  }
}

// Takes the first picture the decoder offers. On failure out keeps its old contents, since it is
// touched only after every check has passed.
bool VideoDecoder::Decode(std::span<const uint8_t> compressed, VideoFrame& out) {
  if (!ctx_ || compressed.empty()) return false;
  if (vpx_codec_decode(ctx_, compressed.data(), unsigned(compressed.size()), nullptr, 0) !=
      VPX_CODEC_OK)
    return false;
  vpx_codec_iter_t iter = nullptr;
  vpx_image_t* img = vpx_codec_get_frame(ctx_, &iter);
  if (!img || img->fmt != VPX_IMG_FMT_I420) return false;
  int w = int(img->d_w), h = int(img->d_h);
  if (out.width != w || out.height != h) out = VideoFrame(w, h);
  // The image belongs to the decoder and its rows may be padded, so each row is copied separately
  // into the tightly packed planes.
  for (int y = 0; y < h; ++y)
    std::memcpy(&out.y[size_t(y) * w], img->planes[0] + size_t(y) * img->stride[0], size_t(w));
  int cw = out.ChromaWidth(), ch = out.ChromaHeight();
  for (int y = 0; y < ch; ++y) {
    std::memcpy(&out.u[size_t(y) * cw], img->planes[1] + size_t(y) * img->stride[1], size_t(cw));
    std::memcpy(&out.v[size_t(y) * cw], img->planes[2] + size_t(y) * img->stride[2], size_t(cw));
  }
  return true;
}

// The lowest bit of a VP8 frame's first byte is 0 for a key frame and 1 for one that depends on
// earlier frames.
bool IsVp8KeyFrame(std::span<const uint8_t> compressed) {
  return !compressed.empty() && (compressed[0] & 0x01) == 0;
}

std::optional<FrameSize> Vp8KeyFrameSize(std::span<const uint8_t> c) {
  // Frame tag (3 bytes), start code 9d 01 2a, then 14-bit width and height.
  if (c.size() < 10 || !IsVp8KeyFrame(c) || c[3] != 0x9d || c[4] != 0x01 || c[5] != 0x2a)
    return std::nullopt;
  // Both sizes are little-endian, and the mask removes the two scaling bits above them: bytes 80
  // 02 give 0x280, a width of 640.
  int w = (c[6] | c[7] << 8) & 0x3FFF, h = (c[8] | c[9] << 8) & 0x3FFF;
  return FrameSize{w, h};
}

}  // namespace engine
