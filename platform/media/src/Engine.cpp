#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <utility>

#include "CallLog.h"
#include "EngineImpl.h"
#include "Renderers.h"
#include "VoiceMessages.h"
#include "os/Thread.h"

namespace engine {

namespace {
constexpr int kTickMs = 20;
// A playout dry for this long (100 ms) plays silence.
constexpr int kDryTicksToSilence = 5;
constexpr int kRtcpEveryTicks = 100;  // 2 s
constexpr int kMaxChannels = 256;
// A channel's own playout gain (voice setting 6) lifts a quiet peer at most
// this much (+12 dB); beyond it only clipping grows.
constexpr float kMaxChannelGain = 4.0f;
// From a sample handed to the speaker to its echo handed back by the
// microphone where the devices do not say (a caller's own microphone and
// speaker): a tick each way. ALSA devices report their buffers' delay. The
// canceller finds the true delay itself; this is where it starts looking.
constexpr int kDeviceDelayMs = 2 * kTickMs;
constexpr size_t kMaxVideoPayload = 1100;
// A renderer whose pictures stopped this long ago (25 a second come while a
// stream runs) is cleared: no frozen picture of a member who left.
constexpr int64_t kStalePictureMs = 1000;
constexpr uint32_t kVideoFrameUnits = 90000 / 25;  // 25 pictures a second
// Lip sync: a picture this close to its sound is shown at once; one that
// would wait longer than the jitter buffer ever delays voice is shown anyway.
constexpr int64_t kSyncToleranceMs = 20;
constexpr int64_t kMaxSyncWaitMs = 450;
constexpr size_t kMaxWaitingPictures = 16;
}  // namespace

int LevelOf(const int16_t* samples, int count) {
  if (count <= 0) return 0;
  double sum = 0;
  for (int i = 0; i < count; ++i) sum += double(samples[i]) * double(samples[i]);
  double rms = std::sqrt(sum / count) / 32768.0;
  if (rms <= 0.001) return 0;  // -60 dBFS
  double db = 20.0 * std::log10(rms);
  return std::clamp(static_cast<int>(std::lround((db + 60.0) * 100.0 / 60.0)), 0, 100);
}

Interface* MakeInterface(EngineImpl& engine);  // EngineDevices.cpp

EngineImpl::EngineImpl(const EngineOptions& options)
    : options_(options),
      log_(std::make_unique<CallLog>()),
      renderers_(std::make_unique<Renderers>()),
      messages_(std::make_unique<VoiceMessages>()),
      ssrcSeed_(std::random_device{}()),
      start_(std::chrono::steady_clock::now()) {
  interface_.reset(MakeInterface(*this));
  cameras_ = V4l2Cameras();
  microphones_ = AlsaCards(true);
  speakers_ = AlsaCards(false);
  for (const auto& pcm : options_.extraAlsaDevices) {
    microphones_.push_back({pcm, pcm});
    speakers_.push_back({pcm, pcm});
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    OpenSoundDevices();
  }
  if (!options_.manualClock) thread_ = std::thread([this] { Run(); });
}

EngineImpl::~EngineImpl() {
  {
    std::lock_guard<std::mutex> lock(runMu_);
    stop_ = true;
  }
  runCv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Interface* EngineImpl::GetInterface() { return interface_.get(); }

void EngineImpl::EnableCallLog(bool on) { log_->Enable(on); }
std::vector<std::string> EngineImpl::TakeCallLog() { return log_->Take(); }

int64_t EngineImpl::NowMs() const {
  if (options_.manualClock) {
    std::lock_guard<std::mutex> lock(mu_);
    return ticks_ * kTickMs;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

uint32_t EngineImpl::ArrivalUnits(int rate) const {
  return static_cast<uint32_t>(NowMs() * rate / 1000);
}

bool EngineImpl::OnEngineThread() const { return tickThread_.load() == std::this_thread::get_id(); }

void EngineImpl::Run() {
  os::SetCurrentThreadName("MediaEngineTick");
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(runMu_);
  while (!stop_) {
    // An idle engine sleeps until a change may need it (a WakeTicks after
    // it, under runMu_, cannot slip between the check and the wait).
    wake_ = false;
    if (!NeedsTicks()) {
      runCv_.wait(lock, [this] { return stop_ || wake_; });
      if (stop_) break;
      // The first tick comes at once.
      next = std::chrono::steady_clock::now() - std::chrono::milliseconds(kTickMs);
    }
    next += std::chrono::milliseconds(kTickMs);
    if (runCv_.wait_until(lock, next, [this] { return stop_; })) break;
    lock.unlock();
    tickThread_ = std::this_thread::get_id();
    Tick();
    lock.lock();
    // After a stall the engine goes on from now rather than catching up.
    auto now = std::chrono::steady_clock::now();
    if (now - next > std::chrono::milliseconds(10 * kTickMs)) next = now;
  }
}

bool EngineImpl::NeedsTicks() {
  constexpr int64_t kLevelLingerMs = 2000;
  const int64_t now = NowMs();
  bool needed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    needed = !voice_.empty() || !video_.empty() || capturing_ || loopback_ >= 0 ||
             (levelAskedMs_ >= 0 && now - levelAskedMs_ < kLevelLingerMs);
    // A level read after a sleep is not the one from before it.
    if (!needed) micLevel_ = 0;
  }
  return needed || messages_->Busy() || renderers_->HasPreviews();
}

void EngineImpl::WakeTicks() {
  {
    std::lock_guard<std::mutex> lock(runMu_);
    wake_ = true;
  }
  runCv_.notify_all();
}

void EngineImpl::Step(int ticks) {
  if (!options_.manualClock) return;
  for (int i = 0; i < ticks; ++i) {
    tickThread_ = std::this_thread::get_id();
    Tick();
  }
  tickThread_ = std::thread::id{};
}

void EngineImpl::Tick() {
  int64_t now;
  int speaker;
  bool realMicrophone;
  int echoDelayMs = kDeviceDelayMs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    now = ++ticks_ * kTickMs;
    realMicrophone = options_.microphone || in_;
    // Through real devices the echo comes back after both buffers' delays.
    if (in_ && out_) echoDelayMs = outDelayMs_ + in_->DelayMs();
    speaker = audio_.speakerVolume;
    processor_.Configure(audio_.aec, audio_.agc, audio_.ns);
    if (options_.microphone) {
      options_.microphone(mic_.data(), kFrameSamples);
      double gain = audio_.micVolume / 255.0;
      for (auto& v : mic_) v = int16_t(std::lround(v * gain));
    } else if (in_) {
      in_->Read(mic_.data(), kFrameSamples);
      double gain = audio_.micVolume / 255.0;
      for (auto& v : mic_) v = int16_t(std::lround(v * gain));
    } else {
      // The synthetic microphone: a steady tone at -12 dBFS, through the
      // microphone volume.
      double gain = 0.25 * audio_.micVolume / 255.0;
      double step = 2.0 * std::numbers::pi * options_.toneHz / kSampleRate;
      for (int i = 0; i < kFrameSamples; ++i) {
        mic_[size_t(i)] = int16_t(std::lround(32767.0 * gain * std::sin(tonePhase_)));
        tonePhase_ = std::fmod(tonePhase_ + step, 2.0 * std::numbers::pi);
      }
    }
    micLevel_ = LevelOf(mic_.data(), kFrameSamples);
  }
  // What the speakers played in the last ticks comes back in this capture.
  // The synthetic tone is a calibration signal with no room around it:
  // gain and noise control would only bend it.
  if (realMicrophone) processor_.ProcessCapture(mic_.data(), kFrameSamples, echoDelayMs);
  if (!options_.manualClock) now = NowMs();
  std::vector<std::function<void()>> finished;
  std::array<int16_t, kFrameSamples> message{};
  int messageSamples = messages_->Tick(mic_.data(), speaker, message.data(), finished);
  for (auto& f : finished) f();
  MixPlayout(message.data(), messageSamples, now);
  PresentSynchronized(now);
  bool rtcpDue = ticks_ % kRtcpEveryTicks == 0;
  TickVoice(rtcpDue);
  TickVideoFeedback(now);
  if (ticks_ % 2 == 0) TickVideo(now, rtcpDue);
}

void EngineImpl::MixPlayout(const int16_t* message, int messageSamples, int64_t nowMs) {
  mix_.fill(0);
  auto add = [this](const int16_t* from, int n) {
    for (int i = 0; i < n; ++i)
      mix_[size_t(i)] = int16_t(std::clamp(int(mix_[size_t(i)]) + from[i], -32768, 32767));
  };
  add(message, messageSamples);
  int speaker;
  {
    std::lock_guard<std::mutex> lock(mu_);
    speaker = audio_.speakerVolume;
    tickVoice_.clear();
    for (auto& [id, c] : voice_) tickVoice_.push_back(c);
  }
  for (auto& c : tickVoice_) {
    std::lock_guard<std::mutex> lock(c->m);
    int n = c->receiving ? PlayFrame(*c, nowMs) : 0;
    if (n > 0 && c->playing) {
      // Played through the engine's own gain into the playout device (the
      // null device keeps only the level).
      float gain = float(speaker) / 255.0f * c->gain;
      for (int i = 0; i < n; ++i)
        c->pcm[size_t(i)] =
            int16_t(std::clamp(float(c->pcm[size_t(i)]) * gain, -32768.0f, 32767.0f));
      c->playLevel = LevelOf(c->pcm.data(), n);
      add(c->pcm.data(), n);
    }
    // The level follows what the channel plays: once nothing has come for
    // longer than the gaps between packets (the sender stopped), it is
    // silent, not stuck at the last packet's level.
    c->dryTicks = n > 0 ? 0 : c->dryTicks + 1;
    if (c->dryTicks >= kDryTicksToSilence) c->playLevel = 0;
  }
  tickVoice_.clear();
  // The echo canceller's reference is exactly what goes to the speakers.
  processor_.AnalyzePlayout(mix_.data(), kFrameSamples);
  if (options_.speaker) {
    options_.speaker(mix_.data(), kFrameSamples);
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (out_) {
    out_->Write(mix_.data(), kFrameSamples);
    outDelayMs_ = out_->DelayMs();
  }  // the null output takes nothing
}

// The channel's next 20 ms: frames from its jitter buffer decoded into its
// playout queue until a tick's worth waits (a shortened frame leaves less),
// taken into its pcm buffer (with its lock held); the samples, 0 for none.
int EngineImpl::PlayFrame(VoiceChannel& c, int64_t nowMs) {
  // Each frame taken is shorter than a tick by at most a period, or left
  // out when silent: a few frames always fill the tick.
  constexpr int kMostFramesPerTick = 4;
  for (int i = 0; i < kMostFramesPerTick && c.playout.Size() < kFrameSamples; ++i) {
    JitterBuffer::Frame f = c.jitter.Next(nowMs + c.playout.QueuedMs());
    if (f.kind == JitterBuffer::Kind::kNothing) break;
    int n = -1;
    switch (f.kind) {
      case JitterBuffer::Kind::kNothing:
        break;
      case JitterBuffer::Kind::kPacket:
        n = c.decoder.Decode(f.payload.data(), int(f.payload.size()), c.pcm.data(),
                             int(c.pcm.size()));
        break;
      case JitterBuffer::Kind::kRedundant:
        n = c.decoder.DecodeRedundant(f.payload.data(), int(f.payload.size()), c.pcm.data());
        break;
      case JitterBuffer::Kind::kConcealed:
        n = c.decoder.Conceal(c.pcm.data());
        break;
    }
    if (n < 0) n = c.decoder.Conceal(c.pcm.data());  // a packet the decoder refused
    // A peer's longer packets play their first 20 ms (this engine sends
    // 20 ms packets).
    c.playout.Push(c.pcm.data(), std::clamp(n, 0, kFrameSamples), f.shorten);
  }
  return c.playout.Take(c.pcm.data(), kFrameSamples);
}

bool EngineImpl::UpdateCamera(bool needed, int number, int code) {
  bool real = number >= 1 && number <= int(cameras_.size());
  if (!needed || !real) {
    camera_.reset();  // the camera's light goes off with its last use
    cameraNumber_ = 0;
    cameraPicture_ = false;
    return false;
  }
  // Opened once per choice: a camera that fails to open is not tried again
  // every tick, only when chosen again or needed anew.
  if (number != cameraNumber_ || code != cameraCode_) {
    FrameSize size = CaptureSizeForCode(code);
    camera_ = OpenV4l2Camera(cameras_[size_t(number - 1)].path, size.width, size.height);
    cameraNumber_ = number;
    cameraCode_ = code;
    cameraPicture_ = false;
  }
  if (camera_ && camera_->Grab(ownCamera_)) cameraPicture_ = true;
  return cameraPicture_;
}

void EngineImpl::OpenSoundDevices() {
  in_.reset();
  out_.reset();
  size_t mic = size_t(audio_.input - 1), speaker = size_t(audio_.output - 1);
  if (mic < microphones_.size()) in_ = OpenAlsaIn(microphones_[mic].pcm);
  if (speaker < speakers_.size()) out_ = OpenAlsaOut(speakers_[speaker].pcm);
}

void EngineImpl::Send(ChannelBase& c, const uint8_t* data, size_t length, bool rtcp,
                      std::unique_lock<std::mutex>& lock) {
  Transport* t = c.transport;
  if (!t) return;
  ++c.inflight;
  lock.unlock();
  if (rtcp)
    t->SendRTCPPacket(c.id, data, int(length));
  else
    t->SendPacket(c.id, data, int(length));
  lock.lock();
  if (--c.inflight == 0) c.idle.notify_all();
}

void EngineImpl::SendRtcp(ChannelBase& c, bool sending, uint32_t rtpNow,
                          std::unique_lock<std::mutex>& lock) {
  c.rtcp.clear();
  std::optional<rtp::ReportBlock> block;
  if (c.received.HasPackets()) block = c.received.TakeReport();
  if (sending) {
    auto ms = uint64_t(NowMs());
    uint64_t ntp = ((ms / 1000 + 2208988800ull) << 32) | (((ms % 1000) << 32) / 1000);
    rtp::AppendSenderReport(c.rtcp, c.ssrc, ntp, rtpNow, c.packetsSent, c.octetsSent,
                            block ? &*block : nullptr);
  } else if (block) {
    rtp::AppendReceiverReport(c.rtcp, c.ssrc, *block);
  }
  if (!c.rtcp.empty()) Send(c, c.rtcp.data(), c.rtcp.size(), true, lock);
}

void EngineImpl::TickVoice(bool rtcpDue) {
  std::vector<std::shared_ptr<VoiceChannel>>& channels =
      tickVoice_;  // kept: no allocation per tick
  bool allMuted;
  {
    std::lock_guard<std::mutex> lock(mu_);
    channels.clear();
    for (auto& [id, c] : voice_) channels.push_back(c);
    allMuted = allMuted_;
  }
  for (auto& cp : channels) {
    VoiceChannel& c = *cp;
    std::unique_lock<std::mutex> lock(c.m);
    if (c.sending) {
      if (!c.muted && !allMuted && c.transport) {
        int n = c.encoder.Encode(mic_.data(), c.packet.data() + rtp::kHeaderSize,
                                 int(c.packet.size() - rtp::kHeaderSize));
        if (n > 0) {
          rtp::WriteHeader(c.packet.data(), false, rtp::kOpusPayloadType, c.sequence++, c.timestamp,
                           c.ssrc);
          ++c.packetsSent;
          c.octetsSent += uint32_t(n);
          Send(c, c.packet.data(), rtp::kHeaderSize + size_t(n), false, lock);
        }
      }
      c.timestamp += kFrameSamples;
    }
    // The frame sent this tick was captured now.
    if (rtcpDue && c.transport) SendRtcp(c, c.sending, c.timestamp - kFrameSamples, lock);
  }
  channels.clear();
}

void EngineImpl::TickVideoFeedback(int64_t nowMs) {
  std::vector<std::shared_ptr<VideoChannel>> channels;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [id, c] : video_) channels.push_back(c);
  }
  for (auto& cp : channels) {
    VideoChannel& c = *cp;
    std::unique_lock<std::mutex> lock(c.m);
    if (!c.receiving) continue;
    DecodeWhole(c, false, nowMs, lock);
    if (!c.transport) continue;
    c.assembler.TakeNacks(nowMs, c.nacks);
    c.rtcp.clear();
    if (!c.nacks.empty()) rtp::AppendNack(c.rtcp, c.ssrc, c.received.Ssrc(), c.nacks);
    if (c.pictureLossPending) {
      c.pictureLossPending = false;
      rtp::AppendPictureLossIndication(c.rtcp, c.ssrc, c.received.Ssrc());
    }
    if (!c.rtcp.empty()) Send(c, c.rtcp.data(), c.rtcp.size(), true, lock);
  }
}

void EngineImpl::TickVideo(int64_t nowMs, bool rtcpDue) {
  std::vector<std::shared_ptr<VideoChannel>>& channels = tickVideo_;
  bool capturing;
  int code, loopback, cameraNumber;
  uint32_t captureFrame;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cameraNumber = captureDevice_;
    channels.clear();
    for (auto& [id, c] : video_) channels.push_back(c);
    capturing = capturing_;
    code = captureCode_;
    loopback = loopback_;
    captureFrame = captureFrame_;
    if (capturing_ || renderers_->HasPreviews()) ++captureFrame_;
  }
  // A real camera, when one is chosen, stands in for the test card.
  bool fromCamera = UpdateCamera(capturing || renderers_->HasPreviews(), cameraNumber, code);
  // The own camera: previews and the channel -1 renderer show what it takes.
  bool ownShown = capturing && renderers_->IsRendering(-1);
  if (ownShown || renderers_->HasPreviews()) {
    FrameSize size = CaptureSizeForCode(code);
    if (!fromCamera && (ownCamera_.width != size.width || ownCamera_.height != size.height))
      ownCamera_ = VideoFrame(size.width, size.height);
    if (!fromCamera) DrawTestCard(ownCamera_, -1, captureFrame);
    renderers_->PresentPreviews(ownCamera_);
    if (ownShown) renderers_->Present(-1, ownCamera_, nowMs);
  }
  renderers_->ClearStale(nowMs, kStalePictureMs);
  for (auto& cp : channels) {
    VideoChannel& c = *cp;
    std::unique_lock<std::mutex> lock(c.m);
    bool sendsNow = capturing && c.sending && (c.transport || c.id == loopback);
    if (sendsNow) {
      FrameSize size = CaptureSizeForCode(c.resolutionCode >= 0 ? c.resolutionCode : code);
      if (!fromCamera && (c.capture.width != size.width || c.capture.height != size.height))
        c.capture = VideoFrame(size.width, size.height);
      if (!fromCamera) DrawTestCard(c.capture, c.id, c.frameNumber);
      ++c.frameNumber;
      const VideoFrame& picture = fromCamera ? ownCamera_ : c.capture;
      bool isKey = false;
      bool key = std::exchange(c.keyRequested, false);
      if (c.encoder.Encode(picture, key, c.compressed, &isKey) && !c.compressed.empty()) {
        uint16_t pictureId = c.pictureId++ & 0x7FFF;
        uint32_t ts = c.timestamp;
        // Packets go out one by one with the lock released around each send,
        // so the compressed frame is moved aside first.
        std::vector<uint8_t> frame = std::move(c.compressed);
        PacketizeVp8(frame, pictureId, kMaxVideoPayload, c.scratch,
                     [&](std::span<const uint8_t> payload, bool last) {
                       rtp::WriteHeader(c.packet.data(), last, rtp::kVp8PayloadType, c.sequence++,
                                        ts, c.ssrc);
                       std::copy(payload.begin(), payload.end(),
                                 c.packet.begin() + rtp::kHeaderSize);
                       size_t n = rtp::kHeaderSize + payload.size();
                       ++c.packetsSent;
                       c.octetsSent += uint32_t(payload.size());
                       c.history.Store(uint16_t(c.sequence - 1),
                                       std::span<const uint8_t>(c.packet.data(), n));
                       if (c.id == loopback) {
                         lock.unlock();
                         DeliverVideo(c, c.packet.data(), n, true);
                         lock.lock();
                       }
                       Send(c, c.packet.data(), n, false, lock);
                     });
        c.compressed = std::move(frame);
      }
    }
    if (c.sending) c.timestamp += kVideoFrameUnits;
    if (rtcpDue && c.transport) SendRtcp(c, sendsNow, c.timestamp - kVideoFrameUnits, lock);
  }
  channels.clear();
}

// ---- Channels

int EngineImpl::NewChannelId() {
  if (voice_.size() + video_.size() >= size_t(kMaxChannels)) return -1;
  return nextChannel_++;
}

uint32_t EngineImpl::NewSsrc() {
  ssrcSeed_ = ssrcSeed_ * 1664525u + 1013904223u;
  return ssrcSeed_;
}

std::shared_ptr<VoiceChannel> EngineImpl::Voice(int ch) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = voice_.find(ch);
  return it == voice_.end() ? nullptr : it->second;
}

std::shared_ptr<VideoChannel> EngineImpl::Video(int ch) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = video_.find(ch);
  return it == video_.end() ? nullptr : it->second;
}

int EngineImpl::Detach(ChannelBase& c) {
  std::unique_lock<std::mutex> lock(c.m);
  if (!c.transport) return -1;
  c.transport = nullptr;
  // A send running on the engine thread finishes before this returns, unless
  // the transport itself deregisters from inside that send.
  if (!OnEngineThread()) c.idle.wait(lock, [&] { return c.inflight == 0; });
  return 0;
}

int EngineImpl::Init(int mode) {
  log_->Add("Init", mode);
  return 0;
}

template <class Channel>
int EngineImpl::AddChannel(std::map<int, std::shared_ptr<Channel>>& channels, bool own) {
  const WakeAfter wake{this};  // a channel needs the ticks
  std::lock_guard<std::mutex> lock(mu_);
  int id = NewChannelId();
  if (id < 0) return -1;
  auto c = std::make_shared<Channel>();
  c->id = id;
  c->own = own;
  c->ssrc = NewSsrc();
  channels[id] = c;
  return id;
}

int EngineImpl::CreateVoiceChannel(int own) {
  log_->Add("CreateVoiceChannel", own);
  return AddChannel(voice_, own != 0);
}

int EngineImpl::CreateVoiceChannel() {
  log_->Add("CreateVoiceChannel");
  return AddChannel(voice_, true);  // a group's send channel
}

int EngineImpl::DeleteVoiceChannel(int ch) {
  log_->Add("DeleteVoiceChannel", ch);
  std::shared_ptr<VoiceChannel> c;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = voice_.find(ch);
    if (it == voice_.end()) return -1;
    c = it->second;
    voice_.erase(it);
  }
  Detach(*c);
  return 0;
}

int EngineImpl::RegisterVoiceTransport(int ch, Transport* transport) {
  log_->Add("RegisterVoiceTransport", ch, transport);
  auto c = Voice(ch);
  if (!c || !transport) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c->transport = transport;
  return 0;
}

int EngineImpl::DeregisterVoiceTransport(int ch) {
  log_->Add("DeregisterVoiceTransport", ch);
  auto c = Voice(ch);
  return c ? Detach(*c) : -1;
}

namespace {
template <class C>
int SetFlag(const std::shared_ptr<C>& c, bool C::*flag, bool on) {
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c.get()->*flag = on;
  return 0;
}
}  // namespace

int EngineImpl::StartVoiceSend(int ch) {
  log_->Add("StartVoiceSend", ch);
  return SetFlag(Voice(ch), &VoiceChannel::sending, true);
}
int EngineImpl::StartVoiceReceive(int ch) {
  log_->Add("StartVoiceReceive", ch);
  return SetFlag(Voice(ch), &VoiceChannel::receiving, true);
}
int EngineImpl::StartVoicePlayout(int ch) {
  log_->Add("StartVoicePlayout", ch);
  return SetFlag(Voice(ch), &VoiceChannel::playing, true);
}
int EngineImpl::StopVoiceSend(int ch) {
  log_->Add("StopVoiceSend", ch);
  return SetFlag(Voice(ch), &VoiceChannel::sending, false);
}
int EngineImpl::StopVoiceReceive(int ch) {
  log_->Add("StopVoiceReceive", ch);
  return SetFlag(Voice(ch), &VoiceChannel::receiving, false);
}
int EngineImpl::StopVoicePlayout(int ch) {
  log_->Add("StopVoicePlayout", ch);
  auto c = Voice(ch);
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c->playing = false;
  c->playLevel = 0;
  return 0;
}

int EngineImpl::ReceivedVoiceRTP(int ch, const void* data, int length) {
  auto c = Voice(ch);
  if (!c || !data || length <= 0) return -1;
  auto* bytes = static_cast<const uint8_t*>(data);
  auto h = rtp::ParseHeader(bytes, size_t(length));
  if (!h || h->payloadType != rtp::kOpusPayloadType) return -1;
  if (!VoiceDecoder::IsPacket(bytes + h->payloadOffset, int(h->payloadLength))) return -1;
  int64_t now = NowMs();
  uint32_t arrival = uint32_t(now * kSampleRate / 1000);
  std::lock_guard<std::mutex> lock(c->m);
  if (!c->receiving) return -1;
  c->received.OnPacket(h->ssrc, h->sequence, h->timestamp, arrival);
  // Decoded when its turn to play comes (the engine's mix).
  auto added =
      c->jitter.Add(h->sequence, h->timestamp,
                    std::span<const uint8_t>(bytes + h->payloadOffset, h->payloadLength), now);
  return added == JitterBuffer::Added::kTooLarge ? -1 : 0;
}

void EngineImpl::HandleRtcp(ChannelBase& c, const rtp::RtcpInfo& info, bool video) {
  for (const auto& b : info.blocks)
    if (b.ssrc == c.ssrc) {
      double rate = video ? 90.0 : 48.0;  // timestamp units per ms
      c.remoteQuality = rtp::QualityFigure(b.fractionLost / 256.0, b.jitter / rate);
      if (!video) static_cast<VoiceChannel&>(c).encoder.SetExpectedLoss(b.fractionLost * 100 / 256);
    }
  if (info.senderReport) {
    c.haveSenderClock = true;
    c.senderClockMs = rtp::NtpToMs(info.senderNtp);
    c.senderClockRtp = info.senderRtp;
  }
  if (video && info.pictureLoss && info.pictureLossSsrc == c.ssrc)
    static_cast<VideoChannel&>(c).keyRequested = true;
}

int EngineImpl::ReceivedVoiceRTCP(int ch, const void* data, int length) {
  auto c = Voice(ch);
  if (!c || !data || length <= 0) return -1;
  auto info = rtp::ParseRtcp(static_cast<const uint8_t*>(data), size_t(length));
  if (!info) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  HandleRtcp(*c, *info, false);
  return 0;
}

namespace {
int StoreSetting(const std::shared_ptr<VoiceChannel>& c, int index, int value) {
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c->settings[size_t(index)] = value;
  return 0;
}
}  // namespace

int EngineImpl::VoiceSetting1(int ch, int value) {
  log_->Add("VoiceSetting1", ch, value);
  return StoreSetting(Voice(ch), 1, value);
}
int EngineImpl::VoiceSetting2(int ch, int value) {
  log_->Add("VoiceSetting2", ch, value);
  return StoreSetting(Voice(ch), 2, value);
}
int EngineImpl::VoiceSetting3(int ch, int value) {
  log_->Add("VoiceSetting3", ch, value);
  return StoreSetting(Voice(ch), 3, value);
}
int EngineImpl::VoiceSetting4(int value) {
  log_->Add("VoiceSetting4", value);
  std::lock_guard<std::mutex> lock(mu_);
  voiceSetting4_ = value;
  return 0;
}
int EngineImpl::VoiceSetting5(int* out, int ch) {
  log_->Add("VoiceSetting5", out, ch);
  if (!out) return -1;
  if (ch == -1) {
    // A level meter polls this: the engine ticks on while it does.
    const int64_t now = NowMs();
    {
      std::lock_guard<std::mutex> lock(mu_);
      *out = micLevel_;
      levelAskedMs_ = now;
    }
    WakeTicks();
    return 0;
  }
  auto c = Voice(ch);
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  *out = c->playLevel;
  return 0;
}
int EngineImpl::VoiceSetting6(int ch, float value) {
  log_->Add("VoiceSetting6", ch, value);
  auto c = Voice(ch);
  if (!c) return -1;
  if (!std::isfinite(value) || value < 0) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c->gain = std::min(value, kMaxChannelGain);
  return 0;
}
int EngineImpl::VoiceSetting7(int ch, int value) {
  log_->Add("VoiceSetting7", ch, value);
  return StoreSetting(Voice(ch), 7, value);
}
int EngineImpl::VoiceSetting8(int ch, int value) {
  log_->Add("VoiceSetting8", ch, value);
  if (ch == -1) {
    std::vector<std::shared_ptr<VoiceChannel>> all;
    {
      std::lock_guard<std::mutex> lock(mu_);
      allMuted_ = value != 0;
      for (auto& [id, c] : voice_) all.push_back(c);
    }
    for (auto& c : all) SetFlag(c, &VoiceChannel::muted, value != 0);
    return 0;
  }
  return SetFlag(Voice(ch), &VoiceChannel::muted, value != 0);
}
int EngineImpl::VoiceSetting9(int ch, int value) {
  log_->Add("VoiceSetting9", ch, value);
  return StoreSetting(Voice(ch), 9, value);
}

namespace {
template <class C>
int ReceiveQuality(const std::shared_ptr<C>& c, double unitsPerMs) {
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(c->m);
  if (!c->received.HasPackets()) return 100;
  return rtp::QualityFigure(c->received.RecentLoss(), c->received.JitterUnits() / unitsPerMs);
}
template <class C>
int SendQuality(const std::shared_ptr<C>& c) {
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(c->m);
  return c->remoteQuality;
}
}  // namespace

int EngineImpl::VoiceQuality1(int ch) { return ReceiveQuality(Voice(ch), 48.0); }
int EngineImpl::VoiceQuality2(int ch) { return SendQuality(Voice(ch)); }
int EngineImpl::VideoQuality1(int ch) { return ReceiveQuality(Video(ch), 90.0); }
int EngineImpl::VideoQuality2(int ch) { return SendQuality(Video(ch)); }

int EngineImpl::SentVoicePackets(int ch) {
  auto c = Voice(ch);
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(c->m);
  return int(c->packetsSent);
}

std::vector<int> EngineImpl::VoiceChannels() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<int> ids;
  for (const auto& [id, c] : voice_) ids.push_back(id);
  return ids;
}

Engine::ReceiveCounts EngineImpl::VoiceReceiveCounts(int ch) {
  auto c = Voice(ch);
  if (!c) return {};
  std::lock_guard<std::mutex> lock(c->m);
  return {c->received.Received(), c->received.Expected()};
}

Engine::PlayoutCounts EngineImpl::VoicePlayoutCounts(int ch) {
  auto c = Voice(ch);
  if (!c) return {};
  std::lock_guard<std::mutex> lock(c->m);
  const auto& k = c->jitter.GetCounts();
  Engine::PlayoutCounts counts;
  counts.packets = k.packets;
  counts.redundant = k.redundant;
  counts.concealed = k.concealed;
  counts.nothing = k.nothing;
  counts.late = k.late;
  counts.duplicate = k.duplicate;
  counts.waited = k.waited;
  counts.silentDropped = c->playout.GetCounts().silentDropped;
  counts.scaledMs = double(c->playout.GetCounts().scaledSamples) * 1000.0 / kSampleRate;
  counts.targetMs = c->jitter.TargetMs();
  counts.delayMs = c->jitter.DelayMs();  // already counts what the queue holds
  counts.bufferedMs = c->jitter.BufferedMs();
  counts.playingTimestamp = c->jitter.PlayedTimestamp();
  return counts;
}

// ---- Video channels

int EngineImpl::CreateVideoChannel(int own) {
  log_->Add("CreateVideoChannel", own);
  return AddChannel(video_, own != 0);
}

int EngineImpl::CreateVideoChannel() {
  log_->Add("CreateVideoChannel");
  return AddChannel(video_, false);
}

int EngineImpl::DeleteVideoChannel(int ch) {
  log_->Add("DeleteVideoChannel", ch);
  std::shared_ptr<VideoChannel> c;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = video_.find(ch);
    if (it == video_.end()) return -1;
    c = it->second;
    video_.erase(it);
    if (loopback_ == ch) loopback_ = -1;
  }
  Detach(*c);
  renderers_->Remove(ch);
  return 0;
}

int EngineImpl::RegisterVideoTransport(int ch, Transport* transport) {
  log_->Add("RegisterVideoTransport", ch, transport);
  auto c = Video(ch);
  if (!c || !transport) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c->transport = transport;
  return 0;
}

int EngineImpl::DeregisterVideoTransport(int ch) {
  log_->Add("DeregisterVideoTransport", ch);
  auto c = Video(ch);
  return c ? Detach(*c) : -1;
}

int EngineImpl::ConnectAudioChannel(int videoCh, int voiceCh) {
  log_->Add("ConnectAudioChannel", videoCh, voiceCh);
  auto c = Video(videoCh);
  if (!c || !Voice(voiceCh)) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c->voice = voiceCh;
  return 0;
}

int EngineImpl::DisconnectAudioChannel(int videoCh) {
  log_->Add("DisconnectAudioChannel", videoCh);
  auto c = Video(videoCh);
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c->voice = -1;
  return 0;
}

int EngineImpl::StartVideoSend(int ch) {
  log_->Add("StartVideoSend", ch);
  auto c = Video(ch);
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  if (!c->sending) c->keyRequested = true;  // a new stream starts with a key frame
  c->sending = true;
  return 0;
}
int EngineImpl::StartVideoReceive(int ch) {
  log_->Add("StartVideoReceive", ch);
  return SetFlag(Video(ch), &VideoChannel::receiving, true);
}
int EngineImpl::StopVideoSend(int ch) {
  log_->Add("StopVideoSend", ch);
  return SetFlag(Video(ch), &VideoChannel::sending, false);
}
int EngineImpl::StopVideoReceive(int ch) {
  log_->Add("StopVideoReceive", ch);
  return SetFlag(Video(ch), &VideoChannel::receiving, false);
}

int EngineImpl::DeliverVideo(VideoChannel& c, const uint8_t* data, size_t length, bool fromLoopback,
                             bool onlyCount) {
  auto h = rtp::ParseHeader(data, length);
  if (!h || h->payloadType != rtp::kVp8PayloadType) return -1;
  uint32_t arrival = ArrivalUnits(90000);
  int64_t now = NowMs();
  std::unique_lock<std::mutex> lock(c.m);
  if (!c.receiving && !fromLoopback) return -1;
  if (!fromLoopback) c.received.OnPacket(h->ssrc, h->sequence, h->timestamp, arrival);
  // A loopback channel shows the pictures it sends: video reaching it from
  // the network (a hall returns the sender's stream) is counted for the
  // reports but would share its decoder with them.
  if (onlyCount) return 0;
  c.assembler.Add(h->sequence, h->timestamp, h->marker,
                  std::span<const uint8_t>(data + h->payloadOffset, h->payloadLength), now);
  return DecodeWhole(c, fromLoopback, now, lock);
}

int EngineImpl::DecodeWhole(VideoChannel& c, bool fromLoopback, int64_t nowMs,
                            std::unique_lock<std::mutex>& lock) {
  int result = 0;
  auto noteLoss = [&] {
    // A frame was given up: the decoder cannot go on before a key frame.
    if (c.assembler.TakeLoss() && !fromLoopback) {
      c.needKey = true;
      c.pictureLossPending = true;
    }
  };
  while (auto frame = c.assembler.Next(nowMs)) {
    noteLoss();
    std::span<const uint8_t> bytes = frame->bytes;
    if (c.needKey && !IsVp8KeyFrame(bytes)) {
      // A receiver that starts on a running stream asks for a key frame at
      // once, and again every ten pictures while none comes (the request may
      // be lost), instead of waiting for the sender's periodic one.
      if (!fromLoopback && c.framesAwaitingKey++ % 10 == 0) c.pictureLossPending = true;
      continue;
    }
    if (IsVp8KeyFrame(bytes)) {
      // A peer announcing an absurd size would make the decoder allocate for it.
      auto size = Vp8KeyFrameSize(bytes);
      if (!size || size->width > kMaxVideoWidth || size->height > kMaxVideoHeight) {
        c.needKey = true;
        result = -1;
        continue;
      }
    }
    if (!c.decoder.Decode(bytes, c.decoded)) {
      c.needKey = true;
      c.pictureLossPending = true;
      continue;
    }
    c.needKey = false;
    c.framesAwaitingKey = 0;
    c.hasDecoded = true;
    ++c.decodedCount;
    if (!renderers_->IsRendering(c.id)) continue;
    // Paired with a voice channel, the picture waits until the sound captured
    // with it plays (both clocks from the sender's reports).
    std::optional<int64_t> senderMs;
    if (c.voice >= 0 && c.haveSenderClock && !fromLoopback)
      senderMs = c.senderClockMs + int32_t(frame->timestamp - c.senderClockRtp) / 90;
    int voice = c.voice;
    VideoFrame shown = c.decoded;  // the window is reached with no lock held
    lock.unlock();
    int64_t now = NowMs();
    if (senderMs) {
      auto soundMs = VoicePlayoutSenderMs(voice);
      lock.lock();
      if (soundMs && (*senderMs > *soundMs + kSyncToleranceMs || !c.waiting.empty())) {
        if (c.waiting.size() >= kMaxWaitingPictures) c.waiting.pop_front();
        c.waiting.push_back({*senderMs, now, std::move(shown)});
        continue;
      }
      lock.unlock();
    }
    Show(c, std::move(shown), now);
    lock.lock();
  }
  noteLoss();
  return result;
}

void EngineImpl::Show(VideoChannel& c, VideoFrame frame, int64_t nowMs) {
  {
    std::lock_guard<std::mutex> lock(c.m);
    c.presented = frame;
    c.hasPresented = true;
  }
  renderers_->Present(c.id, frame, nowMs);
}

std::optional<int64_t> EngineImpl::VoicePlayoutSenderMs(int voiceCh) {
  auto v = Voice(voiceCh);
  if (!v) return std::nullopt;
  std::lock_guard<std::mutex> lock(v->m);
  if (!v->haveSenderClock || !v->jitter.Playing()) return std::nullopt;
  int32_t units = int32_t(v->jitter.PlayedTimestamp() - v->senderClockRtp);
  return v->senderClockMs + units / (kSampleRate / 1000);
}

void EngineImpl::PresentSynchronized(int64_t nowMs) {
  std::vector<std::shared_ptr<VideoChannel>>& channels = tickVideo_;
  {
    std::lock_guard<std::mutex> lock(mu_);
    channels.clear();
    for (auto& [id, c] : video_) channels.push_back(c);
  }
  for (auto& c : channels) {
    int voice;
    {
      std::lock_guard<std::mutex> lock(c->m);
      if (c->waiting.empty()) continue;
      voice = c->voice;
    }
    auto soundMs = voice >= 0 ? VoicePlayoutSenderMs(voice) : std::nullopt;
    std::optional<VideoFrame> due;
    {
      std::lock_guard<std::mutex> lock(c->m);
      // The newest picture whose sound plays; older ones are passed over.
      while (!c->waiting.empty()) {
        auto& w = c->waiting.front();
        bool ready = !soundMs || w.senderMs <= *soundMs + kSyncToleranceMs ||
                     nowMs - w.queuedMs >= kMaxSyncWaitMs;
        if (!ready) break;
        due = std::move(w.frame);
        c->waiting.pop_front();
      }
    }
    if (due) Show(*c, std::move(*due), nowMs);
  }
  channels.clear();
}

int EngineImpl::ReceivedVideoRTP(int ch, const void* data, int length) {
  auto c = Video(ch);
  if (!c || !data || length <= 0) return -1;
  bool loopback;
  {
    std::lock_guard<std::mutex> lock(mu_);
    loopback = loopback_ == ch;
  }
  return DeliverVideo(*c, static_cast<const uint8_t*>(data), size_t(length), false, loopback);
}

int EngineImpl::ReceivedVideoRTCP(int ch, const void* data, int length) {
  auto c = Video(ch);
  if (!c || !data || length <= 0) return -1;
  auto info = rtp::ParseRtcp(static_cast<const uint8_t*>(data), size_t(length));
  if (!info) return -1;
  {
    std::lock_guard<std::mutex> lock(c->m);
    HandleRtcp(*c, *info, true);
  }
  // In a meeting a receiver's requests reach the sender on the channel
  // that receives that receiver's pictures, not on the one that sends the
  // pictures it lost: a request names the stream by its SSRC.
  if (info->pictureLoss && info->pictureLossSsrc != c->ssrc)
    if (auto owner = VideoBySsrc(info->pictureLossSsrc)) {
      std::lock_guard<std::mutex> lock(owner->m);
      owner->keyRequested = true;
    }
  if (!info->nacked.empty())
    if (auto owner = VideoBySsrc(info->nackSsrc)) Resend(*owner, info->nacked);
  return 0;
}

std::shared_ptr<VideoChannel> EngineImpl::VideoBySsrc(uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, c] : video_)
    if (c->ssrc == ssrc) return c;  // set once when the channel is made
  return nullptr;
}

void EngineImpl::Resend(VideoChannel& c, const std::vector<uint16_t>& sequences) {
  std::unique_lock<std::mutex> lock(c.m);
  if (!c.sending) return;
  std::vector<uint8_t> packet;
  for (uint16_t seq : sequences) {
    auto sent = c.history.Find(seq);
    if (!sent) continue;  // too old: the receiver gives it up and asks for a key frame
    // Copied: the history may take new packets while the lock is released
    // around the send.
    packet.assign(sent->begin(), sent->end());
    Send(c, packet.data(), packet.size(), false, lock);
  }
}

int EngineImpl::AttachLoopbackChannel(int ch, int mode) {
  const WakeAfter wake{this};
  log_->Add("AttachLoopbackChannel", ch, mode);
  std::lock_guard<std::mutex> lock(mu_);
  if (!video_.count(ch)) return -1;
  loopback_ = ch;
  return 0;
}

int EngineImpl::DetachLoopbackChannel() {
  log_->Add("DetachLoopbackChannel");
  std::lock_guard<std::mutex> lock(mu_);
  loopback_ = -1;
  return 0;
}

std::optional<VideoFrame> EngineImpl::LastPresentedFrame(int ch) {
  auto c = Video(ch);
  if (!c) return std::nullopt;
  std::lock_guard<std::mutex> lock(c->m);
  if (!c->hasPresented) return std::nullopt;
  return c->presented;
}

std::optional<VideoFrame> EngineImpl::LastDecodedFrame(int ch) {
  auto c = Video(ch);
  if (!c) return std::nullopt;
  std::lock_guard<std::mutex> lock(c->m);
  if (!c->hasDecoded) return std::nullopt;
  return c->decoded;
}

std::vector<int> EngineImpl::VideoChannels() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<int> ids;
  for (const auto& [id, c] : video_) ids.push_back(id);
  return ids;
}

int EngineImpl::DecodedFrameCount(int ch) {
  auto c = Video(ch);
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(c->m);
  return c->decodedCount;
}

std::optional<VideoFrame> EngineImpl::SentFrame(int ch, uint32_t frameNumber) {
  auto c = Video(ch);
  if (!c) return std::nullopt;
  int code;
  {
    std::lock_guard<std::mutex> lock(mu_);
    code = captureCode_;
  }
  std::lock_guard<std::mutex> lock(c->m);
  FrameSize size = CaptureSizeForCode(c->resolutionCode >= 0 ? c->resolutionCode : code);
  VideoFrame f(size.width, size.height);
  DrawTestCard(f, c->id, frameNumber);
  return f;
}

// ---- Rendering

int EngineImpl::AddRenderer(ui::HWND window, int ch, int zOrder, float left, float top, float right,
                            float bottom) {
  const WakeAfter wake{this};
  log_->Add("AddRenderer", window, ch, zOrder, left, top, right, bottom);
  return renderers_->Add(window, ch, zOrder, Fractions{left, top, right, bottom});
}
int EngineImpl::ConfigureRenderer(int ch, int zOrder, float left, float top, float right,
                                  float bottom) {
  log_->Add("ConfigureRenderer", ch, zOrder, left, top, right, bottom);
  return renderers_->Configure(ch, zOrder, Fractions{left, top, right, bottom});
}
int EngineImpl::RemoveRenderer(int ch) {
  log_->Add("RemoveRenderer", ch);
  return renderers_->Remove(ch);
}
int EngineImpl::StartRender(int ch) {
  log_->Add("StartRender", ch);
  return renderers_->Start(ch);
}
int EngineImpl::StopRender(int ch) {
  log_->Add("StopRender", ch);
  return renderers_->Stop(ch);
}
int EngineImpl::SetRenderLabel(int ch, const std::wstring& text, const std::wstring& font,
                               int size) {
  log_->Add("SetRenderLabel", ch, text, font, size);
  return renderers_->SetLabel(ch, text, font, size);
}
int EngineImpl::SetRenderText(int ch, const std::wstring& text) {
  log_->Add("SetRenderText", ch, text);
  return renderers_->SetText(ch, text, -1);
}
int EngineImpl::SetRenderTextTimeout(int ch, const std::wstring& text, int ms) {
  log_->Add("SetRenderTextTimeout", ch, text, ms);
  return renderers_->SetText(ch, text, ms > 0 ? NowMs() + ms : -1);
}
int EngineImpl::VideoSetting1(int ch, int resolutionCode) {
  log_->Add("VideoSetting1", ch, resolutionCode);
  auto c = Video(ch);
  if (!c) return -1;
  std::lock_guard<std::mutex> lock(c->m);
  c->resolutionCode = resolutionCode;
  return 0;
}
int EngineImpl::VideoSetting2(int ch, int inactive) {
  log_->Add("VideoSetting2", ch, inactive);
  renderers_->SetInactive(ch, inactive != 0);
  return 0;
}
int EngineImpl::StartCapture() {
  const WakeAfter wake{this};
  log_->Add("StartCapture");
  std::lock_guard<std::mutex> lock(mu_);
  capturing_ = true;
  return 0;
}
int EngineImpl::StopCapture() {
  log_->Add("StopCapture");
  std::lock_guard<std::mutex> lock(mu_);
  capturing_ = false;
  return 0;
}
int EngineImpl::EndVideo() {
  log_->Add("EndVideo");
  std::vector<std::shared_ptr<VideoChannel>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    capturing_ = false;
    for (auto& [id, c] : video_) all.push_back(c);
  }
  for (auto& c : all) {
    std::lock_guard<std::mutex> lock(c->m);
    c->sending = false;
    c->receiving = false;
  }
  return 0;
}
int EngineImpl::SetVideoRotation(int ch, int degrees) {
  log_->Add("SetVideoRotation", ch, degrees);
  if (degrees % 90 != 0) return -1;
  renderers_->SetRotation(ch, degrees);
  return 0;
}
int EngineImpl::SelectVideoChannel(int ch) {
  log_->Add("SelectVideoChannel", ch);
  std::lock_guard<std::mutex> lock(mu_);
  selectedVideo_ = ch;
  return 0;
}

// ---- Voice messages

int EngineImpl::StartPlayback(const char* bytes, int count, mirthwane::RecorderCallback* callback) {
  const WakeAfter wake{this};
  log_->Add("StartPlayback", count, callback);
  return messages_->StartPlayback(bytes, count, callback);
}
int EngineImpl::StopPlayback() {
  log_->Add("StopPlayback");
  return messages_->StopPlayback();
}
int EngineImpl::StartRecord(mirthwane::RecorderCallback* callback, int maxMs) {
  const WakeAfter wake{this};
  log_->Add("StartRecord", callback, maxMs);
  return messages_->StartRecord(callback, maxMs);
}
int EngineImpl::StopRecord() {
  log_->Add("StopRecord");
  return messages_->StopRecord();
}

std::unique_ptr<Engine> CreateEngine(const EngineOptions& options) {
  return std::make_unique<EngineImpl>(options);
}

}  // namespace engine
