// Voice through tools/impairment-relay as a person hears it: the spoken
// text sent by one engine to another, clean and at 0, 5 and 10 % loss with
// 40 ± 20 ms jitter; what is played, aligned with what was said: the share
// of 20 ms frames that are silent gaps or concealed, the longest gap and the
// waveform similarity (best normalised correlation per frame near the
// running alignment), against the clean run (goals at 5 %: similarity ≥
// 0.8x clean, no gap longer than 60 ms).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlayedAgainstSaid.h"
#include "SpeechLike.h"
#include "SpokenText.h"
#include "media/EngineHost.h"
#include "testsupport/Process.h"

namespace {

using mediabench::SpokenText;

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
  auto heard = mediabench::CompareHeard(said, played);
  r.gapShare = heard.gapShare;
  r.longestGapMs = heard.longestGapMs;
  r.similarity = heard.similarity;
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

}  // namespace
