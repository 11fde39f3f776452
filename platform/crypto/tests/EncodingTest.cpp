// Hex and Base64 text of bytes.
#include <gtest/gtest.h>

#include "crypto/Encoding.h"

namespace crypto {
namespace {

TEST(Hex, BothCasesAndBackFromEither) {
  // The explicit length is needed because the first byte is NUL, where a plain C string would end.
  const std::string bytes("\x00\x01\x7f\x80\xab\xff", 6);
  EXPECT_EQ(HexEncode(bytes), "00017f80abff");
  EXPECT_EQ(HexEncode(bytes, HexCase::kUpper), "00017F80ABFF");
  EXPECT_EQ(HexDecode("00017f80abff"), bytes);
  EXPECT_EQ(HexDecode("00017F80ABFF"), bytes);
  EXPECT_EQ(HexEncode(""), "");
  EXPECT_EQ(HexDecode(""), "");
}

TEST(Hex, RefusesWhatIsNotHex) {
  // Some entries fail on their odd length, as " 00" does; "0g", "0x00" and "-1" have an even
  // length and reach the digit check.
  for (std::string_view text : {"0", "abc", "0g", " 00", "00 ", "0x00", "-1"}) {
    EXPECT_EQ(HexDecode(text), std::nullopt) << text;
  }
}

// RFC 4648 section 10 vectors, both ways.
TEST(Base64, StandardVectorsBothWays) {
  // The last row covers both symbols of the alphabet: FB FF 00 splits into 62, 63, 60 and 0.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes) << text;
  }
}

TEST(Base64, MimeLinesOf76WithNoBreakAfterTheLast) {
  const std::string bytes57(57, 'x');  // exactly one line of 76 characters
  const std::string line = Base64Encode(bytes57);
  ASSERT_EQ(line.size(), 76u);
  EXPECT_EQ(Base64Encode(bytes57, true), line + "\r\n");
  const std::string two = Base64Encode(bytes57 + "y", true);
  EXPECT_EQ(two.substr(0, 78), line + "\r\n");
  // The search starts at 78, just past the first line's 76 characters and its CR LF.
  EXPECT_EQ(two.find("\r\n", 78), std::string::npos);
}

// The texts cover wrong lengths, "=" too early or in a group that is not the last, a digit after
// "=", and the "-" and "_" of the URL alphabet.
TEST(Base64, RefusesLooseText) {
  for (std::string_view text :
       {"Zg=", "Zg", "Z===", "Zg==Zg==", "Zm9v\r\n", "Zm 9v", "Zm9-", "Zm_v", "=Zm9", "Zg=a"}) {
    EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace crypto
