/*
 * Checks the varint functions that framing rests on: sizes at the length boundaries, a value cut
 * short, over-long input and a full frame buffer. Reading and writing both move a cursor passed by
 * reference, so the tests also check where it stands after success, after too few bytes and after
 * a refused write.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WireTestSupport.h"
#include "network/session/PacketFilter.h"
#include "network/session/Varint.h"

namespace network::session {
namespace {

// A byte carries seven bits of the value: 0x7F fits in one, while 0x80 needs an eighth bit and so
// a second byte.
TEST(VarintTest, SizeChangesAtEachSevenBitBoundary) {
  const std::vector<std::pair<uint32_t, int>> cases = {
      {0, 1},        {0x7F, 1},     {0x80, 2},      {0x3FFF, 2},     {0x4000, 3},
      {0x1FFFFF, 3}, {0x200000, 4}, {0xFFFFFFF, 4}, {0x10000000, 5}, {0xFFFFFFFF, 5}};
  for (const auto& [value, size] : cases) {
    EXPECT_EQ(VarintSize(value), size) << value;
    char buffer[8];
    char* cursor = buffer;
    ASSERT_TRUE(WriteVarint(cursor, value, buffer));
    EXPECT_EQ(cursor - buffer, size);
    const char* read = buffer;
    int32_t back = 0;
    ASSERT_EQ(ReadVarint(read, cursor, back), VarintStatus::kComplete);
    EXPECT_EQ(static_cast<uint32_t>(back), value);
    EXPECT_EQ(read, cursor);
  }
}

TEST(VarintTest, ReadingStopsAtTheEndOfTheBytes) {
  const std::string bytes = wiretest::Bytes({0x91, 0xBF});  // 0x5DF91 needs a third byte
  const char* cursor = bytes.data();
  int32_t value = 0;
  // Too few bytes leave the cursor where it was, so the read can be repeated once more bytes have
  // come.
  EXPECT_EQ(ReadVarint(cursor, bytes.data() + bytes.size(), value), VarintStatus::kNeedMore);
  EXPECT_EQ(cursor, bytes.data());
}

TEST(VarintTest, OnlyFiveBytesMakeTheValueAndElevenAreMalformed) {
  // 10-byte encoding of -1 as protobuf writes negative int32: the value is -1.
  std::string bytes = wiretest::Varint(static_cast<uint64_t>(-1));
  ASSERT_EQ(bytes.size(), 10u);
  const char* cursor = bytes.data();
  int32_t value = 0;
  // Five bytes already give 35 bits, enough for the int32; the cursor must still pass the other
  // five, or they would be read as the next field.
  ASSERT_EQ(ReadVarint(cursor, bytes.data() + bytes.size(), value), VarintStatus::kComplete);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(cursor, bytes.data() + 10);

  // The tenth byte still has its continuation bit set, which is what makes this malformed.
  std::string eleven(10, static_cast<char>(0x80));
  eleven.push_back(0x01);
  cursor = eleven.data();
  EXPECT_EQ(ReadVarint(cursor, eleven.data() + eleven.size(), value), VarintStatus::kMalformed);
}

TEST(VarintTest, WritingRefusesToPassTheFrameBuffer) {
  // The spare 8 bytes keep the limit apart from the end of the vector.
  std::vector<char> buffer(kFrameBufferSize + 8);
  char* cursor = buffer.data() + kFrameBufferSize - 1;
  EXPECT_FALSE(WriteVarint(cursor, 0x4000, buffer.data()));  // one byte fits, then refusal
  EXPECT_EQ(cursor, buffer.data() + kFrameBufferSize);
  cursor = buffer.data() + kFrameBufferSize - 1;
  EXPECT_TRUE(WriteVarint(cursor, 5, buffer.data()));
}

}  // namespace
}  // namespace network::session
