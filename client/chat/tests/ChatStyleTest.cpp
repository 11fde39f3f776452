// Text styles as CSS and back, and the styled-text wrapper.
#include <gtest/gtest.h>

#include "chat/ChatHistoryTools.h"

namespace {

ChatFontStyle Style(std::string face, int size, gdi::COLORREF colour, bool bold, bool italic,
                    bool underline) {
  ChatFontStyle s;
  s.face = std::move(face);
  s.size = size;
  s.colour = colour;
  s.bold = bold;
  s.italic = italic;
  s.underline = underline;
  return s;
}

TEST(ChatStyleTest, StyleToCssWritesEveryPropertyInOrder) {
  struct Case {
    ChatFontStyle style;
    const char* css;
  } cases[] = {
      {ChatFontStyle{}, "font-family:宋体; font-size:13; color:#000000; "},
      {Style("Arial", 16, gdi::RGB(255, 0, 0), true, false, true),
       "font-family:Arial; font-size:16; color:#ff0000; font-weight:bold; "
       "text-decoration:underline; "},
      {Style("微软雅黑", 9, gdi::RGB(0x12, 0xab, 0xcd), false, true, false),
       "font-family:微软雅黑; font-size:9; color:#12abcd; font-style:italic; "},
      // A face that could end the style attribute or carry CSS is not written.
      {Style("x'><script>", 13, 0, false, false, false),
       "font-family:宋体; font-size:13; color:#000000; "},
      {Style("a;background:url(http://h/)", 13, 0, false, false, false),
       "font-family:宋体; font-size:13; color:#000000; "},
      {Style(std::string(33, 'a'), 13, 0, false, false, false),
       "font-family:宋体; font-size:13; color:#000000; "},
  };
  for (const Case& c : cases) EXPECT_EQ(CUIChatHistoryTools::StyleToCss(c.style), c.css) << c.css;
}

TEST(ChatStyleTest, CssToStyleReadsWhatStyleToCssWrote) {
  struct Case {
    const char* css;
    ChatFontStyle expected;
  } cases[] = {
      {"font-family:Arial; font-size:16; color:#ff0000; font-weight:bold; "
       "text-decoration:underline; ",
       Style("arial", 16, gdi::RGB(255, 0, 0), true, false, true)},
      // The last property has no ";" after it: ignored.
      {"font-size:20; color:#00ff00", Style("宋体", 20, 0, false, false, false)},
      {"COLOR: #0000FF ; FONT-STYLE: Italic;", Style("宋体", 13, gdi::RGB(0, 0, 255), false, true, false)},
      // Short colours count missing pairs as 0; a colour without "#" is skipped.
      {"color:#ff;", Style("宋体", 13, gdi::RGB(255, 0, 0), false, false, false)},
      {"color:red;", Style("宋体", 13, 0, false, false, false)},
      {"color:#;", Style("宋体", 13, 0, false, false, false)},
      // Values other than the one switching a flag on leave it; no ":" skips.
      {"font-weight:normal; font-style:oblique; text-decoration none;", ChatFontStyle{}},
      // Sizes a peer sends are kept readable; an unsafe face is refused.
      {"font-size:900;", Style("宋体", 72, 0, false, false, false)},
      {"font-size:-4;", Style("宋体", 8, 0, false, false, false)},
      {"font-family:a'b;", ChatFontStyle{}},
      {"", ChatFontStyle{}},
  };
  for (const Case& c : cases) {
    ChatFontStyle style;
    CUIChatHistoryTools::CssToStyle(c.css, style);
    EXPECT_EQ(style, c.expected) << c.css;
  }
}

TEST(ChatStyleTest, FlagsAreOnlySwitchedOn) {
  ChatFontStyle style = Style("Arial", 16, 0, true, true, true);
  CUIChatHistoryTools::CssToStyle("font-family:Tahoma; font-weight:normal; ", style);
  EXPECT_EQ(style, Style("tahoma", 16, 0, true, true, true));
}

TEST(ChatStyleTest, StyledTextSplitsIntoTextAndCss) {
  struct Case {
    const char* styled;
    const char* text;
    const char* css;  // "?" stands for "left as it was"
  } cases[] = {
      {"hello", "hello", "?"},
      {"<p style='color:#ff0000; ' >hi</p>", "hi", "color:#ff0000; "},
      {"<p style='x' ></p>", "", "x"},
      {"<p style='a' >x > y < z</p>", "x > y < z", "a"},
      {"<p style='broken", "<p style='broken", "?"},
      {"<p>plain</p>", "<p>plain</p>", "?"},
  };
  for (const Case& c : cases) {
    std::string text = "old", css = "?";
    ParseStyledText(c.styled, text, css);
    EXPECT_EQ(text, c.text) << c.styled;
    EXPECT_EQ(css, c.css) << c.styled;
  }
  std::string text, css;
  ParseStyledText(WrapStyledText("font-size:13; ", "a [e:smile:] b"), text, css);
  EXPECT_EQ(text, "a [e:smile:] b");
  EXPECT_EQ(css, "font-size:13; ");
  EXPECT_EQ(WrapStyledText("c", "t"), "<p style='c' >t</p>");
}

}  // namespace
