// Chat groups and roster groups of the contact cache.
#include <cstdlib>

#include "chat/ContactMgr.h"
#include "shell/TextConvert.h"

namespace {

// The id must be set in the record beforehand, as the fallback name is built from it: id 42
// without a name becomes "群组(42)". Owner and member nicks are not touched.
void CopyGroupInfo(const im::Group& group, GroupInfo& record) {
  record.name = WideToAnsi(group.GetName());
  record.summary = WideToAnsi(group.GetSummary());
  record.announcement = WideToAnsi(group.GetAnnouncement());
  record.remark = WideToAnsi(group.GetRemark());
  if (record.name.empty()) record.name = "群组(" + record.id + ")";
}

}  // namespace

// Merges into the caller's map: entries with the same id are overwritten, others stay.
void CContactMgr::GetGroups(std::map<std::string, GroupInfo>& out) {
  std::lock_guard<std::mutex> hold(groupsLock_);
  for (const auto& [id, record] : groups_) out[id] = record;
}

// Answers from the cache, or asks the service once and caches the result. The request runs without
// groupsLock_, so other group calls are not held up for the length of the timeout.
GroupInfo CContactMgr::GetGroup(const std::string& id) {
  GroupInfo record;
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(groupsLock_);
    if (const auto it = groups_.find(id); it != groups_.end()) {
      record = it->second;
      found = true;
    }
  }
  if (!found) {
    record.id = id;
    im::Group group{im::GID(id)};
    if (host_.GetGroupInfo(group, kRequestTimeoutMs) == 0) {
      CopyGroupInfo(group, record);
      record.fromServer = true;
    }
    // Cached also when the service did not answer, so it is not asked again.
    std::lock_guard<std::mutex> hold(groupsLock_);
    groups_[id] = record;
  }
  // Applies to the returned copy only; the cached record keeps its empty name. If the service did
  // not answer for id 42, the caller sees the name "42".
  if (record.name.empty()) record.name = record.id;
  return record;
}

// Creates the record if needed and otherwise overwrites it in place, so an owner and member nicks
// set earlier survive.
void CContactMgr::SetGroup(const std::string& id, const im::Group& group) {
  std::lock_guard<std::mutex> hold(groupsLock_);
  GroupInfo& record = groups_[id];
  record.id = id;
  record.fromServer = false;
  CopyGroupInfo(group, record);
}

// An unknown group is ignored rather than created, since a bare entry would keep GetGroup from
// asking the service.
void CContactMgr::SetGroupOwner(const std::string& id, const std::string& account) {
  std::lock_guard<std::mutex> hold(groupsLock_);
  if (const auto it = groups_.find(id); it != groups_.end()) it->second.owner = account;
}

void CContactMgr::SetGroupMemberNick(const std::string& id, const std::string& account, const std::string& nick) {
  std::lock_guard<std::mutex> hold(groupsLock_);
  if (const auto it = groups_.find(id); it != groups_.end()) it->second.memberNicks[account] = nick;
}

void CContactMgr::GetRosterGroups(std::map<std::string, std::string>& out) {
  std::lock_guard<std::mutex> hold(rosterGroupsLock_);
  for (const auto& [key, name] : rosterGroups_) out[key] = name;
}

std::string CContactMgr::GetRosterGroupName(const std::string& key) {
  std::lock_guard<std::mutex> hold(rosterGroupsLock_);
  const auto it = rosterGroups_.find(key);
  return it == rosterGroups_.end() ? std::string() : it->second;
}

void CContactMgr::SetRosterGroupName(const std::string& key, const std::string& name) {
  std::lock_guard<std::mutex> hold(rosterGroupsLock_);
  rosterGroups_[key] = name;
}

// Searches by name although the map is keyed otherwise. If two keys share the name, only the first
// one found is removed.
void CContactMgr::RemoveRosterGroup(const std::string& name) {
  std::lock_guard<std::mutex> hold(rosterGroupsLock_);
  for (auto it = rosterGroups_.begin(); it != rosterGroups_.end(); ++it) {
    if (it->second == name) {
      rosterGroups_.erase(it);
      // Leaves at once, because the erased iterator must not be advanced.
      return;
    }
  }
}
