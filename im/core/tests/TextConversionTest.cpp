// UTF-16 <-> UTF-8 conversion, valid and invalid text.
#include <gtest/gtest.h>
#include <utf8.h>

#include "im/Types.h"

namespace {

// Each row holds one text in both encodings. The test converts either side and compares it with
// the other, so a row must be exact in both.
struct RoundTrip {
  std::u16string wide;
  std::string utf8;
};

TEST(TextConversionTest, ValidTextConvertsBothWays) {
  // The last row builds its strings by count, because a literal holding only a NUL would convert
  // to an empty string and repeat the first row.
  const RoundTrip cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u6211\u7684\u597D\u53CB", "\xE6\x88\x91\xE7\x9A\x84\xE5\xA5\xBD\xE5\x8F\x8B"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair: one four-byte sequence
      {u"a\U0001F600b\U0010FFFF",
       "a\xF0\x9F\x98\x80"
       "b\xF4\x8F\xBF\xBF"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
  }
}

TEST(TextConversionTest, UnpairedSurrogatesThrowInvalidCodePoint) {
  const std::u16string cases[] = {
      std::u16string(1, char16_t(0xD83D)),                      // lone high at the end
      std::u16string{char16_t(0xD83D), u'a'},                   // high followed by no low
      std::u16string(1, char16_t(0xDE00)),                      // lone low
      std::u16string{u'x', char16_t(0xDE00), char16_t(0xD83D)}  // low before high
  };
  for (const auto& wide : cases) {
    EXPECT_THROW(WideToUtf8(wide), utf8::invalid_code_point);
  }
}

TEST(TextConversionTest, InvalidUtf8ThrowsTheMatchingException) {
  // C3 announces two bytes and the input ends after one, so the error is about length. In the C3
  // 'a' case below the second byte exists but is no continuation, which is a different exception.
  EXPECT_THROW(Utf8ToWide("ab\xC3"), utf8::not_enough_room);        // cut two-byte sequence
  EXPECT_THROW(Utf8ToWide("\xF0\x9F\x98"), utf8::not_enough_room);  // cut four-byte sequence
  EXPECT_THROW(Utf8ToWide("\xC0\xAF"), utf8::invalid_utf8);         // over-long "/"
  EXPECT_THROW(Utf8ToWide("\xE0\x80\xAF"), utf8::invalid_utf8);     // over-long three-byte
  EXPECT_THROW(Utf8ToWide("\x80"), utf8::invalid_utf8);             // continuation as lead
  EXPECT_THROW(Utf8ToWide("\xFF"), utf8::invalid_utf8);             // invalid lead
  // The literal is split because "\xC3a" would be read as one longer hex escape.
  EXPECT_THROW(Utf8ToWide("\xC3"
                          "a"),
               utf8::invalid_utf8);                                        // missing continuation
  // The three bytes are well formed and decode to U+D800, so the code point is refused, not the
  // encoding.
  EXPECT_THROW(Utf8ToWide("\xED\xA0\x80"), utf8::invalid_code_point);      // encoded surrogate
  EXPECT_THROW(Utf8ToWide("\xF4\x90\x80\x80"), utf8::invalid_code_point);  // above U+10FFFF
}

TEST(TextConversionTest, ExceptionsAreStandardExceptionsWithTheirTexts) {
  try {
    Utf8ToWide("\xC0\xAF");
    // Reached only if nothing was thrown; FAIL() then ends the test.
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Invalid UTF-8");
  }
  try {
    Utf8ToWide("\xC3");
    FAIL();
  } catch (const utf8::exception& e) {
    // Caught through the library's base class, so the text comes from the virtual what().
    EXPECT_STREQ(e.what(), "Not enough space");
  }
  try {
    WideToUtf8(std::u16string(1, char16_t(0xD800)));
    FAIL();
  } catch (const utf8::invalid_code_point& e) {
    EXPECT_STREQ(e.what(), "Invalid code point");
    EXPECT_EQ(e.code_point(), 0xD800u);
  }
}

}  // namespace
