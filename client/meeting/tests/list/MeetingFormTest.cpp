// The create and modify dialog's checks: their order, the 30-day limit, the
// account's invitee limits, the begin time and the member lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "meetinglist/MeetingAccess.h"
#include "meetinglist/MeetingForm.h"

namespace meetinglist {
namespace {

// The index is part of the account, so the keys differ and the map holds exactly n people. The
// invitee limits depend on that count.
std::map<std::string, std::string> People(int n) {
  std::map<std::string, std::string> people;
  for (int i = 0; i < n; ++i)
    people["u" + std::to_string(100 + i) + "@localhost"] = "U" + std::to_string(i);
  return people;
}

// With the tests' current time of 2029-12-20 10:00 this start is just under 12 days ahead, so the
// 30-day check passes and the verdict depends on the number of people.
MeetingForm Form(int n) { return {"周会", "", "2030-1-1", "09", "05", People(n)}; }

// The meeting id is what tells a modification from a creation; a default ConferenceInfo has none
// and stands for a new meeting.
ConferenceInfo Modify(int32_t state) {
  ConferenceInfo info;
  info.meetingId = "12";
  info.state = state;
  return info;
}

TEST(MeetingFormTest, EmptyFieldsAreNamedInOrder) {
  const int64_t now = *ParseBeginTime("2029-12-20 10:00");
  // The first and third rows leave several fields empty at once, and the expected text names the
  // earliest one: subject, date, hour, minute, then participants. The summary is empty in each row
  // and is not complained about.
  const std::pair<MeetingForm, const char*> cases[] = {
      {{"", "", "", "", "", {}}, "主题不能为空."},
      {{"s", "", "", "1", "1", People(1)}, "日期不能为空."},
      {{"s", "", "2030-1-1", "", "", People(1)}, "请输入小时."},
      {{"s", "", "2030-1-1", "1", "", People(1)}, "请输入分钟."},
      {{"s", "", "2030-1-1", "1", "1", {}}, "请添加与会人员."},
  };
  for (const auto& [form, text] : cases) {
    const FormVerdict verdict = CheckMeetingForm(ConferenceInfo(), form, AccountLimits(), now);
    EXPECT_EQ(verdict.outcome, FormVerdict::kRefuse) << text;
    EXPECT_EQ(verdict.message, text);
  }
}

TEST(MeetingFormTest, ThirtyDaysAheadCountsTheSecondsOfTheCurrentMinute) {
  const int64_t start = *ParseBeginTime("2030-1-31 09:05");
  // 2592000 is 30 days of 86400 seconds. Adding 30 puts the start 2591970 seconds ahead, just
  // inside the limit.
  const int64_t now = start - 2592000 + 30;  // second 30 of a minute, 30 days before
  // Holds because 2592000 is a whole number of minutes and the parsed start has no seconds. If it
  // failed, the two cases below would no longer lie on either side of the limit.
  ASSERT_EQ(now % 60, 30);
  MeetingForm form = Form(1);
  form.date = "2030-1-31";
  EXPECT_EQ(CheckMeetingForm(ConferenceInfo(), form, AccountLimits(), now).outcome,
            FormVerdict::kAccept);
  // One minute later the start is 2592030 seconds ahead, 30 too many, so the same form is now
  // refused.
  form.minute = "06";
  const FormVerdict late = CheckMeetingForm(ConferenceInfo(), form, AccountLimits(), now);
  EXPECT_EQ(late.outcome, FormVerdict::kRefuse);
  EXPECT_EQ(late.message, "不能创建30天之后的会议");
  // A start in the past is not refused here.
  form.date = "2001-1-1";
  EXPECT_EQ(CheckMeetingForm(ConferenceInfo(), form, AccountLimits(), now).outcome,
            FormVerdict::kAccept);
}

TEST(MeetingFormTest, InviteeLimitTable) {
  const int64_t now = *ParseBeginTime("2029-12-20 10:00");
  // The numbers are one below the sizes 10 and 50, since the user takes a place in the meeting
  // too.
  const std::string vipFree =
      "您只能邀请9个好友参与VIP会议，\n49个好友参与免费会议，\n如有需要请进行VIP升级.";
  struct Case {
    ConferenceInfo info;
    AccountLimits limits;
    int invitees;
    FormVerdict::Outcome outcome;
    std::string message;
  };
  // Limits are VIP size, free size and type. With {10, 50, 1}, 9 invitees and the user make 10 and
  // pass; 10 make 11, over the VIP size but within the free one, so the user is asked; 50 make 51
  // and are refused. Type 2 goes by the free size alone. Modifying a meeting in state 1 leaves no
  // change to a free meeting, so 10 invitees are refused at once, while state 0 asks as a new
  // meeting does.
  const Case cases[] = {
      {{}, {10, 50, 1}, 9, FormVerdict::kAccept, ""},
      {{},
       {10, 50, 1},
       10,
       FormVerdict::kAsk,
       "您只能邀请9个好友参与VIP会议，\n超过这个人数将自动转为免费会议，\n当前已邀请10人，\n是否继"
       "续创建会议？"},
      {{}, {10, 50, 1}, 50, FormVerdict::kRefuse, vipFree},
      {{}, {10, 50, 2}, 49, FormVerdict::kAccept, ""},
      {{},
       {10, 50, 2},
       50,
       FormVerdict::kRefuse,
       "您只能邀请49个好友参与会议，\n如有需要请进行VIP升级."},
      {{}, {4, 4, 2}, 3, FormVerdict::kAccept, ""},
      {{},
       {4, 4, 2},
       4,
       FormVerdict::kRefuse,
       "您只能邀请3个好友参与会议，\n如有需要请进行VIP升级."},
      {Modify(1),
       {10, 50, 1},
       10,
       FormVerdict::kRefuse,
       "您只能邀请9个好友参与VIP会议，\n如有需要请进行VIP升级."},
      {Modify(1), {10, 50, 1}, 9, FormVerdict::kAccept, ""},
      {Modify(1),
       {10, 50, 2},
       50,
       FormVerdict::kRefuse,
       "您只能邀请49个好友参与会议，\n如有需要请进行VIP升级."},
      {Modify(0),
       {10, 50, 1},
       10,
       FormVerdict::kAsk,
       "您只能邀请9个好友参与VIP会议，\n超过这个人数将自动转为免费会议，\n当前已邀请10人，\n是否继"
       "续创建会议？"},
  };
  for (const Case& c : cases) {
    const FormVerdict verdict = CheckMeetingForm(c.info, Form(c.invitees), c.limits, now);
    SCOPED_TRACE("state " + std::to_string(c.info.state) + " type " +
                 std::to_string(c.limits.type) + " n " + std::to_string(c.invitees));
    EXPECT_EQ(verdict.outcome, c.outcome);
    EXPECT_EQ(verdict.message, c.message);
  }
}

// The login's account data without meeting sizes (the account service gave
// none) leaves the defaults: three invitees pass, four are refused with the
// default's text, never with "-1".
TEST(MeetingFormTest, SizesTheAccountServiceDidNotGiveKeepTheDefaults) {
  const int64_t now = *ParseBeginTime("2029-12-20 10:00");
  struct Case {
    int vip, free, type;
    AccountLimits expected;
  };
  // Each size falls back on its own: {10, 0} keeps the VIP size 10 and gets 4 as the free size.
  // Both 0 and -1 count as not given, and the type is passed through.
  const Case cases[] = {
      {0, 0, 2, {4, 4, 2}},
      {-1, 0, 1, {4, 4, 1}},
      {10, 0, 1, {10, 4, 1}},
      {0, 50, 2, {4, 50, 2}},
      {10, 50, 1, {10, 50, 1}},
  };
  for (const Case& c : cases) {
    const AccountLimits limits = AccountLimitsOf(c.vip, c.free, c.type);
    SCOPED_TRACE(std::to_string(c.vip) + " " + std::to_string(c.free));
    EXPECT_EQ(limits.vipSize, c.expected.vipSize);
    EXPECT_EQ(limits.freeSize, c.expected.freeSize);
    EXPECT_EQ(limits.type, c.expected.type);
  }
  const AccountLimits unknown = AccountLimitsOf(0, 0, 2);
  EXPECT_EQ(CheckMeetingForm(ConferenceInfo(), Form(2), unknown, now).outcome, FormVerdict::kAccept);
  // Four invitees and the user make five, one over the default size of 4, so the text names 3.
  const FormVerdict four = CheckMeetingForm(ConferenceInfo(), Form(4), unknown, now);
  EXPECT_EQ(four.outcome, FormVerdict::kRefuse);
  EXPECT_EQ(four.message, "您只能邀请3个好友参与会议，\n如有需要请进行VIP升级.");
}

TEST(MeetingFormTest, BeginTimeIsLocalWallClockTimeWhateverTheSeason) {
  // A zone with daylight saving: summer and winter texts both keep their
  // wall-clock hour.
  const char* old = std::getenv("TZ");
  // Copied before setenv, because changing the environment may invalidate the text getenv pointed
  // to.
  const std::string saved = old != nullptr ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  // localtime_r need not look at TZ again by itself, so tzset has to follow the change before any
  // time is converted.
  tzset();
  // Berlin is one hour ahead of UTC in March and two in July, so 9:05 is 08:05 UTC in the first
  // text and 07:05 in the second. A fixed offset would get one of them wrong by an hour. The texts
  // also cover both date separators and unpadded numbers.
  for (const char* text : {"2015-3-7 9:5", "2015/7/7 9:05"}) {
    const std::optional<int64_t> seconds = ParseBeginTime(text);
    ASSERT_TRUE(seconds.has_value()) << text;
    const std::time_t when = static_cast<std::time_t>(*seconds);
    std::tm local{};
    localtime_r(&when, &local);
    EXPECT_EQ(local.tm_hour, 9) << text;
    EXPECT_EQ(local.tm_min, 5) << text;
    EXPECT_EQ(local.tm_sec, 0) << text;
  }
  // A date without a time gives no value; it is not taken as midnight.
  EXPECT_FALSE(ParseBeginTime("2015-3-7").has_value());
  EXPECT_FALSE(ParseBeginTime("").has_value());
  // An unset variable is removed again instead of being set to an empty text, which is a different
  // state. The zone belongs to the whole process, so later tests would otherwise run in Berlin
  // time.
  if (old != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(MeetingFormTest, MembersToInviteAddAndRemove) {
  const MeetingForm form{"s", "x", "2030-1-1", "09", "05", {{"bob@l", "Bob"}, {"dan@l", "Dan"}}};
  ConferenceInfo create;
  create.members = {{"old@l", "Old"}};
  CompleteConferenceInfo(create, form, "alice@l");
  // On creation the form's participants replace the given members outright, so old@l disappears
  // without being listed as removed.
  EXPECT_EQ(create.members, form.participants);
  EXPECT_TRUE(create.removedMembers.empty());
  EXPECT_EQ(create.beginText, "2030-1-1 09:05");

  // Modify: the given members were alice (the user), bob and carol.
  ConferenceInfo modify;
  modify.meetingId = "12";
  modify.members = {{"alice@l", "Alice"}, {"bob@l", "Bob"}, {"carol@l", "Carol"}};
  CompleteConferenceInfo(modify, form, "alice@l");
  // On modification the lists hold differences. Dan is in the form but was not given, so he is
  // added; Carol was given but is not in the form, so she is removed; Bob is in both and appears
  // in neither. Alice is missing from the form as well, but as the user she is not removed.
  EXPECT_EQ(modify.members, (std::map<std::string, std::string>{{"dan@l", "Dan"}}));
  EXPECT_EQ(modify.removedMembers, (std::map<std::string, std::string>{{"carol@l", "Carol"}}));
}

TEST(MeetingFormTest, MeetingIdTexts) {
  // Leading digits count and the rest is dropped, so "123abc" gives 123. One above the largest
  // 64-bit value gives 0 instead of being clamped, and so do texts without leading digits and
  // negative numbers; 0 therefore means no usable id.
  const std::pair<const char*, int64_t> cases[] = {{"123abc", 123},
                                                   {"9223372036854775807", INT64_MAX},
                                                   {"9223372036854775808", 0},
                                                   {"abc", 0},
                                                   {"", 0},
                                                   {"-5", 0}};
  for (const auto& [text, id] : cases) EXPECT_EQ(MeetingIdFromText(text), id) << text;
}

}  // namespace
}  // namespace meetinglist
