// Where the parts of a chat window go, history periods and the load's
// progress titles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "chat/ChatWnd.h"

namespace {

ChatLayoutInput Input(int w, int h, bool header) {
  ChatLayoutInput in;
  in.width = w;
  in.height = h;
  in.hasHeader = header;
  in.hasSendBox = true;
  in.sendBox = {460, 135};
  in.hasSendButton = true;
  in.sendButton = {60, 26};
  in.hasSendMode = true;
  in.sendMode = {16, 26};
  return in;
}

TEST(ChatLayoutTest, PartsFollowTheWindowSize) {
  struct Case {
    const char* what;
    ChatLayoutInput in;
    gdi::RECT historyBar, view, sendBox, sendButton, sendMode;
  } cases[] = {
      // The send buttons in the bottom right corner inside the 10-pixel
      // margin, the send box from the left margin to 10 pixels before them.
      {"contact chat",
       Input(600, 520, true),
       {0, 105, 600, 125},
       {0, 135, 600, 375},
       {10, 375, 505, 510},
       {515, 484, 575, 510},
       {574, 484, 590, 510}},
      {"meeting chat: no header",
       Input(600, 520, false),
       {0, 10, 600, 30},
       {0, 40, 600, 375},
       {10, 375, 505, 510},
       {515, 484, 575, 510},
       {574, 484, 590, 510}},
      // Too short: the view keeps 100 pixels and the send box loses its top.
      {"short window",
       Input(600, 300, true),
       {0, 105, 600, 125},
       {0, 135, 600, 235},
       {10, 235, 505, 290},
       {515, 264, 575, 290},
       {574, 264, 590, 290}},
      // The main window's chat host: the input starts at the margin, not a
      // fixed-width box centred 130 pixels in.
      {"main window",
       Input(723, 687, true),
       {0, 105, 723, 125},
       {0, 135, 723, 542},
       {10, 542, 628, 677},
       {638, 651, 698, 677},
       {697, 651, 713, 677}},
      // Narrower than the buttons and margins: the box keeps no width.
      {"narrow window",
       Input(80, 520, true),
       {0, 105, 80, 125},
       {0, 135, 80, 375},
       {10, 375, 10, 510},
       {-5, 484, 55, 510},
       {54, 484, 70, 510}},
  };
  for (const Case& c : cases) {
    ChatLayout l = ComputeChatLayout(c.in);
    EXPECT_EQ(l.historyBar, c.historyBar) << c.what;
    EXPECT_EQ(l.view, c.view) << c.what;
    EXPECT_EQ(l.sendBox, c.sendBox) << c.what;
    EXPECT_EQ(l.sendButton, c.sendButton) << c.what;
    EXPECT_EQ(l.sendMode, c.sendMode) << c.what;
    EXPECT_EQ(l.historyBandHeight, 40) << c.what;
    EXPECT_EQ(l.header, (c.in.hasHeader ? gdi::RECT{0, 0, c.in.width, 95} : gdi::RECT{})) << c.what;
  }
}

TEST(ChatLayoutTest, TheCallPaneLeavesTheViewItsMinimum) {
  struct Case {
    int height;
    int pane;
    bool hidden;
    int expected;
  } cases[] = {
      {800, 300, false, 300},  // room enough: the pane keeps its height
      {520, 300, false, 520 - 30 - 100 - 20 - 135},
      {520, 300, true, 520},  // input hidden: the pane takes all
  };
  for (const Case& c : cases) {
    ChatLayoutInput in = Input(600, c.height, true);
    in.callLayout = true;
    in.callPaneHeight = c.pane;
    in.inputHidden = c.hidden;
    ChatLayout l = ComputeChatLayout(in);
    EXPECT_EQ(l.callPane, (gdi::RECT{0, 0, 600, c.expected})) << c.height;
    EXPECT_EQ(l.historyBar.top, c.expected + 10) << c.height;
  }
}

TEST(ChatLayoutTest, WithoutInputTheViewReachesTheBottom) {
  ChatLayoutInput in;
  in.width = 400;
  in.height = 400;
  ChatLayout l = ComputeChatLayout(in);
  EXPECT_EQ(l.view, (gdi::RECT{0, 40, 400, 390}));
  EXPECT_EQ(l.sendBox, gdi::RECT{});
}

TEST(ChatLayoutTest, HistoryPeriodsStartAtLocalMidnights) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "CST-8", 1);
  tzset();
  // 2026-06-01 12:00 UTC is 20:00 in Shanghai; midnight there is 16:00 UTC
  // the day before.
  const int64_t now = 1780315200;
  const int64_t midnight = 1780243200;
  struct Case {
    ChatHistoryPeriod period;
    int64_t start;
  } cases[] = {{0, midnight},
               {ChatHistoryToday, midnight},
               {ChatHistoryYesterday, midnight - 86400},
               {ChatHistoryWeek, midnight - 7 * 86400},
               {ChatHistoryMonth, midnight - 30 * 86400},
               {ChatHistoryHundredDays, midnight - 100 * 86400},
               {ChatHistoryAll, 0},
               {42, midnight}};
  for (const Case& c : cases) EXPECT_EQ(ChatHistoryStart(c.period, now), c.start) << c.period;
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ChatLayoutTest, ProgressTitlesCountRecordsBeforeEach) {
  const char* expected[] = {"正在读取聊天记录 0%", "正在读取聊天记录 25%", "正在读取聊天记录 50%",
                            "正在读取聊天记录 75%"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(HistoryProgressTitle(i, 4), expected[i]);
  EXPECT_EQ(HistoryProgressTitle(1, 3), "正在读取聊天记录 33%");
  EXPECT_EQ(HistoryProgressTitle(0, 0), "正在读取聊天记录 0%");
}

}  // namespace
