// The media engine against bare codec calls measured in the same run, each
// figure reported as a ratio to its floor:
//  - voice: a 20 ms Opus frame captured, encoded, sent as RTP, received,
//    buffered, decoded and played, against bare opus_encode + opus_decode of
//    the same tone with the same settings (in-band redundancy on; goal 1.2x);
//  - video: a 640x480 test card captured, VP8-encoded, packetised, sent to
//    the engine's own receive path, reassembled and decoded, against bare
//    vpx encode + decode of the same card with the same settings (goal 1.2x);
//  - the RTP path's heap allocations per packet in steady state (goal 0);
//  - 25 channels of 256x144 received, decoded and rendered into one 1280x720
//    window, against 25 bare decodes, conversions and scaled blits of the
//    same frames (goal 1.5x).
#include <benchmark/benchmark.h>
#include <opus/opus.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <numbers>
#include <vector>

#include "Codecs.h"
#include "CountingAllocator.h"
#include "Pump.h"
#include "Rtp.h"
#include "media/EngineHost.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the mean seconds per call: the clock is read once before and once after the whole batch,
// so its own cost is spread over reps. A batch of 500 calls taking 0.05 s gives 1e-4, which a
// caller scales by 1e6 to 100 us. reps must be above zero, since it is the divisor.
double Time(int reps, const std::function<void()>& fn) {
  auto start = Clock::now();
  for (int i = 0; i < reps; ++i) fn();
  return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

// Hands every packet to a channel of another engine (or the same one).
class Loop : public engine::Transport {
 public:
  // Keeps a plain pointer without owning it, so the receiving engine has to live as long as
  // packets are sent through here.
  Loop(engine::EngineWrapper* to, int ch, bool video) : to_(to), ch_(ch), video_(video) {}
  // Delivers on the sender's own call stack, so the receiving engine's work on arrival falls
  // inside the time measured for the sender's step. A refused packet is still counted in packets,
  // but returns 0 instead of its length.
  int SendPacket(int, const void* d, int n) override {
    ++packets;
    return (video_ ? to_->ReceivedVideoRTP(ch_, d, n) : to_->ReceivedVoiceRTP(ch_, d, n)) == 0 ? n
                                                                                               : 0;
  }
  // Control packets are reported as sent but go nowhere, so an engine wired through this class
  // gets no reports or requests back.
  int SendRTCPPacket(int, const void*, int n) override { return n; }
  // A running total that is never reset; a caller that wants the packets of one stretch subtracts
  // an earlier reading.
  long packets = 0;

 private:
  engine::EngineWrapper* to_;
  int ch_;
  bool video_;
};

void BM_Voice_Goal1_2xOfBareOpus(benchmark::State& state) {
  constexpr int kFrames = 500;
  auto a = engine::CreateEngine(engine::ManualClock());
  auto b = engine::CreateEngine(engine::ManualClock());
  // The codec path only: the capture processing (echo, gain, noise) has its
  // own benchmark beside the bare Opus frame (voice_processing_bench.cpp).
  for (auto* e : {a.get(), b.get()}) {
    auto* settings = e->GetInterface()->GetDeviceSettings();
    settings->SetAec(false);
    settings->SetAgc(false);
    settings->SetNoiseSuppression(false);
    e->GetInterface()->ReleaseDeviceSettings();
  }
  int tx = a->GetWrapper()->CreateVoiceChannel(1), rx = b->GetWrapper()->CreateVoiceChannel(0);
  Loop loop(b->GetWrapper(), rx, false);
  a->GetWrapper()->RegisterVoiceTransport(tx, &loop);
  a->GetWrapper()->StartVoiceSend(tx);
  b->GetWrapper()->StartVoiceReceive(rx);
  b->GetWrapper()->StartVoicePlayout(rx);

  int error = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
  opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(8));  // as the engine's
  opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));  // redundancy for the receiver's loss
  opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(5));
  OpusDecoder* dec = opus_decoder_create(48000, 1, &error);
  // 960 samples are 20 ms at 48 kHz. The output has room for 120 ms, the longest duration one Opus
  // packet can hold.
  std::vector<int16_t> pcm(960), out(960 * 6);
  std::vector<uint8_t> packet(1275);
  // Kept outside the lambda so that the tone runs on smoothly from frame to frame; restarting it
  // at zero would put a click at each frame boundary and change what the codec has to code.
  double phase = 0;
  auto bare = [&] {
    for (int i = 0; i < 960; ++i) {
      pcm[size_t(i)] = int16_t(std::lround(8191.0 * std::sin(phase)));
      // A 440 Hz tone moves on by about 0.0576 radians per sample. Wrapping at a full turn keeps
      // the phase small, so precision does not fade over a long run.
      phase = std::fmod(phase + 2 * std::numbers::pi * 440.0 / 48000, 2 * std::numbers::pi);
    }
    int n = opus_encode(enc, pcm.data(), 960, packet.data(), int(packet.size()));
    benchmark::DoNotOptimize(opus_decode(dec, packet.data(), n, out.data(), int(out.size()), 0));
  };
  for (auto _ : state) {
    // The sender steps first, so a packet it sends has already reached the receiver through the
    // loop when that one steps. One call therefore covers both ends of a frame, as one call of
    // bare does.
    double engine = Time(kFrames, [&] {
      a->Step();
      b->Step();
    });
    double floor = Time(kFrames, bare);
    // Each iteration overwrites these counters, so the reported figures are those of the last one,
    // when engines and codecs are well past their start.
    state.counters["engine_us"] = engine * 1e6;
    state.counters["floor_us"] = floor * 1e6;
    state.counters["ratio"] = engine / floor;
  }
  state.counters["goal_ratio"] = 1.2;
  opus_encoder_destroy(enc);
  opus_decoder_destroy(dec);
}
BENCHMARK(BM_Voice_Goal1_2xOfBareOpus)->Iterations(3)->UseRealTime();

void BM_Video640x480_Goal1_2xOfBareVpx(benchmark::State& state) {
  constexpr int kFrames = 100;
  auto e = engine::CreateEngine(engine::ManualClock());
  engine::EngineWrapper* w = e->GetWrapper();
  e->GetInterface()->GetDeviceSettings()->SetCaptureResolution(3);
  e->GetInterface()->ReleaseDeviceSettings();
  int ch = w->CreateVideoChannel(1);
  w->AttachLoopbackChannel(ch, 0);
  w->StartVideoReceive(ch);
  w->StartCapture();
  w->StartVideoSend(ch);

  // The floor: the same card, settings and calls, without the engine.
  vpx_codec_enc_cfg_t cfg;
  vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
  cfg.g_w = 640;
  cfg.g_h = 480;
  cfg.g_timebase = {1, 25};
  cfg.g_threads = 1;
  // With no lookahead the encoder hands out each picture in the call that received it, so the bare
  // loop can decode it at once and no work slips into a later call.
  cfg.g_lag_in_frames = 0;
  cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  cfg.rc_end_usage = VPX_CBR;
  // The rate is in kilobits per second: 307200 pixels / 250 gives 1228 in whole numbers.
  cfg.rc_target_bitrate = 640 * 480 / 250;
  cfg.rc_min_quantizer = 2;
  cfg.rc_max_quantizer = 52;
  // At 25 pictures a second this allows at most 3 s between key pictures.
  cfg.kf_max_dist = 75;
  vpx_codec_ctx_t enc{}, dec{};
  vpx_codec_enc_init(&enc, vpx_codec_vp8_cx(), &cfg, 0);
  vpx_codec_control(&enc, VP8E_SET_CPUUSED, -6);
  vpx_codec_dec_cfg_t dcfg{};
  dcfg.threads = 1;
  vpx_codec_dec_init(&dec, vpx_codec_vp8_dx(), &dcfg, 0);
  engine::VideoFrame card(640, 480);
  uint32_t n = 0;
  auto bare = [&] {
    engine::DrawTestCard(card, 0, n);
    vpx_image_t img;
    // Wrapping copies nothing and assumes that the three planes lie one after another in a single
    // buffer. The card keeps them in separate buffers, so the chroma pointers and strides are set
    // by hand below.
    vpx_img_wrap(&img, VPX_IMG_FMT_I420, 640, 480, 1, card.y.data());
    img.planes[1] = card.u.data();
    img.planes[2] = card.v.data();
    img.stride[0] = 640;
    img.stride[1] = img.stride[2] = 320;
    // n is both the card's number and its timestamp. It lives outside the lambda because the
    // encoder needs rising timestamps, also from one timed batch to the next.
    vpx_codec_encode(&enc, &img, n++, 1, 0, VPX_DL_REALTIME);
    vpx_codec_iter_t it = nullptr;
    while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&enc, &it))
      if (p->kind == VPX_CODEC_CX_FRAME_PKT) {
        vpx_codec_decode(&dec, static_cast<const uint8_t*>(p->data.frame.buf),
                         unsigned(p->data.frame.sz), nullptr, 0);
        vpx_codec_iter_t di = nullptr;
        // The pictures are fetched and dropped, so that the floor includes taking the decoder's
        // output.
        while (vpx_codec_get_frame(&dec, &di)) {
        }
      }
  };
  for (auto _ : state) {
    // Two steps of 20 ms make the 40 ms that one picture lasts at 25 a second, so each repetition
    // stands against one bare picture.
    double engineTime = Time(kFrames, [&] { e->Step(2); });
    double floor = Time(kFrames, bare);
    state.counters["engine_ms"] = engineTime * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = engineTime / floor;
  }
  state.counters["goal_ratio"] = 1.2;
  state.counters["decoded"] = e->DecodedFrameCount(ch);
  vpx_codec_destroy(&enc);
  vpx_codec_destroy(&dec);
}
BENCHMARK(BM_Video640x480_Goal1_2xOfBareVpx)->Iterations(3)->UseRealTime();

void BM_RtpPathAllocationsPerPacket_Goal0(benchmark::State& state) {
  auto a = engine::CreateEngine(engine::ManualClock());
  auto b = engine::CreateEngine(engine::ManualClock());
  engine::EngineWrapper* wa = a->GetWrapper();
  engine::EngineWrapper* wb = b->GetWrapper();
  int voice = wa->CreateVoiceChannel(1), voiceRx = wb->CreateVoiceChannel(0);
  int video = wa->CreateVideoChannel(1), videoRx = wb->CreateVideoChannel(0);
  Loop voiceLoop(wb, voiceRx, false), videoLoop(wb, videoRx, true);
  wa->RegisterVoiceTransport(voice, &voiceLoop);
  wa->RegisterVideoTransport(video, &videoLoop);
  wa->StartVoiceSend(voice);
  wa->StartVideoSend(video);
  wa->StartCapture();
  wb->StartVoiceReceive(voiceRx);
  wb->StartVoicePlayout(voiceRx);
  wb->StartVideoReceive(videoRx);
  for (int i = 0; i < 20; ++i) {  // warm up: buffers reach their size
    a->Step();
    b->Step();
  }
  for (auto _ : state) {
    long packetsBefore = voiceLoop.packets + videoLoop.packets;
    long before = benchharness::Allocations();
    // Both readings of the allocation counter sit right around this loop; the state.counters
    // entries, which may allocate themselves, are written only after the second.
    for (int i = 0; i < 98; ++i) {  // no report round inside
      a->Step();
      b->Step();
    }
    long allocations = benchharness::Allocations() - before;
    long packets = voiceLoop.packets + videoLoop.packets - packetsBefore;
    state.counters["packets"] = double(packets);
    // The lower bound of 1 avoids dividing by zero. If nothing was sent, the figure is the plain
    // allocation count, so read it together with packets.
    state.counters["allocations_per_packet"] = double(allocations) / double(std::max(1L, packets));
  }
  state.counters["goal"] = 0;
}
// A single iteration keeps the counted window at steps 21 to 118. A second would start at step 119
// and could take in a report round.
BENCHMARK(BM_RtpPathAllocationsPerPacket_Goal0)->Iterations(1)->UseRealTime();

void BM_25Channels256x144Into1280x720_Goal1_5xOfBareDecodeAndBlit(benchmark::State& state) {
  constexpr int kChannels = 25, kW = 256, kH = 144, kFrames = 30;
  // One second of 256x144 video as RTP packets, the same for every channel.
  engine::VideoEncoder encoder;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::vector<std::vector<uint8_t>>> packets(kFrames);
  std::vector<uint8_t> compressed, scratch;
  uint16_t seq = 0;
  for (int f = 0; f < kFrames; ++f) {
    engine::VideoFrame card(kW, kH);
    engine::DrawTestCard(card, 1, uint32_t(f));
    bool key = false;
    // Only the first picture is asked for as a key picture; the decoders start from nothing and
    // need one before they can use the pictures that build on it.
    encoder.Encode(card, f == 0, compressed, &key);
    frames.push_back(compressed);
    engine::PacketizeVp8(compressed, uint16_t(f), 1100, scratch,
                         [&](std::span<const uint8_t> payload, bool last) {
                           std::vector<uint8_t> p(engine::rtp::kHeaderSize + payload.size());
                           // Sequence numbers run on across pictures, so the receiver sees no gap.
                           // Timestamps use the 90 kHz video clock: 90000 / 30 is 3000 per
                           // picture, so picture 29 carries 87000.
                           engine::rtp::WriteHeader(p.data(), last, engine::rtp::kVp8PayloadType,
                                                    seq++, uint32_t(f * 3000), 1234);
                           std::copy(payload.begin(), payload.end(),
                                     p.begin() + engine::rtp::kHeaderSize);
                           packets[size_t(f)].push_back(std::move(p));
                         });
  }
  ui::HWND grid = ui::CreateWindowEx(0, "", "grid", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 1280, 720,
                                     nullptr, 0, nullptr, ui::DefWindowProc);
  ui::UpdateWindow(grid);
  // Five by five tiles fill the window exactly. Channel 7 is in column 2, row 1, so its corner is
  // at 512, 144.
  auto tile = [&](int i) {
    int x = (i % 5) * kW, y = (i / 5) * kH;
    return ui::RECT{x, y, x + kW, y + kH};
  };

  for (auto _ : state) {
    // The same packets are replayed from sequence number 0 in each iteration, so each needs an
    // engine that has not received them yet.
    auto e = engine::CreateEngine(engine::ManualClock());
    engine::EngineWrapper* w = e->GetWrapper();
    std::vector<int> channels;
    for (int i = 0; i < kChannels; ++i) {
      int ch = w->CreateVideoChannel();
      w->StartVideoReceive(ch);
      ui::RECT r = tile(i);
      // The renderer takes its place as fractions of the window: channel 7 spans 0.4 to 0.6 across
      // and 0.2 to 0.4 down.
      w->AddRenderer(grid, ch, 0, r.left / 1280.f, r.top / 720.f, r.right / 1280.f,
                     r.bottom / 720.f);
      w->StartRender(ch);
      channels.push_back(ch);
    }
    uitest::Drain();
    // One repetition only, as the packets can be fed once per engine; the result is the time for
    // the whole second of video on all channels. Draining after each picture keeps the window's
    // work inside the measurement.
    double engineTime = Time(1, [&] {
      for (int f = 0; f < kFrames; ++f) {
        for (int ch : channels)
          for (const auto& p : packets[size_t(f)]) w->ReceivedVideoRTP(ch, p.data(), int(p.size()));
        uitest::Drain();
      }
    });
    // One decoder per channel, because each VP8 stream predicts from its own earlier pictures.
    // They are built before the clock starts, as the engine's channels are.
    std::vector<std::unique_ptr<engine::VideoDecoder>> decoders;
    for (int i = 0; i < kChannels; ++i)
      decoders.push_back(std::make_unique<engine::VideoDecoder>());
    engine::VideoFrame out;
    double floor = Time(1, [&] {
      for (int f = 0; f < kFrames; ++f)
        for (int i = 0; i < kChannels; ++i) {
          // One output picture serves all the channels, since it is drawn before the next decode
          // overwrites it.
          decoders[size_t(i)]->Decode(frames[size_t(f)], out);
          ui::DrawVideoFrame(grid, engine::ToBitmap(out), tile(i));
        }
    });
    state.counters["engine_ms_per_second_of_video"] = engineTime * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = engineTime / floor;
    state.counters["decoded"] = e->DecodedFrameCount(channels.back());
  }
  state.counters["goal_ratio"] = 1.5;
  // The engines were local to the loop, so their renderers are gone before the window they drew
  // into.
  ui::DestroyWindow(grid);
}
BENCHMARK(BM_25Channels256x144Into1280x720_Goal1_5xOfBareDecodeAndBlit)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
