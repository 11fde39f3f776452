/*
 * Checks the rich-edit character format made for chat text, the stored chat font, and the text
 * form of message times. The font outlives a single call, so its test reads the starting value
 * first and stores it back at the end for whatever runs next in the process. The time checks sit
 * in a fixture that fixes the time zone before each test and puts the old one back after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "chat/ChatText.h"

namespace {

using namespace richedit;

TEST(ChatText, CharFormatCarriesFaceSizeColourAndEffects) {
  const CHARFORMAT2A f = MakeChatCharFormat("宋体", 195, gdi::RGB(1, 2, 3), true, false, true);
  EXPECT_EQ(f.cbSize, 84u);
  EXPECT_STREQ(f.szFaceName, "宋体");
  EXPECT_EQ(f.yHeight, 195);
  EXPECT_EQ(f.crTextColor, gdi::RGB(1, 2, 3));
  // The mask names italic although it is off here: a masked effect with no effect bit is switched
  // off, while an unmasked one would keep what the text already had.
  EXPECT_EQ(f.dwMask, CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE);
  EXPECT_EQ(f.dwEffects, CFE_BOLD | CFE_UNDERLINE);  // automatic colour stays off

  EXPECT_STREQ(MakeChatCharFormat(nullptr, 150, 0, false, false, false).szFaceName, "Arial");
  EXPECT_STREQ(MakeChatCharFormat("", 150, 0, false, false, false).szFaceName, "Arial");

  // Eleven three-byte characters do not fit in 31 bytes: ten are kept whole.
  const CHARFORMAT2A longFace = MakeChatCharFormat("一二三四五六七八九十百", 150, 0, false, false, false);
  EXPECT_STREQ(longFace.szFaceName, "一二三四五六七八九十");
}

TEST(ChatText, ChatFontStartsAsTheDefaultAndKeepsAFaceWhenNoneIsPicked) {
  const ChatFontInfo initial = GetChatFont();
  EXPECT_EQ(initial, (ChatFontInfo{"宋体", 13, 0, false, false, false}));

  StoreChatFont("", 150, gdi::RGB(255, 0, 0), false, true, false);
  // Sizes are stored in twips and read back divided by 15: 150 gives 10, and 210 below gives 14.
  EXPECT_EQ(GetChatFont(), (ChatFontInfo{"宋体", 10, gdi::RGB(255, 0, 0), false, true, false}));
  StoreChatFont("Tahoma", 210, 0, true, false, false);
  EXPECT_EQ(GetChatFont(), (ChatFontInfo{"Tahoma", 14, 0, true, false, false}));

  StoreChatFont(initial.face, initial.size * kTwipsPerChatFontSize, initial.colour, false, false, false);
}

class ChatTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    // POSIX zone strings count westwards, so "CST-8" means eight hours ahead of UTC.
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(ChatTimeTest, LocalTimeOfTheLow32BitsAsUnsignedSeconds) {
  EXPECT_EQ(FormatChatTime(0), "1970-01-01 08:00:00");
  EXPECT_EQ(FormatChatTime(1418000000), "2014-12-08 08:53:20");
  EXPECT_EQ(FormatChatTime(0x80000000LL), "2038-01-19 11:14:08");  // after January 2038, not 1901
  EXPECT_EQ(FormatChatTime(0x100000000LL + 60), "1970-01-01 08:01:00");  // only the low 32 bits count
}

}  // namespace
