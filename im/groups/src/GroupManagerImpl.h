// The chat-group manager: the IM library's client of the operator's group
// service. It sends the group protocol's requests over the IM core's XMPP
// client, keeps the group cache and reports to the application.
//
// Threads: operations on any application thread (waiting ones never on
// "ClientBase::ParseThread"); answers, presences and messages on
// "ClientBase::ParseThread"; account events on the account manager's threads.
#pragma once

#include <log4cplus/logger.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "GroupTree.h"
#include "im/Groups.h"
#include "im/ManagerBase.h"
#include "os/ListenerList.h"
#include "os/Sync.h"
#include "xmpp/Handlers.h"

namespace im {

class IMClient;
class GroupMessageSession;

// Request contexts: how the answer to a tracked request is handled.
enum GroupContext {
  kCtxJoinedIds = 0,
  kCtxGroupInfo = 1,
  kCtxGroupList = 2,
  kCtxGroupRefreshOnly = 3,
  kCtxGroupRefresh = 4,
  kCtxCreate = 5,
  kCtxUpdate = 6,
  kCtxDestroy = 7,
  kCtxMemberList = 8,
  kCtxMemberInfo = 9,
  kCtxMemberInfoRefresh = 11,
  kCtxMemberListRefresh = 12,
  kCtxModifyMember = 13,
  kCtxLeave = 15,
  kCtxKick = 16,
  kCtxAffiliation = 17,
  kCtxGroupListOnce = 18,
  kCtxSearch = 19,
  kCtxFetchGroup = 20,
};

// How a login fetches each joined group's members.
enum class LoginSequence {
  // The member list once, requested beside the group's information.
  kMemberListOnce,
  // Also again when the group's information arrives: every member list and
  // member twice. Kept only to measure and compare against.
  kMemberListTwice,
};

class GroupManagerImpl : public GroupManager,
                         public AccountManagerCallBack,
                         public gloox::IqHandler,
                         public gloox::PresenceHandler,
                         public gloox::MessageHandler,
                         public GroupListHandler {
 public:
  // `serviceHost`: the host part of every group address.
  GroupManagerImpl(IMClient* client, std::string serviceHost);
  ~GroupManagerImpl();
  GroupManagerImpl(const GroupManagerImpl&) = delete;
  GroupManagerImpl& operator=(const GroupManagerImpl&) = delete;

  int Initialize();
  // Removes the handlers from the client; no callback runs after it returns.
  void Stop();

  // GroupManager.
  int AddHandler(GroupManagerHandler* handler) override;
  int RemoveHandler(GroupManagerHandler* handler) override;
  int AddGroupListHandler(GroupListHandler* handler) override;
  int RemoveGroupListHandler(GroupListHandler* handler) override;
  int CreateGroup(const Group& group, std::map<std::string, std::string>& out, int ms) override;
  int UpdateGroup(const Group& group, int ms) override;
  int DestroyGroup(const GID& gid, const std::u16string& reason, int ms) override;
  int RefreshGroupList() override;
  int RefreshGroup(const GID& gid) override;
  int RefreshMemberList(const GID& gid) override;
  int RefreshMemberInfo(const GID& gid, const std::string& userName) override;
  int ProbeGroupPresence(const GID& gid) override;
  int ProbeMemberPresence(const GID& gid, const std::string& userName) override;
  int GetJoinedGroupIds(std::list<std::string>& ids, int ms) override;
  int GetMemberList(const GID& gid, std::list<std::string>& members, int ms) override;
  int GetGroupInfo(Group& group, int ms) override;
  int FetchGroup(Group& group, bool fromService, int ms) override;
  int GetGroup(Group& group) override;
  int SearchGroup(GroupSearchResult& result, const GroupSearchCriteria& criteria, int ms) override;
  int GetMemberInfo(GroupMember& member, int ms) override;
  int GetMember(GroupMember& member) override;
  int ModifyMember(const GroupMember& member, int ms) override;
  int SetAffiliation(const GID& gid, const UID& member, GroupRole role, int ms) override;
  int Kick(const GID& gid, const UID& member, int ms) override;
  int Invite(const GroupInviteData& invitation) override;
  int ReplyInvitation(const GroupInviteResult& answer) override;
  int ApplyToJoin(const GroupApplyData& application) override;
  int ReplyApplication(const GroupApplyResult& answer) override;
  int LeaveGroup(const GID& gid, const std::u16string& reason, int ms) override;
  int RequestPendingInvitations() override;
  int RequestPendingResponses(const GID& gid) override;
  int RequestPendingApplications(const GID& gid) override;
  int RequestPendingApprovals() override;
  int FetchOfflineMessages(const GID& gid) override;
  int RequestPendingNotices() override;
  int SendGroupMessage(const GID& gid, const std::u16string& body, const std::u16string& text,
                       int64_t timestamp) override;
  int SendTempMessage(const GID& gid, const std::string& memberUserName, const std::u16string& body,
                      const std::u16string& text, int64_t timestamp) override;
  // Announces the own presence in a group; -1 for show 0 (nothing sent).
  int SendGroupPresence(const GID& gid, int show, const std::u16string& status,
                        const std::string& resource);

  // AccountManagerCallBack.
  void OnLogin(const UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnLogout() override;
  void OnDisconnect(bool conflict, int reason) override;
  void OnPresenceChanged(OnlineStatus status, const std::u16string& statusText,
                         const std::string& resource) override;

  // gloox handlers ("ClientBase::ParseThread").
  bool handleIq(gloox::Tag* stanza) override;
  bool handleIqID(gloox::Tag* stanza, int context) override;
  void handlePresence(gloox::Tag* stanza) override;
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession* session) override;

  // GroupListHandler: the manager keeps the cache's list from being empty.
  void OnGroupAdded(const Group&) override {}
  void OnGroupUpdated(const Group&) override {}
  void OnGroupRemoved(const GID&) override {}
  void OnMemberNickChanged(const GroupMember&) override {}
  void OnMemberUpdated(const GroupMember&) override {}
  void OnMemberRemoved(const GID&, const std::string&) override {}

  // The cache, for tests and benchmarks.
  GroupTree& Tree() { return tree_; }
  // For the benchmark and the test that compares both sequences; before the
  // login.
  void SetLoginSequence(LoginSequence sequence) { loginSequence_ = sequence; }

  // The error walk: 0x10000 plus the first known condition's number.
  static int ErrorCode(const gloox::Tag* stanza);

 private:
  struct Pending {
    bool done = false;
    int result = -1;
    void* out = nullptr;
  };

  bool Ready() const { return initialised_ && loggedIn_; }
  std::string GroupJid(const GID& gid) const;
  std::string OccupantJid(const GID& gid, const std::string& userName) const;
  UID OwnUser() const;
  // Own resource as the client knows it.
  std::string OwnResource() const;
  bool IsSelf(const std::string& userName) const;

  // Tracks `stanza`'s id with `context`, sends it and waits up to `ms`
  // (0: returns 0 at once). Takes the stanza over.
  int SendTracked(int context, gloox::Tag* stanza, void* out, int ms);
  // The waiting caller of `id`, if any, gets `result`; `fill` runs under the
  // lock with the caller's out object first. Returns false when nobody waits.
  bool Deliver(const std::string& id, int result, const std::function<bool(void*)>& fill);
  bool Deliver(const std::string& id, int result) {
    return Deliver(id, result, [](void*) { return true; });
  }
  // Remembers the thread that dispatches the client's stanzas.
  void NoteParseThread() { parseThread_ = std::this_thread::get_id(); }
  bool OnParseThread() const { return parseThread_.load() == std::this_thread::get_id(); }
  // Takes the waiting caller's entry for a hand-over done outside the lock;
  // Finish then signals it.
  bool Claim(const std::string& id, void** out);
  void Finish(const std::string& id, int result);

  // Answers.
  void OnGroupListOnce(gloox::Tag* stanza);
  void OnGroupList(gloox::Tag* stanza);
  void OnGroupInfo(gloox::Tag* stanza, int context);
  void OnMemberList(gloox::Tag* stanza);
  void OnMemberInfo(gloox::Tag* stanza, int context);
  void OnCreateAnswer(gloox::Tag* stanza);
  void OnSearchAnswer(gloox::Tag* stanza);
  bool ParseGroupInfo(const gloox::Tag* stanza, Group& group) const;

  // Incoming presences and messages.
  // A group address: the group's id, the member's user name, as sent.
  struct Occupant {
    std::string group, member, full;
  };
  void OnPresenceAvailable(gloox::Tag* stanza, const Occupant& from);
  void OnPresenceUnavailable(gloox::Tag* stanza, const Occupant& from);
  void OnMembershipPresence(gloox::Tag* stanza, const GID& gid, const UID& actor);
  void OnDestroyNotice(const GID& gid, const UID& by);
  // The user himself has joined `gid`.
  void JoinedSelf(const GID& gid);
  // Sends the user's own presence to the group (after joining or creating it).
  void AnnounceOwnPresence(const GID& gid);
  void OnTempChat(gloox::Tag* stanza);
  void OnGroupChat(gloox::Tag* stanza);
  void OnInvitationMessage(gloox::Tag* stanza, const GID& gid);
  void OnDataForm(gloox::Tag* stanza, const GID& gid);

  int SendInfoRequest(const GID& gid, int context, void* out, int ms);
  int SendPendingRequest(const std::string& to, const char* ns, const char* type);

  log4cplus::Logger logger_;
  IMClient* const client_;
  const std::string serviceHost_;
  // Application handlers, on "ClientBase::ParseThread".
  os::ListenerList<GroupManagerHandler> handlers_;
  GroupTree tree_;
  GroupMessageSession* session_ = nullptr;  // owned by the client

  mutable os::PlainMutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, Pending*> pending_ GUARDED_BY(mutex_);
  // Entries taken by a delivery that finishes outside the lock.
  std::map<std::string, Pending*> claimed_ GUARDED_BY(mutex_);
  UID ownUser_ GUARDED_BY(mutex_);

  std::atomic<bool> initialised_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<LoginSequence> loginSequence_{LoginSequence::kMemberListOnce};
  std::atomic<std::thread::id> parseThread_{};
};

}  // namespace im
