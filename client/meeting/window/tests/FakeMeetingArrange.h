// A meeting arrangement that records the members it is asked to add and
// answers with the result and error attributes the test sets. Every other
// operation answers 0.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "meeting/Meeting.h"

namespace meetingtest {

// Lets dialogs run without a meeting service: a test fills the public fields, the code under test
// calls the interface, and the test then compares what was recorded. Only QueryMemberList and
// AddMembers use those fields; the remaining operations answer 0 and leave their output arguments
// as they were. Nothing here is locked, so the fields are to be set before a call can run on
// another thread and read after it has ended.
class FakeMeetingArrange : public meeting::MeetingArrange {
 public:
  using MID = meeting::MID;
  using MemberInfo = meeting::MemberInfo;
  using MeetingInfo = meeting::MeetingInfo;
  using ArrangementHandler = meeting::ArrangementHandler;
  using MeetingListHandler = meeting::MeetingListHandler;
  using MeetingAnswer = meeting::MeetingAnswer;

  // Returned after the call has been recorded, so a refused invitation still shows up in added.
  int addResult = 0;
  // Copied into the answer whatever addResult is, which lets a refusal carry its details, such as
  // "max" = "5".
  std::map<std::string, std::string> addValues;
  // "mid:uid/permission/role ..." per AddMembers call.
  std::vector<std::string> added;

  // What QueryMemberList answers; it waits for release first when set.
  int queryResult = 0;
  // Handed out only while queryResult is 0.
  std::list<MemberInfo> queryMembers;
  // Called on the thread that asks, before anything is answered; a function that blocks keeps the
  // query running.
  std::function<void()> beforeAnswer;
  int QueryMemberList(const MID&, std::list<MemberInfo>* members, int, int) override {
    if (beforeAnswer) beforeAnswer();
    // Replaces the caller's list rather than appending to it. On an error the list is not touched.
    if (queryResult == 0) *members = queryMembers;
    return queryResult;
  }

  int AddMembers(const MID& mid, std::list<MemberInfo> members, MeetingAnswer* answer,
                 int) override {
    // A space goes before each member, the first one too, and the name comes without its domain:
    // carol@localhost with permission 2 and role 3 in meeting 42 gives "42: carol/2/3". An empty
    // list still records "42:".
    std::string call = std::to_string(mid.GetID()) + ":";
    for (const MemberInfo& m : members)
      call += " " + m.member.UserName() + "/" + std::to_string(m.permission) + "/" +
              std::to_string(m.role);
    added.push_back(call);
    // Callers may pass no answer object.
    if (answer != nullptr) answer->values = addValues;
    return addResult;
  }
  int AddHandler(ArrangementHandler*) override { return 0; }
  int RemoveHandler(ArrangementHandler*) override { return 0; }
  int AddListHandler(MeetingListHandler*) override { return 0; }
  int RemoveListHandler(MeetingListHandler*) override { return 0; }
  int QueryMeetingListByTime(std::list<MID>*, int64_t, int64_t, int) override { return 0; }
  int QueryMeetingListByStatus(std::list<MID>*, int, int, int, int) override { return 0; }
  int QueryMeetingList(std::list<MID>*, int, int, int) override { return 0; }
  int GetMembers(const MID&, std::list<MemberInfo>&) override { return 0; }
  int Reserved9() override { return 0; }
  int RefreshMeetingList(int, int) override { return 0; }
  int RefreshMemberList(const MID&, bool) override { return 0; }
  int RefreshMeeting(const MID&) override { return 0; }
  int RefreshMember(const MID&, const std::string&) override { return 0; }
  int QueryMeeting(const MID&, MeetingInfo*, int) override { return 0; }
  int CreateMeetingWithMembers(MeetingInfo&, const std::list<MemberInfo>&, int) override {
    return 0;
  }
  int CreateMeeting(MeetingInfo&, int) override { return 0; }
  int DestroyMeeting(const MID&, const std::u16string&, int) override { return 0; }
  int ModifyMeeting(const MeetingInfo&, int) override { return 0; }
  int QuitMeeting(const MID&, int) override { return 0; }
  int RemoveMembers(const MID&, std::list<MemberInfo>, int) override { return 0; }
  int GetMemberCount(const MID&, int*, bool) override { return 0; }
};

}  // namespace meetingtest
