// The in-memory cache of the user's chat groups and their members. Every
// change it accepts is reported at once to its group-list listeners, on the
// thread that made the change, with no lock held.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

#include "im/Groups.h"
#include "im/Records.h"
#include "os/ListenerList.h"
#include "os/Sync.h"
#include "os/ThreadSafety.h"

namespace im {

class GroupTree {
 public:
  // Results.
  static constexpr int kOk = 0;
  static constexpr int kZeroId = 1;
  static constexpr int kAlreadyPresent = 3;
  static constexpr int kNotFound = 4;
  static constexpr int kMemberNotFound = -1;

  // Listeners are called in registration order on the thread that changed
  // the cache.
  bool AddListener(GroupListHandler* listener) { return listeners_.Add(listener); }
  bool RemoveListener(GroupListHandler* listener) { return listeners_.Remove(listener); }
  bool HasListener(GroupListHandler* listener) const { return listeners_.Contains(listener); }

  int AddGroup(const Group& group);
  // A group not cached yet is added (OnGroupAdded) and `report` is ignored;
  // otherwise the copy is replaced and, with `report`, OnGroupUpdated.
  int UpdateGroup(const Group& group, bool report);
  int RemoveGroup(const GID& gid);
  int GetGroup(Group& group) const;
  bool HasGroup(const GID& gid) const;
  // 4 when no group is cached; the list is cleared first.
  int GetGroupIds(std::list<GID>& ids) const;

  // An unknown group is added first. A member with the same user name is
  // replaced, else appended.
  int SetMember(const GroupMember& member);
  int RemoveMember(const GID& gid, const std::string& userName);
  // 0 found; -1 the group or the member is unknown.
  int GetMember(GroupMember& member) const;
  // Fills `member` from the cache when the member is known; keeps it as
  // given otherwise.
  void FillMember(GroupMember& member) const;
  int SetMemberPresence(const UID& uid, const GID& gid, OnlineStatus show,
                        const std::u16string& status, const std::string& resource);
  // Empties the cache; nothing is reported.
  void Clear();

  size_t GroupCount() const;
  size_t MemberCount() const;

 private:
  // A cached group and its members by user name: a presence comes for every
  // member of every group, and finds its member with one look-up each.
  struct Entry {
    Group group;
    std::unordered_map<std::string, GroupMember> members;
  };

  // Finds the member (adding it, and its group, when unknown), applies
  // `change` under the lock and reports the result.
  int UpdateMember(const GID& gid, const UID& uid, const std::function<void(GroupMember&)>& change);
  mutable os::PlainMutex mutex_;
  std::map<GID, Entry> groups_ GUARDED_BY(mutex_);
  os::ListenerList<GroupListHandler> listeners_;
};

}  // namespace im
