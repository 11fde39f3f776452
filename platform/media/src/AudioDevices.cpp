/*
 * Lists the sound cards ALSA knows and opens 48 kHz mono streams on them. Both factory functions
 * go through one helper that yields a configured, nonblocking handle or null, and the stream
 * object built around that handle owns and closes it. Errors while streaming are recovered in
 * place, so the engine's tick meets only dropped samples or silence.
 */
#include "AudioDevices.h"

#include <alsa/asoundlib.h>

#include <algorithm>

#include "Codecs.h"
#include "os/AlsaReport.h"

namespace engine {

std::vector<AudioDevice> AlsaCards(bool capture) {
  os::QuietAlsaErrors();
  std::vector<AudioDevice> out;
  // Starting at -1 asks ALSA for the first card; it sets card back to -1 after the last one, which
  // ends the loop.
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    std::string hw = "hw:" + std::to_string(card);
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
    snd_pcm_info_t* info;
    snd_pcm_info_alloca(&info);
    snd_pcm_info_set_device(info, 0);
    snd_pcm_info_set_subdevice(info, 0);
    snd_pcm_info_set_stream(info, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK);
    bool has = snd_ctl_pcm_info(ctl, info) >= 0;
    snd_ctl_close(ctl);
    if (!has) continue;
    char* name = nullptr;
    std::string label = hw;
    if (snd_card_get_name(card, &name) == 0 && name) {
      label = name;
      free(name);
    }
    // The plughw form lets ALSA convert rate, format and channels, so a card without native 48 kHz
    // mono can still be opened.
    out.push_back({"plughw:" + std::to_string(card) + ",0", label});
  }
  return out;
}

namespace {

snd_pcm_t* Open(const std::string& pcm, snd_pcm_stream_t stream) {
  os::QuietAlsaErrors();
  snd_pcm_t* h = nullptr;
  if (int error = snd_pcm_open(&h, pcm.c_str(), stream, SND_PCM_NONBLOCK); error < 0) {
    os::ReportAlsaOpenFailure(pcm, error);
    return nullptr;
  }
  // 100 ms of latency: room for the engine's 20 ms ticks to wobble.
  if (snd_pcm_set_params(h, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                         100000) < 0) {
    snd_pcm_close(h);
    return nullptr;
  }
  return h;
}

// Converts queued frames to time: 4800 frames give 100 ms. An error or a negative count reads as
// no delay.
int DelayOf(snd_pcm_t* pcm) {
  snd_pcm_sframes_t frames = 0;
  if (snd_pcm_delay(pcm, &frames) < 0 || frames < 0) return 0;
  return int(frames * 1000 / kSampleRate);
}

class AlsaOut final : public AudioOut {
 public:
  explicit AlsaOut(snd_pcm_t* pcm) : pcm_(pcm) {}
  ~AlsaOut() override {
    // Dropping discards what is still queued, so destruction does not wait for it to play.
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }
  void Write(const int16_t* samples, int count) override {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, snd_pcm_uframes_t(count));
    if (n < 0) snd_pcm_recover(pcm_, int(n), 1);  // an underrun: start again
  }
  int DelayMs() override { return DelayOf(pcm_); }

 private:
  snd_pcm_t* pcm_;
};

class AlsaIn final : public AudioIn {
 public:
  explicit AlsaIn(snd_pcm_t* pcm) : pcm_(pcm) { snd_pcm_start(pcm_); }
  ~AlsaIn() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }
  bool Read(int16_t* samples, int count) override {
    snd_pcm_sframes_t n = snd_pcm_readi(pcm_, samples, snd_pcm_uframes_t(count));
    if (n < 0) {
      // EAGAIN only means nothing is captured yet. Other errors, such as an overrun, leave the
      // stream stopped, so it is recovered and started again.
      if (n != -EAGAIN) {
        snd_pcm_recover(pcm_, int(n), 1);
        snd_pcm_start(pcm_);
      }
      n = 0;
    }
    // A short read is padded: 480 samples of 960 leave 480 zeros, and the result is still true.
    std::fill(samples + n, samples + count, int16_t(0));
    return n > 0;
  }
  int DelayMs() override { return DelayOf(pcm_); }

 private:
  snd_pcm_t* pcm_;
};

}  // namespace

std::unique_ptr<AudioOut> OpenAlsaOut(const std::string& pcm) {
  snd_pcm_t* h = Open(pcm, SND_PCM_STREAM_PLAYBACK);
  return h ? std::make_unique<AlsaOut>(h) : nullptr;
}

std::unique_ptr<AudioIn> OpenAlsaIn(const std::string& pcm) {
  snd_pcm_t* h = Open(pcm, SND_PCM_STREAM_CAPTURE);
  return h ? std::make_unique<AlsaIn>(h) : nullptr;
}

}  // namespace engine
