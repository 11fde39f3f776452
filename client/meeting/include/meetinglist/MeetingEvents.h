// The records the meetings tab hands from the IM library's callbacks to its
// event worker, and the meeting group of the contacts tree that the worker
// keeps for the running meeting.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "meeting/Meeting.h"

namespace meetinglist {

// A meeting was added to or changed in the local list.
struct MeetingUpdatedEvent {
  meeting::MeetingInfo info;
};
// A meeting left the local list.
struct MeetingDeletedEvent {
  int64_t mid = 0;
};
// A member record of a listed meeting changed.
struct MemberUpdatedEvent {
  meeting::MemberInfo member;
};
// A member left a listed meeting or was removed.
struct MemberGoneEvent {
  std::string mid;  // decimal
  std::string member;
};
// A member entered or left the running meeting.
struct MemberPresenceEvent {
  std::string mid;  // decimal
  std::string member;
  std::string joined;  // "1" entered, "0" left
  std::string terminal;
};
// A notice card that needs the meeting's record: made on the worker, which
// may ask the service for it (the IM library's parse thread must not wait).
struct CardEvent {
  enum What { kInvited, kRemovedByAdmin, kStarted, kPutOut } what = kInvited;
  int64_t mid = 0;
  std::string person;  // inviter or member id text
};

using MeetingEvent = std::variant<MeetingUpdatedEvent, MeetingDeletedEvent, MemberUpdatedEvent,
                                  MemberGoneEvent, MemberPresenceEvent, CardEvent>;

// The running meeting's group in the contacts tree (the contacts pane fills
// it in). Called on the tab's workers; the tree takes its own lock.
class MeetingGroupView {
 public:
  static constexpr const char* kGroupKey = "{AA3F61C1-2E88-4dfe-AAF6-FDF196E53F2F}";

  // Replaces any earlier meeting group; the user's own item is added with
  // the owner mark when isOwner.
  virtual void ShowMeetingGroup(const std::string& subject, bool isOwner) = 0;
  virtual void SetMeetingGroupName(const std::string& subject) = 0;
  // "[会议] 已结束"; every member shown absent.
  virtual void MarkMeetingFinished() = 0;
  virtual void AddMember(const std::string& memberId, bool ownerMark) = 0;
  virtual void SetMemberPresent(const std::string& memberId, bool present) = 0;
  virtual void RemoveMember(const std::string& memberId) = 0;
  virtual void RemoveMeetingGroup() = 0;

 protected:
  ~MeetingGroupView() = default;
};

}  // namespace meetinglist
