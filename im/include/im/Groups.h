// The chat-group manager and its two callback interfaces.
//
// Results: 0 success (for operations that only send: sent), -1 failure,
// 1 bad argument, 2 the request could not be built, 3 handler already
// registered, 4 not registered or not cached, 6 not initialised or not logged
// in (7 from ReplyInvitation), 8 no answer in time, 0x10000 + n the group
// service's stanza error n. A time-out of 0 sends without waiting.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "im/Records.h"
#include "im/Types.h"

namespace im {

// Group events, on "ClientBase::ParseThread", in registration order. Copy
// what is kept and hand work to the UI thread; never add or remove handlers
// from inside a call.
class GroupManagerHandler {
 public:
  virtual void OnGroupMessage(const GroupChatMessage& message) = 0;
  virtual void OnTempMessage(const GroupChatMessage& message) = 0;
  // `by`: who destroyed the group.
  virtual void OnGroupDestroyed(const Group& group, const GroupMember& by) = 0;
  // Never raised by the group manager.
  virtual void OnGroupNotice() = 0;
  virtual void OnGroupApply(const GroupApplyData& application) = 0;
  virtual void OnGroupApplyResult(const GroupApplyResult& result) = 0;
  virtual void OnGroupInvite(const GroupInviteData& invitation) = 0;
  virtual void OnGroupInviteResult(const GroupInviteResult& result) = 0;
  virtual void OnMemberKicked(const GID& gid, const GroupMember& by, const GroupMember& kicked) = 0;
  virtual void OnMemberLeft(const GID& gid, const GroupMember& member) = 0;
  virtual void OnMemberJoined(const GID& gid, const GroupMember& member) = 0;
  virtual void OnMemberApproved(const GID& gid, const GroupMember& by,
                                const GroupMember& admitted) = 0;

 protected:
  GroupManagerHandler() = default;
  GroupManagerHandler(const GroupManagerHandler&) {}
  GroupManagerHandler& operator=(const GroupManagerHandler&) { return *this; }
  ~GroupManagerHandler() = default;
};

// Changes of the group cache, in registration order, on the thread that
// changes the cache ("ClientBase::ParseThread" for answers, presences and
// messages; the caller's thread for changes an operation makes itself).
class GroupListHandler {
 public:
  virtual void OnGroupAdded(const Group& group) = 0;
  virtual void OnGroupUpdated(const Group& group) = 0;
  virtual void OnGroupRemoved(const GID& gid) = 0;
  // Never raised.
  virtual void OnMemberNickChanged(const GroupMember& member) = 0;
  virtual void OnMemberUpdated(const GroupMember& member) = 0;
  virtual void OnMemberRemoved(const GID& gid, const std::string& userName) = 0;

 protected:
  GroupListHandler() = default;
  GroupListHandler(const GroupListHandler&) {}
  GroupListHandler& operator=(const GroupListHandler&) { return *this; }
  ~GroupListHandler() = default;
};

class GroupManager {
 public:
  virtual int AddHandler(GroupManagerHandler* handler) = 0;
  virtual int RemoveHandler(GroupManagerHandler* handler) = 0;
  virtual int AddGroupListHandler(GroupListHandler* handler) = 0;
  virtual int RemoveGroupListHandler(GroupListHandler* handler) = 0;
  // `out` receives "max" (the group limit) when the service refuses with
  // forbidden, and "groupid" (the new group's id) when a waiting create
  // succeeds.
  virtual int CreateGroup(const Group& group, std::map<std::string, std::string>& out, int ms) = 0;
  virtual int UpdateGroup(const Group& group, int ms) = 0;
  virtual int DestroyGroup(const GID& gid, const std::u16string& reason, int ms) = 0;
  virtual int RefreshGroupList() = 0;
  virtual int RefreshGroup(const GID& gid) = 0;
  virtual int RefreshMemberList(const GID& gid) = 0;
  virtual int RefreshMemberInfo(const GID& gid, const std::string& userName) = 0;
  virtual int ProbeGroupPresence(const GID& gid) = 0;
  virtual int ProbeMemberPresence(const GID& gid, const std::string& userName) = 0;
  virtual int GetJoinedGroupIds(std::list<std::string>& ids, int ms) = 0;
  virtual int GetMemberList(const GID& gid, std::list<std::string>& members, int ms) = 0;
  virtual int GetGroupInfo(Group& group, int ms) = 0;
  virtual int FetchGroup(Group& group, bool fromService, int ms) = 0;
  virtual int GetGroup(Group& group) = 0;
  virtual int SearchGroup(GroupSearchResult& result, const GroupSearchCriteria& criteria,
                          int ms) = 0;
  virtual int GetMemberInfo(GroupMember& member, int ms) = 0;
  virtual int GetMember(GroupMember& member) = 0;
  virtual int ModifyMember(const GroupMember& member, int ms) = 0;
  virtual int SetAffiliation(const GID& gid, const UID& member, GroupRole role, int ms) = 0;
  virtual int Kick(const GID& gid, const UID& member, int ms) = 0;
  virtual int Invite(const GroupInviteData& invitation) = 0;
  virtual int ReplyInvitation(const GroupInviteResult& answer) = 0;
  virtual int ApplyToJoin(const GroupApplyData& application) = 0;
  virtual int ReplyApplication(const GroupApplyResult& answer) = 0;
  virtual int LeaveGroup(const GID& gid, const std::u16string& reason, int ms) = 0;
  virtual int RequestPendingInvitations() = 0;
  virtual int RequestPendingResponses(const GID& gid) = 0;
  virtual int RequestPendingApplications(const GID& gid) = 0;
  virtual int RequestPendingApprovals() = 0;
  virtual int FetchOfflineMessages(const GID& gid) = 0;
  virtual int RequestPendingNotices() = 0;
  virtual int SendGroupMessage(const GID& gid, const std::u16string& body,
                               const std::u16string& text, int64_t timestamp) = 0;
  virtual int SendTempMessage(const GID& gid, const std::string& memberUserName,
                              const std::u16string& body, const std::u16string& text,
                              int64_t timestamp) = 0;

 protected:
  GroupManager() = default;
  GroupManager(const GroupManager&) = default;
  GroupManager& operator=(const GroupManager&) = default;
  ~GroupManager() = default;
};

}  // namespace im
