/*
 * Checks the codec that turns arbitrary bytes into zero-terminated text without apostrophes, along
 * with the holder class around it and the SQL format buffer. Known vectors pin the exact encoding,
 * while full-range and random data must survive a round trip. Malformed text and impossible sizes
 * must be refused with an error.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "storage/SQLite3.h"

namespace {

std::vector<unsigned char> Encode(const std::vector<unsigned char>& bytes) {
  // Room for the worst case: 768 bytes get 3 + 257 * 768 / 254 = 780. Empty input still gets 3,
  // enough for its marker and the terminator.
  std::vector<unsigned char> out(3 + 257 * bytes.size() / 254);
  int length = sqlite3_encode_binary(bytes.data(), static_cast<int>(bytes.size()), out.data());
  out.resize(static_cast<size_t>(length) + 1);  // keep the terminator
  return out;
}

TEST(BinaryCodec, FixedVectors) {
  EXPECT_EQ(Encode({}), (std::vector<unsigned char>{'x', 0}));
  // The first offset that puts no byte on 0, 1 or 39 is 1: 0 - 1 = 255.
  EXPECT_EQ(Encode({0}), (std::vector<unsigned char>{1, 255, 0}));
  // Byte 2 with offset 1 gives 1, so the search moves on to offset 3.
  EXPECT_EQ(Encode({1, 2}), (std::vector<unsigned char>{3, 254, 255, 0}));
}

TEST(BinaryCodec, EveryByteValueRoundTripsWithoutZeroOrApostrophe) {
  // Each value occurs three times. Whatever the offset, some bytes then land on 0, 1 and 39, so
  // escapes cannot be avoided.
  std::vector<unsigned char> bytes(256 * 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  auto encoded = Encode(bytes);
  // The bound leaves out the last byte, which is the terminator and must be zero.
  for (size_t i = 0; i + 1 < encoded.size(); ++i) {
    ASSERT_NE(encoded[i], 0) << i;
    ASSERT_NE(encoded[i], '\'') << i;
  }
  std::vector<unsigned char> decoded(bytes.size());
  ASSERT_EQ(sqlite3_decode_binary(encoded.data(), decoded.data()), static_cast<int>(bytes.size()));
  EXPECT_EQ(decoded, bytes);
}

TEST(BinaryCodec, RandomRoundTripInPlace) {
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
  std::mt19937 random(20261217);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 1999, so empty input can occur too.
    std::vector<unsigned char> bytes(random() % 2000);
    // Skewed values make escapes frequent.
    for (auto& b : bytes)
      b = static_cast<unsigned char>(random() % 4 == 0 ? random() % 3 : random());
    CSQLite3Binary holder;
    holder.setBinary(bytes.data(), static_cast<int>(bytes.size()));
    const unsigned char* text = holder.getEncoded();
    ASSERT_EQ(std::strchr(reinterpret_cast<const char*>(text), '\''), nullptr);
    std::string copy(reinterpret_cast<const char*>(text));

    CSQLite3Binary decoded;
    decoded.setEncoded(reinterpret_cast<const unsigned char*>(copy.c_str()));
    ASSERT_EQ(decoded.getBinaryLength(), static_cast<int>(bytes.size()));
    ASSERT_EQ(0, std::memcmp(decoded.getBinary(), bytes.data(), bytes.size()));
  }
}

TEST(BinaryCodec, MalformedTextsAreRefused) {
  // Here 5 is the offset, 7 is data, and 1 opens an escape that 4 cannot complete.
  const unsigned char badEscape[] = {5, 7, 1, 4, 9, 0};
  unsigned char out[8];
  EXPECT_EQ(sqlite3_decode_binary(badEscape, out), -1);
  // The text ends right after the escape byte, so its second half is absent.
  const unsigned char escapeAtEnd[] = {5, 1, 0};
  EXPECT_EQ(sqlite3_decode_binary(escapeAtEnd, out), -1);
  // Even empty data encodes to one character, so a text without any is malformed.
  const unsigned char empty[] = {0};
  EXPECT_EQ(sqlite3_decode_binary(empty, out), -1);

  CSQLite3Binary holder;
  // Storing the text is expected to succeed; the error surfaces when the bytes are requested.
  holder.setEncoded(badEscape);
  try {
    holder.getBinary();
    FAIL() << "decoding must fail";
  } catch (const CSQLite3Exception& e) {
    EXPECT_EQ(e.errorCode(), 1000);
    EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Cannot decode binary");
  }
}

TEST(BinaryCodec, BufferSizeCannotOverflow) {
  CSQLite3Binary holder;
  // From about 2.12e9 bytes on the size no longer fits an int.
  for (int length : {INT_MAX, 2130000000, -1}) {
    try {
      holder.allocBuffer(length);
      FAIL() << length;
    } catch (const CSQLite3Exception& e) {
      EXPECT_STREQ(e.errorMessage(), "CPPSQLITE_ERROR[1000]: Cannot allocate memory") << length;
    }
  }
  // A refused size leaves the holder usable.
  holder.setBinary(reinterpret_cast<const unsigned char*>("abc"), 3);
  EXPECT_EQ(holder.getBinaryLength(), 3);
}

TEST(FormatBuffer, UsesSqliteQuoting) {
  CSQLite3Buffer buffer;
  buffer.format("select %Q, %d", "it's", 7);
  EXPECT_STREQ(buffer, "select 'it''s', 7");
  // %Q writes a null pointer as the bare word NULL, without quotes.
  buffer.format("%Q", static_cast<const char*>(nullptr));
  EXPECT_STREQ(buffer, "NULL");
  buffer.clear();
  // After clear the buffer converts to a null pointer, not to an empty string.
  EXPECT_EQ(static_cast<const char*>(buffer), nullptr);
}

}  // namespace
