/*
 * Keeps groups and their members in one map under one mutex and tells the listeners of accepted
 * changes. A method that reports edits the map in a locked scope and notifies after that scope has
 * closed, so a listener can call back into the tree without meeting a lock its own thread holds.
 * With the lock already released, another thread may change the cache again before a listener
 * hears of the first change. SetMember and SetMemberPresence both run through UpdateMember, which
 * creates the group and the member where they are unknown.
 */
#include "GroupTree.h"

namespace im {

int GroupTree::AddGroup(const Group& group) {
  if (!group.id) return kZeroId;
  {
    os::PlainMutexLock lock(mutex_);
    // When the id is taken, try_emplace leaves the cached group and its members as they are, and
    // the early return skips the listeners.
    if (!groups_.try_emplace(group.id, Entry{group, {}}).second) return kAlreadyPresent;
  }
  listeners_.Notify([&](GroupListHandler* listener) { listener->OnGroupAdded(group); });
  return kOk;
}

int GroupTree::UpdateGroup(const Group& group, bool report) {
  if (!group.id) return kZeroId;
  bool added = false;
  {
    os::PlainMutexLock lock(mutex_);
    auto [it, inserted] = groups_.try_emplace(group.id, Entry{group, {}});
    // Only the group's own record is replaced; the members cached beside it stay.
    if (!inserted) it->second.group = group;
    added = inserted;
  }
  if (added) {
    listeners_.Notify([&](GroupListHandler* listener) { listener->OnGroupAdded(group); });
  } else if (report) {
    listeners_.Notify([&](GroupListHandler* listener) { listener->OnGroupUpdated(group); });
  }
  return kOk;
}

int GroupTree::RemoveGroup(const GID& gid) {
  if (!gid) return kZeroId;
  {
    os::PlainMutexLock lock(mutex_);
    if (groups_.erase(gid) == 0) return kNotFound;
  }
  listeners_.Notify([&](GroupListHandler* listener) { listener->OnGroupRemoved(gid); });
  return kOk;
}

int GroupTree::GetGroup(Group& group) const {
  os::PlainMutexLock lock(mutex_);
  auto it = groups_.find(group.id);
  if (it == groups_.end()) return kNotFound;
  group = it->second.group;
  return kOk;
}

bool GroupTree::HasGroup(const GID& gid) const {
  os::PlainMutexLock lock(mutex_);
  return groups_.count(gid) != 0;
}

int GroupTree::GetGroupIds(std::list<GID>& ids) const {
  ids.clear();
  os::PlainMutexLock lock(mutex_);
  if (groups_.empty()) return kNotFound;
  for (const auto& [gid, entry] : groups_) ids.push_back(gid);
  return kOk;
}

int GroupTree::SetMember(const GroupMember& member) {
  return UpdateMember(member.gid, member.uid, [&](GroupMember& cached) { cached = member; });
}

int GroupTree::UpdateMember(const GID& gid, const UID& uid,
                            const std::function<void(GroupMember&)>& change) {
  // A zero id gives 4 here, where AddGroup gives 1 for it.
  if (!gid) return kNotFound;
  bool groupAdded = false;
  GroupMember changed;
  {
    os::PlainMutexLock lock(mutex_);
    auto group = groups_.find(gid);
    if (group == groups_.end()) {
      group = groups_.try_emplace(gid, Entry{Group(gid), {}}).first;
      groupAdded = true;
    }
    auto& members = group->second.members;
    // The key is the user name alone, so 10002@localhost/pc and 10002@localhost/phone share one
    // entry.
    auto it = members.find(uid.UserName());
    if (it == members.end()) it = members.try_emplace(uid.UserName(), gid, uid).first;
    change(it->second);
    // Copied while the lock is held: by the time the listeners run, another thread may have erased
    // the entry behind the iterator.
    changed = it->second;
  }
  // The group is reported before its member, so a listener has heard of the group when
  // OnMemberUpdated names it.
  if (groupAdded) {
    const Group group(gid);
    listeners_.Notify([&](GroupListHandler* listener) { listener->OnGroupAdded(group); });
  }
  listeners_.Notify([&](GroupListHandler* listener) { listener->OnMemberUpdated(changed); });
  return kOk;
}

int GroupTree::RemoveMember(const GID& gid, const std::string& userName) {
  {
    os::PlainMutexLock lock(mutex_);
    auto group = groups_.find(gid);
    // Removing the last member leaves the group cached with no members.
    if (group == groups_.end() || group->second.members.erase(userName) == 0) return kNotFound;
  }
  listeners_.Notify([&](GroupListHandler* listener) { listener->OnMemberRemoved(gid, userName); });
  return kOk;
}

int GroupTree::GetMember(GroupMember& member) const {
  os::PlainMutexLock lock(mutex_);
  auto group = groups_.find(member.gid);
  if (group == groups_.end()) return kMemberNotFound;
  auto it = group->second.members.find(member.uid.UserName());
  if (it == group->second.members.end()) return kMemberNotFound;
  member = it->second;
  return kOk;
}

void GroupTree::FillMember(GroupMember& member) const {
  GroupMember cached = member;
  if (GetMember(cached) == kOk) member = cached;
}

int GroupTree::SetMemberPresence(const UID& uid, const GID& gid, OnlineStatus show,
                                 const std::u16string& status, const std::string& resource) {
  // Only these three fields change; role and nickname stay as cached.
  return UpdateMember(gid, uid, [&](GroupMember& member) {
    member.show = show;
    member.status = status;
    member.resource = resource;
  });
}

void GroupTree::Clear() {
  os::PlainMutexLock lock(mutex_);
  groups_.clear();
}

size_t GroupTree::GroupCount() const {
  os::PlainMutexLock lock(mutex_);
  return groups_.size();
}

size_t GroupTree::MemberCount() const {
  os::PlainMutexLock lock(mutex_);
  size_t count = 0;
  for (const auto& [gid, entry] : groups_) count += entry.members.size();
  return count;
}

}  // namespace im
