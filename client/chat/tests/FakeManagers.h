// Scripted IM managers and a scripted main window for the contacts pane's
// tests: a root object whose contact, group and account managers record
// what the pane asks, a roster snapshot built from a table, and a host that
// records notices, sounds and chat requests.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "chat/ContactsPaneHost.h"
#include "im/Contacts.h"
#include "im/Groups.h"
#include "im/ManagerBase.h"
#include "shell/TextConvert.h"
#include "testsupport/Monitor.h"
#include "ui/Window.h"

namespace panetest {

// One contact of a roster snapshot. The setters change this copy alone, not the table the snapshot
// came from, and groups() hands out the list itself, so a caller can edit it in place.
class RosterItem : public im::WideRosterItem {
 public:
  RosterItem(std::string jid, std::u16string name, std::list<std::u16string> groups)
      : jid_(std::move(jid)), name_(std::move(name)), groups_(std::move(groups)) {}
  void setName(const std::u16string& name) override { name_ = name; }
  std::u16string name() override { return name_; }
  const std::string& jid() override { return jid_; }
  int subscription() override { return 8; }
  void setGroups(const std::list<std::u16string>& groups) override { groups_ = groups; }
  std::list<std::u16string>& groups() override { return groups_; }
  bool changed() override { return false; }
  // Together with the empty resources_ this means a snapshot carries no presence; a contact starts
  // offline until presence arrives some other way.
  bool online() override { return false; }
  const std::map<std::string, im::WideResource*>& resources() override { return resources_; }
  im::WideResource* resource(const std::string&) override { return nullptr; }

 private:
  std::string jid_;
  std::u16string name_;
  std::list<std::u16string> groups_;
  std::map<std::string, im::WideResource*> resources_;
};

// A roster from {jid, name, groups}; an item without groups is listed under
// the unnamed group, which is always there.
class Roster : public im::WideRoster {
 public:
  // One row of the table; GetGroups copies it into a RosterItem.
  struct Entry {
    std::string jid;
    std::u16string name;
    std::list<std::u16string> groups;
  };
  Roster() = default;
  explicit Roster(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  void GetGroups(std::map<std::u16string, std::list<im::WideRosterItem*>>& groups) override {
    // The items are built on the first call and reused later, so the pointers handed out stay
    // valid until the Roster is deleted. Growing the vector does not move them, because each item
    // has its own allocation.
    if (items_.empty())
      for (const Entry& e : entries_) items_.push_back(std::make_unique<RosterItem>(e.jid, e.name, e.groups));
    // As the library lists them: the unnamed group always, contacts
    // without a group in it; the strangers are named by their group here.
    groups[std::u16string()];
    // A contact in several groups is listed once in each, with the same pointer: one with the
    // groups "A" and "B" gives two list entries and one item. The lists are appended to and not
    // cleared first, so the caller should pass an empty map.
    for (auto& item : items_) {
      if (item->groups().empty()) groups[std::u16string()].push_back(item.get());
      for (const auto& g : item->groups()) groups[g].push_back(item.get());
    }
  }

 private:
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<RosterItem>> items_;
};

// Stands in for the contact list on the server. GetRoster gives out a fresh snapshot of the table,
// while changes the pane asks for are recorded as text and do not alter that table. A test that
// wants to see a change take effect calls SetRoster and then reports it through the stored
// callback.
class ContactManager : public im::ContactManager {
 public:
  int AddCallback(im::ContactManagerCallback* c) override {
    callback = c;
    return 0;
  }
  int RemoveCallback(im::ContactManagerCallback*) override {
    callback = nullptr;
    return 0;
  }
  int AddAvatarCallback(im::ContactAvatarCallback*) override { return 0; }
  int RemoveAvatarCallback(im::ContactAvatarCallback*) override { return 0; }
  im::WideRoster* GetRoster() override {
    // Counted before the haveRoster check, so attempts that get null are counted too.
    ++rosterCalls;
    std::lock_guard<std::mutex> hold(rosterLock);
    if (!haveRoster) return nullptr;
    // The table is copied while the lock is held, so a later SetRoster does not touch a snapshot
    // already given out. The caller owns the result and must return it through ReleaseRoster.
    return new Roster(roster);
  }
  void SetRoster(std::vector<Roster::Entry> entries) {
    std::lock_guard<std::mutex> hold(rosterLock);
    roster = std::move(entries);
  }
  // The cast holds because GetRoster creates nothing but Roster objects. Deleting one frees its
  // items as well, so no item pointer may be used after this call; null is harmless.
  void ReleaseRoster(im::WideRoster* r) override { delete static_cast<Roster*>(r); }
  int RefreshRoster(int) override { return 0; }
  int Synchronize() override { return 0; }
  int AddContact(const im::UID& uid, const std::u16string& remark, const std::u16string& group,
                 const std::u16string&) override {
    // The parts are joined by single spaces even when one is empty, so adding bob@localhost
    // without a remark to Work gives "add bob@localhost  Work" with two spaces. The request
    // message is not recorded.
    return Call("add " + uid.ToString() + " " + WideToAnsi(remark) + " " + WideToAnsi(group));
  }
  int AcceptRequest(const im::UID& uid, const std::u16string&, const std::u16string& group) override {
    // Accepted requests go to their own list as "account|group" and have their own result, so a
    // test can let an accept fail while the other roster changes succeed.
    monitor.Update([&] { accepted.push_back(uid.ToString() + "|" + WideToAnsi(group)); });
    return acceptResult;
  }
  int RefuseRequest(const im::UID& uid) override { return Call("refuse " + uid.ToString()); }
  int RemoveContact(const im::UID& uid, const std::u16string& group) override {
    return Call("remove " + uid.ToString() + " " + WideToAnsi(group));
  }
  // Fails with 4 and leaves the card untouched, so a caller has to cope without a card at hand.
  int GetVCard(const im::UID&, im::WideVCard*, int) override { return 4; }
  int FetchVCard(const im::UID& uid, im::VCardCallback*) override {
    // Notes the request and reports success, but does not call the callback; a test that needs the
    // card to arrive must deliver it itself.
    monitor.Update([&] { vCardFetches.push_back(uid.ToString()); });
    return 0;
  }
  int DownloadAvatarAsync(const std::string&) override { return 0; }
  int UploadAvatarAsync(int tag, const void*, int) override {
    uploadTypes.push_back(tag);
    return 0;
  }
  int QueryAvatarInfo(const std::list<std::string>&, std::map<im::UID, int64_t>*, int) override { return 4; }
  int SendMessage(const im::UID&, const std::u16string&, const std::u16string&, int64_t) override { return 0; }
  int RenameGroup(const std::u16string& from, const std::u16string& to) override {
    return Call("rename " + WideToAnsi(from) + " " + WideToAnsi(to));
  }
  int RemoveGroup(const std::u16string&) override { return 0; }
  int MoveContact(const std::u16string& from, const std::u16string& to, const im::UID& uid) override {
    return Call("move " + WideToAnsi(from) + " " + WideToAnsi(to) + " " + uid.ToString());
  }
  int AddContactToGroup(const std::u16string&, const im::UID&) override { return 0; }
  // Answers with the accounts of `found`, `pageSize` a page from `pageIndex`.
  std::list<im::SearchResultItem> SearchContact(const std::string& account, const std::u16string& nick,
                                                const std::string& email, const std::string& phone, int* total,
                                                int pageSize, int pageIndex, int) override {
    // Recorded before the page is built, so a search that finds nothing leaves its line too. Empty
    // fields keep their separators: a search by nick "Li" on page 1 gives "|Li|||1".
    monitor.Update([&] {
      searches.push_back(account + "|" + WideToAnsi(nick) + "|" + email + "|" + phone + "|" +
                         std::to_string(pageIndex));
    });
    std::list<im::SearchResultItem> page;
    // The count of matches over all pages, not of this page, so the caller can tell whether more
    // follow. A null total is allowed.
    if (total) *total = static_cast<int>(found.size());
    // Pages count from 1. With 25 accounts and a page size of 10, page 2 starts at index 10 and
    // holds ten, page 3 starts at 20 and holds five, and page 4 starts at 30 and comes back empty.
    for (size_t i = static_cast<size_t>((pageIndex - 1) * pageSize); i < found.size() && page.size() < static_cast<size_t>(pageSize); ++i) {
      im::SearchResultItem item;
      item.uid = im::UID(found[i]);
      page.push_back(item);
    }
    return page;
  }
  int MatchPhoneContacts(const std::list<std::string>&, std::list<im::PhoneContactInfoItem>*, int) override {
    return 0;
  }

  std::mutex rosterLock;
  std::vector<Roster::Entry> roster;  // guarded by rosterLock
  std::atomic<bool> haveRoster{true};
  std::atomic<int> rosterCalls{0};
  im::ContactManagerCallback* callback = nullptr;
  testsupport::Monitor monitor;
  std::vector<std::string> accepted;      // guarded by monitor
  std::vector<std::string> vCardFetches;  // guarded by monitor
  std::vector<int> uploadTypes;
  std::vector<std::string> calls;  // roster changes asked for; guarded by monitor
  // The one answer for add, refuse, remove, rename and move.
  std::atomic<int> callResult{0};
  std::atomic<int> acceptResult{0};
  std::vector<std::string> found;     // what a search finds; set before it runs
  std::vector<std::string> searches;  // "account|nick|email|phone|page"; guarded by monitor

 private:
  // Adding, refusing, removing, renaming and moving share this one list, so a test can check their
  // order against each other. The line is recorded even when callResult makes the request fail.
  int Call(const std::string& what) {
    monitor.Update([&] { calls.push_back(what); });
    return callResult;
  }
};

// Turns a signature into an override that reports success and does nothing, leaving output
// arguments as they were. The commas between parameters do no harm, since they stand inside the
// signature's own parentheses and the preprocessor still sees one argument.
#define QV_FAKE(sig) \
  sig override { return 0; }
// Requests are kept in two forms: those with much content as copies of their structures, the short
// commands as lines of text through Request. What is declared with QV_FAKE succeeds unrecorded.
// Answers come from the result fields, so a test sets these first, runs the dialog or command, and
// then reads the lists.
class GroupManager : public im::GroupManager {
 public:
  QV_FAKE(int AddHandler(im::GroupManagerHandler*))
  QV_FAKE(int RemoveHandler(im::GroupManagerHandler*))
  QV_FAKE(int AddGroupListHandler(im::GroupListHandler*))
  QV_FAKE(int RemoveGroupListHandler(im::GroupListHandler*))
  int CreateGroup(const im::Group& g, std::map<std::string, std::string>& out, int ms) override {
    monitor.Update([&] { created.push_back({g, ms}); });
    // Replaces whatever the caller had in out, also when createResult reports a failure.
    out = createAnswer;
    return createResult;
  }
  int UpdateGroup(const im::Group& g, int ms) override {
    monitor.Update([&] { updated.push_back({g, ms}); });
    return updateResult;
  }
  int DestroyGroup(const im::GID& gid, const std::u16string&, int) override {
    return Request("destroy " + gid.ToString());
  }
  int RefreshGroupList() override {
    monitor.Update([&] { ++refreshes; });
    return 0;
  }
  QV_FAKE(int RefreshGroup(const im::GID&))
  QV_FAKE(int RefreshMemberList(const im::GID&))
  QV_FAKE(int RefreshMemberInfo(const im::GID&, const std::string&))
  QV_FAKE(int ProbeGroupPresence(const im::GID&))
  QV_FAKE(int ProbeMemberPresence(const im::GID&, const std::string&))
  QV_FAKE(int GetJoinedGroupIds(std::list<std::string>&, int))
  QV_FAKE(int GetMemberList(const im::GID&, std::list<std::string>&, int))
  int GetGroupInfo(im::Group&, int) override { return 4; }
  QV_FAKE(int FetchGroup(im::Group&, bool, int))
  int GetGroup(im::Group& g) override {
    // The id in g is the key. A known group overwrites the whole of g; for an unknown one the
    // result is 4 and g keeps its contents.
    auto it = cached.find(g.GetId().ToString());
    if (it == cached.end()) return 4;
    g = it->second;
    return 0;
  }
  QV_FAKE(int SearchGroup(im::GroupSearchResult&, const im::GroupSearchCriteria&, int))
  QV_FAKE(int GetMemberInfo(im::GroupMember&, int))
  int GetMember(im::GroupMember& m) override {
    // Records the question and leaves m unfilled, even when requestResult is 0.
    return Request("get-member " + m.GetGID().ToString() + " " + m.GetUID().ToString());
  }
  int ModifyMember(const im::GroupMember& m, int ms) override {
    // One change shows up twice: the whole member with its time limit in memberChanges, and a
    // short "nick" line in requests. These are two separate updates, so a thread that waits for
    // the first may not yet find the second.
    monitor.Update([&] { memberChanges.push_back({m, ms}); });
    return Request("nick " + m.GetGID().ToString() + " " + WideToAnsi(m.GetNick()));
  }
  QV_FAKE(int SetAffiliation(const im::GID&, const im::UID&, im::GroupRole, int))
  int Kick(const im::GID& gid, const im::UID& uid, int) override {
    return Request("kick " + gid.ToString() + " " + uid.ToString());
  }
  int Invite(const im::GroupInviteData& i) override {
    monitor.Update([&] { invites.push_back(i); });
    // The invitation is recorded either way; just the accounts in failingInvitees get 6. With
    // bob@localhost in the set, inviting bob and carol leaves two records and one failure.
    return failingInvitees.count(i.invitee.ToString()) ? 6 : 0;
  }
  int ReplyInvitation(const im::GroupInviteResult& r) override {
    monitor.Update([&] { inviteReplies.push_back(r); });
    return replyResult;
  }
  int ApplyToJoin(const im::GroupApplyData& a) override {
    monitor.Update([&] { applications.push_back(a); });
    return applyResult;
  }
  int ReplyApplication(const im::GroupApplyResult& r) override {
    monitor.Update([&] { applyReplies.push_back(r); });
    return replyResult;
  }
  int LeaveGroup(const im::GID& gid, const std::u16string&, int) override {
    return Request("leave " + gid.ToString());
  }
  QV_FAKE(int RequestPendingInvitations())
  QV_FAKE(int RequestPendingResponses(const im::GID&))
  QV_FAKE(int RequestPendingApplications(const im::GID&))
  QV_FAKE(int RequestPendingApprovals())
  QV_FAKE(int FetchOfflineMessages(const im::GID&))
  QV_FAKE(int RequestPendingNotices())
  QV_FAKE(int SendGroupMessage(const im::GID&, const std::u16string&, const std::u16string&, int64_t))
  QV_FAKE(int SendTempMessage(const im::GID&, const std::string&, const std::u16string&, const std::u16string&,
                              int64_t))

  // What the group dialogs and notice windows asked; guarded by monitor.
  struct Sent {
    im::Group group;
    int ms = 0;
  };
  testsupport::Monitor monitor;
  std::vector<Sent> created;
  std::vector<Sent> updated;
  std::vector<im::GroupInviteData> invites;
  std::vector<im::GroupApplyData> applications;
  std::vector<im::GroupInviteResult> inviteReplies;
  std::vector<im::GroupApplyResult> applyReplies;
  struct MemberChange {
    im::GroupMember member;
    int ms = 0;
  };
  std::vector<MemberChange> memberChanges;
  int refreshes = 0;
  // Answers, set before a dialog runs.
  std::atomic<int> createResult{0};
  // Handed to the caller of CreateGroup as its output map.
  std::map<std::string, std::string> createAnswer;
  std::atomic<int> updateResult{0};
  // A key must be the text that GID's ToString gives, or GetGroup will not find the entry.
  std::map<std::string, im::Group> cached;  // what GetGroup knows, by id text
  std::set<std::string> failingInvitees;
  std::atomic<int> applyResult{0};
  // Shared by ReplyInvitation and ReplyApplication, so both fail or succeed together.
  std::atomic<int> replyResult{0};
  // The pane's group commands, and their result.
  std::vector<std::string> requests;
  // One answer for destroy, leave, kick, get-member and nick.
  std::atomic<int> requestResult{0};

 private:
  // Records first and then reads the result, so a refused command is still seen in requests.
  int Request(const std::string& what) {
    monitor.Update([&] { requests.push_back(what); });
    return requestResult;
  }
};

// The user's own account: only the own card is scripted.
class AccountManager : public im::AccountManager {
 public:
  QV_FAKE(int AddCallBack(im::AccountManagerCallBack*))
  QV_FAKE(int RemoveCallBack(im::AccountManagerCallBack*))
  QV_FAKE(int RequestVerifyCode(const std::string&, const std::string&, int))
  QV_FAKE(int RequestAuthCode(const std::string&, const std::string&, int, int))
  QV_FAKE(int VerifyPhone(const std::string&, const std::string&, const std::string&, int))
  QV_FAKE(int Register(const im::RegInfo&, std::string&, int))
  QV_FAKE(int BindPhone(const std::string&, const std::string&, const std::string&, int))
  QV_FAKE(int UnbindPhone(int))
  QV_FAKE(int BindEmail(const std::string&, const std::string&, int))
  QV_FAKE(int Login(const im::LoginInfo&, int))
  QV_FAKE(int Disconnect())
  QV_FAKE(int Logout(bool))
  QV_FAKE(int ChangePassword(const std::string&, const std::string&, int))
  QV_FAKE(int SetPresence(im::OnlineStatus, const std::u16string&))
  int GetOwnVCard(im::WideVCard* card, int) override {
    std::lock_guard<std::mutex> hold(lock);
    // A scripted failure returns before the card is touched. On success the nickname alone is
    // filled in, and both fields are read under one lock, so a test that changes them together is
    // not seen halfway.
    if (ownCardResult != 0) return ownCardResult;
    card->setNickname(ownNickname);
    return 0;
  }
  QV_FAKE(int StoreOwnVCard(const im::WideVCard&, int))
  QV_FAKE(int GetAccountInfo(im::AccountInfo&, int))

  std::mutex lock;
  std::u16string ownNickname;  // guarded by lock
  int ownCardResult = 0;       // guarded by lock; not 0: the card is not had
};
#undef QV_FAKE

// Hands out its own managers by address, so they live as long as the root and callers must not
// delete them. Each getter counts one use and Release takes one back; a test can compare uses
// before and after to find a manager that was not given back.
class Root : public im::ManagerBase {
 public:
  int Run() override { return 0; }
  int Connect(std::string, int, int) override { return 0; }
  int Disconnect() override { return 0; }
  int Stop() override { return 0; }
  bool IsRunning() override { return true; }
  bool IsConnected() override { return true; }
  // A null manager counts as a use too, so the caller owes a Release here as well. The template
  // argument has to be spelled out because no type can be deduced from nullptr.
  im::ConnectionManager* GetConnectionManager() override { return Use<im::ConnectionManager>(nullptr); }
  im::AccountManager* GetAccountManager() override { return Use<im::AccountManager>(&account); }
  im::SystemMessageManager* GetSystemMessageManager() override { return Use<im::SystemMessageManager>(nullptr); }
  im::ContactManager* GetContactManager() override { return Use<im::ContactManager>(&contacts); }
  im::GroupManager* GetGroupManager() override { return Use<im::GroupManager>(&groups); }
  meeting::MeetingArrange* GetMeetingArrange() override { return Use<meeting::MeetingArrange>(nullptr); }
  meeting::MeetingManager* GetMeetingManager() override { return Use<meeting::MeetingManager>(nullptr); }
  p2p::P2PManager* GetP2PManager() override { return Use<p2p::P2PManager>(nullptr); }
  im::FileShareManager* GetFileShareManager() override { return Use<im::FileShareManager>(nullptr); }
  im::FileManager* GetFileManager() override { return Use<im::FileManager>(nullptr); }
  im::AppPropertyManager* GetAppPropertyManager() override { return Use<im::AppPropertyManager>(nullptr); }
  im::SettingManager* GetSettingManager() override { return Use<im::SettingManager>(nullptr); }
  int Release() override {
    // A Release without a matching getter call is answered with 12 and leaves the count at zero.
    if (uses.load() == 0) return 12;
    --uses;
    return 0;
  }

  ContactManager contacts;
  GroupManager groups;
  AccountManager account;
  std::atomic<int> uses{0};

 private:
  template <class M>
  M* Use(M* m) {
    ++uses;
    return m;
  }
};

// The main window as the pane sees it: records what the pane does.
class Host : public IContactsPaneHost {
 public:
  // Null until the test sets root, which the host does not own.
  im::ManagerBase* GetManagerRoot() override { return root; }
  std::string GetSelfAccount() override { return self; }
  std::string GetSkinFolder() override { return skin; }
  std::string GetUserDatabaseKey() override { return "key"; }
  // A fixed time, so whatever the pane derives from it comes out the same on each run.
  int64_t GetCorrectedTime() override { return 1780315200; }
  bool IsSessionAlive() override { return true; }
  bool IsLoggedIn() override { return loggedIn; }
  int GetMediaState() override { return mediaState; }
  void RaiseNotice(const ContactNotice& n) override {
    monitor.Update([&] { notices.push_back(n); });
  }
  void RemoveNoticeSender(const std::string& id) override {
    monitor.Update([&] { removedSenders.push_back(id); });
  }
  void DismissLastNotice() override { ++dismissed; }
  void PlaySystemSound() override {
    monitor.Update([&] { ++systemSounds; });
  }
  void PlayMessageSound(const std::string& key, bool atOnce) override {
    // Both arguments fit in one line: the key "a@b" becomes "a@b!" when the sound is to play at
    // once.
    monitor.Update([&] { messageSounds.push_back(key + (atOnce ? "!" : "")); });
  }
  void FlashMainWindow() override {
    monitor.Update([&] { ++flashes; });
  }
  bool IsMainWindowForeground() override { return foreground; }
  void ShowMainWindowText(const std::string& text, bool) override { texts.push_back(text); }
  void ShowNoticeWindow(const NoticeWindowRequest& r) override { windows.push_back(r); }
  void OpenContactSearch() override { ++searches; }
  int OpenGroupDialog(const GroupDialogRequest& r) override {
    groupDialogs.push_back(r);
    // The request is recorded and this scripted value is returned straight away; no window opens.
    return groupDialogResult;
  }
  bool StartConference(const std::string& key, int kind) override {
    conferences.push_back({key, kind});
    return true;
  }
  std::vector<std::pair<std::string, int>> conferences;
  // The create-meeting dialog: the parent it was asked over, and whether
  // the asking button was enabled while it ran.
  bool CreateConference(ui::HWND parent) override {
    createParents.push_back(parent);
    // Looked up during the call, because the state of the button afterwards would not show whether
    // it was disabled meanwhile. A parent without such a child is recorded as false, the same as a
    // disabled button.
    const ui::HWND button = ui::GetDlgItem(parent, 1106);
    createButtonEnabled.push_back(button != nullptr && ui::IsWindowEnabled(button));
    return true;
  }
  std::vector<ui::HWND> createParents;
  std::vector<bool> createButtonEnabled;
  void SetAccountName(const std::string& name) override { accountName = name; }
  bool OpenChat(const OpenChatRequest& r) override {
    opened.push_back(r);
    // The request is kept even when openSucceeds is false, so a test can check what was asked of a
    // chat that did not open.
    return openSucceeds;
  }
  // Answers from visibleChats alone; OpenChat and CloseChat do not change that set, so the test
  // has to keep it up to date.
  bool IsChatVisible(const std::string& key) override { return visibleChats.count(key) != 0; }
  void CloseChat(const std::string& key) override {
    monitor.Update([&] { closed.push_back(key); });
  }
  void RetitleChat(const std::string&, const std::string&) override {}
  void PlaceCall(const std::string& account, bool video) override {
    placedCalls.push_back(account + (video ? " video" : " voice"));
  }
  void BringMainWindowToFront() override { ++broughtToFront; }
  void ShowMainWindowRestored() override { ++mainShown; }
  int mainShown = 0;
  std::vector<std::string> placedCalls;

  im::ManagerBase* root = nullptr;
  std::string self = "alice@localhost";
  std::string skin;
  std::atomic<bool> loggedIn{true};
  std::atomic<int> mediaState{0};
  std::atomic<bool> foreground{false};
  bool openSucceeds = true;
  std::set<std::string> visibleChats;

  // A test can wait on this for what other threads cause. Lists without a guard note, such as
  // texts, windows and opened, are filled outside it and suit calls made on the test's own thread.
  testsupport::Monitor monitor;
  std::vector<ContactNotice> notices;       // guarded by monitor
  std::vector<std::string> removedSenders;  // guarded by monitor
  std::vector<std::string> messageSounds;   // guarded by monitor
  std::vector<std::string> closed;          // guarded by monitor
  int systemSounds = 0;                     // guarded by monitor
  int flashes = 0;                          // guarded by monitor
  std::atomic<int> dismissed{0};
  std::atomic<int> broughtToFront{0};
  std::vector<std::string> texts;
  std::vector<NoticeWindowRequest> windows;
  std::vector<GroupDialogRequest> groupDialogs;
  int groupDialogResult = 2;
  int searches = 0;
  std::vector<OpenChatRequest> opened;
  std::string accountName;
};

}  // namespace panetest
