/*
 * Checks what the user entered for a meeting and turns it into the data to submit.
 * CheckMeetingForm changes nothing and returns a verdict: accept, refuse with a text, or ask with
 * a question. CompleteConferenceInfo should follow only an accepted form, since it overwrites the
 * meeting's data. Participant counts leave out the user, while the account limits include them.
 */
#include "meetinglist/MeetingForm.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace meetinglist {
namespace {

constexpr int64_t kThirtyDays = 2592000;

// The format must hold exactly as many %d as the overload takes numbers; nothing checks this at
// run time.
std::string Format(const char* format, int first) {
  char text[512];
  std::snprintf(text, sizeof text, format, first);
  return text;
}

std::string Format(const char* format, int first, int second) {
  char text[512];
  std::snprintf(text, sizeof text, format, first, second);
  return text;
}

FormVerdict Refuse(std::string message) { return {FormVerdict::kRefuse, std::move(message)}; }

}  // namespace

// Sizes of zero or below count as unknown and leave the defaults in place.
AccountLimits AccountLimitsOf(int vipSize, int freeSize, int type) {
  AccountLimits limits;
  if (vipSize > 0) limits.vipSize = vipSize;
  if (freeSize > 0) limits.freeSize = freeSize;
  limits.type = type;
  return limits;
}

// Takes both "2030/5/6 9:30" and "2030-05-06 09:30" and reads them as local time. Fewer than five
// numbers give no result.
std::optional<int64_t> ParseBeginTime(const std::string& beginText) {
  std::string text = beginText;
  std::replace(text.begin(), text.end(), '/', '-');
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d", &year, &month, &day, &hour, &minute) != 5) {
    return std::nullopt;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 0;
  // Lets mktime work out whether daylight saving applies on that date.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<int64_t>(seconds);
}

FormVerdict CheckMeetingForm(const ConferenceInfo& info, const MeetingForm& form,
                             const AccountLimits& limits, int64_t now) {
  if (form.subject.empty()) return Refuse("主题不能为空.");
  if (form.date.empty()) return Refuse("日期不能为空.");
  if (form.hour.empty()) return Refuse("请输入小时.");
  if (form.minute.empty()) return Refuse("请输入分钟.");
  if (form.participants.empty()) return Refuse("请添加与会人员.");

  const std::optional<int64_t> start =
      ParseBeginTime(form.date + " " + form.hour + ":" + form.minute);
  if (!start) return Refuse("日期不能为空.");
  // The start has no seconds, so the current ones are added to compare like with like. At
  // 10:00:30, a start at 10:00 exactly thirty days on is still accepted, and 10:01 is refused.
  if (*start + now % 60 > now + kThirtyDays) return Refuse("不能创建30天之后的会议");

  const int n = static_cast<int>(form.participants.size());
  const int v = limits.vipSize, f = limits.freeSize;
  const int most = std::max(v, f);
  // Only in this case do two limits apply, and the larger free size can be offered. Otherwise the
  // larger of the two is the single limit.
  const bool vipBelowFree = v < f && limits.type != 2;
  // A meeting that exists and has a non-zero state gets no question: reaching v is refused
  // outright.
  const bool started = !info.meetingId.empty() && info.state != 0;
  if (started) {
    if (vipBelowFree) {
      // The user takes one of the v places, hence >= here and v - 1 in the text: with v = 10, nine
      // others pass and ten do not.
      if (n >= v)
        return Refuse(Format("您只能邀请%d个好友参与VIP会议，\n如有需要请进行VIP升级.", v - 1));
    } else if (n >= most) {
      return Refuse(Format("您只能邀请%d个好友参与会议，\n如有需要请进行VIP升级.", most - 1));
    }
    return {};
  }
  // With v = 10 and f = 50, up to 9 participants pass, 10 to 49 bring the question and 50 or more
  // are refused.
  if (vipBelowFree) {
    if (n >= f) {
      return Refuse(
          Format("您只能邀请%d个好友参与VIP会议，\n%d个好友参与免费会议，\n如有需要请进行VIP升级.",
                 v - 1, f - 1));
    }
    if (n >= v) {
      return {
          FormVerdict::kAsk,
          Format("您只能邀请%d个好友参与VIP会议，\n超过这个人数将自动转为免费会议，\n当前已邀请%"
                 "d人，\n是否继续创建会议？",
                 v - 1, n)};
    }
  } else if (n >= most) {
    return Refuse(Format("您只能邀请%d个好友参与会议，\n如有需要请进行VIP升级.", most - 1));
  }
  return {};
}

// For a new meeting, members becomes the whole participant list. For an existing one it is reduced
// to the people added, and removedMembers gets those taken out.
void CompleteConferenceInfo(ConferenceInfo& info, const MeetingForm& form,
                            const std::string& ownId) {
  info.subject = form.subject;
  info.summary = form.summary;
  info.beginText = form.date + " " + form.hour + ":" + form.minute;
  if (info.meetingId.empty()) {
    info.members = form.participants;
    info.removedMembers.clear();
    return;
  }
  std::map<std::string, std::string> before = info.members;
  // The form never lists the user, who would otherwise be counted as removed.
  before.erase(ownId);
  std::map<std::string, std::string> added, removed;
  // With a and b before and b and c in the form, added holds c and removed holds a. People are
  // compared by id, so a changed name alone counts as neither.
  for (const auto& [id, name] : form.participants) {
    if (before.count(id) == 0) added.emplace(id, name);
  }
  for (const auto& [id, name] : before) {
    if (form.participants.count(id) == 0) removed.emplace(id, name);
  }
  info.members = std::move(added);
  info.removedMembers = std::move(removed);
}

}  // namespace meetinglist
