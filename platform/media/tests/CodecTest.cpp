// The pieces under the engine: RTP and RTCP packets, VP8 payloads, the test
// card and the voice message container.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Camera.h"
#include "Codecs.h"
#include "Rtp.h"
#include "VoiceMessages.h"
#include "Vp8Assembler.h"
#include "media/VideoFrame.h"

using namespace engine;

TEST(Rtp, HeadersRoundTripAndMalformedPacketsAreRefused) {
  uint8_t p[64] = {};
  rtp::WriteHeader(p, true, 96, 0xBEEF, 0x01020304, 0xCAFEBABE);
  auto h = rtp::ParseHeader(p, 40);
  ASSERT_TRUE(h.has_value());
  EXPECT_TRUE(h->marker);
  EXPECT_EQ(h->payloadType, 96);
  EXPECT_EQ(h->sequence, 0xBEEF);
  EXPECT_EQ(h->timestamp, 0x01020304u);
  EXPECT_EQ(h->ssrc, 0xCAFEBABEu);
  EXPECT_EQ(h->payloadOffset, 12u);
  EXPECT_EQ(h->payloadLength, 28u);

  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"shorter than a header", {0x80, 96, 0, 1}},
      {"version 1", {0x40, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"CSRC list past the end", {0x8F, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"extension past the end", {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}},
      {"padding longer than the payload", {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9}},
      {"an RTCP packet", {0x80, 200, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Bad& b : bad)
    EXPECT_FALSE(rtp::ParseHeader(b.bytes.data(), b.bytes.size()).has_value()) << b.what;
}

TEST(Rtp, ReceiverStatisticsCountLossAndReportsCarryIt) {
  rtp::ReceiveStats s;
  // 100 packets, every fourth missing, and the sequence wrapping.
  for (int i = 0; i < 100; ++i)
    if (i % 4 != 3) s.OnPacket(7, uint16_t(65500 + i), uint32_t(i * 960), uint32_t(i * 960));
  EXPECT_EQ(s.Expected(), 99u);  // the last one (99) was lost
  EXPECT_EQ(s.Received(), 75u);
  EXPECT_NEAR(s.RecentLoss(), 0.25, 0.05);
  EXPECT_EQ(s.JitterUnits(), 0);
  rtp::ReportBlock block = s.TakeReport();

  std::vector<uint8_t> rtcp;
  rtp::AppendSenderReport(rtcp, 9, 0, 0, 10, 100, &block);
  rtp::AppendPictureLossIndication(rtcp, 9, 7);
  auto info = rtp::ParseRtcp(rtcp.data(), rtcp.size());
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->senderReport);
  EXPECT_TRUE(info->pictureLoss);
  ASSERT_EQ(info->blocks.size(), 1u);
  EXPECT_EQ(info->blocks[0].ssrc, 7u);
  EXPECT_EQ(info->blocks[0].cumulativeLost, 24);
  EXPECT_EQ(info->blocks[0].fractionLost, 24 * 256 / 99);
  EXPECT_EQ(info->blocks[0].highestSequence, 0x10000u + uint16_t(65500 + 98));

  // A generic NACK: ids with the bitmask of the 16 after, across the wrap.
  std::vector<uint8_t> nack;
  const std::vector<uint16_t> lost = {10, 11, 26, 27, 65535, 0};
  rtp::AppendNack(nack, 9, 7, lost);
  EXPECT_EQ(nack.size(), 12u + 3 * 4);
  auto asked = rtp::ParseRtcp(nack.data(), nack.size());
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->nackSsrc, 7u);
  EXPECT_EQ(asked->nacked, lost);
  EXPECT_FALSE(asked->pictureLoss);

  // Truncated or lying about its length: refused.
  EXPECT_FALSE(rtp::ParseRtcp(rtcp.data(), rtcp.size() - 1).has_value());
  rtcp[3] = 0x40;
  EXPECT_FALSE(rtp::ParseRtcp(rtcp.data(), rtcp.size()).has_value());

  EXPECT_EQ(rtp::QualityFigure(0, 0), 100);
  EXPECT_EQ(rtp::QualityFigure(1, 0), 0);
  EXPECT_LT(rtp::QualityFigure(0, 200), 20);
}

TEST(Vp8, FramesSurviveEncodingPacketisingAndReassembly) {
  VideoEncoder encoder;
  VideoDecoder decoder;
  Vp8Assembler assembler;
  std::vector<uint8_t> compressed, scratch;
  uint16_t seq = 100;
  for (uint32_t n = 0; n < 5; ++n) {
    VideoFrame card(640, 480);
    DrawTestCard(card, 3, n);
    bool key = false;
    ASSERT_TRUE(encoder.Encode(card, false, compressed, &key));
    EXPECT_EQ(key, n == 0);
    std::vector<std::vector<uint8_t>> packets;
    PacketizeVp8(compressed, uint16_t(n), 500, scratch, [&](std::span<const uint8_t> p, bool) {
      packets.emplace_back(p.begin(), p.end());
    });
    EXPECT_GE(packets.size(), compressed.size() / 496);
    // Out of order within the frame: the packets wait for each other.
    if (packets.size() >= 3) std::swap(packets[1], packets[2]);
    std::vector<uint16_t> order(packets.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = uint16_t(seq + i);
    if (packets.size() >= 3) std::swap(order[1], order[2]);
    std::optional<Vp8Assembler::Frame> whole;
    for (size_t i = 0; i < packets.size(); ++i) {
      assembler.Add(order[i], n * 3600, order[i] == seq + packets.size() - 1, packets[i], 0);
      whole = assembler.Next(0);
      if (i + 1 < packets.size()) {
        EXPECT_FALSE(whole.has_value());
      }
    }
    seq = uint16_t(seq + packets.size());
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(
        std::equal(whole->bytes.begin(), whole->bytes.end(), compressed.begin(), compressed.end()));
    VideoFrame out;
    ASSERT_TRUE(decoder.Decode(whole->bytes, out));
    EXPECT_EQ(ReadTestCardNumber(out), n);
    EXPECT_GE(LumaPsnr(out, card), 30.0);
  }
  EXPECT_FALSE(assembler.TakeLoss());

  // A frame with a packet missing is not handed out, and the loss is told.
  VideoFrame card(320, 240);
  DrawTestCard(card, 3, 5);
  bool key = false;
  ASSERT_TRUE(encoder.Encode(card, true, compressed, &key));
  std::vector<std::vector<uint8_t>> packets;
  PacketizeVp8(compressed, 5, 300, scratch,
               [&](std::span<const uint8_t> p, bool) { packets.emplace_back(p.begin(), p.end()); });
  ASSERT_GE(packets.size(), 3u);
  // Asked for again while a resend can come, then given up.
  std::optional<Vp8Assembler::Frame> whole;
  for (size_t i = 0; i < packets.size(); ++i, ++seq)
    if (i != 1) assembler.Add(seq, 5 * 3600, i + 1 == packets.size(), packets[i], 1000);
  std::vector<uint16_t> nacks;
  assembler.TakeNacks(1000 + Vp8Assembler::kReorderMs - 1, nacks);
  EXPECT_TRUE(nacks.empty());  // still within the reorder window
  int64_t at = 1000 + Vp8Assembler::kReorderMs;
  for (int ask = 0; ask < Vp8Assembler::kMaxAsks; ++ask, at += assembler.RetryMs()) {
    assembler.TakeNacks(at, nacks);
    EXPECT_EQ(std::count(nacks.begin(), nacks.end(), uint16_t(seq - packets.size() + 1)), 1);
    // Once nothing came for longer than a frame, the packets after the
    // newest are asked for as well (a lost frame end leaves no gap to see).
    EXPECT_EQ(std::count(nacks.begin(), nacks.end(), seq), ask == 0 ? 0 : 1);
    EXPECT_FALSE(assembler.Next(at).has_value());
    EXPECT_FALSE(assembler.TakeLoss());
  }
  assembler.TakeNacks(at, nacks);
  EXPECT_EQ(std::count(nacks.begin(), nacks.end(), uint16_t(seq - packets.size() + 1)), 0);
  EXPECT_FALSE(assembler.Next(at).has_value());
  EXPECT_TRUE(assembler.TakeLoss());
  EXPECT_EQ(assembler.BrokenFrames(), 1);

  // A frame that never ends is dropped once it passes the limit, not kept.
  std::vector<uint8_t> piece(1004, 0);
  piece[0] = 0x80;
  piece[1] = 0x00;
  std::vector<uint8_t> start = piece;
  start[0] = 0x90;
  assembler.Add(seq++, 99, false, start, at);
  for (size_t i = 0; i < Vp8Assembler::kMaxFrameBytes / 1000 + 2; ++i) {
    assembler.Add(seq++, 99, false, std::span<const uint8_t>(piece).subspan(0, 1002), at);
    EXPECT_FALSE(assembler.Next(at).has_value());
  }
  assembler.Add(seq++, 99, true, std::span<const uint8_t>(piece).subspan(0, 1002), at);
  EXPECT_FALSE(assembler.Next(at).has_value());
  EXPECT_GE(assembler.BrokenFrames(), 2);

  // The key frame's announced size is read from its header.
  auto size = Vp8KeyFrameSize(compressed);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 320);
  EXPECT_EQ(size->height, 240);
  EXPECT_FALSE(Vp8KeyFrameSize(std::span<const uint8_t>(compressed).subspan(0, 9)));
}

// A frame's packets leave the sender together: when the newest packet does
// not end its frame, the rest is asked for once the reorder window has
// passed, not a frame's interval later; after a whole frame the receiver
// waits for the next one.
TEST(Vp8, ALostFrameEndIsAskedForAfterTheReorderWindow) {
  struct Case {
    const char* name;
    bool endArrives, asked;
  } cases[] = {{"the frame's end lost", false, true}, {"the frame whole", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vp8Assembler assembler;
    const uint8_t first[] = {0x10, 1, 2}, rest[] = {0x00, 3, 4};
    assembler.Add(10, 0, false, first, 1000);
    assembler.Add(11, 0, c.endArrives, rest, 1000);
    std::vector<uint16_t> nacks;
    assembler.TakeNacks(1000 + Vp8Assembler::kReorderMs - 1, nacks);
    EXPECT_TRUE(nacks.empty());
    assembler.TakeNacks(1000 + Vp8Assembler::kReorderMs, nacks);
    EXPECT_EQ(std::count(nacks.begin(), nacks.end(), uint16_t(12)), c.asked ? 1 : 0);
  }
}

TEST(TestCard, FrameNumbersReadBackAtEverySizeAndNoiseIsNotACard) {
  for (auto [w, h] : {std::pair{256, 144}, {320, 240}, {640, 480}, {1280, 720}})
    for (uint32_t n : {0u, 1u, 255u, 4242u, 65535u}) {
      VideoFrame f(w, h);
      DrawTestCard(f, 1, n);
      EXPECT_EQ(ReadTestCardNumber(f), n) << w << "x" << h;
    }
  VideoFrame grey(320, 240);
  std::fill(grey.y.begin(), grey.y.end(), 128);
  EXPECT_FALSE(ReadTestCardNumber(grey).has_value());
  EXPECT_FALSE(ReadTestCardNumber(VideoFrame(8, 8)).has_value());

  // The picture moves with the frame number.
  VideoFrame a(320, 240), b(320, 240);
  DrawTestCard(a, 1, 10);
  DrawTestCard(b, 1, 11);
  EXPECT_LT(LumaPsnr(a, b), 40.0);
}

TEST(VoiceMessageContainer, OnlyWholeWellFormedContainersAreAccepted) {
  std::vector<uint8_t> good;
  AppendVoicePacket(good, std::vector<uint8_t>{1, 2, 3});
  AppendVoicePacket(good, std::vector<uint8_t>(300, 7));
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_TRUE(SplitVoiceMessage(good, packets));
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].second, 300u);

  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"empty", {}},
      {"magic only", {'Q', 'V', 'O', '1'}},
      {"wrong magic", {'Q', 'V', 'O', '2', 0, 1, 9}},
      {"length past the end", {'Q', 'V', 'O', '1', 0, 5, 1, 2}},
      {"half a length", {'Q', 'V', 'O', '1', 0, 1, 9, 0}},
      {"zero-length packet", {'Q', 'V', 'O', '1', 0, 0}},
      {"packet longer than Opus allows", {'Q', 'V', 'O', '1', 0x05, 0x00}},
  };
  for (const Bad& b : bad) EXPECT_FALSE(SplitVoiceMessage(b.bytes, packets)) << b.what;
}

TEST(Camera, YuyvPicturesBecomePlanarWithTheirChromaAveraged) {
  // 4x2 pixels, rows padded to 10 bytes: Y0 U Y1 V per pixel pair.
  const uint8_t yuyv[] = {
      10, 100, 11, 200, 12, 50, 13, 150, 0xEE, 0xEE,  //
      20, 102, 21, 202, 22, 52, 23, 152, 0xEE, 0xEE,
  };
  VideoFrame out;
  YuyvToI420(yuyv, 4, 2, 10, out);
  ASSERT_EQ(out.width, 4);
  EXPECT_EQ(out.y, (std::vector<uint8_t>{10, 11, 12, 13, 20, 21, 22, 23}));
  EXPECT_EQ(out.u, (std::vector<uint8_t>{101, 51}));
  EXPECT_EQ(out.v, (std::vector<uint8_t>{201, 151}));
  // An odd number of rows: the last chroma row comes from one row only.
  YuyvToI420(yuyv, 4, 1, 10, out);
  EXPECT_EQ(out.u, (std::vector<uint8_t>{100, 50}));
}
