// The voice path as a person hears it, each figure a ratio in one run:
//  - echo: a far-end talker (espeak-ng speaking a text) played into a room
//    (delay, attenuation, reflections) and captured back; echo return loss
//    enhancement with echo cancellation on against off (goal: 20 dB more);
//  - CPU: the capture processing (echo, gain, noise, voice activity) of one
//    10 ms block against 0.3 ms (goal 1x), beside a bare 20 ms Opus frame;
//  - network: the spoken text sent by one engine to another through
//    tools/impairment-relay, clean and at 0, 5 and 10 % loss with 40 ±
//    20 ms jitter; what is played, aligned with what was said: the share of
//    20 ms frames that are silent gaps or concealed, the longest gap and the
//    waveform similarity (best normalised correlation per frame near the
//    running alignment), against the clean run (goals at 5 %: similarity ≥
//    0.8x clean, no gap longer than 60 ms);
//  - video at 5 % loss: the time from a lost packet to the next correct
//    picture shown, against 300 ms (goal 1x).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <opus/opus.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "SpeechLike.h"
#include "VoiceProcessing.h"
#include "media/EngineHost.h"
#include "media/VideoFrame.h"
#include "testsupport/Process.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- The spoken input

const char kText[] =
    "The quick brown fox jumps over the lazy dog. A person on a real network hears every word, "
    "even when a packet is lost or comes late. Seven, eight, nine, ten.";

// espeak-ng's 22.05 kHz WAV read and brought to 48 kHz (linear
// interpolation is enough: every run compares against the same input).
std::vector<int16_t> SpokenText() {
  static std::vector<int16_t> cached;
  if (!cached.empty()) return cached;
  auto dir =
      std::filesystem::temp_directory_path() / ("quorvane-speech-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto wav = dir / "speech.wav";
  auto run =
      testsupport::RunProgram({"espeak-ng", "-v", "en", "-s", "150", "-w", wav.string(), kText});
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  if (run.exit_code != 0 || bytes.size() < 44) return {};
  // The RIFF chunks: "fmt " gives the rate, "data" the samples.
  uint32_t rate = 22050;
  size_t at = 12;
  std::vector<int16_t> source;
  while (at + 8 <= bytes.size()) {
    uint32_t size;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    std::string id(bytes.data() + at, 4);
    size_t body = at + 8;
    if (id == "fmt " && body + 8 <= bytes.size()) std::memcpy(&rate, bytes.data() + body + 4, 4);
    if (id == "data") {
      size = uint32_t(std::min<size_t>(size, bytes.size() - body));
      source.resize(size / 2);
      std::memcpy(source.data(), bytes.data() + body, source.size() * 2);
      break;
    }
    at = body + size + (size & 1);
  }
  if (source.empty() || rate == 0) return {};
  size_t n = size_t(double(source.size()) * 48000.0 / rate);
  cached.resize(n);
  for (size_t i = 0; i < n; ++i) {
    double x = double(i) * rate / 48000.0;
    size_t k = size_t(x);
    double f = x - double(k);
    double a = source[std::min(k, source.size() - 1)],
           b = source[std::min(k + 1, source.size() - 1)];
    cached[i] = int16_t(std::lround(a + (b - a) * f));
  }
  return cached;
}

// ---- Echo and CPU

double EchoReductionDb(const std::vector<int16_t>& far, bool echo) {
  engine::VoiceProcessor processor;
  processor.Configure(echo, true, true);  // gain and noise control as the dialog leaves them
  mediatest::Room room(40, 0.5);
  constexpr int kBlock = engine::VoiceProcessor::kBlockSamples;
  std::vector<int16_t> mic(kBlock);
  double in = 0, out = 0;
  // Twice through: the canceller has converged for the second.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t at = 0; at + kBlock <= far.size(); at += kBlock) {
      size_t t = pass * far.size() + at;
      processor.AnalyzePlayout(far.data() + at, kBlock);
      room.Play(far.data() + at, kBlock);
      for (int i = 0; i < kBlock; ++i) mic[size_t(i)] = room.Echo(t + size_t(i));
      double before = mediatest::Energy(mic.data(), kBlock);
      processor.ProcessCapture(mic.data(), kBlock, 40);
      if (pass == 1) {
        in += before;
        out += mediatest::Energy(mic.data(), kBlock);
      }
    }
  return 10 * std::log10((in + 1) / (out + 1));
}

void BM_EchoReturnLossEnhancement_Goal20dB(benchmark::State& state) {
  auto far = SpokenText();
  if (far.empty()) {
    state.SkipWithError("espeak-ng gave no speech");
    return;
  }
  for (auto _ : state) {
    double on = EchoReductionDb(far, true), off = EchoReductionDb(far, false);
    state.counters["erle_on_db"] = on;
    state.counters["erle_off_db"] = off;
    state.counters["ratio_erle_gain_to_20db"] = (on - off) / 20.0;
  }
}
BENCHMARK(BM_EchoReturnLossEnhancement_Goal20dB)->Iterations(1)->UseRealTime();

void BM_VoiceProcessingPer10ms_Goal0_3ms(benchmark::State& state) {
  auto far = SpokenText();
  if (far.empty()) {
    state.SkipWithError("espeak-ng gave no speech");
    return;
  }
  constexpr int kBlock = engine::VoiceProcessor::kBlockSamples;
  engine::VoiceProcessor processor;
  processor.Configure(true, true, true);
  mediatest::Room room(40, 0.5);
  // The microphone hears the room's echo and a near-end talker (the same
  // text, later): the canceller works on double talk as well.
  std::vector<int16_t> mic(far.size());
  room.Play(far.data(), int(far.size()));
  for (size_t i = 0; i < far.size(); ++i)
    mic[i] = int16_t(
        std::clamp(int(room.Echo(i)) + far[(i + far.size() / 2) % far.size()] / 2, -32768, 32767));
  int error = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
  opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(5));
  opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
  opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(5));
  OpusDecoder* dec = opus_decoder_create(48000, 1, &error);
  std::vector<int16_t> block(kBlock), out(960 * 6);
  std::vector<uint8_t> packet(1275);
  for (auto _ : state) {
    size_t blocks = 0;
    auto start = Clock::now();
    for (size_t at = 0; at + kBlock <= far.size(); at += kBlock, ++blocks) {
      processor.AnalyzePlayout(far.data() + at, kBlock);
      std::copy_n(mic.data() + at, kBlock, block.data());
      benchmark::DoNotOptimize(processor.ProcessCapture(block.data(), kBlock, 40));
    }
    double processing =
        std::chrono::duration<double>(Clock::now() - start).count() / double(blocks);
    size_t frames = 0;
    start = Clock::now();
    for (size_t at = 0; at + 960 <= far.size(); at += 960, ++frames) {
      int n = opus_encode(enc, far.data() + at, 960, packet.data(), int(packet.size()));
      benchmark::DoNotOptimize(opus_decode(dec, packet.data(), n, out.data(), int(out.size()), 0));
    }
    double opus = std::chrono::duration<double>(Clock::now() - start).count() / double(frames);
    state.counters["processing_ms_per_10ms"] = processing * 1e3;
    state.counters["bare_opus_ms_per_20ms"] = opus * 1e3;
    state.counters["ratio_processing_to_0_3ms"] = processing * 1e3 / 0.3;
    state.counters["ratio_processing_10ms_to_opus_20ms"] = processing / opus;
  }
  opus_encoder_destroy(enc);
  opus_decoder_destroy(dec);
}
BENCHMARK(BM_VoiceProcessingPer10ms_Goal0_3ms)->Iterations(3)->UseRealTime();

// ---- Voice through the impairment relay

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// One side's UDP socket: the engine's RTP and RTCP go out to the relay on
// it, and what comes in is handed to the engine's channel (RTCP told apart
// by its packet type, as on a multiplexed port).
class UdpSide : public engine::Transport {
 public:
  UdpSide() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = Loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any);
    socklen_t size = sizeof any;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &size);
    port_ = ntohs(any.sin_port);
  }
  ~UdpSide() override {
    Stop();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  void Start(engine::EngineWrapper* engine, int channel, uint16_t relayPort) {
    to_ = Loopback(relayPort);
    engine_ = engine;
    channel_ = channel;
    thread_ = std::thread([this] {
      std::vector<uint8_t> buffer(2048);
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) continue;
        ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 2) continue;
        bool rtcp = buffer[1] >= 200 && buffer[1] <= 206;
        if (rtcp)
          engine_->ReceivedVoiceRTCP(channel_, buffer.data(), int(n));
        else
          engine_->ReceivedVoiceRTP(channel_, buffer.data(), int(n));
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int SendPacket(int, const void* d, int n) override { return Out(d, n); }
  int SendRTCPPacket(int, const void* d, int n) override { return Out(d, n); }

 private:
  int Out(const void* d, int n) {
    return int(sendto(fd_, d, size_t(n), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_));
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  sockaddr_in to_{};
  engine::EngineWrapper* engine_ = nullptr;
  int channel_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct NetworkRun {
  double gapShare = 0, concealedShare = 0, longestGapMs = 0, similarity = 0;
  double redundantShare = 0;  // of the concealed: rebuilt from the next packet's redundancy
  double lateShare = 0;
  int targetMs = 0;
  bool ok = false;
};

double Correlation(const int16_t* a, const int16_t* b, int n) {
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// What was played against what was said, frame by frame.
void Compare(const std::vector<int16_t>& said, const std::vector<int16_t>& played, NetworkRun& r) {
  constexpr int kFrame = 960;
  // The coarse delay: the envelopes (10 ms energy) lined up best.
  auto envelope = [](const std::vector<int16_t>& s) {
    std::vector<double> e(s.size() / 480);
    for (size_t i = 0; i < e.size(); ++i)
      e[i] = std::sqrt(mediatest::Energy(s.data() + i * 480, 480));
    return e;
  };
  auto es = envelope(said), ep = envelope(played);
  size_t bestLag = 0;
  double best = -1;
  for (size_t lag = 0; lag < 150 && lag < ep.size(); ++lag) {
    double sum = 0;
    for (size_t i = 0; i < es.size() && i + lag < ep.size(); ++i) sum += es[i] * ep[i + lag];
    if (sum > best) {
      best = sum;
      bestLag = lag;
    }
  }
  long lag = long(bestLag) * 480;
  double peak = 0;
  for (size_t f = 0; f + kFrame <= said.size(); f += kFrame)
    peak = std::max(peak, mediatest::Energy(said.data() + f, kFrame));
  int voiced = 0, gaps = 0, run = 0, longest = 0;
  double similarity = 0;
  for (size_t f = 0; f + kFrame <= said.size(); f += kFrame) {
    double e = mediatest::Energy(said.data() + f, kFrame);
    if (e < peak * 1e-3) {  // quieter than -30 dB below the loudest: a pause
      run = 0;
      continue;
    }
    ++voiced;
    // Near the running alignment (the jitter buffer adds or gives back a
    // frame of delay now and then).
    double bestCorr = -1;
    long bestAt = lag;
    for (long d = -kFrame; d <= kFrame; d += 4) {
      long at = long(f) + lag + d;
      if (at < 0 || at + kFrame > long(played.size())) continue;
      double c = Correlation(said.data() + f, played.data() + at, kFrame);
      if (c > bestCorr) {
        bestCorr = c;
        bestAt = lag + d;
      }
    }
    long at = long(f) + bestAt;
    bool silent = at < 0 || at + kFrame > long(played.size()) ||
                  mediatest::Energy(played.data() + at, kFrame) < e * 1e-4;
    if (silent) {
      ++gaps;
      longest = std::max(longest, ++run);
    } else {
      run = 0;
      // Only a clear match moves the alignment: a concealed frame matches
      // nothing well, and following it would let the alignment wander.
      if (bestCorr >= 0.6) lag = bestAt;
      similarity += std::max(0.0, bestCorr);
    }
  }
  r.gapShare = voiced ? double(gaps) / voiced : 1;
  r.longestGapMs = longest * 20.0;
  r.similarity = voiced ? similarity / voiced : 0;
}

// The text spoken by one engine and played by another, through the relay
// with the given loss and jitter (delay 20 + 0..40 ms: 40 ± 20 ms).
NetworkRun ThroughRelay(const std::vector<int16_t>& said, double loss, int delayMs, int jitterMs,
                        int seed) {
  NetworkRun r;
  std::mutex m;
  std::condition_variable cv;
  size_t spoken = 0;
  std::vector<int16_t> played;
  played.reserve(said.size() + 48000 * 2);
  constexpr size_t kTail = 48000;  // a second after the text to play out
  engine::EngineOptions ao, bo;
  ao.microphone = [&](int16_t* s, int n) {
    std::lock_guard<std::mutex> lock(m);
    for (int i = 0; i < n; ++i, ++spoken) s[i] = spoken < said.size() ? said[spoken] : 0;
    cv.notify_all();
  };
  bo.speaker = [&](const int16_t* s, int n) {
    std::lock_guard<std::mutex> lock(m);
    if (spoken > 0) played.insert(played.end(), s, s + n);
  };
  UdpSide aSide, bSide;
  int pipeOut[2];
  if (pipe(pipeOut) != 0) return r;
  int pipeIn[2];
  if (pipe(pipeIn) != 0) return r;
  testsupport::ProcessGuard::Options options;
  options.stdout_fd = pipeOut[1];
  options.stdin_fd = pipeIn[0];
  char lossText[32];
  std::snprintf(lossText, sizeof lossText, "%.3f", loss);
  testsupport::ProcessGuard relay(
      {QV_IMPAIRMENT_RELAY, "127.0.0.1:" + std::to_string(aSide.port()), "127.0.0.1:0",
       "127.0.0.1:0", "127.0.0.1:" + std::to_string(bSide.port()), lossText,
       std::to_string(delayMs), std::to_string(jitterMs), "0", std::to_string(seed)},
      options);
  close(pipeOut[1]);
  close(pipeIn[0]);
  std::string ready;
  char c;
  pollfd wait{pipeOut[0], POLLIN, 0};
  while (poll(&wait, 1, 10000) == 1 && read(pipeOut[0], &c, 1) == 1 && c != '\n') ready += c;
  close(pipeOut[0]);
  unsigned aPort = 0, bPort = 0;
  if (std::sscanf(ready.c_str(), "ready %u %u", &aPort, &bPort) != 2) {
    close(pipeIn[1]);
    return r;
  }
  {
    auto a = engine::CreateEngine(ao), b = engine::CreateEngine(bo);
    // The network is measured here, not the capture processing.
    auto* settings = a->GetInterface()->GetDeviceSettings();
    settings->SetAec(false);
    settings->SetAgc(false);
    settings->SetNoiseSuppression(false);
    a->GetInterface()->ReleaseDeviceSettings();
    engine::EngineWrapper *wa = a->GetWrapper(), *wb = b->GetWrapper();
    int ca = wa->CreateVoiceChannel(1), cb = wb->CreateVoiceChannel(0);
    aSide.Start(wa, ca, uint16_t(aPort));
    bSide.Start(wb, cb, uint16_t(bPort));
    wa->RegisterVoiceTransport(ca, &aSide);
    wb->RegisterVoiceTransport(cb, &bSide);
    wb->StartVoiceReceive(cb);
    wb->StartVoicePlayout(cb);
    wa->StartVoiceReceive(ca);
    wa->StartVoiceSend(ca);
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return spoken >= said.size() + kTail; });
    }
    auto counts = b->VoicePlayoutCounts(cb);
    double frames = double(counts.packets + counts.redundant + counts.concealed);
    r.concealedShare = frames > 0 ? double(counts.redundant + counts.concealed) / frames : 0;
    r.lateShare = frames > 0 ? double(counts.late) / frames : 0;
    r.redundantShare = frames > 0 ? double(counts.redundant) / frames : 0;
    r.targetMs = counts.targetMs;
    wa->DeregisterVoiceTransport(ca);
    wb->DeregisterVoiceTransport(cb);
    aSide.Stop();
    bSide.Stop();
  }
  close(pipeIn[1]);  // the relay ends with its input
  relay.Wait(std::chrono::seconds(5));
  Compare(said, played, r);
  r.ok = true;
  return r;
}

void BM_VoiceThroughImpairmentRelay_Goal0_8xCleanAt5Percent(benchmark::State& state) {
  auto said = SpokenText();
  if (said.empty()) {
    state.SkipWithError("espeak-ng gave no speech");
    return;
  }
  for (auto _ : state) {
    NetworkRun clean = ThroughRelay(said, 0, 0, 0, 1);
    if (!clean.ok || clean.similarity <= 0) {
      state.SkipWithError("the clean run failed");
      return;
    }
    state.counters["similarity_clean"] = clean.similarity;
    for (int percent : {0, 5, 10}) {
      NetworkRun r = ThroughRelay(said, percent / 100.0, 20, 40, 7 + percent);
      std::string at = std::to_string(percent);
      state.counters["gap_share_" + at] = r.gapShare;
      state.counters["concealed_share_" + at] = r.concealedShare;
      state.counters["late_share_" + at] = r.lateShare;
      state.counters["redundant_share_" + at] = r.redundantShare;
      state.counters["longest_gap_ms_" + at] = r.longestGapMs;
      state.counters["similarity_" + at] = r.similarity;
      state.counters["jitter_target_ms_" + at] = r.targetMs;
      state.counters["ratio_similarity_to_clean_" + at] = r.similarity / clean.similarity;
      state.counters["ratio_longest_gap_to_60ms_" + at] = r.longestGapMs / 60.0;
    }
  }
}
BENCHMARK(BM_VoiceThroughImpairmentRelay_Goal0_8xCleanAt5Percent)->Iterations(1)->UseRealTime();

// ---- Video at 5 % loss

// Packets take one tick (20 ms) each way; a seeded 5 % of the video
// packets are lost. For each loss: the time until the receiver next shows a
// correct picture newer than the lost one.
void BM_VideoRecoveryAfterLossAt5Percent_Goal300ms(benchmark::State& state) {
  struct Delayed : engine::Transport {
    engine::EngineWrapper* to = nullptr;
    int ch = -1;
    double loss = 0;
    std::mt19937 random{11};
    std::vector<std::pair<std::vector<uint8_t>, bool>> next, now;
    int lostPackets = 0;
    bool lostSinceShown = false;
    int SendPacket(int, const void* d, int n) override {
      if (std::uniform_real_distribution<double>(0, 1)(random) < loss) {
        ++lostPackets;
        lostSinceShown = true;
        return n;
      }
      auto* b = static_cast<const uint8_t*>(d);
      next.emplace_back(std::vector<uint8_t>(b, b + n), false);
      return n;
    }
    int SendRTCPPacket(int, const void* d, int n) override {
      auto* b = static_cast<const uint8_t*>(d);
      next.emplace_back(std::vector<uint8_t>(b, b + n), true);
      return n;
    }
    void Deliver() {
      std::swap(now, next);
      next.clear();
      for (auto& [p, rtcp] : now)
        rtcp ? to->ReceivedVideoRTCP(ch, p.data(), int(p.size()))
             : to->ReceivedVideoRTP(ch, p.data(), int(p.size()));
      now.clear();
    }
  };
  for (auto _ : state) {
    auto a = engine::CreateEngine(engine::ManualClock()),
         b = engine::CreateEngine(engine::ManualClock());
    engine::EngineWrapper *wa = a->GetWrapper(), *wb = b->GetWrapper();
    int ca = wa->CreateVideoChannel(1), cb = wb->CreateVideoChannel(0);
    Delayed forward, back;
    forward.to = wb;
    forward.ch = cb;
    back.to = wa;
    back.ch = ca;
    wa->RegisterVideoTransport(ca, &forward);
    wb->RegisterVideoTransport(cb, &back);
    wb->StartVideoReceive(cb);
    wa->StartCapture();
    wa->StartVideoSend(ca);
    for (int i = 0; i < 50; ++i) {  // a clean start
      a->Step();
      forward.Deliver();
      b->Step();
      back.Deliver();
    }
    forward.loss = 0.05;
    forward.lostSinceShown = false;
    std::vector<double> recoveries;
    int64_t lostAtMs = -1;
    int shownBefore = b->DecodedFrameCount(cb);
    int broken = 0;
    for (int tick = 0; tick < 3000; ++tick) {  // a minute
      a->Step();
      if (forward.lostSinceShown && lostAtMs < 0) lostAtMs = tick * 20;
      forward.lostSinceShown = false;
      forward.Deliver();
      b->Step();
      back.Deliver();
      int shown = b->DecodedFrameCount(cb);
      if (shown != shownBefore) {
        shownBefore = shown;
        auto got = b->LastDecodedFrame(cb);
        auto number = got ? engine::ReadTestCardNumber(*got) : std::nullopt;
        bool correct = number && engine::LumaPsnr(*got, *a->SentFrame(ca, *number)) >= 30.0;
        if (!correct) ++broken;
        if (correct && lostAtMs >= 0) {
          recoveries.push_back(double(tick * 20 - lostAtMs));
          lostAtMs = -1;
        }
      }
    }
    std::sort(recoveries.begin(), recoveries.end());
    double median = recoveries.empty() ? 0 : recoveries[recoveries.size() / 2];
    double p90 = recoveries.empty() ? 0 : recoveries[recoveries.size() * 9 / 10];
    state.counters["losses"] = double(recoveries.size());
    state.counters["lost_packets"] = forward.lostPackets;
    state.counters["recovery_median_ms"] = median;
    state.counters["recovery_p90_ms"] = p90;
    state.counters["broken_pictures_shown"] = broken;
    state.counters["periodic_key_picture_ms"] = 75 * 40;  // what it waited for before
    state.counters["ratio_recovery_median_to_300ms"] = median / 300.0;
    state.counters["ratio_recovery_p90_to_300ms"] = p90 / 300.0;
  }
}
BENCHMARK(BM_VideoRecoveryAfterLossAt5Percent_Goal300ms)->Iterations(1)->UseRealTime();

}  // namespace
