/*
 * Adds the accounts picked in a dialog to a meeting. Commit collects the selection and the current
 * members, and InviteMeetingMembers drops those already in, sends the rest in one request and
 * returns the text to show, which is empty on success.
 */
#include "meetingwindow/AddConferenceUser.h"

#include <cstdio>
#include <cstdlib>

#include "im/ManagerBase.h"
#include "meetingwindow/MeetingAccounts.h"

std::string InviteMeetingMembers(const std::string& meetingId,
                                 const std::vector<std::string>& selected,
                                 const std::map<std::string, int>& members,
                                 meeting::MeetingArrange* arrange) {
  const meeting::MID mid(meetingId);
  std::list<meeting::MemberInfo> entries;
  for (const std::string& id : selected) {
    if (FindAccount(members, id) != members.end()) continue;  // present or not, already in
    meeting::MemberInfo entry(mid, im::UID(id));
    entry.permission = meeting::MeetingPermissionMember;
    entry.role = meeting::MemberRoleParticipant;
    entries.push_back(entry);
  }
  // Comes before the check for arrange: if all the selected accounts are already members there is
  // nothing to send, and that counts as success even without a connection to the manager.
  if (entries.empty()) return {};
  if (arrange == nullptr) return "邀请与会人员失败.";
  meeting::MeetingAnswer answer;
  const int result =
      arrange->AddMembers(mid, entries, &answer, CUIAddConferenceUser::kInviteWaitMs);
  if (result == 0) return {};
  // The limit comes from the answer's "max" value: "25" puts 25 into the message, while a missing
  // or non-numeric value gives 0.
  if (result == meeting::MeetingResultPaymentRequired) {
    auto max = answer.values.find("max");
    const int limit = max == answer.values.end() ? 0 : std::atoi(max->second.c_str());
    char text[160];
    std::snprintf(text, sizeof text,
                  "邀请与会人员失败，您的会议最大人数限制为%d人，如有需要请进行VIP升级.", limit);
    return text;
  }
  return "邀请与会人员失败.";
}

CUIAddConferenceUser::CUIAddConferenceUser(HWND parent, im::ManagerBase* root,
                                           CContactMgr& contacts, std::string selfAccount)
    : CUIAddUserTemplate(parent, root, contacts, std::move(selfAccount), "添加会议成员",
                         "正在添加会议成员...") {}

int CUIAddConferenceUser::Commit(std::string* text) {
  std::vector<std::string> selected;
  for (const auto& [id, name] : Selection()) selected.push_back(id);
  // With no members function set the map is empty, so nobody is filtered out.
  const std::map<std::string, int> members =
      meetingMembers ? meetingMembers() : std::map<std::string, int>();
  im::ManagerBase* root = Root();
  meeting::MeetingArrange* arrange = root != nullptr ? root->GetMeetingArrange() : nullptr;
  *text = InviteMeetingMembers(targetId, selected, members, arrange);
  // Released only after the invitation, because arrange was obtained from root and is used until
  // then.
  if (root != nullptr) root->Release();
  // 1 reports success, 2 that there is a text to show.
  return text->empty() ? 1 : 2;
}
