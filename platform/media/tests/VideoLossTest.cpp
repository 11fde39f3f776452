// Video on a lossy path as a meeting carries it: each side sends on one
// channel and receives the other on another, and a receiver's reports reach
// the sender on the channel that receives that receiver. A lost packet is
// sent again on the receiver's NACK and shown without a key picture, a
// reordered one is waited for, a packet that cannot be had brings a key
// picture, no broken picture is shown meanwhile, and a renderer whose
// pictures stop is cleared instead of freezing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "EngineTestSupport.h"
#include "Pump.h"
#include "media/EngineHost.h"
#include "media/VideoFrame.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace engine;

namespace {

// Whether a compound RTCP packet asks for a key picture.
bool AsksForKeyPicture(const void* d, int n) {
  auto* p = static_cast<const uint8_t*>(d);
  for (int at = 0; at + 4 <= n; at += 4 * ((p[at + 2] << 8 | p[at + 3]) + 1))
    if (p[at + 1] == 206 && (p[at] & 0x1F) == 1) return true;
  return false;
}

// Whether an RTP packet of ours starts a VP8 key frame (12 bytes of
// header, 4 of payload descriptor, then the frame tag).
bool StartsKeyFrame(const void* d, int n) {
  auto* p = static_cast<const uint8_t*>(d);
  return n > 16 && (p[12] & 0x10) && (p[16] & 0x01) == 0;
}

uint16_t SequenceOf(const void* d) {
  auto* p = static_cast<const uint8_t*>(d);
  return uint16_t(p[2] << 8 | p[3]);
}

// RTP to the receiver's channel, each packet dropped or held back for some
// ticks as the script says; RTCP from that channel back to the sender
// engine's channel for the receiver (not the sending one).
struct HallPath : Transport {
  EngineWrapper* to = nullptr;
  int toChannel = -1;
  std::function<bool(int, uint16_t)> keep = [](int, uint16_t) { return true; };
  std::function<int(int)> holdTicks = [](int) { return 0; };
  int sent = 0, keyFramesSent = 0, keyRequests = 0, tick = 0;
  std::multimap<int, std::vector<uint8_t>> held;  // due tick -> packet
  int SendPacket(int, const void* d, int n) override {
    int k = sent++;
    if (StartsKeyFrame(d, n)) ++keyFramesSent;
    if (!keep(k, SequenceOf(d))) return n;
    if (int ticks = holdTicks(k); ticks > 0) {
      auto* b = static_cast<const uint8_t*>(d);
      held.emplace(tick + ticks, std::vector<uint8_t>(b, b + n));
      return n;
    }
    to->ReceivedVideoRTP(toChannel, d, n);
    return n;
  }
  int SendRTCPPacket(int, const void* d, int n) override {
    if (AsksForKeyPicture(d, n)) ++keyRequests;
    if (rtcpTo) rtcpTo->ReceivedVideoRTCP(rtcpChannel, d, n);
    return n;
  }
  void Tick() {
    ++tick;
    for (auto it = held.begin(); it != held.end() && it->first <= tick;) {
      to->ReceivedVideoRTP(toChannel, it->second.data(), int(it->second.size()));
      it = held.erase(it);
    }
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
      aToB.Tick();
      b->Step();
      bToA.Tick();
      each();
    }
  }
};

// Every picture b shows is the one a sent under that number.
void ExpectCorrectPicture(Meeting& m) {
  auto got = m.b->LastDecodedFrame(m.bFromA);
  ASSERT_TRUE(got.has_value());
  auto number = ReadTestCardNumber(*got);
  ASSERT_TRUE(number.has_value());
  EXPECT_GE(LumaPsnr(*got, *m.a->SentFrame(m.aOut, *number)), 30.0) << "frame " << *number;
}

// A packet lost once, or held back behind the ones after it: b asks for it
// (or waits for it), shows every picture, and never asks for a key picture.
TEST(VideoLoss, ALostOrReorderedPacketIsShownWithoutAKeyPicture) {
  struct Case {
    const char* name;
    bool lose;
    int holdTicks;
  };
  for (const Case& c : {Case{"lost once", true, 0}, Case{"held a tick", false, 1},
                        Case{"held two ticks", false, 2}}) {
    SCOPED_TRACE(c.name);
    Meeting m;
    m.Run(20);
    ASSERT_GT(m.b->DecodedFrameCount(m.bFromA), 5);
    int at = m.aToB.sent + 3;
    int keyRequests = m.bReports.keyRequests, keyFrames = m.aToB.keyFramesSent;
    m.aToB.keep = [&](int n, uint16_t) { return !c.lose || n != at; };
    m.aToB.holdTicks = [&](int n) { return n == at ? c.holdTicks : 0; };
    int before = m.b->DecodedFrameCount(m.bFromA);
    m.Run(40, [&] { ExpectCorrectPicture(m); });
    EXPECT_EQ(m.b->DecodedFrameCount(m.bFromA) - before, 20);  // 40 ticks: 20 pictures
    EXPECT_EQ(m.bReports.keyRequests, keyRequests);
    EXPECT_EQ(m.aToB.keyFramesSent, keyFrames);
  }
}

// The packet is lost each time it is sent again: b gives it up after its
// NACKs and asks for a key picture; no broken picture is shown meanwhile.
TEST(VideoLoss, APacketThatCannotBeHadBringsAKeyPictureAndNoBrokenPictureIsShown) {
  Meeting m;
  m.Run(20);
  ASSERT_GT(m.b->DecodedFrameCount(m.bFromA), 5);
  int lostAt = m.aToB.sent + 3;
  uint16_t lostSequence = 0;
  bool known = false;
  m.aToB.keep = [&](int n, uint16_t seq) {
    if (n == lostAt) {
      lostSequence = seq;
      known = true;
    }
    return !(known && seq == lostSequence);
  };
  int keyRequests = m.bReports.keyRequests;
  int before = m.b->DecodedFrameCount(m.bFromA);
  m.Run(60, [&] { ExpectCorrectPicture(m); });
  EXPECT_GT(m.bReports.keyRequests, keyRequests);
  // 30 pictures sent; those between the loss and the key picture are skipped.
  int decoded = m.b->DecodedFrameCount(m.bFromA) - before;
  EXPECT_GE(decoded, 30 - 20);
  EXPECT_LT(decoded, 30);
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
