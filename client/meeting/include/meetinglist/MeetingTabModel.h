// MeetingTabModel: everything of the meetings tab that is not drawing. It is
// the main program's receiver of the IM library's meeting-list, arrangement
// and meeting-manager events; it keeps the meeting records, the list rows
// with their page, the running meeting's members and their terminals, and
// runs the event worker "MeetingHandleProc" that applies the events.
//
//   MeetingTabModel tab(services);
//   tab.Start();                  // worker, registration with the library
//   tab.RefreshList();            // on a worker: the list from the service
//   tab.WithRows([](MeetingRowList& rows) { ... });   // under the list lock
//   tab.Stop();                   // before the library logs out
//
// Threads: the IM handlers run on the library's threads and only queue
// records, push cards that need no request, or update the member terminals;
// they never wait for the service. Cards that need a meeting record are made
// on the event worker. RefreshList, OnEnteredMeeting and the deletions wait
// for the service: call them on a worker. `changed` fires on the event
// worker or the calling worker after the rows changed (post a repaint).
// Locks: list, members, queue; never two at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "meetinglist/ConferenceListData.h"
#include "meetinglist/MeetingCards.h"
#include "meetinglist/MeetingEvents.h"
#include "meetinglist/MeetingRows.h"

namespace meetinglist {

// Deletes the sub-folders of the account's "Meeting" folder (one per meeting,
// named by its id) of meetings older than every listed one. Only a complete
// list (fewer ids than a page) is trusted, only decimal names are meeting
// folders, and links are never followed. Returns the folders deleted.
int CleanStaleMeetingFolders(const std::filesystem::path& folder,
                             const std::list<meeting::MID>& listed, std::size_t pageSize);

class MeetingTabModel : public meeting::MeetingListHandler,
                        public meeting::ArrangementHandler,
                        public meeting::MeetingManagerHandler {
 public:
  static constexpr int kRowsPerPage = 4;
  static constexpr int kListPageSize = 20;
  static constexpr int kListTimeoutMs = 10000;
  static constexpr int kStatusTimeoutMs = 20000;

  struct Services {
    RootSource root;
    std::string ownId;     // the signed-in account's id text
    DisplayNameOf nameOf;  // contact display names
    MeetingNoticeSink* notices = nullptr;
    std::string iconPath;                 // skin folder + "tool\conf_icon.png"
    MeetingGroupView* group = nullptr;    // the contacts tree's meeting group
    std::filesystem::path meetingFolder;  // the account's "Meeting" folder
    std::function<void()> reminder;       // the reminder sound
    std::function<void()> putOut;         // the user was put out of the current meeting
    std::function<void()> changed;        // rows changed
    // The current meeting was renamed (worker thread).
    std::function<void(const std::string& subject)> subjectChanged;
  };

  explicit MeetingTabModel(Services services);
  ~MeetingTabModel();
  MeetingTabModel(const MeetingTabModel&) = delete;
  MeetingTabModel& operator=(const MeetingTabModel&) = delete;

  // Starts the event worker and registers the handlers with the library;
  // false when the worker cannot start.
  bool Start();
  // Removes the handlers, stops the worker and drops the queued events and
  // the rows; the model stays inert afterwards.
  void Stop();
  bool Stopping() const { return stopping_.load(); }

  ConferenceListData& ListData() { return listData_; }

  // Runs f(MeetingRowList&) under the list lock.
  template <typename F>
  auto WithRows(F&& f) {
    std::lock_guard<std::mutex> hold(listLock_);
    return f(rows_);
  }
  PagerView Pager(bool reset);

  // The meeting the user is in (its window holds it), -1 none.
  int64_t CurrentMeeting() const { return currentMid_.load(); }
  void SetCurrentMeeting(int64_t mid) { currentMid_.store(mid); }

  // The list from the service: clears the queue and the rows, asks for the
  // first page of ids and for each meeting's record (they come back as
  // events); once per process the stale meeting folders go. False when the
  // list request failed.
  bool RefreshList();
  // After a successful join (on the join worker): the meeting group, and the
  // members the library's local list holds.
  void OnEnteredMeeting(int64_t mid, const std::string& ownerId, const std::string& subject);
  // The meeting window closed: no current meeting, no meeting group.
  void OnMeetingWindowClosed();
  std::map<std::string, int> CopyMeetingMap() const;
  std::map<std::string, std::string> CopyMemberTerminals() const;
  std::string CurrentSubject() const;

  // Deletions (on a worker): the rows follow the service's acceptance.
  bool DeleteMeeting(int64_t mid);
  std::vector<int64_t> DeleteOwnMeetings();

  // Queues one record for the event worker.
  void Enqueue(MeetingEvent event);
  // Waits until the queue is empty and no record is being applied; false
  // when `bound` passed first (only bounds a hang).
  bool WaitUntilIdle(std::chrono::milliseconds bound);
  // Applies one record on the calling thread (the worker's step).
  void Apply(MeetingEvent& event);

  // meeting::MeetingListHandler
  void OnMeetingChanged(const meeting::MID&) override {}
  void OnMeetingUpdated(const meeting::MeetingInfo& info) override;
  void OnMeetingDeleted(const meeting::MID& mid) override;
  void OnMemberChanged(const meeting::MemberInfo&) override {}
  void OnMemberUpdated(const meeting::MemberInfo& member) override;
  void OnMemberDeleted(const meeting::MID& mid, const im::UID& member, int reason) override;

  // meeting::ArrangementHandler
  void OnInvited(const meeting::MID& mid, const im::UID& inviter,
                 const std::u16string& text) override;
  void OnMeetingDestroyed(const meeting::MID& mid, const std::u16string& reason) override;
  void OnMeetingStarted(meeting::MeetingManager* manager, const meeting::MID& mid,
                        const std::u16string& message) override;
  void OnMeetingStopped(meeting::MeetingManager* manager,
                        const meeting::MeetingInfo& info) override;

  // meeting::MeetingManagerHandler
  void OnMemberPresenceChanged(meeting::MeetingManager* manager, const meeting::MID& mid,
                               const im::UID& member, bool joined,
                               const std::string& terminal) override;
  void OnMemberListChanged(meeting::MeetingManager* manager,
                           const meeting::MemberInfo& member) override;
  void OnMemberInfoPresenceChanged(meeting::MeetingManager* manager, const meeting::MID& mid,
                                   const meeting::MemberInfo& member, bool joined,
                                   const std::string& terminal) override;
  // Events of the running meeting that belong to the meeting window.
  void OnChatMessage(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                     const std::u16string&, int64_t) override {}
  void OnPrivateChatMessage(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                            const std::u16string&, int64_t) override {}
  void OnVideoExchanged(meeting::MeetingManager*, const meeting::MID&, int, void*, int,
                        void*) override {}
  void OnMemberVideoChanged(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                            meeting::VideoStatus, int) override {}
  void OnMemberAudioChanged(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                            meeting::AudioStatus) override {}
  void OnScrshareAuthChanged(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                             meeting::ScrshareAuthStatus) override {}
  void OnScreenShareResolutionChanged(meeting::MeetingManager*, const meeting::MID&, uint16_t,
                                      uint16_t) override {}
  void OnChatSessionActive(meeting::MeetingManager*, const meeting::MID&) override {}
  void OnMeetingServiceUnavailable(meeting::MeetingManager*, const meeting::MID&,
                                   meeting::MeetingServiceType) override {}
  void OnSessionClosed(meeting::MeetingManager*, const meeting::MID&,
                       meeting::MeetingServiceType) override {}
  void OnSessionConnected(meeting::MeetingManager*, const meeting::MID&,
                          meeting::MeetingServiceType) override {}
  void OnScreenShareCommand(meeting::MeetingManager*, const meeting::MemberInfo&) override {}
  void OnScreenShareAuthorized(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                               bool) override {}
  void OnUICommand(meeting::MeetingManager*, const meeting::MID&, const im::UID&,
                   const std::string&, const std::map<std::string, std::string>&) override {}

 private:
  bool IsCurrent(int64_t mid) const;
  bool IsUser(const im::UID& uid) const { return uid.ToString() == services_.ownId; }
  std::string NameOf(const std::string& id) const;
  void Push(const std::string& html, int64_t mid, int kind) const;
  void Changed() const;
  void Register(bool add);
  void Run();
  void ClearEvents();
  void ApplyCard(const CardEvent& card);
  void ApplyMember(int64_t mid, const std::function<void()>& change);

  Services services_;
  MeetingCards cards_;
  ConferenceListData listData_;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> currentMid_{-1};

  mutable std::mutex listLock_;
  MeetingRowList rows_{kRowsPerPage};

  mutable std::mutex memberLock_;
  std::map<std::string, int> members_;
  std::map<std::string, std::string> memberTerminals_;
  std::string subject_;
  bool loadingMembers_ = false;  // guarded by queueLock_

  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<MeetingEvent> events_;
  bool applying_ = false;
  bool workerWaiting_ = false;  // the worker sleeps for events
  // Counts ClearEvents calls: events the worker has taken off the queue
  // but not applied yet are dropped as those still queued are.
  std::atomic<uint64_t> cleared_{0};
  bool registered_ = false;
  std::thread worker_;
};

}  // namespace meetinglist
