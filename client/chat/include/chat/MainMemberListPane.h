// CUIMainMemberListPane: the contacts pane of the main window. Three trees
// behind three tab buttons (friends by roster group, chat groups with their
// members, the current meeting), a search box with its drop-down, the group
// tool bar, and the receiver of the IM library's contact and group events.
//
//   CUIMainMemberListPane pane(host);            // host: the main window
//   pane.Create(mainWindow, placeRect);          // a child of the main window
//   ... the library's login calls pane.OnLogin(), the roster arrives ...
//   pane.StopWorkers();                          // when the login ends
//
// Threads: the pane window, its trees, timers and commands belong to the
// thread that created it (the login's UI thread). The IM library calls the
// pane's callbacks on its own threads ("ClientBase::ParseThread", the
// avatar workers, the login worker); each callback only copies its event
// into a job for the pane's worker "ContactHandleProc", which applies the
// jobs to the contact cache and the trees in order. The trees change their
// records under their own locks and never wait for the window's thread, so
// no worker or library thread waits for the UI thread, and the UI thread
// never waits on a lock a worker holds across a call into another
// component. Notices and sounds go to the host from the worker; chats open
// on the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "chat/ContactCacheHost.h"
#include "chat/ContactJobs.h"
#include "chat/ContactMgr.h"
#include "chat/ContactsPaneHost.h"
#include "chat/ContactsPaneMenus.h"
#include "chat/FriendNoticeWnds.h"
#include "chat/GroupToolBar.h"
#include "chat/MemberTree.h"
#include "chat/PictureCache.h"
#include "chat/SearchLocalContactResultWnd.h"
#include "im/Contacts.h"
#include "im/Groups.h"
#include "im/ManagerBase.h"
#include "shell/CoolingThread.h"
#include "shell/SimpleMutex.h"
#include "skin/UIWnd.h"
#include "widgets/TextToolTip.h"

class CUIAddFriend;

class CUIMainMemberListPane : public LibUIDK::CUIWnd,
                              public im::ContactManagerCallback,
                              public im::ContactAvatarCallback,
                              public im::AccountManagerCallBack,
                              public IMemberTreeEventListener,
                              public im::GroupManagerHandler,
                              public im::GroupListHandler,
                              public IContactMgr,
                              public im::VCardCallback,
                              public IUISearchLocalContactResultCallBack,
                              public ContactCacheHost {
 public:
  // Control ids of the pane's skin window and its children.
  enum : int {
    kSkinWindowId = 1102,
    kTreesPlace = 1099,
    kFriendsTab = 1104,
    kGroupsTab = 1103,
    kMeetingTab = 1108,
    kAddContact = 1105,
    kCreateMeeting = 1106,
    kSearchBox = 1107,
    kFriendsTreeId = 1111,
    kGroupsTreeId = 1112,
    kMeetingTreeId = 1113,  // the groups tree's id would serve too; distinct is clearer
  };
  enum : UINT_PTR { kRosterTimer = 11, kSortTimer = 12, kVCardTimer = 13 };
  static constexpr UINT kRosterPollMs = 50;
  static constexpr UINT kSortAfterPresenceMs = 50;
  static constexpr UINT kSortAfterReloadMs = 10;
  static constexpr UINT kVCardHoverMs = 500;
  static constexpr int kRosterWaitSeconds = 10;
  static constexpr UINT kToolTipDelayMs = 1000;
  static constexpr int kToolTipWidth = 250;  // pixels; longer lines wrap
  static constexpr char kSearchHint[] = "搜索联系人和群组";
  static constexpr char kInMeetingText[] = "正在会议，不能打开其他聊天窗口";

  explicit CUIMainMemberListPane(IContactsPaneHost& host);
  ~CUIMainMemberListPane() override;

  UINT WindowID() override { return kSkinWindowId; }
  // Creates the pane as a child of parent at rect (parent coordinates).
  bool Create(HWND parent, const gdi::RECT& rect, UINT id = 0);
  // Hides the search drop-down unless the screen point lies in the search
  // box or in the drop-down.
  void OnClickAnywhere(gdi::POINT screen);

  // ---- login life
  void OnLogin(const im::UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnLogout() override {}
  void OnDisconnect(bool, int) override {}
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}
  // The stop sequence at the end of a login; a second call does nothing.
  void StopWorkers();
  // After a reconnect: waits (dispatching messages) for a running reload,
  // then reloads the roster on the reload worker.
  void StartRosterReload();

  // ---- roster and contacts
  void LoadRoster();
  void BuildFriendTree(im::WideRoster* roster);
  bool AddContactItem(const std::string& account, HTREEITEM parent, const std::string& rosterName);
  // A new friend (a sent request that went out, a request accepted with the
  // requester added back) filed under `group`, which is made (with the next
  // roster group number) when the tree has none, and shown under `remark`
  // (empty: the contact's nickname). An item the account already has moves
  // there. Window thread.
  void AddFriendToGroup(const std::string& account, const std::string& group,
                        const std::string& remark);
  // The friends tree's top-level item of `group`, made when missing.
  HTREEITEM EnsureFriendGroup(const std::string& group);
  void SetContactStatus(const std::string& account, int presence, const std::string& resource);
  void UpdateContactDisplay(const std::string& name, const std::string& account, bool hasRemark);
  void UpdateContactAvatar(const std::string& account, const std::string& path);
  bool IsFriend(const std::string& account);

  // ---- requests to the contact manager
  bool RequestVCard(const std::string& account) override;
  bool DownloadAvatar(const std::string& account) override;
  bool UploadAvatar(const uint8_t* bytes, int count);
  bool RefreshSelfInfo(const uint8_t* bytes, int count, int64_t stamp);
  // The user uploaded a new own avatar (window thread): its stamp is asked
  // of the avatar service on the request worker, then the picture is
  // stored and shown with it (RefreshSelfInfo).
  void OnOwnAvatarUploaded(const std::vector<uint8_t>& picture);
  // The own profile just stored on the server goes into the contact cache
  // for the own account; the cache tells its listeners (this pane among
  // them: the own entry and the caption follow). UI thread.
  void ApplyOwnVCard(const im::WideVCard& vcard);
  // The own avatar's file: the stored picture, else the skin's default.
  std::string OwnAvatarFile();
  static constexpr int kOwnAvatarStampTimeoutMs = 5000;
  void OnContactInfoChanged(ContactInfo* record) override;

  // ---- notices and conversations
  // The user acted on a notice row (window thread); true drops the row.
  bool OnMsgTip(const ContactNotice& notice, bool mouseMove = false);
  void RaiseNotice(const ContactNotice& notice) { host_.RaiseNotice(notice); }

  // ---- context menus (window thread)
  void ShowContactMenu(const MemberTreeItem& item);
  void ShowGroupMenu(const MemberTreeItem* item);
  // Carries out a command of the friends or groups tree's menu for item.
  void OnContactCommand(int command, const MemberTreeItem& item);
  void OnGroupCommand(int command, const MemberTreeItem* item);
  // The personal information dialog of account, modally (window thread):
  // read only; a friend's remark can be changed there.
  void ShowUserInfo(const std::string& account);
  // Whom a meeting arranged from this pane invites (IChatContactSource::
  // MeetingInvitees): read from the friends tree (kinds 0, -2) and the
  // groups tree (1, 2); never the user.
  std::map<std::string, std::string> MeetingInvitees(const std::string& key, int kind);
  // The questions the commands ask (a confirmation; a text to type, which
  // comes pre-filled): message boxes unless a test sets its own.
  using ConfirmFn = std::function<bool(const std::string& question)>;
  using AskTextFn = std::function<bool(const std::string& prompt, std::string& text)>;
  void SetQuestions(ConfirmFn confirm, AskTextFn askText);
  // Runs the add-friend dialog and returns its result (DoModal unless a
  // test sets its own).
  using AddFriendRunFn = std::function<int(CUIAddFriend& dialog)>;
  void SetAddFriendRunner(AddFriendRunFn run) { runAddFriend_ = std::move(run); }
  // The add-friend dialog for account; a request that went out files the
  // contact under the chosen group at once.
  void OpenAddFriend(const std::string& account);
  // The friend-request notices the pane opened and has not seen closed
  // (window thread).
  const std::vector<std::unique_ptr<CWnd>>& NoticeWindows() const { return noticeWindows_; }
  // Runs a friend request notice's acceptance dialog (DoModal unless a test
  // sets its own).
  using AgreeRunFn = std::function<int(CUIAgreeToAddFriend& dialog)>;
  void SetAgreeRunner(AgreeRunFn run) { runAgree_ = std::move(run); }
  // Shows the texts of the notice windows (message boxes unless a test sets
  // its own).
  void SetNoticeTextSink(std::function<void(const std::string&)> show) { showText_ = std::move(show); }
  // Requests to the managers run on a worker, never on the window thread;
  // their results come back to it. True from the start of a request until
  // the window thread has handled its result.
  bool IsRequestRunning() const { return requestsOpen_.load() > 0; }

  // ---- the meeting tree: the meeting side fills it and answers for it
  struct MeetingTreeHooks {
    // The menu of a meeting item at screen point x, y (either negative:
    // at the cursor). Window thread.
    std::function<void(const MemberTreeItem& record, int x, int y)> showMenu;
    // The running meeting's information text (the group item's tooltip).
    std::function<std::string()> infoText;
  };
  void SetMeetingTreeHooks(MeetingTreeHooks hooks);
  // The meeting tree's menu for record (null: nothing).
  void ShowMemberMenu(const MemberTreeItem* record, int x, int y);

  // ---- tabs
  void ShowFriendsTab();
  void ShowGroupsTab();
  void ShowMeetingTab();

  // ---- IM callbacks: each only queues a job
  void OnRosterReceived(im::WideRoster* roster) override;
  void OnSubscription(const im::UID& uid, int& kind, const std::u16string& message) override;
  void OnContactRemoved(const im::UID& uid) override;
  void OnChatMessage(const im::UID& uid, const std::u16string& text, const std::u16string& markup,
                     int64_t time) override;
  void OnRosterPresence(im::WideRosterItem& item, const std::string& resource, int presence,
                        const std::u16string& status) override;
  void OnNonRosterPresence(im::UID uid, const std::string& resource, int presence,
                           const std::u16string& status) override;
  void OnAvatarUploadProgress(const im::UID&, int, int) override {}
  void OnAvatarUploadFailed(const im::UID&, bool, int) override {}
  void OnAvatarDownloadData(const im::UID& uid, int total, int received,
                            const void* bytes) override;
  void OnAvatarDownloadFailed(const im::UID& uid, bool flag, int error) override;
  void OnVCard(const im::UID& uid, const im::WideVCard& vcard) override;
  void OnGroupMessage(const im::GroupChatMessage& message) override;
  void OnTempMessage(const im::GroupChatMessage& message) override;
  void OnGroupDestroyed(const im::Group& group, const im::GroupMember& by) override;
  void OnGroupNotice() override {}
  void OnGroupApply(const im::GroupApplyData& application) override;
  void OnGroupApplyResult(const im::GroupApplyResult& result) override;
  void OnGroupInvite(const im::GroupInviteData& invitation) override;
  void OnGroupInviteResult(const im::GroupInviteResult& result) override;
  void OnMemberKicked(const im::GID& gid, const im::GroupMember& by,
                      const im::GroupMember& kicked) override;
  void OnMemberLeft(const im::GID& gid, const im::GroupMember& member) override;
  void OnMemberJoined(const im::GID& gid, const im::GroupMember& member) override;
  void OnMemberApproved(const im::GID& gid, const im::GroupMember& by,
                        const im::GroupMember& admitted) override;
  void OnGroupAdded(const im::Group& group) override;
  void OnGroupUpdated(const im::Group& group) override;
  void OnGroupRemoved(const im::GID& gid) override;
  void OnMemberNickChanged(const im::GroupMember& member) override;
  void OnMemberUpdated(const im::GroupMember& member) override;
  void OnMemberRemoved(const im::GID& gid, const std::string& userName) override;

  // ---- tree events (window thread)
  void OnItemClick(CMemberTree* tree, MemberTreeItem* record) override;
  void OnItemDblClick(CMemberTree* tree, MemberTreeItem* record) override;
  void OnItemRClick(CMemberTree* tree, MemberTreeItem* record) override;
  void OnItemHover(CMemberTree* tree, MemberTreeItem* record) override;
  void OnItemLeave(CMemberTree* tree, MemberTreeItem* record) override;
  void OnButtonHover(CMemberTree* tree, int32_t button, MemberTreeItem* record) override;
  void OnButtonLeave(CMemberTree* tree, int32_t button, MemberTreeItem* record) override;
  void OnAvatarHover(CMemberTree* tree, MemberTreeItem* record) override;
  void OnAvatarLeave(CMemberTree* tree, MemberTreeItem* record) override;
  void OnButtonClick(CMemberTree* tree, int32_t button, MemberTreeItem* record) override;
  // The text the tooltip shows for a contact's avatar ("" for none).
  std::string ContactTipText(const MemberTreeItem& record);

  // ---- local search answers (window thread)
  bool IsContactWanted(const std::string& account) override;
  bool IsGroupMemberWanted(const std::string& groupId, const std::string& account) override;
  void OnSearchResultSelected(const std::string& id) override;

  // ---- the contact cache's host
  bool IsSessionAlive() override;
  std::string GetSelfAccount() override { return host_.GetSelfAccount(); }
  std::string GetUserDatabaseKey() override { return host_.GetUserDatabaseKey(); }
  std::string GetSkinFolder() override { return host_.GetSkinFolder(); }
  int64_t GetCorrectedTime() override { return host_.GetCorrectedTime(); }
  int GetVCard(const im::UID& uid, im::WideVCard* vcard, int timeoutMs) override;
  int QueryAvatarInfo(const std::list<std::string>& uids, std::map<im::UID, int64_t>* stamps,
                      int timeoutMs) override;
  int GetGroupInfo(im::Group& group, int timeoutMs) override;

  // ---- parts, for the main window and tests
  CMemberTree& FriendsTree() { return friends_; }
  CMemberTree& GroupsTree() { return groups_; }
  CMemberTree& MeetingTree() { return meeting_; }
  CContactMgr& Contacts() { return contacts_; }
  CUIGroupToolBar& GroupToolBar() { return toolBar_; }
  CUISearchLocalContactResultWnd& SearchDropDown() { return search_; }
  CUITextToolTip& ToolTip() { return toolTip_; }
  bool IsStopping() const { return stopping_.load(); }
  bool IsRosterLoaded() const { return rosterLoaded_.load(); }
  bool IsRosterReceived() const { return rosterReceived_.load(); }
  // Jobs applied by the worker so far, and jobs waiting.
  uint64_t AppliedJobs() const { return appliedJobs_.load(); }
  size_t PendingJobs() { return jobs_.Size(); }
  // Roster loads run so far.
  uint64_t RosterLoads() const { return rosterLoads_.load(); }

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  void OnSize(UINT type, int cx, int cy) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  static unsigned ContactHandleProc(void* self);
  static unsigned RosterReloadProc(void* self);
  void JobLoop();
  void ApplyJob(ContactJob& job);
  void ApplyGroupAdded(const std::string& gid);
  void ApplyGroupUpdated(const std::string& gid, const std::string& name, const im::Group* group);
  void ApplyMemberChanged(const std::vector<std::string>& t);
  void ApplyVCard(const std::string& account, const im::WideVCard& card);
  void ApplyAvatar(const std::string& account, const std::vector<uint8_t>& bytes);
  void ApplySubscription(const std::string& account, int kind, const std::string& note);
  void ApplyChatMessage(const std::string& account);
  void ApplyGroupMessage(const std::string& gid, const std::string& sender);
  void ApplyTempMessage(const std::string& gid, const std::string& sender);
  void ApplyMemberKicked(const std::string& gid, const std::string& remover,
                         const std::string& removed);
  void ApplyGroupNotice(NoticeKind kind, const std::vector<std::string>& fields);
  void QueueGroupNotice(NoticeKind kind, std::vector<std::string> fields);
  // Runs fn on the window thread later (the chat host and the foreground
  // live there); dropped when the window is gone first.
  void OnWindowThread(std::function<void()> fn);
  void Queue(ContactJob job);
  void SetupTree(CMemberTree& tree, UINT id, const std::string& skin);
  void SortTopLevels();
  std::string RosterGroupOf(const std::string& account);
  bool OpenChat(ChatTargetKind kind, const std::string& key, const std::string& name);
  void FinishOpen(CMemberTree& tree, const std::string& key);
  std::string AccountName(const std::string& account, const std::string& gid);
  std::string GroupName(const std::string& gid);
  void ShowNoticeWindow(const ContactNotice& notice);
  // The friend request and refusal notices' windows.
  void OpenFriendNotice(const ContactNotice& notice);
  Picture LoadAvatar(const std::string& path);
  void OnSearchTextChange();
  void RunRequest(std::function<int()> request, std::function<void(int)> done);
  // A group manager request on the request worker; failure is shown when
  // it does not return 0.
  void RunGroupRequest(std::function<int(im::GroupManager&)> request, const std::string& failure);
  // Asks for the user's nick in the group and sets it.
  void ChangeGroupNick(const std::string& gid);
  // The question for a text (pre-filled with text): the input box unless a
  // test set its own.
  bool AskText(const std::string& prompt, std::string& text);
  // Asks for a new remark of account (shown as shownName) and stores it.
  void ChangeRemark(const std::string& account, const std::string& shownName);
  // Sets the remark as the name of the account's roster item and sends the
  // roster (any thread but the window's): the contact manager's result, -1
  // when the roster holds no such contact.
  int StoreRemark(const std::string& account, const std::string& remark);
  // A stored remark into the cache and the trees (window thread).
  void ApplyRemark(const std::string& account, const std::string& remark);
  static unsigned RequestProc(void* job);
  void MoveContact(const std::string& account, const std::string& from, const std::string& to);
  std::string NextRosterGroupKey();
  void OnSearchFocus(bool focused);

  IContactsPaneHost& host_;

  CoolingThread rosterReload_;
  CoolingThread contactWorker_;
  // Whether contactWorker_ has a worker that will go on applying jobs; the
  // login and the worker's end decide it together under workerLock_.
  os::PlainMutex workerLock_;
  bool workerActive_ GUARDED_BY(workerLock_) = false;
  ContactJobQueue jobs_;
  CMemberTree friends_;
  CMemberTree groups_;
  CMemberTree meeting_;
  MeetingTreeHooks meetingHooks_;
  CUIGroupToolBar toolBar_;
  CContactMgr contacts_;
  std::atomic<bool> rosterReceived_{false};
  std::atomic<bool> rosterLoaded_{false};
  SimpleMutex contactLock_;  // the friends tree build against presence
  SimpleMutex rosterLock_;   // one roster load at a time
  CUISearchLocalContactResultWnd search_;
  std::atomic<bool> stopping_{false};
  CUITextToolTip toolTip_;           // shared by the three trees
  std::string pendingVCardAccount_;  // window thread
  std::atomic<bool> created_{false};

  // Chat messages that came before the first roster load; they are raised
  // when it ends. Guarded by pendingLock_.
  os::PlainMutex pendingLock_;
  std::vector<std::string> pendingChats_ GUARDED_BY(pendingLock_);

  PictureCache pictures_;
  ConfirmFn confirm_;
  AskTextFn askText_;
  AddFriendRunFn runAddFriend_;
  AgreeRunFn runAgree_;
  std::function<void(const std::string&)> showText_;
  std::vector<std::unique_ptr<CWnd>> noticeWindows_;  // window thread
  std::atomic<int> requestsOpen_{0};
  CoolingThread requestWorker_;  // after what it uses
  std::atomic<uint64_t> appliedJobs_{0};
  std::atomic<uint64_t> rosterLoads_{0};
};
