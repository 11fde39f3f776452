// CUIAddConferenceUser: the invite-members dialog of the running meeting
// (the member list's "邀请与会人员"). The contact picker of the chat
// dialogs; confirming adds every picked contact whom the meeting does not
// hold yet as a member ("member", "participant") through the meeting
// service, and tells why when the service refuses.
//
//   CUIAddConferenceUser dialog(parent, root, contacts, self);
//   dialog.targetId = "42";                      // the running meeting
//   dialog.meetingMembers = [&] { return tab.CopyMeetingMap(); };
//   dialog.DoModal();                            // 1 done, 2 failed or cancelled
//
// Threads: as CUIAddUserTemplate; the invitation runs on its worker.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chat/AddUserTemplate.h"
#include "meeting/Meeting.h"

// The invitation itself: every id of selected that members does not hold
// (whatever its presence) becomes a member of the meeting whose decimal id
// is meetingId. "" when nothing needed sending or the service agreed; else
// the text to show. arrange may be null (the library is not running).
std::string InviteMeetingMembers(const std::string& meetingId,
                                 const std::vector<std::string>& selected,
                                 const std::map<std::string, int>& members,
                                 meeting::MeetingArrange* arrange);

class CUIAddConferenceUser : public CUIAddUserTemplate {
 public:
  static constexpr int kInviteWaitMs = 10000;

  CUIAddConferenceUser(HWND parent, im::ManagerBase* root, CContactMgr& contacts,
                       std::string selfAccount);

  // The meetings tab's member map of the running meeting (id text ->
  // presence); any thread.
  std::function<std::map<std::string, int>()> meetingMembers;

 protected:
  int Commit(std::string* text) override;
};
