// Engines beside the process-wide one: for tests, benchmarks and tools that
// run several engines in one process, drive an engine's clock by hand or
// look at what it did.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/Engine.h"
#include "media/VideoFrame.h"

namespace engine {

struct EngineOptions {
  // No engine thread: Step() runs the engine's 20 ms ticks (capture, send,
  // RTCP, voice messages) on the caller's thread, one after the other.
  bool manualClock = false;
  // Frequency of the synthetic microphone's tone.
  double toneHz = 440.0;
  // ALSA PCMs listed as microphones and speakers beside the sound cards
  // (for example "null", or a plug-in device of the user's configuration).
  std::vector<std::string> extraAlsaDevices;
  // A microphone and a speaker of the caller's own (a room, a file), in
  // place of the sound devices: each tick (20 ms, on the engine's thread)
  // the microphone fills 960 samples of 48 kHz mono and the speaker gets
  // the 960 the engine plays.
  std::function<void(int16_t* samples, int count)> microphone;
  std::function<void(const int16_t* samples, int count)> speaker;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual Interface* GetInterface() = 0;
  virtual EngineWrapper* GetWrapper() = 0;

  // Manual clock only: runs ticks of 20 ms.
  virtual void Step(int ticks = 1) = 0;

  // The call log: every operation called on the interface object, the
  // device settings and the wrapper, as "Name(arguments)", while enabled.
  virtual void EnableCallLog(bool on) = 0;
  virtual std::vector<std::string> TakeCallLog() = 0;

  // The video channels that exist, in number order.
  virtual std::vector<int> VideoChannels() = 0;
  // What a video channel decoded last and how many pictures so far.
  virtual std::optional<VideoFrame> LastDecodedFrame(int ch) = 0;
  virtual int DecodedFrameCount(int ch) = 0;
  // The picture the channel encoded for a frame number, to compare with.
  virtual std::optional<VideoFrame> SentFrame(int ch, uint32_t frameNumber) = 0;
  // What the channel handed its renderer last (after lip sync held it).
  virtual std::optional<VideoFrame> LastPresentedFrame(int ch) = 0;
  // Voice packets the channel sent so far.
  virtual int SentVoicePackets(int ch) = 0;
  // The voice channels that exist, in number order.
  virtual std::vector<int> VoiceChannels() = 0;
  // Voice packets the channel received, and those its peer's sequence
  // numbers say were sent so far (the difference is what was lost).
  struct ReceiveCounts {
    uint64_t received = 0;
    uint64_t expected = 0;
  };
  virtual ReceiveCounts VoiceReceiveCounts(int ch) = 0;
  // What a voice channel's playout made of them, in 20 ms frames: played
  // from their own packet, rebuilt from the next packet's redundancy,
  // concealed, or nothing to play; packets that came too late to play or
  // twice; the jitter buffer's target delay, the delay it holds against
  // that target (the quickest recent packet's wait plus its frame) and
  // what it holds now; how the delay came down: silent frames left out and
  // speech shortened by time-scaling (ms taken out); frames waited for.
  struct PlayoutCounts {
    uint64_t packets = 0, redundant = 0, concealed = 0, nothing = 0;
    uint64_t late = 0, duplicate = 0;
    uint64_t silentDropped = 0, waited = 0;
    double scaledMs = 0;
    int targetMs = 0, delayMs = 0, bufferedMs = 0;
    uint32_t playingTimestamp = 0;  // RTP time stamp of the frame played last
  };
  virtual PlayoutCounts VoicePlayoutCounts(int ch) = 0;
};

std::unique_ptr<Engine> CreateEngine(const EngineOptions& options = {});

// The options of an engine driven by Step().
inline EngineOptions ManualClock(double toneHz = 440.0) {
  EngineOptions o;
  o.manualClock = true;
  o.toneHz = toneHz;
  return o;
}

// The engine behind GetInterface()/GetEngineWrapper() (made on first use).
Engine* ProcessEngine();

}  // namespace engine
