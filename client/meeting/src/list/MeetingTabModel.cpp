/*
 * Keeps the meeting list and the current meeting's members in step with the library. Its callbacks
 * mostly queue events, and one worker thread applies them in order to the rows, the member maps,
 * the tree group and the notices. queueLock_ guards the queue and the worker's flags, listLock_
 * the rows, memberLock_ the member maps and subject; the service callbacks run outside these
 * locks. currentMid_ decides whether a member event still matters. After Stop the model cannot be
 * started again.
 */
#include "meetinglist/MeetingTabModel.h"

#include <cctype>
#include <system_error>

#include "os/CodePage.h"
#include "os/Thread.h"

namespace meetinglist {
namespace {

// A folder name that is a meeting id: decimal digits only.
bool IsMeetingFolderName(const std::string& name) {
  // Eighteen digits always fit an int64_t, while nineteen may not.
  if (name.empty() || name.size() > 18) return false;
  for (const char c : name) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

std::atomic<bool> g_foldersCleaned{false};

}  // namespace

// cards_ and listData_ read services_, so it has to be declared before them in the class: members
// are set up in declaration order.
MeetingTabModel::MeetingTabModel(Services services)
    : services_(std::move(services)), cards_(services_.iconPath), listData_(services_.root) {}

MeetingTabModel::~MeetingTabModel() { Stop(); }

// Refuses a second start and any start after Stop. The worker runs before the handlers are
// registered, so a failed thread leaves nothing to undo.
bool MeetingTabModel::Start() {
  if (worker_.joinable() || stopping_.load()) return false;
  try {
    worker_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  Register(true);
  return true;
}

// Handlers go first so the library brings no new events, then the flag and the wake end the
// worker, and only after the join are the queue and rows emptied. The notify is made under
// queueLock_ so it cannot fall between the worker's check and its sleep. This must not run on the
// worker, which would be joining itself. A second call finds nothing left to do.
void MeetingTabModel::Stop() {
  Register(false);
  stopping_.store(true);
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    queueChanged_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  ClearEvents();
  std::lock_guard<std::mutex> hold(listLock_);
  rows_.Clear();
}

// The handler lists get this object's plain address, so it must be taken out before the object
// dies; registered_ keeps adds and removes paired. Each ArrangeUse ends with its block, before the
// next is taken.
void MeetingTabModel::Register(bool add) {
  if (registered_ == add) return;
  registered_ = add;
  {
    ArrangeUse arrange(services_.root);
    if (arrange) add ? arrange->AddListHandler(this) : arrange->RemoveListHandler(this);
  }
  {
    ArrangeUse arrange(services_.root);
    if (arrange) add ? arrange->AddHandler(this) : arrange->RemoveHandler(this);
  }
  MeetingManagerUse manager(services_.root);
  if (manager) add ? manager->AddHandler(this) : manager->RemoveHandler(this);
}

PagerView MeetingTabModel::Pager(bool reset) {
  std::lock_guard<std::mutex> hold(listLock_);
  return ComputePager(rows_.RowCount(), rows_.RowsPerPage(), rows_.CurrentPage(), reset);
}

bool MeetingTabModel::IsCurrent(int64_t mid) const {
  const int64_t current = currentMid_.load();
  return current > 0 && current == mid;
}

std::string MeetingTabModel::NameOf(const std::string& id) const {
  return services_.nameOf ? services_.nameOf(id) : id;
}

void MeetingTabModel::Push(const std::string& html, int64_t mid, int kind) const {
  if (services_.notices != nullptr) services_.notices->PushNotice({html, NoticeKey(mid), kind});
}

void MeetingTabModel::Changed() const {
  if (services_.changed) services_.changed();
}

// ---------------------------------------------------------------------------
// The queue and its worker

void MeetingTabModel::Enqueue(MeetingEvent event) {
  if (stopping_.load()) return;
  std::lock_guard<std::mutex> hold(queueLock_);
  events_.push_back(std::move(event));
  // Only a sleeping worker needs the wake: one that is applying takes this
  // event with the next look at the queue (a wake per event cost a system
  // call and a switch to the worker for each of a burst's events).
  if (workerWaiting_) queueChanged_.notify_all();
}

// An empty queue is not enough, since the worker may still be applying a batch it took. Returns
// false when the bound passes first. On the worker itself applying_ stays true, so the wait would
// only time out.
bool MeetingTabModel::WaitUntilIdle(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(queueLock_);
  return queueChanged_.wait_for(hold, bound, [this] { return events_.empty() && !applying_; });
}

// Raising cleared_ also cancels the rest of a batch the worker already took out; the one event
// being applied still finishes.
void MeetingTabModel::ClearEvents() {
  std::lock_guard<std::mutex> hold(queueLock_);
  events_.clear();
  cleared_.fetch_add(1);
  queueChanged_.notify_all();
}

void MeetingTabModel::Run() {
  os::SetCurrentThreadName("MeetingHandleProc");
  std::unique_lock<std::mutex> hold(queueLock_);
  std::deque<MeetingEvent> taken;
  for (;;) {
    workerWaiting_ = true;
    queueChanged_.wait(hold, [this] { return stopping_.load() || !events_.empty(); });
    workerWaiting_ = false;
    if (stopping_.load()) break;
    // The whole queue at once: a burst's events are applied without taking
    // the lock the library's threads queue under for each of them.
    taken.swap(events_);
    // Read under the same lock as the swap, so a later ClearEvents is sure to differ from it.
    const uint64_t generation = cleared_.load();
    applying_ = true;
    hold.unlock();
    for (MeetingEvent& event : taken) {
      // Events a refresh cleared away are not applied after it.
      if (stopping_.load() || cleared_.load() != generation) break;
      Apply(event);
    }
    taken.clear();
    // Back under the lock before applying_ drops, so a waiter sees the flag and the queue
    // together.
    hold.lock();
    applying_ = false;
    // Those waiting for the queue to be idle; nobody waits for one event.
    if (events_.empty()) queueChanged_.notify_all();
  }
  applying_ = false;
  queueChanged_.notify_all();
}

// The worker waits here while OnEnteredMeeting loads the list, so that method must run on another
// thread. The meeting is tested again after the wait, because the user may have left it since the
// event was queued.
void MeetingTabModel::ApplyMember(int64_t mid, const std::function<void()>& change) {
  {
    // Member events go on top of the member list being loaded.
    std::unique_lock<std::mutex> hold(queueLock_);
    queueChanged_.wait(hold, [this] { return !loadingMembers_ || stopping_.load(); });
  }
  if (stopping_.load() || !IsCurrent(mid)) return;
  change();
}

void MeetingTabModel::Apply(MeetingEvent& event) {
  if (auto* updated = std::get_if<MeetingUpdatedEvent>(&event)) {
    ConferenceListRow row = MakeListRow(updated->info, services_.nameOf);
    const int64_t mid = row.mid;
    {
      std::lock_guard<std::mutex> hold(listLock_);
      // Add gets a copy because it refuses a known id, and the row is then still needed for
      // Replace.
      if (!rows_.Add(row)) rows_.Replace(mid, std::move(row));
    }
    if (IsCurrent(mid)) {
      const std::string subject = os::Utf16ToUtf8Lossy(updated->info.subject);
      {
        std::lock_guard<std::mutex> hold(memberLock_);
        subject_ = subject;
      }
      if (services_.group != nullptr) services_.group->SetMeetingGroupName(subject);
      if (services_.subjectChanged) services_.subjectChanged(subject);
    }
    Changed();
  } else if (auto* deleted = std::get_if<MeetingDeletedEvent>(&event)) {
    bool removed = false;
    {
      std::lock_guard<std::mutex> hold(listLock_);
      removed = rows_.Remove(deleted->mid);
      if (removed) rows_.KeepPageInRange();
    }
    // The row may be gone already, as after DeleteMeeting; the view is then left alone.
    if (removed) Changed();
  } else if (auto* member = std::get_if<MemberUpdatedEvent>(&event)) {
    const std::string id = member->member.member.ToString();
    const bool ownerMark = member->member.permission == meeting::MeetingPermissionOwner;
    ApplyMember(member->member.mid.GetID(), [&] {
      {
        std::lock_guard<std::mutex> hold(memberLock_);
        // emplace leaves a known member's value alone, so an update does not turn a present member
        // absent.
        members_.emplace(id, 0);
      }
      if (services_.group != nullptr) services_.group->AddMember(id, ownerMark);
    });
  } else if (auto* gone = std::get_if<MemberGoneEvent>(&event)) {
    ApplyMember(MeetingIdFromText(gone->mid), [&] {
      {
        std::lock_guard<std::mutex> hold(memberLock_);
        members_.erase(gone->member);
        memberTerminals_.erase(gone->member);
      }
      if (services_.group != nullptr) services_.group->RemoveMember(gone->member);
    });
  } else if (auto* presence = std::get_if<MemberPresenceEvent>(&event)) {
    const bool joined = presence->joined == "1";
    ApplyMember(MeetingIdFromText(presence->mid), [&] {
      {
        std::lock_guard<std::mutex> hold(memberLock_);
        // Presence of an account not in the map is not recorded, rather than adding a member.
        if (auto it = members_.find(presence->member); it != members_.end())
          it->second = joined ? 1 : 0;
      }
      if (services_.group != nullptr) services_.group->SetMemberPresent(presence->member, joined);
    });
  } else if (auto* card = std::get_if<CardEvent>(&event)) {
    ApplyCard(*card);
  }
}

// Subject and status are looked up when the card is applied, not when it was queued, so the notice
// shows the meeting as it then stands in listData_.
void MeetingTabModel::ApplyCard(const CardEvent& card) {
  const meeting::MeetingInfo info = listData_.GetMeeting(card.mid);
  const std::string subject = os::Utf16ToUtf8Lossy(info.subject);
  switch (card.what) {
    case CardEvent::kInvited: {
      if (info.status == meeting::MeetingStatusRunning) {
        if (services_.reminder) services_.reminder();
        const int64_t current = currentMid_.load();
        // Entering is offered only to a user who is free or already in that meeting: while in 5,
        // an invitation to 9 gives a plain notice.
        const bool canEnter = current <= 0 || current == card.mid;
        Push(cards_.Invited(NameOf(card.person), subject, true), card.mid,
             canEnter ? kNoticeEnter : kNoticePlain);
      } else {
        Push(cards_.Invited(NameOf(card.person), subject, false), card.mid, kNoticePlain);
      }
      break;
    }
    case CardEvent::kRemovedByAdmin:
      Push(cards_.Deleted(subject), card.mid, kNoticePlain);
      break;
    case CardEvent::kStarted: {
      const bool owner = info.owner.ToString() == services_.ownId;
      if (!owner && services_.reminder) services_.reminder();
      const int64_t current = currentMid_.load();
      const bool canEnter = !owner && (current <= 0 || current == card.mid);
      Push(cards_.Started(subject), card.mid, canEnter ? kNoticeEnter : kNoticePlain);
      break;
    }
    case CardEvent::kPutOut: {
      const bool user = card.person == services_.ownId;
      Push(cards_.PutOut(user ? "您" : NameOf(card.person), subject), card.mid,
           user ? kNoticePutOut : kNoticePlain);
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// IM handlers (library threads: queue, never wait)

void MeetingTabModel::OnMeetingUpdated(const meeting::MeetingInfo& info) {
  if (stopping_.load()) return;
  // Stored at once on the library's thread, so a card queued after this update finds the meeting
  // when ApplyCard looks it up.
  listData_.AddMeeting(info);
  Enqueue(MeetingUpdatedEvent{info});
}

void MeetingTabModel::OnMeetingDeleted(const meeting::MID& mid) {
  if (stopping_.load()) return;
  Enqueue(MeetingDeletedEvent{mid.GetID()});
  Push("", mid.GetID(), kNoticeCloseEnter);
}

void MeetingTabModel::OnMemberUpdated(const meeting::MemberInfo& member) {
  if (stopping_.load()) return;
  if (!IsCurrent(member.mid.GetID()) || member.permission == meeting::MeetingPermissionNone) return;
  Enqueue(MemberUpdatedEvent{member});
}

void MeetingTabModel::OnMemberDeleted(const meeting::MID& mid, const im::UID& member, int) {
  if (stopping_.load() || !IsCurrent(mid.GetID())) return;
  Enqueue(MemberGoneEvent{mid.ToString(), member.ToString()});
}

void MeetingTabModel::OnMemberPresenceChanged(meeting::MeetingManager*, const meeting::MID& mid,
                                              const im::UID& member, bool joined,
                                              const std::string& terminal) {
  if (stopping_.load() || !IsCurrent(mid.GetID())) return;
  std::string shortTerminal = terminal;
  // Keeps the part before the first colon: "a:b" becomes "a", while ":b" stays whole.
  if (const std::size_t colon = terminal.find(':'); colon != std::string::npos && colon > 0) {
    shortTerminal = terminal.substr(0, colon);
  }
  Enqueue(
      MemberPresenceEvent{mid.ToString(), member.ToString(), joined ? "1" : "0", shortTerminal});
  std::lock_guard<std::mutex> hold(memberLock_);
  memberTerminals_[member.ToString()] = shortTerminal;
}

void MeetingTabModel::OnMemberListChanged(meeting::MeetingManager*,
                                          const meeting::MemberInfo& member) {
  if (stopping_.load()) return;
  const int64_t mid = member.mid.GetID();
  const std::string id = member.member.ToString();
  // The user's own removal from the current meeting goes straight to putOut. In any other case a
  // notice and a removal are queued, and ApplyMember ignores the removal if the meeting is not
  // current.
  if (IsUser(member.member) && mid == currentMid_.load()) {
    if (services_.putOut) services_.putOut();
    return;
  }
  Enqueue(CardEvent{CardEvent::kPutOut, mid, id});
  Enqueue(MemberGoneEvent{member.mid.ToString(), id});
}

void MeetingTabModel::OnMemberInfoPresenceChanged(meeting::MeetingManager*, const meeting::MID& mid,
                                                  const meeting::MemberInfo& member, bool joined,
                                                  const std::string&) {
  if (stopping_.load() || !IsCurrent(mid.GetID())) return;
  const std::string name = NameOf(member.member.ToString());
  Push(joined ? cards_.Entered(name) : cards_.Left(name), mid.GetID(), kNoticePlain);
}

void MeetingTabModel::OnInvited(const meeting::MID& mid, const im::UID& inviter,
                                const std::u16string&) {
  if (stopping_.load()) return;
  Enqueue(CardEvent{CardEvent::kInvited, mid.GetID(), inviter.ToString()});
}

void MeetingTabModel::OnMeetingDestroyed(const meeting::MID& mid, const std::u16string&) {
  if (stopping_.load()) return;
  Enqueue(CardEvent{CardEvent::kRemovedByAdmin, mid.GetID(), ""});
}

void MeetingTabModel::OnMeetingStarted(meeting::MeetingManager*, const meeting::MID& mid,
                                       const std::u16string&) {
  if (stopping_.load()) return;
  Enqueue(CardEvent{CardEvent::kStarted, mid.GetID(), ""});
}

void MeetingTabModel::OnMeetingStopped(meeting::MeetingManager*, const meeting::MeetingInfo& info) {
  if (stopping_.load()) return;
  const int64_t mid = info.mid.GetID();
  Push(cards_.Finished(os::Utf16ToUtf8Lossy(info.subject)), mid, kNoticeFinished);
  // The notice goes out for any meeting, but the group belongs to the current one. currentMid_
  // stays set until the window closes.
  if (mid != currentMid_.load() || services_.group == nullptr) return;
  services_.group->MarkMeetingFinished();
}

// ---------------------------------------------------------------------------
// Workers' jobs

bool MeetingTabModel::RefreshList() {
  // The queue is cleared before the rows, so older events still waiting there do not come back
  // into the emptied list. No row is added here: rows enter the list only through Apply.
  ClearEvents();
  {
    std::lock_guard<std::mutex> hold(listLock_);
    rows_.Clear();
  }
  Changed();
  std::list<meeting::MID> ids;
  {
    ArrangeUse arrange(services_.root);
    if (!arrange || arrange->QueryMeetingList(&ids, 1, kListPageSize, kListTimeoutMs) != 0)
      return false;
  }
  if (stopping_.load()) return false;
  for (const meeting::MID& id : ids) {
    if (stopping_.load()) return false;
    ArrangeUse arrange(services_.root);
    if (arrange) arrange->RefreshMeeting(id);
  }
  // The exchange stands last, so the one cleaning is used up only when the other conditions hold.
  if (!services_.meetingFolder.empty() && ids.size() < static_cast<std::size_t>(kListPageSize) &&
      !g_foldersCleaned.exchange(true)) {
    CleanStaleMeetingFolders(services_.meetingFolder, ids, kListPageSize);
  }
  return true;
}

// Removes folders whose id lies below the smallest listed one: with 120 and 150 listed, "90" goes
// and "130" stays. An empty list leaves no lower bound, and every folder named by an id goes.
int CleanStaleMeetingFolders(const std::filesystem::path& folder,
                             const std::list<meeting::MID>& listed, std::size_t pageSize) {
  // A full page may leave older meetings out: their history stays.
  if (folder.empty() || listed.size() >= pageSize) return 0;
  int64_t smallest = -1;
  for (const meeting::MID& id : listed) {
    if (smallest < 0 || id.GetID() < smallest) smallest = id.GetID();
  }
  int removed = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // is_directory follows links, so links are ruled out before it.
    if (!IsMeetingFolderName(name) || entry.is_symlink(error) || !entry.is_directory(error))
      continue;
    if (smallest >= 0 && MeetingIdFromText(name) >= smallest) continue;
    // On failure remove_all returns the largest value, which is above 0, so error has to be tested
    // too.
    if (std::filesystem::remove_all(entry.path(), error) > 0 && !error) ++removed;
  }
  return removed;
}

void MeetingTabModel::OnEnteredMeeting(int64_t mid, const std::string& ownerId,
                                       const std::string& subject) {
  // Set before the list is loaded, so callbacks for this meeting are queued meanwhile; once
  // loadingMembers_ is set the worker holds them back until the list is in. The group is shown
  // before any AddMember, which needs it.
  currentMid_.store(mid);
  if (services_.group != nullptr)
    services_.group->ShowMeetingGroup(subject, ownerId == services_.ownId);
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    loadingMembers_ = true;
  }
  {
    std::lock_guard<std::mutex> hold(memberLock_);
    members_.clear();
    memberTerminals_.clear();
    subject_ = subject;
  }
  std::list<meeting::MemberInfo> members;
  int result = -1;
  {
    ArrangeUse arrange(services_.root);
    if (arrange) result = arrange->GetMembers(meeting::MID(mid), members);
  }
  if (result == 0) {
    for (const meeting::MemberInfo& member : members) {
      if (member.permission == meeting::MeetingPermissionNone) continue;
      const std::string id = member.member.ToString();
      {
        std::lock_guard<std::mutex> hold(memberLock_);
        members_[id] = 0;
      }
      if (services_.group != nullptr) {
        services_.group->AddMember(id, member.permission == meeting::MeetingPermissionOwner);
      }
    }
  }
  // Reached after a failed query too; otherwise the worker would stay blocked in ApplyMember.
  std::lock_guard<std::mutex> hold(queueLock_);
  loadingMembers_ = false;
  queueChanged_.notify_all();
}

void MeetingTabModel::OnMeetingWindowClosed() {
  // Cleared before the group goes, so member events still queued fail IsCurrent and are dropped.
  currentMid_.store(-1);
  if (services_.group != nullptr) services_.group->RemoveMeetingGroup();
}

std::map<std::string, int> MeetingTabModel::CopyMeetingMap() const {
  std::lock_guard<std::mutex> hold(memberLock_);
  return members_;
}

std::map<std::string, std::string> MeetingTabModel::CopyMemberTerminals() const {
  std::lock_guard<std::mutex> hold(memberLock_);
  return memberTerminals_;
}

std::string MeetingTabModel::CurrentSubject() const {
  std::lock_guard<std::mutex> hold(memberLock_);
  return subject_;
}

bool MeetingTabModel::DeleteMeeting(int64_t mid) {
  if (!listData_.DeleteMeeting(mid)) return false;
  {
    std::lock_guard<std::mutex> hold(listLock_);
    rows_.Remove(mid);
    rows_.KeepPageInRange();
  }
  Changed();
  return true;
}

std::vector<int64_t> MeetingTabModel::DeleteOwnMeetings() {
  std::vector<int64_t> deleted = listData_.DeleteOwnMeetings(services_.ownId);
  {
    std::lock_guard<std::mutex> hold(listLock_);
    for (const int64_t mid : deleted) rows_.Remove(mid);
    // Several rows may be gone, and KeepPageInRange steps back just one page.
    rows_.ShowPage(1);
  }
  Changed();
  return deleted;
}

}  // namespace meetinglist
