/*
 * Sends a filled-in meeting form to the service and turns the outcome into text for the user,
 * where an empty string means success. SubmitMeeting creates a meeting when the form has no id;
 * otherwise it modifies, then removes members, then adds them, and stops at the first failure.
 * Steps already done are not taken back.
 */
#include "meetinglist/MeetingSubmission.h"

#include <cstdlib>

#include "meetinglist/MeetingAccess.h"
#include "os/CodePage.h"

namespace meetinglist {

meeting::MeetingInfo MakeMeetingRecord(const ConferenceInfo& info) {
  meeting::MeetingInfo record;
  record.mid = meeting::MID(info.meetingId.empty() ? 0 : MeetingIdFromText(info.meetingId));
  record.subject = os::Utf8ToUtf16Lossy(info.subject);
  record.summary = os::Utf8ToUtf16Lossy(info.summary);
  // Text that does not parse gives 0; the end is then 3600, as it is set one hour after the begin.
  record.beginTime = ParseBeginTime(info.beginText).value_or(0);
  record.endTime = record.beginTime + 3600;
  return record;
}

// Only the map's keys, the account ids, go into the entries, each as an ordinary participant.
std::list<meeting::MemberInfo> MakeMemberEntries(
    int64_t mid, const std::map<std::string, std::string>& members) {
  std::list<meeting::MemberInfo> entries;
  for (const auto& [id, name] : members) {
    meeting::MemberInfo entry{meeting::MID(mid), im::UID(id)};
    entry.permission = meeting::MeetingPermissionMember;
    entry.role = meeting::MemberRoleParticipant;
    entries.push_back(entry);
  }
  return entries;
}

std::string AddMeetingMembers(meeting::MeetingArrange& arrange, const std::string& idText,
                              const std::map<std::string, std::string>& members) {
  const int64_t mid = MeetingIdFromText(idText);
  meeting::MeetingAnswer detail;
  const int result = arrange.AddMembers(meeting::MID(mid), MakeMemberEntries(mid, members), &detail,
                                        kSubmitTimeoutMs);
  if (result == 0) return "";
  if (result != meeting::MeetingResultPaymentRequired) return "邀请与会人员失败.";
  int most = 0;
  if (auto it = detail.values.find("max"); it != detail.values.end()) {
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 10);
    // The limit counts only if the whole value is a number: "50" gives 50, while "50x", an empty
    // value or no "max" leaves 0.
    if (!it->second.empty() && *end == '\0') most = static_cast<int>(value);
  }
  return "邀请与会人员失败，您的会议最大人数限制为" + std::to_string(most) +
         "人，如有需要请进行VIP升级.";
}

bool RemoveMeetingMembers(meeting::MeetingArrange& arrange, const std::string& idText,
                          const std::map<std::string, std::string>& members) {
  const int64_t mid = MeetingIdFromText(idText);
  return arrange.RemoveMembers(meeting::MID(mid), MakeMemberEntries(mid, members),
                               kSubmitTimeoutMs) == 0;
}

std::string SubmitMeeting(meeting::MeetingArrange& arrange, ConferenceInfo& info, int vipSize) {
  meeting::MeetingInfo record = MakeMeetingRecord(info);
  if (info.meetingId.empty()) {
    // There is no meeting id yet, so the entries carry 0.
    const int result = arrange.CreateMeetingWithMembers(record, MakeMemberEntries(0, info.members),
                                                        kSubmitTimeoutMs);
    if (result == 0) {
      // Storing the new id makes the next submission of the same form a modification instead of a
      // second meeting.
      info.meetingId = record.mid.ToString();
      return "";
    }
    if (result == meeting::MeetingResultPaymentRequired) {
      return "创建会议失败，您只能邀请" + std::to_string(vipSize) + "个好友参会会议.";
    }
    return "创建会议失败.";
  }
  if (arrange.ModifyMeeting(record, kSubmitTimeoutMs) != 0) return "更新会议失败.";
  if (!info.removedMembers.empty() &&
      !RemoveMeetingMembers(arrange, info.meetingId, info.removedMembers)) {
    return "删除与会人员失败.\r\n请稍后重试.";
  }
  if (!info.members.empty()) return AddMeetingMembers(arrange, info.meetingId, info.members);
  return "";
}

}  // namespace meetinglist
