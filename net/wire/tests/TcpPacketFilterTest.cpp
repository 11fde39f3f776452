/*
 * Tests how a TCP byte stream is cut into frames. Each frame starts with a 4-byte type and a
 * 4-byte length that counts the 8-byte header as well. Tests build frames with TcpFrame, or a lone
 * header with Header, feed them whole or in pieces, and compare what RecordingSink received, its
 * error count and the number of bytes the filter still holds. The filter carries partial frames
 * from one Feed to the next, so loops that reuse it rely on each round leaving it empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "network/session/TcpPacketFilter.h"

namespace network::session {
namespace {

using wiretest::RecordingSink;

// The total must be at least 8, because the type and length are written over the first eight
// filler bytes.
std::string TcpFrame(int32_t type, size_t total, char fill = 'x') {
  std::string frame(total, fill);
  std::memcpy(frame.data(), &type, 4);
  const auto length = static_cast<int32_t>(total);
  std::memcpy(frame.data() + 4, &length, 4);
  return frame;
}

// Builds a header alone, so that its length can be a lie that TcpFrame could not express.
std::string Header(int32_t type, int32_t length) {
  std::string header(8, '\0');
  std::memcpy(header.data(), &type, 4);
  std::memcpy(header.data() + 4, &length, 4);
  return header;
}

struct TcpFilterTest : ::testing::Test {
  TCPPacketFilter filter;
  RecordingSink sink;
  void SetUp() override { filter.SetSink(&sink); }
  void Feed(const std::string& bytes) { filter.Feed(bytes.data(), static_cast<int>(bytes.size())); }
};

TEST_F(TcpFilterTest, HeaderThenBodyInASecondFeedMakeOneFrame) {
  const std::string frame = TcpFrame(7, 12, 'b');
  Feed(frame.substr(0, 8));
  EXPECT_TRUE(sink.packets.empty());
  EXPECT_EQ(filter.HeldCount(), 8);
  Feed(frame.substr(8));
  ASSERT_EQ(sink.packets.size(), 1u);
  EXPECT_EQ(sink.packets[0], frame);
  EXPECT_EQ(filter.HeldCount(), 0);
}

TEST_F(TcpFilterTest, CompleteFramesAreDeliveredInOrderAndAPartialOneIsHeld) {
  // The 9-byte frame has a single body byte, so the next header starts at an odd offset in the
  // stream.
  const std::string a = TcpFrame(1, 20, 'a'), b = TcpFrame(2, 9, 'b'), c = TcpFrame(3, 100, 'c');
  Feed(a + b + c.substr(0, 30));
  ASSERT_EQ(sink.packets.size(), 2u);
  EXPECT_EQ(sink.packets[0], a);
  EXPECT_EQ(sink.packets[1], b);
  EXPECT_EQ(filter.HeldCount(), 30);
  Feed(c.substr(30));
  ASSERT_EQ(sink.packets.size(), 3u);
  EXPECT_EQ(sink.packets[2], c);
}

// Lengths outside 8..29999 cannot frame the stream: a frame shorter than its
// own header would leave the next "header" inside this frame's bytes.
TEST_F(TcpFilterTest, BadLengthsDropEverythingWithOneError) {
  for (int32_t bad : {0, 1, 7, 30000, -1, 0x7FFFFFFF}) {
    sink = RecordingSink{};
    // The 40 bytes after the bad header must vanish with it. Were they searched for further
    // headers, they would raise more errors.
    Feed(TcpFrame(1, 10) + Header(5, bad) + std::string(40, 'z'));
    EXPECT_EQ(sink.errors, 1) << bad;
    EXPECT_EQ(sink.packets.size(), 1u) << bad;  // the good frame before it
    EXPECT_EQ(filter.HeldCount(), 0) << bad;
    // The filter keeps working with the next bytes.
    Feed(TcpFrame(9, 8));
    EXPECT_EQ(sink.packets.size(), 2u) << bad;
    EXPECT_EQ(sink.errors, 1) << bad;
  }
}

TEST_F(TcpFilterTest, BadLengthInABufferedHeaderIsOneError) {
  const std::string header = Header(5, 30000);
  // Six bytes include just half of the length field, so no verdict is possible until the other two
  // arrive.
  Feed(header.substr(0, 6));
  EXPECT_EQ(sink.errors, 0);
  Feed(header.substr(6));
  EXPECT_EQ(sink.errors, 1);
  EXPECT_EQ(filter.HeldCount(), 0);
}

TEST_F(TcpFilterTest, ByteByByteEqualsWhole) {
  std::string stream;
  // Includes both limits, 8 and 29999. The type and fill vary with the size, so frames of
  // different sizes that were swapped or cut wrongly would not compare equal.
  for (size_t size : {8u, 9u, 300u, 29999u, 4096u, 8u, 17u})
    stream += TcpFrame(static_cast<int32_t>(size), size, static_cast<char>('a' + size % 26));
  RecordingSink whole;
  TCPPacketFilter other;
  other.SetSink(&whole);
  other.Feed(stream.data(), static_cast<int>(stream.size()));
  for (size_t piece : {1u, 3u, 7u, 4096u}) {
    sink = RecordingSink{};
    wiretest::FeedInPieces(filter, stream, piece);
    EXPECT_EQ(sink.packets, whole.packets) << piece;
    EXPECT_EQ(sink.errors, 0);
  }
  EXPECT_EQ(whole.packets.size(), 7u);
}

TEST_F(TcpFilterTest, AFeedLongerThanTheBufferIsCutIntoAllItsFrames) {
  std::string stream;
  for (int i = 0; i < 10; ++i) stream += TcpFrame(i, 7000, static_cast<char>('A' + i));
  stream += TcpFrame(99, 500).substr(0, 200);
  // The stream is 10 * 7000 + 200 = 70200 bytes in one call, so the filter must empty its buffer
  // along the way and hold just the tail.
  Feed(stream);
  EXPECT_EQ(sink.packets.size(), 10u);
  EXPECT_EQ(filter.HeldCount(), 200);
  EXPECT_EQ(sink.errors, 0);
}

TEST_F(TcpFilterTest, ResetDropsAPartialFrame) {
  Feed(TcpFrame(1, 50).substr(0, 20));
  filter.Reset();
  EXPECT_EQ(filter.HeldCount(), 0);
  const std::string next = TcpFrame(2, 16, 'n');
  Feed(next);
  ASSERT_EQ(sink.packets.size(), 1u);
  EXPECT_EQ(sink.packets[0], next);
}

// The callback runs while Feed is still working through its input, so Feed has to notice the reset
// after a delivery. Otherwise it would deliver frame 2 and hold the 9 bytes of frame 3.
TEST_F(TcpFilterTest, ResetFromInsideTheSinkDropsTheRestOfTheFeed) {
  struct ResettingSink : RecordingSink {
    IPacketFilter* filter = nullptr;
    void OnPacket(const char* d, int n) override {
      RecordingSink::OnPacket(d, n);
      filter->Reset();
    }
  } resetting;
  resetting.filter = &filter;
  filter.SetSink(&resetting);
  Feed(TcpFrame(1, 10) + TcpFrame(2, 10) + TcpFrame(3, 40).substr(0, 9));
  EXPECT_EQ(resetting.packets.size(), 1u);
  EXPECT_EQ(filter.HeldCount(), 0);
}

TEST_F(TcpFilterTest, NullOrEmptyInputDoesNothing) {
  // A null pointer is ignored even with a positive length, and a length of zero or less even with
  // a valid pointer.
  filter.Feed(nullptr, 10);
  filter.Feed("abc", 0);
  filter.Feed("abc", -5);
  EXPECT_EQ(filter.HeldCount(), 0);
  EXPECT_TRUE(sink.packets.empty());
}

TEST_F(TcpFilterTest, WithoutASinkFramesAreDropped) {
  filter.SetSink(nullptr);
  // Covers both calls to a sink: the first frame would be delivered and the length 3 would raise
  // an error, and neither may go through the null pointer.
  Feed(TcpFrame(1, 10) + Header(1, 3));
  EXPECT_EQ(filter.HeldCount(), 0);
}

}  // namespace
}  // namespace network::session
