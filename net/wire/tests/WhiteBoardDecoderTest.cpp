/*
 * Feeds framed byte streams to the decoder and looks at what reaches its sink: finished records,
 * or a count of errors. Frames come from EncodeFrame for records and from wiretest::Frame for
 * messages made by hand. The tests cover frames split at different places, refused bodies, broken
 * framing and a reset in the middle of a frame, and several of them check HeldCount to see that
 * nothing is left waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WBProtobuf.pb.h"
#include "WireTestSupport.h"
#include "network/session/WhiteBoardCodec.h"
#include "network/session/WireRecords.h"

namespace network::session {
namespace {

using wiretest::MakeRecord;
using wiretest::RecordingSink;

// Keeps the framing that EncodeBody strips off, and frees the encoder's buffer once the bytes are
// copied.
std::string EncodeFrame(const std::string& record) {
  int length = 0;
  char* data = nullptr;
  EXPECT_TRUE(EncodeWBPacket(record.data(), &length, &data));
  std::string frame(data, length);
  delete[] data;
  return frame;
}

struct WBDecoderTest : ::testing::Test {
  WBProtobufDecoder decoder;
  RecordingSink sink;
  // The decoder holds a pointer to the sink, so tests clear or assign the sink in place and need
  // not register it again.
  void SetUp() override { decoder.SetSink(&sink); }
  void Feed(const std::string& bytes) {
    decoder.Feed(bytes.data(), static_cast<int>(bytes.size()));
  }
};

TEST_F(WBDecoderTest, AStreamFedOneByteAtATimeEqualsTheStreamFedWhole) {
  std::vector<std::string> records;
  std::string stream;
  for (uint8_t op : {DRAW_PEN, DRAW_SHAPE, DRAW_PIC, DRAW_DEL, DRAW_CLEAR, DRAW_POLY}) {
    records.push_back(MakeRecord(op, op == DRAW_POLY ? 1000 : 8).bytes());
    stream += EncodeFrame(records.back());
  }
  Feed(stream);
  ASSERT_EQ(sink.packets, records);
  // One byte at a time splits every length and head. 4096 bytes can hold several small frames at
  // once.
  for (size_t piece : {1u, 2u, 5u, 13u, 4096u}) {
    sink.packets.clear();
    wiretest::FeedInPieces(decoder, stream, piece);
    EXPECT_EQ(sink.packets, records) << piece;
  }
  EXPECT_EQ(sink.errors, 0);
  EXPECT_EQ(decoder.HeldCount(), 0);
}

TEST_F(WBDecoderTest, KeepAliveFromTheHallDecodesToItsHeadRecord) {
  com::quorvane::uc::protobuf::WBPackets ping;
  ping.set_nettype(CONFER_PING);
  Feed(wiretest::Frame("WBPackets", ping));
  ASSERT_EQ(sink.packets.size(), 1u);
  // 91 5F 01 00 is 90001 with its low byte first, followed by the length 8.
  EXPECT_EQ(wiretest::Hex(sink.packets[0]), "91 5F 01 00 08 00 00 00");
}

TEST_F(WBDecoderTest, ARefusedBodyIsOneErrorAndTheFilterGoesOn) {
  com::quorvane::uc::protobuf::WBPackets bad;
  bad.set_nettype(E_DRAW_DATA);
  // The framing is correct here; the negative count makes only the body unacceptable.
  bad.mutable_drawdel()->set_count(-3);
  const std::string good = EncodeFrame(MakeRecord(DRAW_LINE, 0).bytes());
  Feed(good + wiretest::Frame("WBPackets", bad) + good);
  EXPECT_EQ(sink.errors, 1);
  // One record, not two: the good frame behind the refused one in the same call is dropped with
  // it. The next call starts afresh.
  EXPECT_EQ(sink.packets.size(), 1u);
  EXPECT_EQ(decoder.HeldCount(), 0);
  Feed(good);
  EXPECT_EQ(sink.packets.size(), 2u);
}

TEST_F(WBDecoderTest, MalformedFramingIsOneErrorEach) {
  // In turn: a head length of 0, a head length of 40000, a correct 11-byte head followed by a body
  // length of 31000, and a varint that does not end. The two large lengths are refused at once,
  // without waiting for the bytes they announce.
  const std::vector<std::string> cases = {
      wiretest::Bytes({0, 1, 2, 3, 4, 5, 6}),
      wiretest::Varint(40000) + std::string(8, 'x'),
      wiretest::Bytes({11}) + "\x0A\x09WBPackets" + wiretest::Varint(31000),
      std::string(12, static_cast<char>(0xFF)),
  };
  for (const std::string& bytes : cases) {
    // Only the sink is renewed. The decoder goes on from the previous case, so each case also
    // shows that it recovered from the last error.
    sink = RecordingSink{};
    Feed(bytes);
    EXPECT_EQ(sink.errors, 1) << wiretest::Hex(bytes);
    EXPECT_TRUE(sink.packets.empty());
    EXPECT_EQ(decoder.HeldCount(), 0);
  }
}

TEST_F(WBDecoderTest, ResetBetweenConnectionsDropsTheHalfFrame) {
  const std::string frame = EncodeFrame(MakeRecord(DRAW_ARROW, 0).bytes());
  Feed(frame.substr(0, 40));
  // Without the reset the 40 old bytes would count as the start of the new frame, and its data
  // would be read at the wrong place.
  decoder.Reset();
  Feed(frame);
  ASSERT_EQ(sink.packets.size(), 1u);
  EXPECT_EQ(sink.errors, 0);
}

}  // namespace
}  // namespace network::session
