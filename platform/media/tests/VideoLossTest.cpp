// Video on a lossy path as a meeting carries it: each side sends on one
// channel and receives the other on another, and a receiver's reports reach
// the sender on the channel that receives that receiver. A lost packet gets
// a key picture at once, no broken picture is shown meanwhile, and a
// renderer whose pictures stop is cleared instead of freezing.
#include <gtest/gtest.h>

#include <functional>

#include "EngineTestSupport.h"
#include "Pump.h"
#include "media/EngineHost.h"
#include "media/VideoFrame.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace engine;

namespace {

// RTP to the receiver's channel; RTCP from that channel back to the sender
// engine's channel for the receiver (not the sending one).
struct HallPath : Transport {
  EngineWrapper* to = nullptr;
  int toChannel = -1;
  std::function<bool(int)> keep = [](int) { return true; };
  int sent = 0;
  int SendPacket(int, const void* d, int n) override {
    if (keep(sent++)) to->ReceivedVideoRTP(toChannel, d, n);
    return n;
  }
  int SendRTCPPacket(int, const void* d, int n) override {
    if (rtcpTo) rtcpTo->ReceivedVideoRTCP(rtcpChannel, d, n);
    return n;
  }
  EngineWrapper* rtcpTo = nullptr;
  int rtcpChannel = -1;
};

struct Meeting {
  std::unique_ptr<Engine> a = CreateEngine(ManualClock()), b = CreateEngine(ManualClock());
  EngineWrapper *wa = a->GetWrapper(), *wb = b->GetWrapper();
  int aOut = wa->CreateVideoChannel(1), aFromB = wa->CreateVideoChannel(0);
  int bOut = wb->CreateVideoChannel(1), bFromA = wb->CreateVideoChannel(0);
  HallPath aToB, bToA, bReports, aReports;
  Meeting() {
    aToB.to = wb;
    aToB.toChannel = bFromA;
    bToA.to = wa;
    bToA.toChannel = aFromB;
    // b's channel receiving a reports into a's channel receiving b.
    bReports.rtcpTo = wa;
    bReports.rtcpChannel = aFromB;
    aReports.rtcpTo = wb;
    aReports.rtcpChannel = bFromA;
    EXPECT_EQ(wa->RegisterVideoTransport(aOut, &aToB), 0);
    EXPECT_EQ(wb->RegisterVideoTransport(bOut, &bToA), 0);
    EXPECT_EQ(wb->RegisterVideoTransport(bFromA, &bReports), 0);
    EXPECT_EQ(wa->RegisterVideoTransport(aFromB, &aReports), 0);
    for (auto [w, in, out] : {std::tuple{wa, aFromB, aOut}, std::tuple{wb, bFromA, bOut}}) {
      EXPECT_EQ(w->StartVideoReceive(in), 0);
      EXPECT_EQ(w->StartVideoSend(out), 0);
      EXPECT_EQ(w->StartCapture(), 0);
    }
  }
  void Run(
      int ticks, const std::function<void()>& each = [] {}) {
    for (int i = 0; i < ticks; ++i) {
      a->Step();
      b->Step();
      each();
    }
  }
};

TEST(VideoLoss, ALostPacketBringsAKeyPictureAtOnceAndNoBrokenPictureIsShown) {
  Meeting m;
  m.Run(20);
  ASSERT_GT(m.b->DecodedFrameCount(m.bFromA), 5);
  int lostAt = m.aToB.sent + 3;
  m.aToB.keep = [lostAt](int n) { return n != lostAt; };
  int before = m.b->DecodedFrameCount(m.bFromA);
  // Every picture b shows is the one a sent under that number.
  m.Run(40, [&] {
    auto got = m.b->LastDecodedFrame(m.bFromA);
    ASSERT_TRUE(got.has_value());
    auto number = ReadTestCardNumber(*got);
    ASSERT_TRUE(number.has_value());
    EXPECT_GE(LumaPsnr(*got, *m.a->SentFrame(m.aOut, *number)), 30.0) << "frame " << *number;
  });
  // 40 ticks: 20 pictures sent; only those between the loss and the key
  // picture asked for are skipped (the periodic one is 75 pictures away).
  int decoded = m.b->DecodedFrameCount(m.bFromA) - before;
  EXPECT_GE(decoded, 20 - 4);
  EXPECT_LT(decoded, 20);  // the broken ones were not shown
}

ui::HWND MakeWindow(int w, int h) {
  return ui::CreateWindowEx(0, "", "video", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, w, h, nullptr, 0,
                            nullptr, [](ui::HWND hwnd, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
                              return ui::DefWindowProc(hwnd, m, wp, lp);
                            });
}

TEST(VideoLoss, TheRendererOfAStreamThatStopsIsClearedWithinTwoSeconds) {
  ui::HWND top = MakeWindow(320, 240);
  ui::UpdateWindow(top);
  Meeting m;
  ASSERT_EQ(m.wb->AddRenderer(top, m.bFromA, 0, 0.f, 0.f, 1.f, 1.f), 0);
  ASSERT_EQ(m.wb->StartRender(m.bFromA), 0);
  m.Run(10);
  uitest::Drain();
  auto shown = ui::CaptureWindowSurface(top);
  ASSERT_TRUE(shown.has_value());
  ASSERT_NE(shown->GetPixel(20, 20) & 0xFFFFFF, 0u);  // a's picture

  // a leaves: its pictures stop coming; b keeps running.
  ASSERT_EQ(m.wa->StopVideoSend(m.aOut), 0);
  m.Run(25);  // half a second: a short stall keeps the picture
  uitest::Drain();
  EXPECT_NE(ui::CaptureWindowSurface(top)->GetPixel(20, 20) & 0xFFFFFF, 0u);
  m.Run(75);  // two seconds after the last picture
  uitest::Drain();
  shown = ui::CaptureWindowSurface(top);
  for (auto [x, y] : {std::pair{20, 20}, std::pair{160, 120}, std::pair{300, 220}})
    EXPECT_EQ(shown->GetPixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;

  // It comes back: its pictures stand there again.
  ASSERT_EQ(m.wa->StartVideoSend(m.aOut), 0);
  m.Run(10);
  uitest::Drain();
  EXPECT_NE(ui::CaptureWindowSurface(top)->GetPixel(20, 20) & 0xFFFFFF, 0u);
  ui::DestroyWindow(top);
}

}  // namespace
