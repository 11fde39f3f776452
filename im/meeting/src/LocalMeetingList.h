// The meeting client's cache of the arranged meetings the user knows of and
// of their invited members. Answers of the meeting service and meeting
// notices write it; the join and the main program read it. Every change is
// announced to the registered listeners on the changing thread, while the
// list's locks are held: a listener must not wait for another thread that
// needs the list.
#pragma once

#include <log4cplus/logger.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "meeting/Meeting.h"

namespace meeting {

class LocalMeetingList {
 public:
  LocalMeetingList();
  ~LocalMeetingList();
  LocalMeetingList(const LocalMeetingList&) = delete;
  LocalMeetingList& operator=(const LocalMeetingList&) = delete;

  // 1023 null, 1027 already registered.
  int AddListener(MeetingListHandler* listener);
  // -1 null, 1028 not registered.
  int RemoveListener(MeetingListHandler* listener);

  // Stores (or replaces) the record and announces it (OnMeetingUpdated);
  // 1023 for an invalid id.
  int UpdateMeeting(const MeetingInfo& info);
  // Stores a copy and an empty member list without announcing; 1027 present.
  int AddMeeting(const MeetingInfo& info);
  // The stored record selected by `info.mid`; -1 unknown.
  int GetMeeting(MeetingInfo& info);
  // 1023 invalid id, -1 unknown; else stores the new status with UpdateMeeting.
  int SetMeetingStatus(const MID& mid, int status);
  // Removes the record and its members, then announces; 1028 unknown.
  int DeleteMeeting(const MID& mid);

  // Members are matched by user name here and in DeleteMember; a meeting
  // without a member list gets one (and a bare record, unannounced).
  int UpdateMember(const MemberInfo& member, bool notify);
  // 1028 unknown meeting, -1 unknown member; announces with `reason`.
  int DeleteMember(const MID& mid, const im::UID& member, int reason);
  // Found by UID equality; 1023 invalid id, 1028 unknown.
  int GetMember(MemberInfo& member);
  int GetMembers(const MID& mid, std::list<MemberInfo>& members);
  int GetMemberNames(const MID& mid, std::list<std::string>& names);
  int GetMemberCount(const MID& mid, int& count);
  // Announces every stored member of the meeting (OnMemberUpdated).
  void NotifyAllMembers(const MID& mid);
  // Empties both maps without announcing.
  void Clear();

 private:
  int AddMeetingLocked(const MeetingInfo& info);
  template <class Call>
  void Announce(Call call);

  log4cplus::Logger logger_;
  // Lock order: meetings, then members, then listeners; all recursive.
  std::recursive_mutex meetingsLock_;
  std::recursive_mutex membersLock_;
  std::recursive_mutex listenersLock_;
  std::list<MeetingListHandler*> listeners_;
  std::map<MID, MeetingInfo> meetings_;
  std::map<MID, std::list<MemberInfo>> members_;
};

}  // namespace meeting
