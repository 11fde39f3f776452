/*
 * Checks the conversions between 8-bit text, UTF-8 and UTF-16, where 8-bit text is itself UTF-8.
 */
#include <gtest/gtest.h>

#include "shell/TextConvert.h"

namespace {

TEST(TextConvert, EightBitTextIsUtf8AndRoundTrips) {
  const std::string text = "登录失败：你已登录. abc";
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(text).c_str()), text);
  EXPECT_EQ(WideToAnsi(AnsiToWide(text)), text);
  EXPECT_EQ(AnsiToWide("在线"), u"在线");
  // Beyond U+FFFF: two UTF-16 units become one four-byte sequence.
  EXPECT_EQ(WideToAnsi(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(TextConvert, InvalidInputIsReplacedNeverFails) {
  EXPECT_EQ(Utf8ToAnsi("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(AnsiToUtf8(std::string("\xC4\xE3")),
            "\xEF\xBF\xBD\xEF\xBF\xBD");  // GBK bytes are not UTF-8
  std::u16string lone = u"x";
  lone.push_back(char16_t(0xDC00));
  EXPECT_EQ(WideToAnsi(lone), "x\xEF\xBF\xBD");
  // A three-byte character cut after two bytes gives one replacement character, not two.
  EXPECT_EQ(AnsiToWide("\xE4\xBD"), u"\uFFFD");
  EXPECT_EQ(Utf8ToAnsi(nullptr), "");
}

}  // namespace
