// A voice and a video channel paired by ConnectAudioChannel play in step:
// when the voice path is slower (its jitter buffer holds the sound back),
// pictures wait for the sound captured with them, told by the sender's
// reports. Unpaired, the pictures run ahead by the voice path's delay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "EngineTestSupport.h"
#include "media/EngineHost.h"
#include "media/VideoFrame.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace engine;

namespace {

// Voice packets reach the receiver `holdTicks` ticks late; reports at once.
struct SlowVoice : Transport {
  EngineWrapper* to = nullptr;
  int ch = -1, holdTicks = 0;
  std::deque<std::pair<int, std::vector<uint8_t>>> held;
  int tick = 0;
  int SendPacket(int, const void* d, int n) override {
    auto* b = static_cast<const uint8_t*>(d);
    held.emplace_back(tick + holdTicks, std::vector<uint8_t>(b, b + n));
    return n;
  }
  int SendRTCPPacket(int, const void* d, int n) override {
    to->ReceivedVoiceRTCP(ch, d, n);
    return n;
  }
  void Tick() {
    ++tick;
    while (!held.empty() && held.front().first <= tick) {
      to->ReceivedVoiceRTP(ch, held.front().second.data(), int(held.front().second.size()));
      held.pop_front();
    }
  }
};

// The largest gap, over 5 s after the first sender reports, between the
// capture time of the picture b shows and that of the sound b plays.
// The sender captures picture n at 40·(n+1) ms and voice time stamp t at
// t/48 + 20 ms (its first tick is at 20 ms; pictures every other tick).
int WorstOffsetMs(bool paired) {
  auto a = CreateEngine(ManualClock()), b = CreateEngine(ManualClock());
  EngineWrapper *wa = a->GetWrapper(), *wb = b->GetWrapper();
  int av = wa->CreateVoiceChannel(1), aw = wa->CreateVideoChannel(1);
  int bv = wb->CreateVoiceChannel(1), bw = wb->CreateVideoChannel(1);
  SlowVoice voice;
  voice.to = wb;
  voice.ch = bv;
  voice.holdTicks = 10;  // 200 ms
  mediatest::LoopTransport video(wb, bw, true);
  wa->RegisterVoiceTransport(av, &voice);
  wa->RegisterVideoTransport(aw, &video);
  ui::HWND window =
      ui::CreateWindowEx(0, "", "video", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 160, 120, nullptr, 0,
                         nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                           return ui::DefWindowProc(h, m, w, l);
                         });
  EXPECT_EQ(wb->AddRenderer(window, bw, 0, 0.f, 0.f, 1.f, 1.f), 0);
  EXPECT_EQ(wb->StartRender(bw), 0);
  if (paired) {
    EXPECT_EQ(wb->ConnectAudioChannel(bw, bv), 0);
  }
  wb->StartVoiceReceive(bv);
  wb->StartVoicePlayout(bv);
  wb->StartVideoReceive(bw);
  wa->StartCapture();
  wa->StartVoiceSend(av);
  wa->StartVideoSend(aw);
  int worst = 0, measured = 0;
  for (int tick = 1; tick <= 400; ++tick) {
    a->Step();
    voice.Tick();
    b->Step();
    if (tick < 150) continue;  // the first reports went at 2 s
    auto shown = b->LastPresentedFrame(bw);
    auto number = shown ? ReadTestCardNumber(*shown) : std::nullopt;
    if (!number) continue;
    int pictureMs = 40 * int(*number + 1);
    int soundMs = int(b->VoicePlayoutCounts(bv).playingTimestamp / 48) + 20;
    worst = std::max(worst, std::abs(pictureMs - soundMs));
    ++measured;
  }
  EXPECT_GT(measured, 200);
  ui::DestroyWindow(window);
  return worst;
}

TEST(LipSync, PairedPicturesWaitForTheirSoundOnASlowerVoicePath) {
  EXPECT_LE(WorstOffsetMs(true), 60);  // a picture lasts 40 ms, a sound frame 20
  EXPECT_GE(WorstOffsetMs(false), 150);
}

}  // namespace
