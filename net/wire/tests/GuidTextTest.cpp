/*
 * Tests the conversion between the 16-byte GUID form, os::Guid and the 36-character text. Most
 * tests share kBinary as the expected value and go from bytes to text, from text to bytes, or
 * both. Parsing reports no failure; it leaves zeros from the first part it cannot read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "WBProtobuf.pb.h"
#include "network/session/GuidText.h"

namespace network::session {
namespace {

// The first three fields are stored low byte first, so 78 56 34 12 prints as 12345678, while the
// last eight bytes print in stored order.
const uint8_t kBinary[16] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xEF, 0xBE,
                             0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

TEST(GuidTextTest, ThirdGroupIsPrintedInLowerCase) {
  char text[kGuidTextLength + 1];
  // Filling with X proves that the closing zero is written by FormatGuidText and was not there by
  // chance.
  std::memset(text, 'X', sizeof text);
  FormatGuidText(kBinary, text);
  EXPECT_STREQ(text, "12345678-ABCD-beef-0123-456789ABCDEF");
  const os::Guid guid = GuidFromBinary(kBinary);
  char viaGuid[kGuidTextLength + 1];
  FormatGuidText(guid, viaGuid);
  EXPECT_STREQ(viaGuid, text);
}

TEST(GuidTextTest, ParsingThePrintedTextGivesTheSameBytes) {
  char text[kGuidTextLength + 1];
  FormatGuidText(kBinary, text);
  com::quorvane::uc::protobuf::WBPackets_OGUID message;
  message.set_data(text);
  uint8_t back[16];
  ParseGuidText(message, back);
  EXPECT_EQ(std::memcmp(back, kBinary, 16), 0);
}

TEST(GuidTextTest, EitherCaseIsAcceptedAndOnlyThirtySixCharactersAreRead) {
  uint8_t upper[16], lower[16];
  ParseGuidText("12345678-ABCD-BEEF-0123-456789ABCDEF", upper);
  ParseGuidText("12345678-abcd-beef-0123-456789abcdefFFFF", lower);
  EXPECT_EQ(std::memcmp(upper, kBinary, 16), 0);
  EXPECT_EQ(std::memcmp(lower, kBinary, 16), 0);
}

TEST(GuidTextTest, FieldsTheTextDoesNotSupplyAreZero) {
  struct Case {
    const char* text;
    uint8_t expected[16];
  };
  // Parsing stops at the first bad part and does not pick up again: in 4567Z9ABCDEF the bytes 45
  // and 67 are kept, Z9 ends it, and the valid AB CD EF after it are ignored. A wrong separator
  // likewise ends it after the first field.
  const Case cases[] = {
      {"", {}},
      {"not a guid", {}},
      {"12345678", {0x78, 0x56, 0x34, 0x12}},
      {"12345678-ABCD-beef-01", {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xEF, 0xBE, 0x01}},
      {"12345678-ABCD-beef-0123-45zz",
       {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xEF, 0xBE, 0x01, 0x23, 0x45}},
      {"12345678-ABCD-beef-0123-4567Z9ABCDEF",
       {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0xEF, 0xBE, 0x01, 0x23, 0x45, 0x67}},
      {"12345678+ABCD-beef-0123-456789ABCDEF", {0x78, 0x56, 0x34, 0x12}},
  };
  for (const Case& c : cases) {
    uint8_t out[16];
    // The 0xEE fill shows that missing fields are actively set to zero, not left untouched.
    std::memset(out, 0xEE, sizeof out);
    ParseGuidText(c.text, out);
    EXPECT_EQ(std::memcmp(out, c.expected, 16), 0) << c.text;
  }
}

TEST(GuidTextTest, BinaryFormIsLittleEndianFields) {
  os::Guid guid{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  uint8_t binary[16];
  GuidToBinary(guid, binary);
  const uint8_t expected[16] = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(std::memcmp(binary, expected, 16), 0);
  EXPECT_TRUE(GuidFromBinary(binary) == guid);
}

}  // namespace
}  // namespace network::session
