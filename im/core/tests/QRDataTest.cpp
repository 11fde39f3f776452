// QR payload: binary form, web-safe Base64 text and decode failures.
#include <gtest/gtest.h>

#include "im/Types.h"

namespace {

// Standard Base64 of raw bytes, then the web-safe replacements.
std::string WebSafe(const std::vector<unsigned char>& bytes) {
  // The last two characters replace the plus and slash of standard Base64, and a dot replaces the
  // equals sign used as padding.
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Three bytes form 24 bits, read as four 6-bit digits; missing bytes count as zero and their
  // digits become dots. The 14-byte vector ends in a group of two bytes, 0x00 0x07: the chunk is
  // 0x000700, the digits are 0, 0 and 28, and the text ends in "AAc.".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t chunk = bytes[i] << 16;
    if (i + 1 < bytes.size()) chunk |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '.';
    out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '.';
  }
  return out;
}

// Fields are big-endian: total length 14, action 3, then one item with length 10, id 1, type 5 and
// the 32-bit value 7. Both lengths count their own two bytes: 2 + 2 + 10 = 14 and 2 + 2 + 2 + 4 =
// 10.
const std::vector<unsigned char> kVector = {0x00, 0x0E, 0x00, 0x03, 0x00, 0x0A, 0x00,
                                            0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07};

TEST(QRDataTest, KnownVectorEncodesToItsFourteenBytes) {
  im::QRData data(static_cast<im::QRAction>(3), uint16_t{1}, int32_t{7});
  EXPECT_EQ(data.GetSerializedSize(), 14);
  std::string text;
  ASSERT_TRUE(data.EncodeToBase64String(text));
  EXPECT_EQ(text, WebSafe(kVector));
  // The literal text also checks the WebSafe helper, on which the other expectations rest.
  EXPECT_EQ(text, "AA4AAwAKAAEABQAAAAc.");
}

TEST(QRDataTest, ValuesTravelInAscendingIdOrderAndNegativesComeBack) {
  im::QRData data(static_cast<im::QRAction>(0x12345));  // only the low 16 bits travel
  // The ids are set as 9, 2, 5 but must be written as 2, 5, 9, so equal contents give equal text
  // whatever the order of the calls.
  data.SetInt32Value(9, -2);
  data.SetInt32Value(2, 0x7FFFFFFF);
  data.SetInt32Value(5, INT32_MIN);
  std::string text;
  ASSERT_TRUE(data.EncodeToBase64String(text));
  const std::vector<unsigned char> expected = {
      0x00, 0x22, 0x23, 0x45,                                       // length 34, action
      0x00, 0x0A, 0x00, 0x02, 0x00, 0x05, 0x7F, 0xFF, 0xFF, 0xFF,   // id 2
      0x00, 0x0A, 0x00, 0x05, 0x00, 0x05, 0x80, 0x00, 0x00, 0x00,   // id 5
      0x00, 0x0A, 0x00, 0x09, 0x00, 0x05, 0xFF, 0xFF, 0xFF, 0xFE};  // id 9
  EXPECT_EQ(text, WebSafe(expected));

  im::QRData back;
  ASSERT_TRUE(back.DecodeFromBase64String(text));
  EXPECT_EQ(back.GetAction(), 0x2345);
  int32_t value = 0;
  back.GetInt32Value(9, value);
  EXPECT_EQ(value, -2);
  back.GetInt32Value(5, value);
  EXPECT_EQ(value, INT32_MIN);
}

TEST(QRDataTest, PayloadsWithoutAnEncodableFormDoNotEncode) {
  std::string text = "unchanged";
  // Without an item there is nothing to encode, and the call returns false.
  im::QRData empty;
  EXPECT_FALSE(empty.EncodeToBase64String(text));
  // A 64-bit item counts towards the size, 4 + 14 = 18, yet it can't be encoded. A valid size is
  // therefore no sign that encoding will work.
  im::QRData wide(static_cast<im::QRAction>(1), uint16_t{1}, int64_t{5});
  EXPECT_EQ(wide.GetSerializedSize(), 18);
  EXPECT_FALSE(wide.EncodeToBase64String(text));
  im::QRData huge;
  // 4 + 7000 * 10 = 70004 bytes, above the 65535 that the length field can hold.
  for (int id = 0; id < 7000; ++id) huge.SetInt32Value(static_cast<uint16_t>(id), id);
  EXPECT_FALSE(huge.EncodeToBase64String(text));  // beyond the 16-bit length field
  // The three failed calls must leave the caller's string untouched.
  EXPECT_EQ(text, "unchanged");
}

TEST(QRDataTest, ReadingAnUnsetIdGivesZeroAndAddsIt) {
  im::QRData data(static_cast<im::QRAction>(1), uint16_t{1}, int32_t{7});
  int32_t value = 99;
  data.GetInt32Value(4, value);
  EXPECT_EQ(value, 0);
  // The read added a second item, 4 + 10 + 10 = 24, so looking up an unset id also changes what a
  // later encoding contains.
  EXPECT_EQ(data.GetSerializedSize(), 24);
}

TEST(QRDataTest, MalformedInputDoesNotDecode) {
  // Changes one byte of the valid vector, so a rejected case has that byte as its sole cause.
  auto withByte = [](size_t at, unsigned char byte) {
    std::vector<unsigned char> bytes = kVector;
    bytes[at] = byte;
    return WebSafe(bytes);
  };
  // 13 bytes, while the leading length still says 14.
  const std::vector<unsigned char> shortInput(kVector.begin(), kVector.begin() + 13);
  std::vector<unsigned char> trailing = kVector;
  trailing.push_back(0);
  trailing[1] = 15;  // length agrees, but 1 byte is left for an item
  const std::string cases[] = {
      "",
      WebSafe(shortInput),     // fewer than 14 bytes
      withByte(1, 0x0F),       // leading length differs from the real one
      withByte(9, 0x06),       // item of another type than 5
      withByte(5, 0x0B),       // item length other than 10
      WebSafe(trailing),       // a cut-off item
      "AA4AAwAKAAEABQAAAAc",   // missing padding
      "AA4AAwAKAAEABQAAAA*.",  // character outside the alphabet
      "AA4AAwAKAA.ABQAAAAc.",  // padding in the middle
  };
  for (const auto& text : cases) {
    im::QRData data;
    EXPECT_FALSE(data.DecodeFromBase64String(text)) << text;
  }
}

// The total 0x18 is 24: a 4-byte header and two 10-byte items, both with id 1. The value 8
// replaces 7 and the size falls back to 14, so encoding the result again gives a shorter payload
// than the one read.
TEST(QRDataTest, LaterItemWithTheSameIdReplacesTheEarlierOne) {
  const std::vector<unsigned char> bytes = {0x00, 0x18, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x01,
                                            0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x00, 0x0A,
                                            0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x08};
  im::QRData data;
  ASSERT_TRUE(data.DecodeFromBase64String(WebSafe(bytes)));
  int32_t value = 0;
  data.GetInt32Value(1, value);
  EXPECT_EQ(value, 8);
  EXPECT_EQ(data.GetSerializedSize(), 14);
}

}  // namespace
