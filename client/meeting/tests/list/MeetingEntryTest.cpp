// Starting and joining: who starts, the failure texts of both tables, what a
// join answer sets, and the request handed to the meeting manager.
#include <gtest/gtest.h>

#include "meetinglist/MeetingEntry.h"
#include "os/CodePage.h"

namespace meetinglist {
namespace {

// Takes the expected text from the same ErrorHelper lookup, so the tables check where the
// library's text appears and do not pin its wording.
std::string Error(int code) { return os::Utf16ToUtf8Lossy(im::ErrorHelper::ErrorToWString(code)); }

// Holds just the detail code and the named values. The result code is no part of it: the tables
// pass that separately.
meeting::MeetingAnswer Answer(int detail, std::map<std::string, std::string> values = {}) {
  meeting::MeetingAnswer answer;
  answer.detail = detail;
  answer.values = std::move(values);
  return answer;
}

TEST(MeetingEntryTest, TheOwnerOfAReadyMeetingStarts) {
  EXPECT_TRUE(StartsMeeting("alice@localhost", "alice@localhost", 0));
  EXPECT_FALSE(StartsMeeting("alice@localhost", "alice@localhost", 1));
  EXPECT_FALSE(StartsMeeting("alice@localhost", "bob@localhost", 0));
  // Two empty accounts compare equal, yet nobody starts: matching owner and user is not enough
  // when the account is unknown.
  EXPECT_FALSE(StartsMeeting("", "", 0));
}

TEST(MeetingEntryTest, StartResultTable) {
  // Knows a single meeting and gives an empty subject for others. That is why current=17 ends
  // right after the line break, while 3000000000 must survive as a 64-bit id to find its subject.
  const SubjectOf subjects = [](int64_t mid) {
    return mid == 3000000000LL ? std::string("周会") : std::string();
  };
  const std::string p = "启动会议失败，";
  struct Case {
    int result;
    meeting::MeetingAnswer answer;
    std::string text;
  };
  // The result is looked at first and the detail within it. Under 1002, details 401 to 405 have
  // their own texts, and the unlisted 499 falls back to the library text of 1002, not of 499.
  // Under 1012, detail 406 names the server's limit if it is a number; "many" reads the same as a
  // missing value.
  const Case cases[] = {
      {0, Answer(0), ""},
      {1002, Answer(401), p + "会议已经运行"},
      {1002, Answer(402), p + "会议已经结束"},
      {1002, Answer(403), p + "会议已经取消"},
      {1002, Answer(404, {{"current", "3000000000"}}), p + "不能同时开启两个会议\n周会 正在运行"},
      {1002, Answer(404, {{"current", "17"}}), p + "不能同时开启两个会议\n"},
      {1002, Answer(404), p + "不能同时开启两个会议\n"},
      {1002, Answer(405), "无法分配会议服务器，请稍后重试"},
      {1002, Answer(499), p + Error(1002)},
      {1018, Answer(0), "无法分配会议服务器地址，请稍后重试"},
      {1012, Answer(406, {{"max-server-meetings", "8"}}),
       "当前服务器只能支持同时开启8个会议，请停止其他会议后再开启当前会议"},
      {1012, Answer(406), "当前服务器开启的会议已经达到上限，请稍后重试"},
      {1012, Answer(406, {{"max-server-meetings", "many"}}),
       "当前服务器开启的会议已经达到上限，请稍后重试"},
      {1012, Answer(400), p + Error(1012)},
      {1025, Answer(0), "请求超时，请稍后重试"},
      {1026, Answer(0), p + "错误（" + Error(1026) + "）"},
      {-1, Answer(0), p + "错误（" + Error(-1) + "）"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartFailureText(c.result, c.answer, subjects), c.text)
        << c.result << " " << c.answer.detail;
  }
}

TEST(MeetingEntryTest, JoinResultTable) {
  const std::string j = "进入会议失败，";
  // Result 1019 is split by detail, and detail 0 falls back to the library text in brackets, as
  // the unlisted 1032 does. The 407 text stands without the common prefix, unlike its neighbours
  // 405 and 406.
  const std::tuple<int, int, std::string> cases[] = {
      {0, 0, ""},
      {1011, 0, j + "密码错误."},
      {1019, 405, j + "会议还没启动，请刷新会议列表后重试"},
      {1019, 406, j + "会议已经结束，请刷新会议列表"},
      {1019, 407, "会议已经取消，请刷新会议列表"},
      {1019, 0, j + "错误（" + Error(1019) + "）"},
      {1018, 3, "无法分配会议服务器，请稍后重试"},
      {1001, 0, "请求失败，请稍后重试"},
      {1017, 0, "请求超时，请稍后重试"},
      {1025, 0, "请求超时，请稍后重试"},
      {1032, 0, j + "错误（" + Error(1032) + "）"},
  };
  for (const auto& [result, detail, text] : cases) {
    EXPECT_EQ(JoinFailureText(result, Answer(detail)), text) << result << " " << detail;
  }
}

TEST(MeetingEntryTest, JoinAnswerSettings) {
  struct Case {
    std::map<std::string, std::string> values;
    JoinSettings want;
  };
  // The first row gives the defaults: mode 1, type 0, 3 pages, 4 members, page limit on. Then p2p
  // turns the mode to 0 and vip the type to 1, with the page limit off. Numbers that cannot be
  // read, such as "x" or an empty text, keep 3 and 4 instead of becoming 0.
  const Case cases[] = {
      {{}, {1, 0, 3, 4, true}},
      {{{"mode", "p2p"}, {"type", "vip"}, {"wbpage", "10"}, {"maxmember", "16"}},
       {0, 1, 10, 16, false}},
      {{{"mode", "relay"}, {"type", "free"}, {"wbpage", "5"}}, {1, 0, 5, 4, true}},
      {{{"wbpage", "x"}, {"maxmember", ""}}, {1, 0, 3, 4, true}},
  };
  for (const Case& c : cases) {
    const JoinSettings got = ReadJoinAnswer(Answer(0, c.values));
    EXPECT_EQ(got.meetingMode, c.want.meetingMode);
    EXPECT_EQ(got.meetingType, c.want.meetingType);
    EXPECT_EQ(got.whiteboardPageLimit, c.want.whiteboardPageLimit);
    EXPECT_EQ(got.maxMembers, c.want.maxMembers);
    EXPECT_EQ(got.pageLimitOn, c.want.pageLimitOn);
  }
}

TEST(MeetingEntryTest, TheRequestCarriesTheWindowsCellsAndBackgrounds) {
  EntryWindows windows;
  windows.cells[1] = meeting::VideoRegion{0, 0.0f, 0.0f, 0.5f, 0.5f};
  windows.cells[4] = meeting::VideoRegion{0, 0.5f, 0.5f, 1.0f, 1.0f};
  // The folder already ends in a slash, and the expected background paths have exactly one between
  // folder and file name.
  windows.skinFolder = u"/skins/Black/";
  const meeting::MeetingRequest request = MakeEntryRequest(42, "pw", windows);
  EXPECT_EQ(request.mid.GetID(), 42);
  EXPECT_EQ(request.password, "pw");
  EXPECT_EQ(request.terminal, "windows");
  EXPECT_EQ(request.videoBackground, u"/skins/Black/video_bg.jpg");
  EXPECT_EQ(request.screenShareBackground, u"/skins/Black/screenshare_bg_default.bmp");
  ASSERT_EQ(request.videoRegions.size(), 2u);
  // The cell went in with 0 as its first value and comes out with flag 1, so MakeEntryRequest
  // marks the cells it is given itself. The keys 1 and 4 are kept, not renumbered.
  EXPECT_EQ(request.videoRegions.at(4).flag, 1);
  EXPECT_FLOAT_EQ(request.videoRegions.at(4).left, 0.5f);
  // Nothing in the windows set the local picture, so these are the values the request has without
  // being told.
  EXPECT_EQ(request.localFlag, 0);
  EXPECT_FLOAT_EQ(request.localRect[2], 1.0f);
}

}  // namespace
}  // namespace meetinglist
