/*
 * Records microphone frames into a small container of Opus packets and plays such containers back.
 * The container is the 4-byte magic followed by packets, each after a two-byte big-endian length.
 * The start and stop calls change state under m_, while Tick does the coding, one packet per call
 * in each direction. Tick doesn't invoke finish callbacks itself but appends them to finished for
 * its caller to run, so they don't run under m_ there.
 */
#include "VoiceMessages.h"

#include <algorithm>
#include <cstring>

#include "EngineImpl.h"
#include "media/Transport.h"

namespace engine {

namespace {
constexpr uint8_t kMagic[4] = {'Q', 'V', 'O', '1'};
constexpr int kFrameMs = 20;
}  // namespace

// Fills packets with offset and length pairs into bytes, not copies, so they are valid for that
// buffer alone. A container without packets is refused; after a failure the list may hold those
// found so far.
bool SplitVoiceMessage(std::span<const uint8_t> bytes,
                       std::vector<std::pair<size_t, size_t>>& packets) {
  packets.clear();
  if (bytes.size() < 4 || std::memcmp(bytes.data(), kMagic, 4) != 0) return false;
  size_t at = 4;
  while (at < bytes.size()) {
    if (bytes.size() - at < 2) return false;
    size_t n = size_t(bytes[at]) << 8 | bytes[at + 1];
    at += 2;
    if (n == 0 || n > size_t(kMaxOpusPacket) || n > bytes.size() - at) return false;
    packets.emplace_back(at, n);
    at += n;
  }
  return !packets.empty();
}

void AppendVoicePacket(std::vector<uint8_t>& container, std::span<const uint8_t> packet) {
  if (container.empty()) container.assign(kMagic, kMagic + 4);
  // A packet of 300 bytes gets the length bytes 0x01 0x2C. Two bytes limit a packet to 65535.
  container.push_back(uint8_t(packet.size() >> 8));
  container.push_back(uint8_t(packet.size()));
  container.insert(container.end(), packet.begin(), packet.end());
}

int VoiceMessages::StartRecord(mirthwane::RecorderCallback* callback, int maxMs) {
  if (!callback || maxMs < kFrameMs) return -1;
  std::lock_guard<std::mutex> lock(m_);
  if (recording_) return -1;
  recording_ = std::make_unique<Recording>();
  recording_->callback = callback;
  recording_->maxMs = maxMs;
  return 0;
}

int VoiceMessages::StopRecord() {
  std::lock_guard<std::mutex> lock(m_);
  if (!recording_ || recording_->stopping) return -1;
  // Only marks the recording; the next Tick delivers it. Until then StartRecord is refused.
  recording_->stopping = true;
  return 0;
}

int VoiceMessages::StartPlayback(const char* bytes, int count,
                                 mirthwane::RecorderCallback* callback) {
  if (!bytes || count <= 0) return -1;
  auto p = std::make_unique<Playback>();
  p->bytes.assign(reinterpret_cast<const uint8_t*>(bytes),
                  reinterpret_cast<const uint8_t*>(bytes) + count);
  // Parsed before the lock is taken, so a malformed message leaves a running playback undisturbed.
  if (!SplitVoiceMessage(p->bytes, p->packets)) return -1;
  p->callback = callback;
  std::lock_guard<std::mutex> lock(m_);
  // The replaced playback's callback still gets its finish call, from the next Tick.
  if (playback_) replaced_.push_back(playback_->callback);
  playback_ = std::move(p);
  // A fresh decoder keeps the previous message's decoding state out of this one.
  decoder_ = std::make_unique<VoiceDecoder>();
  return 0;
}

int VoiceMessages::StopPlayback() {
  std::lock_guard<std::mutex> lock(m_);
  if (!playback_) return -1;
  playback_->stopping = true;
  return 0;
}

int VoiceMessages::PlaybackLevel() {
  std::lock_guard<std::mutex> lock(m_);
  return level_;
}

int VoiceMessages::Tick(const int16_t* mic, int speakerVolume, int16_t* played,
                        std::vector<std::function<void()>>& finished) {
  std::lock_guard<std::mutex> lock(m_);
  int playedSamples = 0;
  for (auto* cb : replaced_)
    if (cb) finished.push_back([cb] { cb->OnPlayFinished(); });
  replaced_.clear();

  if (recording_) {
    Recording& r = *recording_;
    if (!r.stopping) {
      uint8_t packet[kMaxOpusPacket];
      int n = encoder_.Encode(mic, packet, sizeof packet);
      if (n > 0) {
        AppendVoicePacket(r.bytes, std::span<const uint8_t>(packet, size_t(n)));
        ++r.packets;
      }
    }
    // Length is counted in stored packets: with maxMs 50 the third packet reaches 60 ms and ends
    // the recording. Frames that encode to nothing do not count.
    if (r.stopping || r.packets * kFrameMs >= r.maxMs) {
      // std::function needs a copyable callable, so the recording moves into a shared_ptr, which
      // also keeps its bytes alive until the callback has run.
      auto done = std::shared_ptr<Recording>(std::move(recording_));
      finished.push_back([done] {
        done->callback->OnRecordFinished(reinterpret_cast<const char*>(done->bytes.data()),
                                         int(done->bytes.size()), done->packets * kFrameMs);
      });
    }
  }

  if (playback_) {
    Playback& p = *playback_;
    if (!p.stopping && p.next < p.packets.size()) {
      // The index advances even if decoding fails, so a bad packet costs one silent tick and
      // cannot stall playback.
      auto [at, n] = p.packets[p.next++];
      int samples = decoder_->Decode(p.bytes.data() + at, int(n), pcm_.data(), int(pcm_.size()));
      if (samples > 0) {
        float gain = float(std::clamp(speakerVolume, 0, 255)) / 255.0f;
        for (int i = 0; i < samples; ++i) pcm_[size_t(i)] = int16_t(float(pcm_[size_t(i)]) * gain);
        level_ = LevelOf(pcm_.data(), samples);
        // At most kFrameSamples are copied, the room played must have. It is left untouched when 0
        // is returned.
        playedSamples = std::min(samples, kFrameSamples);
        std::copy_n(pcm_.data(), playedSamples, played);
      }
    }
    // Playback ends in the same call that decodes the last packet, so that frame is returned
    // together with the finish callback.
    if (p.stopping || p.next >= p.packets.size()) {
      auto* cb = p.callback;
      playback_.reset();
      level_ = 0;
      if (cb) finished.push_back([cb] { cb->OnPlayFinished(); });
    }
  }
  return playedSamples;
}

bool VoiceMessages::Busy() {
  std::lock_guard<std::mutex> lock(m_);
  return recording_ || playback_;
}

}  // namespace engine
