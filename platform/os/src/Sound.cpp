/*
 * Plays WAV files in the background through a process-wide sink, either ALSA or a silent one that
 * records what it was asked to play. The sink is chosen on first use and can be replaced. In the
 * ALSA sink, callers only leave a request under the mutex and wake a worker thread, which reads
 * and parses the file, opens the device and writes the samples in small steps. A shared cancel
 * flag, checked before each step, lets a new request, a stop or destruction cut the current sound
 * short.
 */
#include "os/Sound.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "os/AlsaReport.h"

namespace os {
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift, because p[3] << 24 as a plain int could reach the sign
  // bit. Bytes 44 AC 00 00 (hex) give 0xAC44, or 44100.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Largest sound file read, far above any notification sound.
constexpr std::uintmax_t kMaxWavBytes = 64u << 20;

// Samples written to ALSA per step; a new sound cuts in between steps.
constexpr snd_pcm_uframes_t kFramesPerStep = 1024;
// Latency asked of ALSA.
constexpr unsigned kLatencyUs = 100000;

class AlsaSoundSink : public SoundSink {
 public:
  explicit AlsaSoundSink(std::string device) : device_(std::move(device)) {
    worker_ = std::thread([this] { Run(); });
  }
  ~AlsaSoundSink() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      cancel_ = true;
    }
    wake_.notify_all();
    // The worker uses the mutex and condition variables of this object, so it must have ended
    // before they are destroyed.
    worker_.join();
  }

  void Play(const std::filesystem::path& file) override {
    {
      std::lock_guard lock(mutex_);
      // There is one slot and no queue: a file still waiting here is replaced by the newer one and
      // is never played.
      pending_ = file;
      cancel_ = true;
    }
    wake_.notify_all();
  }

  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      pending_.reset();
      cancel_ = true;
    }
    wake_.notify_all();
  }

  bool WaitUntilIdle(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return !pending_ && !playing_; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return quit_ || pending_; });
      // Quitting is tested before the slot is read, since the wait may have ended with no file
      // pending.
      if (quit_) break;
      std::filesystem::path file = *pending_;
      pending_.reset();
      // Cleared under the same lock that empties the slot, so a Play or Stop arriving after this
      // point sets the flag again and cuts this very sound.
      cancel_ = false;
      playing_ = true;
      // The lock is released during playback; otherwise Play and Stop would block until the sound
      // ended, and Cancelled would deadlock on the mutex.
      lock.unlock();
      PlayFile(file);
      lock.lock();
      playing_ = false;
      if (!pending_) idle_.notify_all();
    }
    lock.unlock();
    idle_.notify_all();
  }

  bool Cancelled() {
    std::lock_guard lock(mutex_);
    return cancel_;
  }

  void PlayFile(const std::filesystem::path& file) {
    auto wav = ReadWav(file);
    if (!wav) return;
    snd_pcm_t* pcm = nullptr;
    if (int error = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0); error < 0) {
      ReportAlsaOpenFailure(device_, error);
      return;
    }
    snd_pcm_format_t format = wav->bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, wav->channels,
                           wav->sampleRate, 1, kLatencyUs) == 0) {
      const std::size_t frameBytes = std::size_t{wav->channels} * wav->bitsPerSample / 8;
      // Integer division drops an incomplete last frame. In 16-bit stereo a frame is 2 * 16 / 8 =
      // 4 bytes, so 10 bytes of samples give 2 frames.
      const std::size_t frames = wav->samples.size() / frameBytes;
      std::size_t done = 0;
      bool cut = false;
      while (done < frames) {
        if (Cancelled()) {
          cut = true;
          break;
        }
        snd_pcm_uframes_t step = std::min<snd_pcm_uframes_t>(kFramesPerStep, frames - done);
        snd_pcm_sframes_t written =
            snd_pcm_writei(pcm, wav->samples.data() + done * frameBytes, step);
        // A successful recovery, for instance from an underrun, returns 0, so done does not move
        // and the same step is written again. An error that can't be recovered stays negative and
        // ends the loop.
        if (written < 0) written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
        if (written < 0) break;
        done += static_cast<std::size_t>(written);
      }
      // Dropping discards what ALSA has buffered, so a cut takes effect at once; draining waits
      // until the buffered end of the sound has been heard.
      if (cut) {
        snd_pcm_drop(pcm);
      } else {
        snd_pcm_drain(pcm);
      }
    }
    snd_pcm_close(pcm);
  }

  const std::string device_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<std::filesystem::path> pending_;
  bool cancel_ = false;
  bool playing_ = false;
  bool quit_ = false;
  std::thread worker_;
};

std::mutex g_sinkMutex;
std::shared_ptr<SoundSink> g_sink;

std::shared_ptr<SoundSink> ChooseSink() {
  const char* choice = std::getenv("QUORVANE_SOUND");
  // Just the exact value "silent" skips ALSA. With other values, or none, the silent sink is the
  // fallback when the device can't be opened.
  if (choice == nullptr || std::strcmp(choice, "silent") != 0) {
    if (auto alsa = MakeAlsaSoundSink("default")) return alsa;
  }
  return std::make_shared<SilentSoundSink>();
}

}  // namespace

std::optional<WavData> ParseWav(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  WavData wav;
  bool haveFormat = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + at;
    uint32_t size = Le32(chunk + 4);
    // Compared by subtraction, which can't wrap because the loop condition guarantees at + 8 <=
    // bytes.size(). A chunk that claims more than the file holds rejects the whole file.
    if (size > bytes.size() - at - 8) return std::nullopt;
    const uint8_t* body = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || Le16(body) != 1) return std::nullopt;  // PCM only
      wav.channels = Le16(body + 2);
      wav.sampleRate = Le32(body + 4);
      wav.bitsPerSample = Le16(body + 14);
      if ((wav.channels != 1 && wav.channels != 2) ||
          (wav.bitsPerSample != 8 && wav.bitsPerSample != 16) || wav.sampleRate < 1000 ||
          wav.sampleRate > 192000) {
        return std::nullopt;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The samples can't be interpreted without a format, so "fmt " must come before "data".
      // Parsing ends at the first data chunk.
      if (!haveFormat) return std::nullopt;
      wav.samples.assign(body, body + size);
      return wav;
    }
    at += 8 + size + (size & 1);  // chunks are padded to even sizes
  }
  return std::nullopt;
}

std::optional<WavData> ReadWav(const std::filesystem::path& file) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxWavBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return ParseWav(bytes);
}

void SilentSoundSink::Play(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  played_.push_back(file);
}

std::vector<std::filesystem::path> SilentSoundSink::Played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

void SilentSoundSink::Clear() {
  std::lock_guard lock(mutex_);
  played_.clear();
}

std::shared_ptr<SoundSink> MakeAlsaSoundSink(const std::string& device) {
  QuietAlsaErrors();
  snd_pcm_t* probe = nullptr;
  // The probe only tests that the device opens. Non-blocking mode makes a busy device fail here
  // instead of stalling the caller, and the handle is closed because playback opens its own for
  // each sound.
  if (int error = snd_pcm_open(&probe, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
      error < 0) {
    ReportAlsaOpenFailure(device, error);
    return nullptr;
  }
  snd_pcm_close(probe);
  return std::make_shared<AlsaSoundSink>(device);
}

std::shared_ptr<SoundSink> CurrentSoundSink() {
  std::lock_guard lock(g_sinkMutex);
  // Setting a null sink therefore makes the next call choose afresh.
  if (!g_sink) g_sink = ChooseSink();
  return g_sink;
}

void SetSoundSink(std::shared_ptr<SoundSink> sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(sink);
}

void PlaySoundFileAsync(const std::filesystem::path& file) { CurrentSoundSink()->Play(file); }

}  // namespace os
