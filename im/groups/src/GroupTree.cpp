#include "GroupTree.h"

#include <algorithm>

namespace im {
namespace {

std::list<GroupMember>::iterator FindMember(std::list<GroupMember>& list,
                                            const std::string& userName) {
  return std::find_if(list.begin(), list.end(),
                      [&](const GroupMember& member) { return member.uid.UserName() == userName; });
}

}  // namespace

int GroupTree::AddGroup(const Group& group) {
  if (!group.id) return kZeroId;
  {
    os::PlainMutexLock lock(mutex_);
    if (groups_.count(group.id) != 0) return kAlreadyPresent;
    groups_.emplace(group.id, group);
    members_[group.id];
  }
  listeners_.Notify([&](GroupListHandler* listener) { listener->OnGroupAdded(group); });
  return kOk;
}

int GroupTree::UpdateGroup(const Group& group, bool report) {
  if (!group.id) return kZeroId;
  bool added = false;
  {
    os::PlainMutexLock lock(mutex_);
    auto it = groups_.find(group.id);
    if (it == groups_.end()) {
      groups_.emplace(group.id, group);
      members_[group.id];
      added = true;
    } else {
      it->second = group;
    }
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
    members_.erase(gid);
  }
  listeners_.Notify([&](GroupListHandler* listener) { listener->OnGroupRemoved(gid); });
  return kOk;
}

int GroupTree::GetGroup(Group& group) const {
  os::PlainMutexLock lock(mutex_);
  auto it = groups_.find(group.id);
  if (it == groups_.end()) return kNotFound;
  group = it->second;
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
  for (const auto& [gid, group] : groups_) ids.push_back(gid);
  return kOk;
}

int GroupTree::SetMember(const GroupMember& member) {
  return UpdateMember(member.gid, member.uid, [&](GroupMember& cached) { cached = member; });
}

int GroupTree::UpdateMember(const GID& gid, const UID& uid,
                            const std::function<void(GroupMember&)>& change) {
  if (!gid) return kNotFound;
  bool groupAdded = false;
  GroupMember changed;
  {
    // One look-up for the member, whatever the change: a presence comes for
    // every member of every group.
    os::PlainMutexLock lock(mutex_);
    if (groups_.count(gid) == 0) {
      groups_.emplace(gid, Group(gid));
      groupAdded = true;
    }
    std::list<GroupMember>& list = members_[gid];
    auto it = FindMember(list, uid.UserName());
    if (it == list.end()) it = list.insert(list.end(), GroupMember(gid, uid));
    change(*it);
    changed = *it;
  }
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
    auto list = members_.find(gid);
    if (list == members_.end()) return kNotFound;
    auto it = FindMember(list->second, userName);
    if (it == list->second.end()) return kNotFound;
    list->second.erase(it);
  }
  listeners_.Notify([&](GroupListHandler* listener) { listener->OnMemberRemoved(gid, userName); });
  return kOk;
}

int GroupTree::GetMember(GroupMember& member) const {
  os::PlainMutexLock lock(mutex_);
  if (groups_.count(member.gid) == 0) return kMemberNotFound;
  auto list = members_.find(member.gid);
  if (list == members_.end()) return kNotFound;
  for (const GroupMember& cached : list->second) {
    if (cached.uid.UserName() == member.uid.UserName()) {
      member = cached;
      return kOk;
    }
  }
  return kMemberNotFound;
}

void GroupTree::FillMember(GroupMember& member) const {
  GroupMember cached = member;
  if (GetMember(cached) == kOk) member = cached;
}

int GroupTree::SetMemberPresence(const UID& uid, const GID& gid, OnlineStatus show,
                                 const std::u16string& status, const std::string& resource) {
  return UpdateMember(gid, uid, [&](GroupMember& member) {
    member.show = show;
    member.status = status;
    member.resource = resource;
  });
}

void GroupTree::Clear() {
  os::PlainMutexLock lock(mutex_);
  groups_.clear();
  members_.clear();
}

size_t GroupTree::GroupCount() const {
  os::PlainMutexLock lock(mutex_);
  return groups_.size();
}

size_t GroupTree::MemberCount() const {
  os::PlainMutexLock lock(mutex_);
  size_t count = 0;
  for (const auto& [gid, list] : members_) count += list.size();
  return count;
}

}  // namespace im
