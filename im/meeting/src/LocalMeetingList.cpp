/*
 * Keeps two maps keyed by meeting id, one of meeting records and one of member lists, and passes
 * changes on to registered listeners. A change runs under meetingsLock_, touches the member lists
 * under membersLock_ in an inner block, and calls Announce once the maps are up to date.
 * AddMeetingLocked is the one place that inserts a record, and it creates the member list along
 * with it. Methods call one another with locks already held, which works because the mutexes are
 * recursive. Lookups copy data out, so no caller keeps a reference into the maps.
 */
#include "LocalMeetingList.h"

#include <log4cplus/loggingmacros.h>

#include <algorithm>

#include "imcore/Logging.h"

namespace meeting {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Zero and negative ids are refused.
bool Valid(const MID& mid) { return mid.GetID() > 0; }

}  // namespace

LocalMeetingList::LocalMeetingList()
    : logger_(logging::LoggerConfig::GetLogger("LocalMeetingList")) {}

LocalMeetingList::~LocalMeetingList() { Clear(); }

// Calls the listeners in the order of their registration. listenersLock_ stays held for the whole
// round, so RemoveListener on another thread returns only after a running round has ended.
template <class Call>
void LocalMeetingList::Announce(Call call) {
  Lock lock(listenersLock_);
  for (MeetingListHandler* listener : listeners_) call(listener);
}

int LocalMeetingList::AddListener(MeetingListHandler* listener) {
  if (listener == nullptr) return MeetingResultInvalidArgument;
  Lock lock(listenersLock_);
  // A second entry for the same pointer would receive each announcement twice.
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
    return MeetingResultAlreadyExists;
  }
  listeners_.push_back(listener);
  return 0;
}

int LocalMeetingList::RemoveListener(MeetingListHandler* listener) {
  if (listener == nullptr) return -1;
  Lock lock(listenersLock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return MeetingResultNotFound;
  // Drops the pointer only; the listener object is not deleted here.
  listeners_.erase(it);
  return 0;
}

// The caller must hold meetingsLock_. An existing record is left as it is, and try_emplace
// likewise keeps a member list that is already there.
int LocalMeetingList::AddMeetingLocked(const MeetingInfo& info) {
  if (meetings_.count(info.mid) != 0) return MeetingResultAlreadyExists;
  meetings_.emplace(info.mid, info);
  Lock members(membersLock_);
  members_.try_emplace(info.mid);
  return 0;
}

int LocalMeetingList::AddMeeting(const MeetingInfo& info) {
  Lock lock(meetingsLock_);
  return AddMeetingLocked(info);
}

// Replaces the whole record, so a caller that knows only some fields must first load the stored
// ones with GetMeeting, as SetMeetingStatus does. The member list is not touched when a record is
// replaced.
int LocalMeetingList::UpdateMeeting(const MeetingInfo& info) {
  if (!Valid(info.mid)) return MeetingResultInvalidArgument;
  Lock lock(meetingsLock_);
  auto it = meetings_.find(info.mid);
  if (it == meetings_.end()) {
    // The result can be ignored: the lookup has just missed under the same lock, so the id cannot
    // be present.
    AddMeetingLocked(info);
  } else {
    it->second = info;
  }
  Announce([&](MeetingListHandler* l) { l->OnMeetingUpdated(info); });
  return 0;
}

// `info` is both key and result. On -1 it stays unchanged, so a caller can go on with the record
// it had prepared.
int LocalMeetingList::GetMeeting(MeetingInfo& info) {
  Lock lock(meetingsLock_);
  auto it = meetings_.find(info.mid);
  if (it == meetings_.end()) return -1;
  info = it->second;
  return 0;
}

int LocalMeetingList::SetMeetingStatus(const MID& mid, int status) {
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  // Held across the read and the write; otherwise a change made by another thread in between would
  // be overwritten by the older copy.
  Lock lock(meetingsLock_);
  MeetingInfo info(mid);
  if (GetMeeting(info) != 0) return -1;
  info.status = status;
  return UpdateMeeting(info);
}

int LocalMeetingList::DeleteMeeting(const MID& mid) {
  Lock lock(meetingsLock_);
  if (meetings_.erase(mid) == 0) return MeetingResultNotFound;
  {
    // The block ends before the announcement, so a listener already finds both the record and its
    // members gone.
    Lock members(membersLock_);
    members_.erase(mid);
  }
  Announce([&](MeetingListHandler* l) { l->OnMeetingDeleted(mid); });
  return 0;
}

int LocalMeetingList::UpdateMember(const MemberInfo& member, bool notify) {
  Lock lock(meetingsLock_);
  {
    Lock members(membersLock_);
    if (members_.find(member.mid) == members_.end()) {
      LOG4CPLUS_WARN_FMT(logger_, "UpdateMember() 找不到会议%s的成员列表 ",
                         member.mid.ToString().c_str());
      // A bare record, so that the list keeps one record per member list.
      const int added = AddMeetingLocked(MeetingInfo(member.mid));
      // MeetingResultAlreadyExists means that only the member list was missing. AddMeetingLocked
      // then returns before creating one, so the try_emplace below has to do it; after a result of
      // 0 that call changes nothing.
      if (added != 0 && added != MeetingResultAlreadyExists) return -1;
      members_.try_emplace(member.mid);
    }
    std::list<MemberInfo>& list = members_[member.mid];
    auto it = std::find_if(list.begin(), list.end(), [&](const MemberInfo& entry) {
      return entry.member.UserName() == member.member.UserName();
    });
    // The stored entry is overwritten as a whole, not merged; a new user name goes to the end of
    // the list.
    if (it != list.end()) {
      *it = member;
    } else {
      list.push_back(member);
    }
  }
  if (notify) Announce([&](MeetingListHandler* l) { l->OnMemberUpdated(member); });
  return 0;
}

int LocalMeetingList::DeleteMember(const MID& mid, const im::UID& member, int reason) {
  Lock lock(meetingsLock_);
  LOG4CPLUS_DEBUG_FMT(logger_, "删除%s会议成员%s", mid.ToString().c_str(),
                      member.UserName().c_str());
  {
    Lock members(membersLock_);
    auto list = members_.find(mid);
    if (list == members_.end()) return MeetingResultNotFound;
    auto it = std::find_if(list->second.begin(), list->second.end(), [&](const MemberInfo& e) {
      return e.member.UserName() == member.UserName();
    });
    if (it == list->second.end()) return -1;
    list->second.erase(it);
  }
  Announce([&](MeetingListHandler* l) { l->OnMemberDeleted(mid, member, reason); });
  return 0;
}

int LocalMeetingList::GetMember(MemberInfo& member) {
  if (!Valid(member.mid)) return MeetingResultInvalidArgument;
  Lock lock(meetingsLock_);
  Lock members(membersLock_);
  auto list = members_.find(member.mid);
  if (list == members_.end()) return MeetingResultNotFound;
  for (const MemberInfo& entry : list->second) {
    if (entry.member == member.member) {
      // Overwrites all of `member` on a hit. On a miss it stays as passed in, which lets the
      // answer readers continue with a new entry.
      member = entry;
      return 0;
    }
  }
  return MeetingResultNotFound;
}

int LocalMeetingList::GetMembers(const MID& mid, std::list<MemberInfo>& out) {
  Lock lock(meetingsLock_);
  Lock members(membersLock_);
  auto list = members_.find(mid);
  if (list == members_.end()) return MeetingResultNotFound;
  // Appends; entries already in `out` remain.
  out.insert(out.end(), list->second.begin(), list->second.end());
  return 0;
}

int LocalMeetingList::GetMemberNames(const MID& mid, std::list<std::string>& names) {
  Lock lock(meetingsLock_);
  Lock members(membersLock_);
  auto list = members_.find(mid);
  if (list == members_.end()) return MeetingResultNotFound;
  for (const MemberInfo& entry : list->second) names.push_back(entry.member.UserName());
  return 0;
}

int LocalMeetingList::GetMemberCount(const MID& mid, int& count) {
  if (!Valid(mid)) return MeetingResultInvalidArgument;
  Lock lock(meetingsLock_);
  Lock members(membersLock_);
  auto list = members_.find(mid);
  if (list == members_.end()) return MeetingResultNotFound;
  count = static_cast<int>(list->second.size());
  return 0;
}

void LocalMeetingList::NotifyAllMembers(const MID& mid) {
  Lock lock(meetingsLock_);
  // Stays held during the announcements, because `entry` refers into the stored list.
  Lock members(membersLock_);
  auto list = members_.find(mid);
  if (list == members_.end()) return;
  for (const MemberInfo& entry : list->second) {
    Announce([&](MeetingListHandler* l) { l->OnMemberUpdated(entry); });
  }
}

void LocalMeetingList::Clear() {
  Lock lock(meetingsLock_);
  // Both locks are taken before either map is emptied, so other threads see the two maps either
  // filled or empty together. Listeners stay registered.
  Lock members(membersLock_);
  meetings_.clear();
  members_.clear();
}

}  // namespace meeting
