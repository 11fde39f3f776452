// The incoming-call pop-up's line and its place on the screen.
#include <gtest/gtest.h>

#include "callui/IncomingCallPopup.h"

namespace callui {
namespace {

// Checks the pop-up's text and placement as plain functions, with no window created. Each
// ampersand of the name is doubled, so a label that treats a single one as a mnemonic prefix draws
// it literally: two become four.
TEST(IncomingCallPopup, TheLineShowsAnAmpersandAsItIs) {
  EXPECT_EQ(IncomingCallText(u"A&B", true), u"A&&B 视频呼叫.");
  EXPECT_EQ(IncomingCallText(u"李雷", false), u"李雷 语音呼叫.");
  EXPECT_EQ(IncomingCallText(u"&&", false), u"&&&& 语音呼叫.");
}

TEST(IncomingCallPopup, PlacedOverTheChatOrInTheCornerAndNeverOffTheWorkArea) {
  const gdi::RECT work{0, 0, 1920, 1040};
  struct Row {
    const char* what;
    int text_width;
    bool shown;
    gdi::RECT anchor;
    gdi::RECT expected;
    int label_width;
  };
  // The window is the label plus 100, and the label at least 175. For the first row that gives
  // 275, centred on x 300: 300 - 137 = 163, and vertically 250 - 60 = 190. Past the right edge,
  // the left side becomes 1920 - 275 = 1645. With shown false the anchor is not used.
  const Row rows[] = {
      {"short name over the chat", 50, true, {100, 100, 500, 400}, {163, 190, 438, 310}, 175},
      {"long name over the chat", 300, true, {100, 100, 500, 400}, {100, 190, 500, 310}, 300},
      {"main window minimized", 50, false, {100, 100, 500, 400}, {1645, 920, 1920, 1040}, 175},
      {"chat past the right edge", 50, true, {1800, 100, 2200, 400}, {1645, 190, 1920, 310}, 175},
      {"chat above and left of the origin",
       50,
       true,
       {-400, -300, 100, 100},
       {0, 0, 275, 120},
       175},
      {"chat below the bottom", 50, true, {100, 1000, 500, 1400}, {163, 920, 438, 1040}, 175},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const PopupPlacement placement =
        PlaceIncomingCallPopup(row.text_width, 120, row.shown, row.anchor, work);
    EXPECT_EQ(placement.label_width, row.label_width);
    EXPECT_EQ(placement.window.left, row.expected.left);
    EXPECT_EQ(placement.window.top, row.expected.top);
    EXPECT_EQ(placement.window.right, row.expected.right);
    EXPECT_EQ(placement.window.bottom, row.expected.bottom);
  }
}

}  // namespace
}  // namespace callui
