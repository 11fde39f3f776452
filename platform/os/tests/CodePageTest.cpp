/*
 * Checks conversions between UTF-8, UTF-16 and code page 936. The strict functions throw
 * CodePageError with the offset of the bad input, while the Lossy ones put a substitute in its
 * place and carry on. The tests for bad input make the call, record a failure if nothing was
 * thrown, and compare the offset in the handler.
 */
#include <gtest/gtest.h>

#include "os/CodePage.h"

namespace {

// "你好，世界" in UTF-8 and in code page 936.
const std::string kHelloUtf8 = "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C";
// Two bytes per character, the full-width comma included: 10 bytes here against 15 in UTF-8.
const std::string kHelloGbk = "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7";

TEST(CodePage, ChineseTextRoundTripsThroughGbk) {
  EXPECT_EQ(os::Utf8ToGbk(kHelloUtf8), kHelloGbk);
  EXPECT_EQ(os::GbkToUtf8(kHelloGbk), kHelloUtf8);
  const std::string mixed = "Quorvane 登录 v1.0 \xE2\x82\xAC";  // ASCII, Chinese, euro sign
  EXPECT_EQ(os::GbkToUtf8(os::Utf8ToGbk(mixed)), mixed);
  EXPECT_EQ(os::Utf8ToGbk(""), "");
}

struct BadInput {
  const char* label;
  std::string text;
  // Byte index where the bad sequence starts, not where the input runs out: the cut sequence after
  // "abc" gives 3, though the text is 5 bytes long.
  std::size_t offset;
};

TEST(CodePage, InvalidUtf8IsRejectedWithItsOffset) {
  const BadInput cases[] = {
      {"stray continuation byte", "ab\x80", 2},
      {"cut multi-byte sequence", "abc\xE4\xBD", 3},
      {"overlong slash", "x\xC0\xAF", 1},
      {"encoded surrogate", "\xED\xA0\x80", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      os::Utf8ToGbk(c.text);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const os::CodePageError& error) {
      EXPECT_EQ(error.offset(), c.offset);
    }
    try {
      os::Utf8ToUtf16(c.text);
      ADD_FAILURE() << "no error";
    } catch (const os::CodePageError& error) {
      EXPECT_EQ(error.offset(), c.offset);
    }
  }
}

TEST(CodePage, InvalidGbkIsRejectedWithItsOffset) {
  const BadInput cases[] = {
      {"lead byte without trail", kHelloGbk + "\xC4", kHelloGbk.size()},
      {"byte outside the code page", "ab\xFF", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      os::GbkToUtf8(c.text);
      ADD_FAILURE() << "no error";
    } catch (const os::CodePageError& error) {
      EXPECT_EQ(error.offset(), c.offset);
    }
  }
}

TEST(CodePage, CharacterWithoutGbkFormIsAnErrorOrReplacedOnRequest) {
  const std::string text = "ok\xF0\x9F\x98\x80!";  // U+1F600 has no GBK form
  try {
    os::Utf8ToGbk(text);
    ADD_FAILURE() << "no error";
  } catch (const os::CodePageError& error) {
    EXPECT_EQ(error.offset(), 2u);
  }
  // The four UTF-8 bytes of the one character become a single question mark, not four.
  EXPECT_EQ(os::Utf8ToGbkLossy(text), "ok?!");
  EXPECT_EQ(os::Utf8ToGbkLossy("a\xFF" + kHelloUtf8), "a?" + kHelloGbk);
}

TEST(CodePage, Utf16ConversionsKeepSurrogatePairs) {
  const std::string utf8 = kHelloUtf8 + "\xF0\x9F\x98\x80";
  const std::u16string utf16 = u"你好，世界\U0001F600";
  EXPECT_EQ(os::Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(os::Utf16ToUtf8(utf16), utf8);
}

TEST(CodePage, LoneSurrogateIsRejectedOrReplaced) {
  std::u16string text = u"ab";
  // A high surrogate followed by "c" instead of a low one. The offset 2 expected below counts
  // char16_t units, not bytes.
  text.push_back(char16_t(0xD83D));
  text += u"c";
  try {
    os::Utf16ToUtf8(text);
    ADD_FAILURE() << "no error";
  } catch (const os::CodePageError& error) {
    EXPECT_EQ(error.offset(), 2u);
  }
  EXPECT_EQ(os::Utf16ToUtf8Lossy(text),
            "ab\xEF\xBF\xBD"
            "c");
  EXPECT_EQ(os::Utf8ToUtf16Lossy("a\x80"), u"a\uFFFD");
}

}  // namespace
