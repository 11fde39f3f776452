// The contacts pane's IM callbacks and its job worker. The callbacks run on
// the library's threads and only copy their event into a job; the worker
// "ContactHandleProc" applies the jobs in order to the contact cache and the
// trees, raises the notices and hands what needs the window thread (the
// chat host, the foreground window) to that thread.
#include <chrono>

#include "PaneManagers.h"
#include "chat/MainMemberListPane.h"
#include "chat/RosterGroups.h"
#include "shell/TextConvert.h"

namespace {

std::string Text(const std::u16string& wide) { return AnsiToUtf8(WideToAnsi(wide)); }

std::string Account(const im::UID& uid) { return uid.ToString(); }

// The longest wait for a job, and so also the longest an idle worker takes to notice that
// stopping_ or created_ has changed.
constexpr auto kIdlePoll = std::chrono::milliseconds(10);
// A run of waiting jobs ends after this long or this many jobs, so what it
// changed shows soon and a whole sort at its end stays short.
constexpr auto kJobRunLimit = std::chrono::milliseconds(20);
constexpr uint64_t kJobRunMost = 2000;

}  // namespace

void CUIMainMemberListPane::Queue(ContactJob job) { jobs_.Push(std::move(job)); }

void CUIMainMemberListPane::OnWindowThread(std::function<void()> fn) {
  // Read once, so the test and the post use the same handle. Without a window the function is
  // dropped. It may run after the caller has returned, so it must hold copies and no references to
  // the caller's variables.
  HWND hwnd = m_hWnd;
  if (hwnd) ui::PostToOwnerThread(hwnd, std::move(fn));
}

// ---- contact manager

void CUIMainMemberListPane::OnRosterReceived(im::WideRoster*) { rosterReceived_ = true; }

void CUIMainMemberListPane::OnSubscription(const im::UID& uid, int& kind, const std::u16string& message) {
  if (stopping_) return;
  ContactJob job;
  job.kind = JobSubscription;
  job.id = Account(uid);
  // ApplySubscription reads 1 as a request, 2 as accepted and 3 as refused.
  job.number = kind;
  // Cleaned once here, so the notice and the id made from the same text agree.
  job.texts = {CleanNoticeText(Text(message))};
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnContactRemoved(const im::UID& uid) {
  if (stopping_) return;
  ContactJob job;
  job.kind = JobContactRemoved;
  job.id = Account(uid);
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnChatMessage(const im::UID& uid, const std::u16string&, const std::u16string&,
                                          int64_t) {
  ContactJob job;
  job.kind = JobChatMessage;
  // The message text is left out: the job only has to say who wrote, for the blinking row, the
  // sound and the notice.
  job.id = Account(uid);
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnRosterPresence(im::WideRosterItem& item, const std::string& resource,
                                             int presence, const std::u16string&) {
  if (stopping_) return;
  ContactJob job;
  job.kind = JobRosterPresence;
  job.id = item.jid();
  job.number = presence;
  // The item's group and name, for a contact the friends tree does not
  // list yet (the roster entry of a new friend can come after the reload
  // its acceptance started).
  const std::list<std::u16string>& groups = item.groups();
  // ApplyJob reads these by position: resource, group, name. An item can be without groups, and
  // front() on an empty list is undefined, hence the test.
  job.texts = {resource, ShownRosterGroupName(groups.empty() ? std::u16string() : groups.front()),
               WideToAnsi(item.name())};
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnNonRosterPresence(im::UID uid, const std::string& resource, int presence,
                                                const std::u16string&) {
  if (stopping_) return;
  ContactJob job;
  job.kind = JobOtherPresence;
  job.id = Account(uid);
  job.number = presence;
  // Just the resource: this presence goes to the contact cache and does not add a row to the
  // friends tree.
  job.texts = {resource};
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnAvatarDownloadData(const im::UID& uid, int total, int received,
                                                 const void* bytes) {
  // Only the whole picture becomes a job; the pieces before it are ignored.
  if (total <= 0 || received != total || !bytes) return;
  ContactJob job;
  job.kind = JobAvatar;
  job.id = Account(uid);
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Copied so that the job does not depend on the library's buffer after the callback returns. The
  // check above makes sure total is positive.
  job.bytes.assign(p, p + total);
  job.number = total;
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnAvatarDownloadFailed(const im::UID& uid, bool flag, int) {
  if (flag) return;
  // An avatar job without bytes: the cache asks for the picture again later.
  ContactJob job;
  job.kind = JobAvatar;
  job.id = Account(uid);
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnVCard(const im::UID& uid, const im::WideVCard& vcard) {
  if (!created_ || stopping_) return;
  ContactJob job;
  job.kind = JobVCard;
  job.id = Account(uid);
  // The job owns a copy, as it is applied after this callback has returned; a job that is dropped
  // frees it.
  job.vCard = std::make_unique<im::WideVCard>(vcard);
  Queue(std::move(job));
}

// ---- group manager

void CUIMainMemberListPane::OnGroupMessage(const im::GroupChatMessage& message) {
  ContactJob job;
  job.kind = JobGroupMessage;
  job.texts = {message.group.ToString(), Account(message.sender)};
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnTempMessage(const im::GroupChatMessage& message) {
  ContactJob job;
  job.kind = JobTempMessage;
  job.texts = {message.group.ToString(), Account(message.sender)};
  Queue(std::move(job));
}

// The order of the fields matters, because ApplyGroupNotice filters by position: field 0 is the
// group, and fields 1 and 2 are the accounts it compares with the user's own.
void CUIMainMemberListPane::QueueGroupNotice(NoticeKind kind, std::vector<std::string> fields) {
  ContactJob job;
  job.kind = JobGroupNotice;
  job.number = kind;
  job.texts = std::move(fields);
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnGroupDestroyed(const im::Group& group, const im::GroupMember& by) {
  QueueGroupNotice(NoticeGroupDestroyed, {group.GetId().ToString(), Account(by.GetUID())});
}

void CUIMainMemberListPane::OnGroupApply(const im::GroupApplyData& a) {
  if (stopping_) return;
  QueueGroupNotice(NoticeJoinRequest, {a.gid.ToString(), Account(a.applicant), CleanNoticeText(Text(a.nick)),
                                       CleanNoticeText(Text(a.answer))});
}

void CUIMainMemberListPane::OnGroupApplyResult(const im::GroupApplyResult& r) {
  if (stopping_) return;
  // secondUser becomes field 2, which ApplyGroupNotice compares with the user's account to drop
  // answers to other people's requests.
  QueueGroupNotice(r.accepted ? NoticeJoinAccepted : NoticeJoinRefused,
                   {r.gid.ToString(), Account(r.firstUser), Account(r.secondUser), CleanNoticeText(Text(r.reason))});
}

void CUIMainMemberListPane::OnGroupInvite(const im::GroupInviteData& i) {
  if (stopping_) return;
  QueueGroupNotice(NoticeGroupInvitation,
                   {i.gid.ToString(), Account(i.inviter), Account(i.invitee), CleanNoticeText(Text(i.reason))});
}

void CUIMainMemberListPane::OnGroupInviteResult(const im::GroupInviteResult& r) {
  if (stopping_) return;
  // For invitations it is firstUser, in field 1, that decides whether the answer concerns this
  // user.
  QueueGroupNotice(r.accepted ? NoticeInvitationAccepted : NoticeInvitationRefused,
                   {r.gid.ToString(), Account(r.firstUser), Account(r.secondUser), CleanNoticeText(Text(r.text))});
}

void CUIMainMemberListPane::OnMemberKicked(const im::GID& gid, const im::GroupMember& by,
                                           const im::GroupMember& kicked) {
  ContactJob job;
  // Has a job kind of its own instead of a plain notice, because the group's row must go when the
  // user is the one removed.
  job.kind = JobMemberKicked;
  job.texts = {gid.ToString(), Account(by.GetUID()), Account(kicked.GetUID())};
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnMemberLeft(const im::GID& gid, const im::GroupMember& member) {
  QueueGroupNotice(NoticeMemberLeft, {gid.ToString(), Account(member.GetUID())});
}

void CUIMainMemberListPane::OnMemberJoined(const im::GID& gid, const im::GroupMember& member) {
  QueueGroupNotice(NoticeMemberJoined, {gid.ToString(), Account(member.GetUID())});
}

void CUIMainMemberListPane::OnMemberApproved(const im::GID& gid, const im::GroupMember& by,
                                             const im::GroupMember& admitted) {
  QueueGroupNotice(NoticeMemberApproved, {gid.ToString(), Account(by.GetUID()), Account(admitted.GetUID())});
}

void CUIMainMemberListPane::OnGroupAdded(const im::Group& group) {
  if (stopping_) return;
  ContactJob job;
  job.kind = JobGroupAdded;
  // Only the id is passed on; the row shows a name made from it until an update brings the real
  // one.
  job.texts = {group.GetId().ToString()};
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnGroupUpdated(const im::Group& group) {
  if (stopping_) return;
  const std::string id = group.GetId().ToString();
  std::string name = Text(group.GetName());
  // A group without a name is shown by its id, in the same form ApplyGroupAdded uses: "100"
  // becomes "群组(100)".
  if (name.empty()) name = "群组(" + id + ")";
  ContactJob job;
  job.kind = JobGroupUpdated;
  job.texts = {id, name, ""};
  job.group = std::make_unique<im::Group>(group);
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnGroupRemoved(const im::GID& gid) {
  if (stopping_) return;
  ContactJob job;
  job.kind = JobGroupRemoved;
  job.texts = {gid.ToString()};
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnMemberNickChanged(const im::GroupMember& member) { OnMemberUpdated(member); }

void CUIMainMemberListPane::OnMemberUpdated(const im::GroupMember& member) {
  if (stopping_) return;
  im::GroupMember m = member;
  ContactJob job;
  job.kind = JobMemberChanged;
  // Numbers travel as text here. ApplyMemberChanged reads the fields by position and turns 3
  // (role) and 4 (status) back with atoi, so both lists have to change together.
  job.texts = {m.GetGID().ToString(),
               Account(m.GetUID()),
               Text(m.GetNick()),
               std::to_string(static_cast<int>(m.GetRole())),
               std::to_string(static_cast<int>(m.GetShow())),
               m.GetResource()};
  Queue(std::move(job));
}

void CUIMainMemberListPane::OnMemberRemoved(const im::GID& gid, const std::string& userName) {
  if (stopping_) return;
  ContactJob job;
  job.kind = JobMemberRemoved;
  // The name goes through UID so that the key built from it has the same form as the ids made from
  // other member events.
  job.texts = {gid.ToString(), im::UID(userName).ToString()};
  Queue(std::move(job));
}

// ---- the worker

unsigned CUIMainMemberListPane::ContactHandleProc(void* self) {
  auto* pane = static_cast<CUIMainMemberListPane*>(self);
  SetThreadNameForDebugger("ContactHandleProc");
  pane->contactWorker_.running = 1;
  for (;;) {
    pane->JobLoop();
    // A login that came while the loop was ending keeps this worker.
    os::PlainMutexLock hold(pane->workerLock_);
    // The decision to leave and the clearing of workerActive_ happen under one lock. Whoever takes
    // workerLock_ sees either a worker that will go on or one that has given up, and nothing in
    // between.
    if (pane->stopping_ || !pane->created_) {
      pane->workerActive_ = false;
      break;
    }
  }
  pane->contactWorker_.running = 0;
  return 0;
}

// Loads the roster on a thread of its own, so the job worker is not held up. rosterLock_ keeps
// this load apart from the one in ApplySubscription. stopping_ is tested again afterwards because
// the pane may have begun to close during the load.
unsigned CUIMainMemberListPane::RosterReloadProc(void* self) {
  auto* pane = static_cast<CUIMainMemberListPane*>(self);
  SetThreadNameForDebugger("RosterReloadProc");
  pane->rosterReload_.running = 1;
  if (!pane->stopping_) {
    pane->rosterLock_.Lock();
    pane->LoadRoster();
    pane->rosterLock_.Unlock();
  }
  if (!pane->stopping_) {
    HWND hwnd = pane->m_hWnd;
    if (hwnd) {
      // Starting the timer anew puts the sort off, so reloads that follow closely on one another
      // end in a single sort.
      ui::KillTimer(hwnd, kSortTimer);
      ui::SetTimer(hwnd, kSortTimer, kSortAfterReloadMs);
    }
  }
  pane->rosterReload_.running = 0;
  return 0;
}

void CUIMainMemberListPane::JobLoop() {
  // Jobs are applied one after the other as they come; an empty queue is
  // waited on, not polled. Jobs already waiting behind the first are applied
  // with it as one run (a presence burst at login): the trees sort and
  // repaint what the run changed once at its end, and the run is counted
  // applied then.
  while (!stopping_ && created_) {
    ContactJob job;
    if (!jobs_.Take(&job, kIdlePoll)) continue;
    if (stopping_) break;  // the job goes with its payload
    // With nothing else waiting, the job is applied directly and its change shows without
    // deferral. A job that arrives just after this test is simply taken in the next round.
    if (jobs_.Size() == 0) {
      ApplyJob(job);
      ++appliedJobs_;
      continue;
    }
    CMemberTree* trees[] = {&friends_, &groups_, &meeting_};
    for (CMemberTree* tree : trees) tree->BeginDeferUpdates();
    uint64_t applied = 0;
    const auto end = std::chrono::steady_clock::now() + kJobRunLimit;
    // The limits are tested after a job, so at least one is applied and a slow one can overrun the
    // time. Take must stay last in the condition: before the limits it could remove a job from the
    // queue that the ending loop would then never apply.
    do {
      ApplyJob(job);
      ++applied;
    } while (!stopping_ && applied < kJobRunMost && std::chrono::steady_clock::now() < end &&
             jobs_.Take(&job, std::chrono::milliseconds(0)));
    for (CMemberTree* tree : trees) tree->EndDeferUpdates();
    appliedJobs_ += applied;
  }
}

// Runs on the job worker. The texts are read in the order in which the callbacks stored them; at()
// throws on a missing one instead of reading past the end.
void CUIMainMemberListPane::ApplyJob(ContactJob& job) {
  const auto& t = job.texts;
  switch (job.kind) {
    case JobGroupAdded:
      ApplyGroupAdded(t.at(0));
      break;
    case JobGroupUpdated:
      ApplyGroupUpdated(t.at(0), t.at(1), job.group.get());
      break;
    case JobMemberChanged:
      ApplyMemberChanged(t);
      break;
    case JobVCard:
      if (job.vCard) ApplyVCard(job.id, *job.vCard);
      break;
    case JobAvatar:
      ApplyAvatar(job.id, job.bytes);
      break;
    case JobRosterPresence:
      // Before the first roster load no row is added here, as that load brings the contacts
      // itself. Afterwards a contact without a row gets one under its group before its status is
      // set, and the tree is sorted only if a row was really added.
      if (t.size() > 2 && rosterLoaded_ && !friends_.FindItem(job.id)) {
        SimpleMutexLock hold(contactLock_);
        if (AddContactItem(job.id, EnsureFriendGroup(t.at(1)), t.at(2))) friends_.SortChildren(nullptr);
      }
      SetContactStatus(job.id, job.number, t.at(0));
      break;
    case JobOtherPresence:
      contacts_.SetContactStatus(job.id, job.number, t.at(0));
      break;
    case JobSubscription:
      ApplySubscription(job.id, job.number, t.at(0));
      break;
    case JobContactRemoved:
      friends_.DeleteMember(job.id, true);
      // Chats belong to the window thread. The id is copied, because the job may be gone when the
      // function runs.
      OnWindowThread([this, key = job.id] { host_.CloseChat(key); });
      break;
    case JobChatMessage:
      ApplyChatMessage(job.id);
      break;
    case JobGroupMessage:
      ApplyGroupMessage(t.at(0), t.at(1));
      break;
    case JobTempMessage:
      ApplyTempMessage(t.at(0), t.at(1));
      break;
    case JobGroupNotice:
      ApplyGroupNotice(static_cast<NoticeKind>(job.number), t);
      break;
    case JobGroupRemoved:
      groups_.DeleteMember(t.at(0), false);
      OnWindowThread([this, key = t.at(0)] { host_.CloseChat(key); });
      break;
    case JobMemberRemoved: {
      // Rows of the groups tree are found by "group|account", so both parts are needed.
      std::string key = t.at(0) + "|" + t.at(1);
      groups_.DeleteMember(key, true);
      OnWindowThread([this, key] { host_.CloseChat(key); });
      break;
    }
    case JobMemberKicked:
      ApplyMemberKicked(t.at(0), t.at(1), t.at(2));
      break;
  }
}

void CUIMainMemberListPane::ApplyGroupAdded(const std::string& gid) {
  im::GID id(gid);
  // Stored with nothing but its id; JobGroupUpdated later supplies the full data. A repeated event
  // adds no second row.
  contacts_.SetGroup(gid, im::Group(id));
  if (!groups_.FindItem(gid))
    groups_.InsertMember(nullptr, true, gid, "群组(" + gid + ")", "", nullptr, 6, "", 0);
}

void CUIMainMemberListPane::ApplyGroupUpdated(const std::string& gid, const std::string& name,
                                              const im::Group* group) {
  if (group) contacts_.SetGroup(gid, *group);
  groups_.UpdateMember(gid, name, "", 0);
  // A chat that is already open has to show the new name too, and its window may be changed only
  // on the window thread.
  OnWindowThread([this, gid, name] { host_.RetitleChat(gid, name); });
}

// Brings group data, cache and row in line with one member event. The nick reaches the group
// first, then the row is added or updated, then the contact gets the nick and the row its final
// name. Role 0 marks the row as admin and makes the account the group's owner.
void CUIMainMemberListPane::ApplyMemberChanged(const std::vector<std::string>& t) {
  const std::string& gid = t.at(0);
  const std::string& account = t.at(1);
  const std::string& nick = t.at(2);
  const int role = std::atoi(t.at(3).c_str());
  const int status = std::atoi(t.at(4).c_str());
  const std::string& resource = t.at(5);
  contacts_.SetGroupMemberNick(gid, account, nick);
  ContactInfo record = contacts_.GetContactOrAdd(account);
  if (stopping_) return;
  const std::string id = gid + "|" + account;
  if (!groups_.FindItem(id)) {
    groups_.InsertMemberUnder(gid, id, GetContactDisplayName(record, gid), "", LoadAvatar(record.avatarPath),
                              status, resource, groups_.m_baseItemHeight, false, role == 0);
  } else {
    if (role == 0) groups_.SetAdminFlag(id);
    // A status of 0 is not written to an existing row or to the cache: a member shown with status
    // 2 stays at 2 when an event carries 0.
    if (status != 0) groups_.SetItemStatus(id, status, resource);
  }
  if (status != 0) contacts_.SetContactStatus(account, status, resource);
  contacts_.SetContactGroupNick(account, gid, nick);
  // Read again because the first copy was taken before the nick was stored; the display name made
  // from it would still be the old one.
  record = contacts_.GetContactOrAdd(account);
  if (groups_.FindItem(id)) groups_.UpdateMember(id, GetContactDisplayName(record, gid), "", -1);
  if (role == 0) contacts_.SetGroupOwner(gid, account);
}

void CUIMainMemberListPane::ApplyVCard(const std::string& account, const im::WideVCard& card) {
  // A tree build or presence change in progress finishes first.
  contactLock_.Lock();
  // Given up before SetContact, which calls its listeners on this thread; holding the lock would
  // carry it into their callbacks.
  contactLock_.Unlock();
  // The cache tells its listeners, this pane among them.
  contacts_.SetContact(account, card);
}

void CUIMainMemberListPane::ApplyAvatar(const std::string& account, const std::vector<uint8_t>& bytes) {
  // No bytes means a failed download, passed on as null with size 0.
  contacts_.OnAvatarDownloaded(account, bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

void CUIMainMemberListPane::ApplySubscription(const std::string& account, int kind, const std::string& note) {
  if (stopping_) return;
  if (kind == 1) {
    // Only a real friend is let in without asking: someone who merely
    // sees the user's presence (the strangers group) gets a notice.
    if (friends_.FindItem(account) && IsFriend(account)) {
      // Called directly, without RunRequest: this is already a worker thread, so the window does
      // not wait for the server.
      ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(), &im::ManagerBase::GetContactManager);
      if (manager) manager->AcceptRequest(im::UID(account), u"", AnsiToWide(Utf8ToAnsi(RosterGroupOf(account).c_str())));
    } else {
      RaiseNotice({NoticeFriendRequest, MakeNoticeId(NoticeFriendRequest, {account, note}), "添加好友请求",
                   NoticeSource::kPane, {account, note}});
    }
  } else if (kind == 2) {
    // The new friend has an item before the notice names it.
    rosterLock_.Lock();
    // Runs on the job worker itself, so it is complete when the notice is raised; the jobs behind
    // this one wait for it. The lock keeps it from overlapping with RosterReloadProc.
    LoadRoster();
    rosterLock_.Unlock();
    RaiseNotice({NoticeFriendAccepted, MakeNoticeId(NoticeFriendAccepted, {account, note}), "好友请求通过",
                 NoticeSource::kPane, {account, note}});
  } else if (kind == 3) {
    RaiseNotice({NoticeFriendRefused, MakeNoticeId(NoticeFriendRefused, {account, note}), "好友请求拒绝",
                 NoticeSource::kPane, {account, note}});
  }
  // Reached for each kind, also when a friend was accepted without a notice.
  host_.PlaySystemSound();
}

void CUIMainMemberListPane::ApplyChatMessage(const std::string& account) {
  {
    // The notice names the contact from the roster: before the first load
    // it waits, without holding up anything else.
    os::PlainMutexLock hold(pendingLock_);
    // The test and the push share one lock, so a thread holding pendingLock_ cannot come in
    // between and miss the account.
    if (!rosterLoaded_ && !stopping_) {
      pendingChats_.push_back(account);
      return;
    }
  }
  OnWindowThread([this, account] {
    // Asked on the window thread when the function runs, so it goes by what the user sees then.
    // With the chat visible no notice is raised, and the main window flashes only if it is in the
    // background. The sound gets true only when the chat is visible and the window in front.
    if (host_.IsChatVisible(account)) {
      if (!host_.IsMainWindowForeground()) {
        host_.FlashMainWindow();
        host_.PlayMessageSound(account, false);
      } else {
        host_.PlayMessageSound(account, true);
      }
      return;
    }
    friends_.SetItemBlink(account, true);
    host_.FlashMainWindow();
    host_.PlayMessageSound(account, false);
    ContactInfo record = contacts_.GetContactOrAdd(account);
    RaiseNotice({NoticeContactChat, account, GetContactDisplayName(record, ""), NoticeSource::kFriendsTree, {}});
  });
}

void CUIMainMemberListPane::ApplyGroupMessage(const std::string& gid, const std::string& sender) {
  if (sender == host_.GetSelfAccount()) return;  // the user's own message echoed back
  OnWindowThread([this, gid] {
    // Blinking and a notice need a row to point to. A visible chat, and also a group without a
    // row, goes on to the part below, where only sound and flashing remain.
    if (!host_.IsChatVisible(gid) && groups_.FindItem(gid)) {
      groups_.SetItemBlink(gid, true);
      host_.FlashMainWindow();
      host_.PlayMessageSound(gid, false);
      RaiseNotice({NoticeGroupChat, gid, GroupName(gid), NoticeSource::kGroupsTree, {}});
      return;
    }
    if (!host_.IsMainWindowForeground()) {
      host_.FlashMainWindow();
      host_.PlayMessageSound(gid, false);
    } else {
      host_.PlayMessageSound(gid, true);
    }
  });
}

void CUIMainMemberListPane::ApplyTempMessage(const std::string& gid, const std::string& sender) {
  OnWindowThread([this, gid, sender] {
    // A temporary chat is known by group and sender together, which is also the id of the member's
    // row. It has no sound here, and with the chat visible and the window in front nothing
    // happens.
    const std::string key = gid + "|" + sender;
    if (!host_.IsChatVisible(key) && groups_.FindItem(key)) {
      host_.FlashMainWindow();
      RaiseNotice({NoticeTemporaryChat, MakeNoticeId(NoticeTemporaryChat, {gid, sender}),
                   "与" + AccountName(sender, gid) + "临时聊天", NoticeSource::kGroupsTree, {key}});
    } else if (!host_.IsMainWindowForeground()) {
      host_.FlashMainWindow();
    }
  });
}

void CUIMainMemberListPane::ApplyMemberKicked(const std::string& gid, const std::string& remover,
                                              const std::string& removed) {
  // Three cases. If the user was removed, the group's row goes, with a notice unless the user was
  // also the remover; its third field is empty. If someone else removed a third person, the notice
  // names both. If the user removed someone, nothing is shown.
  const std::string self = host_.GetSelfAccount();
  if (removed == self) {
    groups_.DeleteMember(gid, false);
    if (remover != removed) ApplyGroupNotice(NoticeMemberKicked, {gid, remover, ""});
  } else if (remover != self) {
    ApplyGroupNotice(NoticeMemberKicked, {gid, remover, removed});
  }
}

void CUIMainMemberListPane::ApplyGroupNotice(NoticeKind kind, const std::vector<std::string>& f) {
  const std::string self = host_.GetSelfAccount();
  // Both tests are false for a missing or empty field, so a notice with incomplete data is shown
  // and not filtered out.
  auto is = [&](size_t i) { return f.size() > i && !f[i].empty() && f[i] == self; };
  auto other = [&](size_t i) { return f.size() > i && !f[i].empty() && f[i] != self; };
  switch (kind) {
    case NoticeGroupDestroyed:
    case NoticeMemberJoined:
    case NoticeMemberLeft:
      // Field 1 is the account that acted: the user's own joining, leaving or destroying of a
      // group needs no notice.
      if (is(1)) return;
      break;
    case NoticeMemberApproved:
      if (is(1) || is(2)) return;
      break;
    case NoticeJoinAccepted:
    case NoticeJoinRefused:
      if (other(2)) return;  // the answer to someone else's request
      break;
    case NoticeInvitationAccepted:
    case NoticeInvitationRefused:
      if (other(1)) return;  // the answer to someone else's invitation
      break;
    default:
      break;
  }
  std::vector<std::string> idFields = f;
  // The removed account is left out of the id only; the notice still gets all the fields. If R
  // removes A and then B from group 100, both notices have the id "12|100|R".
  if (kind == NoticeMemberKicked) idFields.resize(2);  // "12|gid|remover"
  RaiseNotice({kind, MakeNoticeId(kind, idFields), "群组通知", NoticeSource::kPane, f});
  host_.PlaySystemSound();
}
