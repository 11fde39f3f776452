// The engine behind the interface object, its device settings and the
// engine wrapper: channels, the engine thread that captures, processes
// (echo, gain, noise), encodes and sends every 20 ms and plays each voice
// channel's next frame from its jitter buffer, the receive paths, lip sync,
// renderers and voice messages.
//
// Locking: mu_ guards the engine's maps and settings; each channel has its
// own lock for its codec, jitter buffer and RTP state, and no two channel
// locks are held at once. Transports, recorder callbacks and windows are
// called with no lock held. Everything sent goes out on the
// engine thread (or, with the manual clock, the thread calling Step).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioDevices.h"
#include "Camera.h"
#include "Codecs.h"
#include "JitterBuffer.h"
#include "PlayoutQueue.h"
#include "Rtp.h"
#include "SendHistory.h"
#include "VoiceProcessing.h"
#include "Vp8Assembler.h"
#include "media/EngineHost.h"

namespace engine {

class CallLog;
class Renderers;
class VoiceMessages;

struct ChannelBase {
  std::mutex m;
  std::condition_variable idle;  // inflight dropped to 0
  int id = 0;
  bool own = false;
  Transport* transport = nullptr;
  int inflight = 0;  // sends running outside the lock
  uint32_t ssrc = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t packetsSent = 0;
  uint32_t octetsSent = 0;
  rtp::ReceiveStats received;
  int remoteQuality = 100;  // from the peer's report blocks
  // The peer's clock pair from its last sender report: its wall clock (ms)
  // and the RTP time stamp of that instant.
  bool haveSenderClock = false;
  int64_t senderClockMs = 0;
  uint32_t senderClockRtp = 0;
  std::array<uint8_t, rtp::kMaxPacket> packet{};
  std::vector<uint8_t> rtcp;
};

struct VoiceChannel : ChannelBase {
  bool sending = false, receiving = false, playing = false, muted = false;
  JitterBuffer jitter;   // received, waiting for the engine's mix
  PlayoutQueue playout;  // decoded, waiting for the speaker
  VoiceEncoder encoder;
  VoiceDecoder decoder;
  int playLevel = 0;
  int dryTicks = 0;  // ticks in a row with nothing to play
  std::array<int16_t, kFrameSamples * 6> pcm{};
  std::array<int, 10> settings{};
  float gain = 1.0f;
};

struct VideoChannel : ChannelBase {
  bool sending = false, receiving = false;
  int voice = -1;
  int resolutionCode = -1;  // -1: the engine's capture resolution
  uint32_t frameNumber = 0;
  uint16_t pictureId = 0;
  bool keyRequested = false;  // the peer lost pictures
  bool needKey = true;        // our decoder waits for a key frame
  bool pictureLossPending = false;
  int framesAwaitingKey = 0;  // pictures dropped while waiting for a key frame
  VideoFrame capture;
  VideoEncoder encoder;
  std::vector<uint8_t> compressed, scratch;
  VideoDecoder decoder;
  Vp8Assembler assembler;
  std::vector<uint16_t> nacks;  // kept: no allocation per tick
  SendHistory history;          // what was sent, for NACKs
  VideoFrame decoded;
  int decodedCount = 0;
  bool hasDecoded = false;
  // Lip sync: decoded pictures ahead of the paired voice's playout wait
  // here for their sound (sender's wall clock ms, when queued here).
  struct Waiting {
    int64_t senderMs = 0, queuedMs = 0;
    VideoFrame frame;
  };
  std::deque<Waiting> waiting;
  VideoFrame presented;  // what the renderer was handed last
  bool hasPresented = false;
};

class EngineImpl final : public Engine, public EngineWrapper {
 public:
  explicit EngineImpl(const EngineOptions& options);
  ~EngineImpl() override;

  // ---- Engine
  Interface* GetInterface() override;
  EngineWrapper* GetWrapper() override { return this; }
  void Step(int ticks) override;
  void EnableCallLog(bool on) override;
  std::vector<std::string> TakeCallLog() override;
  std::optional<VideoFrame> LastDecodedFrame(int ch) override;
  int DecodedFrameCount(int ch) override;
  std::vector<int> VideoChannels() override;
  std::optional<VideoFrame> SentFrame(int ch, uint32_t frameNumber) override;
  int SentVoicePackets(int ch) override;
  std::vector<int> VoiceChannels() override;
  ReceiveCounts VoiceReceiveCounts(int ch) override;
  PlayoutCounts VoicePlayoutCounts(int ch) override;
  std::optional<VideoFrame> LastPresentedFrame(int ch) override;

  // ---- EngineWrapper
  int Init(int mode) override;
  std::vector<std::wstring> GetRecordingDeviceNames() override;
  int GetRecordingDevice() override;
  std::vector<std::wstring> GetPlayoutDeviceNames() override;
  int GetPlayoutDevice() override;
  int SetSoundDevices(int input, int output) override;

  int CreateVoiceChannel(int own) override;
  int CreateVoiceChannel() override;
  int DeleteVoiceChannel(int ch) override;
  int RegisterVoiceTransport(int ch, Transport* transport) override;
  int DeregisterVoiceTransport(int ch) override;
  int StartVoiceSend(int ch) override;
  int StartVoiceReceive(int ch) override;
  int StartVoicePlayout(int ch) override;
  int StopVoiceSend(int ch) override;
  int StopVoiceReceive(int ch) override;
  int StopVoicePlayout(int ch) override;
  int ReceivedVoiceRTP(int ch, const void* data, int length) override;
  int ReceivedVoiceRTCP(int ch, const void* data, int length) override;
  int VoiceSetting1(int ch, int value) override;
  int VoiceSetting2(int ch, int value) override;
  int VoiceSetting3(int ch, int value) override;
  int VoiceSetting4(int value) override;
  int VoiceSetting5(int* out, int ch) override;
  int VoiceSetting6(int ch, float value) override;
  int VoiceSetting7(int ch, int value) override;
  int VoiceSetting8(int ch, int value) override;
  int VoiceSetting9(int ch, int value) override;
  int VoiceQuality1(int ch) override;
  int VoiceQuality2(int ch) override;
  int VideoQuality1(int ch) override;
  int VideoQuality2(int ch) override;

  int CreateVideoChannel(int own) override;
  int CreateVideoChannel() override;
  int DeleteVideoChannel(int ch) override;
  int RegisterVideoTransport(int ch, Transport* transport) override;
  int DeregisterVideoTransport(int ch) override;
  int ConnectAudioChannel(int videoCh, int voiceCh) override;
  int DisconnectAudioChannel(int videoCh) override;
  int StartVideoSend(int ch) override;
  int StartVideoReceive(int ch) override;
  int StopVideoSend(int ch) override;
  int StopVideoReceive(int ch) override;
  int ReceivedVideoRTP(int ch, const void* data, int length) override;
  int ReceivedVideoRTCP(int ch, const void* data, int length) override;
  int AttachLoopbackChannel(int ch, int mode) override;
  int DetachLoopbackChannel() override;

  int AddRenderer(ui::HWND window, int ch, int zOrder, float left, float top, float right,
                  float bottom) override;
  int ConfigureRenderer(int ch, int zOrder, float left, float top, float right,
                        float bottom) override;
  int RemoveRenderer(int ch) override;
  int StartRender(int ch) override;
  int StopRender(int ch) override;
  int SetRenderLabel(int ch, const std::wstring& text, const std::wstring& font, int size) override;
  int SetRenderText(int ch, const std::wstring& text) override;
  int SetRenderTextTimeout(int ch, const std::wstring& text, int ms) override;
  int VideoSetting1(int ch, int resolutionCode) override;
  int VideoSetting2(int ch, int inactive) override;
  int StartCapture() override;
  int StopCapture() override;
  int EndVideo() override;
  int SetVideoRotation(int ch, int degrees) override;
  int SelectVideoChannel(int ch) override;

  int StartPlayback(const char* bytes, int count, mirthwane::RecorderCallback* callback) override;
  int StopPlayback() override;
  int StartRecord(mirthwane::RecorderCallback* callback, int maxMs) override;
  int StopRecord() override;

  // ---- For the interface object and device settings
  CallLog& Log() { return *log_; }
  Renderers& Render() { return *renderers_; }
  struct AudioSettings {
    int micVolume = 255, speakerVolume = 255;
    bool aec = true, agc = true, ns = true;
    int input = 1, output = 1;
  };
  AudioSettings GetAudio();
  void SetAudio(const AudioSettings& s);
  int CaptureResolutionCode();
  void SetCaptureResolutionCode(int code);
  int CaptureDevice();
  int SetCaptureDeviceNumber(int number);
  std::vector<std::wstring> CaptureDeviceNames();
  bool InCall();
  void AddPreview(ui::HWND window);
  void RemovePreview(ui::HWND window);
  int64_t NowMs() const;

 private:
  void Run();
  void Tick();
  // Whether anything needs the 20 ms ticks: a channel, the capture, a
  // preview, the loopback, a voice message or a level meter lately.
  bool NeedsTicks();
  // Called after a change that may need the ticks: starts them at once
  // when the tick thread sleeps. Any thread, no engine lock held.
  void WakeTicks();
  // Wakes the ticks when the call that made it returns, after its change.
  struct WakeAfter {
    EngineImpl* engine;
    ~WakeAfter() { engine->WakeTicks(); }
  };
  void TickVoice(bool rtcpDue);
  void MixPlayout(const int16_t* message, int messageSamples, int64_t nowMs);
  int PlayFrame(VoiceChannel& c, int64_t nowMs);
  void TickVideo(int64_t nowMs, bool rtcpDue);
  // Each tick: the receivers' NACKs and key frame requests, and the frames
  // whose missing packets were given up meanwhile.
  void TickVideoFeedback(int64_t nowMs);
  // Decodes and shows the frames the channel's assembler has whole, in
  // order (its lock held, released around the renderer); -1 when one of
  // them was refused.
  int DecodeWhole(VideoChannel& c, bool fromLoopback, int64_t nowMs,
                  std::unique_lock<std::mutex>& lock);
  // Sends the packets a NACK asks for again, from the channel's history.
  void Resend(VideoChannel& c, const std::vector<uint16_t>& sequences);
  std::shared_ptr<VideoChannel> VideoBySsrc(uint32_t ssrc);
  // rtpNow: the channel's RTP time stamp of this instant (sender reports).
  void SendRtcp(ChannelBase& c, bool sending, uint32_t rtpNow, std::unique_lock<std::mutex>& lock);
  // The sender's wall clock of the sound the voice channel plays now;
  // nullopt before its first sender report or while it plays nothing.
  std::optional<int64_t> VoicePlayoutSenderMs(int voiceCh);
  // Hands a picture to the channel's renderer (no lock held).
  void Show(VideoChannel& c, VideoFrame frame, int64_t nowMs);
  // Pictures whose sound now plays (engine thread, each tick).
  void PresentSynchronized(int64_t nowMs);
  void Send(ChannelBase& c, const uint8_t* data, size_t length, bool rtcp,
            std::unique_lock<std::mutex>& lock);
  void HandleRtcp(ChannelBase& c, const rtp::RtcpInfo& info, bool video);
  // onlyCount: the packet enters the reception reports, not the decoder.
  int DeliverVideo(VideoChannel& c, const uint8_t* data, size_t length, bool fromLoopback,
                   bool onlyCount = false);
  std::shared_ptr<VoiceChannel> Voice(int ch);
  std::shared_ptr<VideoChannel> Video(int ch);
  int Detach(ChannelBase& c);
  template <class Channel>
  int AddChannel(std::map<int, std::shared_ptr<Channel>>& channels, bool own);
  int NewChannelId();
  uint32_t NewSsrc();
  uint32_t ArrivalUnits(int rate) const;
  bool OnEngineThread() const;

  const EngineOptions options_;
  std::unique_ptr<CallLog> log_;
  std::unique_ptr<Renderers> renderers_;
  std::unique_ptr<VoiceMessages> messages_;
  std::unique_ptr<Interface> interface_;

  mutable std::mutex mu_;
  std::map<int, std::shared_ptr<VoiceChannel>> voice_;
  std::map<int, std::shared_ptr<VideoChannel>> video_;
  int nextChannel_ = 0;
  uint32_t ssrcSeed_;
  int loopback_ = -1;
  int selectedVideo_ = -1;
  bool capturing_ = false;
  bool allMuted_ = false;
  int captureCode_ = 1;
  int captureDevice_ = 1;
  int voiceSetting4_ = 0;
  AudioSettings audio_;
  std::vector<ui::HWND> previews_;
  double tonePhase_ = 0;
  int micLevel_ = 0;
  std::array<int16_t, kFrameSamples> mic_{};
  std::array<int16_t, kFrameSamples> mix_{};
  // Echo, gain and noise control of the microphone against the mix played
  // (engine thread).
  VoiceProcessor processor_;
  int outDelayMs_ = 0;  // the output device's delay after the last write (mu_)
  // Sound devices: the ALSA ones first, then the synthetic tone and the
  // null output. The streams are those of the chosen ALSA devices.
  std::vector<AudioDevice> microphones_, speakers_;
  std::unique_ptr<AudioIn> in_;
  std::unique_ptr<AudioOut> out_;
  void OpenSoundDevices();  // with mu_ held
  uint32_t captureFrame_ = 0;
  int64_t ticks_ = 0;

  // The engine thread's lists of channels for one tick.
  std::vector<std::shared_ptr<VoiceChannel>> tickVoice_;
  std::vector<std::shared_ptr<VideoChannel>> tickVideo_;
  VideoFrame ownCamera_;  // the own camera's last picture
  // Cameras: the V4L2 ones first, then the test card. The open camera and
  // its newest picture belong to the engine thread.
  std::vector<CameraDevice> cameras_;
  std::unique_ptr<Camera> camera_;
  int cameraNumber_ = 0, cameraCode_ = -1;
  bool cameraPicture_ = false;
  bool UpdateCamera(bool needed, int number, int code);  // engine thread

  std::atomic<std::thread::id> tickThread_{};
  std::mutex runMu_;  // guards stop_ and wake_
  std::condition_variable runCv_;
  bool stop_ = false;
  bool wake_ = false;  // something may need the ticks again
  // The last time the microphone's level was asked for (a level meter
  // polls it): the engine ticks on for a while after.
  int64_t levelAskedMs_ = -1;
  std::thread thread_;
  const std::chrono::steady_clock::time_point start_;
};

// RMS level of 16-bit samples on a 0..100 scale (0 at -60 dBFS and below).
int LevelOf(const int16_t* samples, int count);
// UTF-8 of a wide text.
std::string Narrow(const std::wstring& text);

}  // namespace engine
