// The IM library's meeting client: talks to the operator's meeting service
// (an XMPP component in its own domain) by tracked IQ requests, presences
// and messages; keeps the local meeting list and the running meeting; tells
// the main program's handlers what happens.
//
// Threads: MeetingManager and MeetingArrange operations on the main
// program's threads (waiting ones block their caller; never the parse
// thread); answers, presences and messages on "ClientBase::ParseThread";
// queued member notifications on "AlmightyThread" workers; session events
// of the running meeting on the network message threads.
#pragma once

#include <log4cplus/logger.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "LocalMeetingList.h"
#include "MeetingModel.h"
#include "MeetingProtocol.h"
#include "MeetingVocabulary.h"
#include "im/ManagerBase.h"
#include "imcore/TaskPool.h"
#include "meeting/Meeting.h"
#include "os/RWLock.h"
#include "xmpp/Handlers.h"
#include "xmpp/MessageSession.h"

namespace im {
class IMClient;
}

namespace meeting {

// The message session opened on the meeting domain: every message routed to
// it goes to its one handler.
class MeetingMessageSession : public gloox::MessageSession {
 public:
  using gloox::MessageSession::MessageSession;
  // "ClientBase::ParseThread".
  void handleMessage(gloox::Tag* message) override {
    if (gloox::MessageHandler* handler = messageHandler()) handler->handleMessage(message, this);
  }
};

struct MeetingSettings {
  std::string serviceDomain;  // every meeting address is "<mid>@" this domain
  std::string protocolHost;   // the host named in the meeting namespaces
};

class MeetingComponent : public im::HasATFunction,
                         public im::AccountManagerCallBack,
                         public MeetingManager,
                         public MeetingArrange,
                         public MeetingListHandler,
                         public MeetingEventHandler,
                         public gloox::IqHandler,
                         public gloox::PresenceHandler,
                         public gloox::MessageHandler {
 public:
  MeetingComponent(im::IMClient* client, MeetingSettings settings);
  ~MeetingComponent() override;
  MeetingComponent(const MeetingComponent&) = delete;
  MeetingComponent& operator=(const MeetingComponent&) = delete;

  // 1035 when called twice.
  int Init();
  // Leaves and cleans a running meeting; 1033 before Init.
  int Destroy();

  // AccountManagerCallBack.
  void OnLogin(const im::UID& uid, const std::string& email, const std::string& unboundEmail,
               const std::string& phone) override;
  void OnPreLogout() override {}
  void OnLogout() override;
  void OnDisconnect(bool conflict, int reason) override;
  void OnPresenceChanged(im::OnlineStatus, const std::u16string&, const std::string&) override {}

  // MeetingManager.
  int AddHandler(MeetingManagerHandler* handler) override;
  int RemoveHandler(MeetingManagerHandler* handler) override;
  int StartMeeting(const MeetingRequest& request, MeetingAnswer* answer, int ms) override;
  int StopMeeting(const MID& mid, int ms) override;
  int JoinMeeting(const MeetingRequest& request, MeetingAnswer* answer, int ms) override;
  int LeaveMeeting(const MID& mid, const std::u16string& ignored) override;
  int InitializeServices(const MID& mid) override;
  int Reserved7(const MID&, int, int, int) override { return -1; }
  int SetSpokesman(const MID& mid, const im::UID& member, int ms) override;
  int RestartEngine(const MID& mid) override;
  int EnableAudio(const MID& mid, const im::UID& member, bool open, int ms) override;
  int CloseAudioExcept(const MID& mid, const im::UID& member) override;
  int SetVideoWindows(const MID& mid, const VideoRegion* preview) override;
  int EnableVideo(const MID& mid, const im::UID& member, bool open, int ms) override;
  int ShowMemberVideo(const MID& mid, const im::UID& member, int ignored) override;
  int HideMembersVideo(const MID& mid, int ignored) override;
  int ReplyOpenVideoRequest(const MID& mid, const im::UID& requester, bool accept, int ms) override;
  int RefreshStatus(const MID& mid, int kind, int ms) override;
  int SetVideoWindowPosition(const MID& mid, VideoLayoutType layout, const im::UID& member,
                             int position, int ms) override;
  int SetMemberVideoOption(const MID& mid, const im::UID& member, int code) override;
  int SetVideoWindowRect(const MID& mid, int position, const VideoRegion* region) override;
  int SetVideoWindowParam(const MID& mid, int position, const std::u16string& label,
                          const std::u16string& font, int size) override;
  int SetVideoWindowVisible(const MID& mid, int position, bool visible) override;
  int SetVideoWindowOption(const MID& mid, int position, int angle) override;
  int GetMemberAudioLevel(const MID& mid, const im::UID& member, int* level) override;
  int GetNetworkQuality(const MID& mid) override;
  int GetTraffic(int* traffic12) override;
  int GetLocalAudioLevel(int* level) override;
  int GetMembersAudioLevel(const MID& mid, std::map<im::UID, int>* levels) override;
  int Reserved29(const MID&, int, int, int) override { return MeetingResultFeatureNotImplemented; }
  int Kick(const MID& mid, const im::UID& member, int ms) override;
  int SendGroupMessage(const MID& mid, const std::u16string& text, int64_t time) override;
  int SendSingleMessage(const MID& mid, const im::UID& receiver, const std::u16string& text,
                        int64_t time) override;
  int RequestChatHistory(const MID& mid, const std::string& session) override;
  int SendWBData(const MID& mid, network::session::_WhiteBoardPacket* packet, int length) override;
  int SendWBData2(const MID& mid, const im::UID& member,
                  network::session::_WhiteBoardPacket* packet, int length) override;
  int SyncWBHistory(const MID& mid, const im::UID& member,
                    network::session::_WhiteBoardPacket* packet, int length) override;
  void SetVideoRecvStatus(const MID& mid, bool on) override;
  void SetAudioRecvStatus(const MID& mid, bool on) override;
  void SetVoiceSendStatus(const MID& mid, bool on) override;
  void SetVideoSendStatus(const MID& mid, bool on) override;
  void SetVideoRecvExlusive(const MID& mid, int position) override;
  void SetScreenShareOption(const MID& mid, int option) override;
  int StartScreenShare(const MID& mid, int ignored) override;
  int SetScreenShareLevel(const MID& mid, int level) override;
  int StopScreenShare(const MID& mid, int ignored) override;
  void RefreshScreenShare() override;
  int ApplyScreenShare(const MID& mid) override;
  int ApproveScreenShare(const MID& mid, const im::UID& member, bool agree) override;
  int AuthorizeScreenShare(const MID& mid, const im::UID& member, bool allow) override;
  int SetScreenShareView(const MID& mid, uint16_t* first, uint16_t* second) override;
  int SendUICommand(const MID& mid, const std::string& action, const std::string& option) override;
  int SendUICommandTo(const MID& mid, const im::UID& member, const std::string& action,
                      const std::string& option) override;
  int SwitchLayout(const MID& mid, MeetingLayout layout, MeetingServiceType content,
                   int ms) override;

  // MeetingArrange.
  int AddHandler(ArrangementHandler* handler) override;
  int RemoveHandler(ArrangementHandler* handler) override;
  int AddListHandler(MeetingListHandler* handler) override;
  int RemoveListHandler(MeetingListHandler* handler) override;
  int QueryMeetingListByTime(std::list<MID>* meetings, int64_t begin, int64_t end, int ms) override;
  int QueryMeetingListByStatus(std::list<MID>* meetings, int status, int index, int size,
                               int ms) override;
  int QueryMeetingList(std::list<MID>* meetings, int index, int size, int ms) override;
  int GetMembers(const MID& mid, std::list<MemberInfo>& members) override;
  int QueryMemberList(const MID& mid, std::list<MemberInfo>* members, int ignored, int ms) override;
  int Reserved9() override;
  int RefreshMeetingList(int size, int index) override;
  int RefreshMemberList(const MID& mid, bool local) override;
  int RefreshMeeting(const MID& mid) override;
  int RefreshMember(const MID& mid, const std::string& member) override;
  int QueryMeeting(const MID& mid, MeetingInfo* info, int ms) override;
  int CreateMeetingWithMembers(MeetingInfo& info, const std::list<MemberInfo>& members,
                               int ms) override;
  int CreateMeeting(MeetingInfo& info, int ms) override;
  int DestroyMeeting(const MID& mid, const std::u16string& reason, int ignored) override;
  int ModifyMeeting(const MeetingInfo& info, int ms) override;
  int QuitMeeting(const MID& mid, int ms) override;
  int AddMembers(const MID& mid, std::list<MemberInfo> members, MeetingAnswer* answer,
                 int ms) override;
  int RemoveMembers(const MID& mid, std::list<MemberInfo> members, int ms) override;
  int GetMemberCount(const MID& mid, int* count, bool local) override;

  // MeetingListHandler: the component's own reactions to list changes.
  void OnMeetingChanged(const MID& mid) override;
  void OnMeetingUpdated(const MeetingInfo& info) override;
  void OnMeetingDeleted(const MID&) override {}
  void OnMemberChanged(const MemberInfo& member) override;
  void OnMemberUpdated(const MemberInfo&) override {}
  void OnMemberDeleted(const MID&, const im::UID&, int) override {}

  // MeetingEventHandler: session events of the running meeting.
  void OnMemberVideoChanged(const MID& mid, const im::UID& member, VideoStatus status,
                            int position) override;
  void OnScreenShareResolutionChanged(const MID& mid, uint16_t width, uint16_t height) override;
  void OnGroupChatMessage(const MID& mid, const im::UID& sender, const std::string& text,
                          int64_t time) override;
  void OnSingleChatMessage(const MID& mid, const im::UID& sender, const std::string& text,
                           int64_t time) override;
  void OnChatSessionActive(const MID& mid) override;
  void OnSessionConnected(const MID& mid, MeetingServiceType service) override;
  void OnSessionDisconnected(const MID& mid, MeetingServiceType service) override;
  void OnSessionClosed(const MID& mid, MeetingServiceType service) override;

  // gloox handlers ("ClientBase::ParseThread").
  bool handleIq(gloox::Tag*) override { return false; }
  bool handleIqID(gloox::Tag* stanza, int context) override;
  void handlePresence(gloox::Tag* stanza) override;
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession* session) override;

  // Member notifications: queued to the "AlmightyThread" pool and delivered
  // only while `mid` is still the running meeting.
  void NotifyAudioChanged(const MID& mid, const im::UID& member, AudioStatus state,
                          const im::UID& by);
  void NotifyVideoChanged(const im::UID& member, const MID& mid, VideoStatus state, int position);
  void NotifyVideoExchanged(const MID& mid, int first, int second);
  void NotifyScrshareAuthChanged(const MID& mid, const im::UID& member, ScrshareAuthStatus state);
  void NotifyVideoLayoutChanged(const MID& mid, VideoLayoutType layout,
                                const std::list<int>& positions);
  void NotifyMemberDeclineOpenVideo(const MID& mid, const im::UID& member);
  // At once, on the caller's thread; false when `mid` is not running.
  bool NotifySpokesmanChanged(const MID& mid, const im::UID& spokesman);

  // Sends `stanza` (taken over) tracked under `id` with `op`; when `wait`
  // and `ms` is not 0, blocks up to `ms` (-1 without limit) for the answer.
  // `meeting` (a generation from CurrentMeeting, kAnyMeeting for none) ties
  // an awaited request to the running meeting its command checked: when that
  // meeting has ended by the time the request is entered as pending, nothing
  // is sent and the result is MeetingResultNotRunning at once; when it ends
  // later, CleanMeeting completes the request with that result.
  static constexpr uint64_t kAnyMeeting = 0;
  int SendRequest(MeetingOperation op, gloox::Tag* stanza, const std::string& id, bool wait,
                  void* reply, int ms, uint64_t meeting = kAnyMeeting);
  // The meeting's address with `resource` (none when empty).
  std::string MakeMeetingJID(const std::string& resource, const MID& mid) const;
  bool IsCurrentMeeting(const MID& mid);
  // The running meeting's generation (never kAnyMeeting) when `mid` is the
  // running meeting, else kAnyMeeting: what a command checked, for tying its
  // request to that meeting (SendRequest).
  uint64_t CurrentMeeting(const MID& mid);
  // Drops the running meeting (stops, destroys and deletes it). A meeting
  // whose login a join awaits is only abandoned here: the join, woken at
  // once, disposes of it.
  void CleanMeeting();
  // Stops, destroys and deletes a meeting that is no longer installed.
  void DisposeMeeting(Meeting* meeting);
  // Under the write side of meetingLock_: takes the running meeting out and
  // gives it back for disposal, or null when there is none or a join's
  // login wait still uses it (then that wait is ended).
  Meeting* TakeMeetingLocked(Meeting* replacement);
  // Starts the installed meeting of join `mid` (its login wait) without the
  // meeting lock. When the meeting ended meanwhile, `ended` is set and the
  // meeting is disposed of already (MeetingResultNotRunning).
  int StartJoinedMeeting(const MID& mid, int ms, bool* ended);

  // Runs `task` on the notification queue after every member notification
  // queued before it ("AlmightyThread").
  void Enqueue(std::function<void()> task);

  // Device reports to the meeting service.
  int SendAudioStatus(const MID& mid, const im::UID& member, const std::string& state);
  // `meeting` as for SendRequest.
  int SendVideoStatus(const MID& mid, const im::UID& member, bool open, int position, int ms,
                      uint64_t meeting = kAnyMeeting);
  int CloseMemberVideo(const MID& mid, const im::UID& member);
  int AllocateVideoId(const MID& mid, int* position, uint64_t meeting = kAnyMeeting);
  int ReleaseVideoId(const MID& mid);
  int DeclineOpenVideo(const MID& mid, const im::UID& requester, int ms,
                       uint64_t meeting = kAnyMeeting);
  int ConfirmVideoExchange(const MID& mid, int vid, int vid2);
  int ReportVideoExchangeFailed(const MID& mid, int vid, int vid2);

  // The own microphone and camera (the local user's side of EnableAudio and
  // EnableVideo).
  int EnableLocalAudio(const MID& mid, const im::UID& member, bool on);
  int EnableLocalVideo(const MID& mid, const im::UID& member, bool on, int ms);

  // Builds the running meeting of a forwarding join from the request, the
  // own user and the join context (which the meeting then owns); null when
  // it cannot be built.
  using MeetingMaker = std::function<std::unique_ptr<Meeting>(
      const MeetingRequest& request, const im::UID& self, JoinContext* context)>;
  void SetMeetingMaker(MeetingMaker maker);
  // Asks for every member's state (the probe); waits up to `ms`.
  int ProbeMemberStatus(const MID& mid, int ms, uint64_t meeting = kAnyMeeting);

  // For tests: the list, the running meeting's installation, the own user.
  LocalMeetingList& MeetingList() { return list_; }
  void InstallMeeting(std::unique_ptr<Meeting> meeting);
  bool LoggedIn() const { return loggedIn_; }
  // For tests: runs on the command's thread each time an awaited request is
  // about to be entered as pending, after the command's own checks (a test
  // ends the meeting right there).
  void SetPendingHook(std::function<void(MeetingOperation)> hook);
  const proto::Namespaces& Namespaces() const { return ns_; }

 private:
  struct PendingRequest {
    bool done = false;
    int result = 0;
    void* reply = nullptr;
    bool inMeeting = false;  // about the running meeting: ends with it
  };
  // Completes every awaited request about the running meeting with
  // MeetingResultNotRunning: the meeting ended, no answer will matter.
  void EndMeetingRequests();
  // Whether the meeting of generation `meeting` still runs.
  bool StillRunning(uint64_t meeting);

  // Runs `call` on every manager handler in registration order, under the
  // read side of the handler-list lock.
  template <class Call>
  void WalkHandlers(Call call) {
    if (!handlersLock_.LockShared()) return;
    for (MeetingManagerHandler* handler : handlers_) call(handler);
    handlersLock_.UnlockShared();
  }
  template <class Call>
  void WalkArrangementHandlers(Call call) {
    std::lock_guard<std::mutex> lock(arrangementMutex_);
    for (ArrangementHandler* handler : arrangementHandlers_) call(handler);
  }
  // Queues a member notification body with copies of its arguments.
  template <class... Params, class... Args>
  void Queue(void (MeetingComponent::*body)(Params...), Args&&... args) {
    Enqueue([this, body, params = std::make_tuple(std::decay_t<Params>(args)...)]() mutable {
      std::apply([&](auto&... p) { (this->*body)(p...); }, params);
    });
  }
  void DrainNotifications();
  // Under the pending mutex: the waiting entry of the stanza's id, or null.
  PendingRequest* FindPending(const gloox::Tag* stanza);
  // Under the pending mutex: completes and removes the stanza's entry.
  void Complete(const gloox::Tag* stanza, int code);
  void handleIqResult(gloox::Tag* stanza, int op);
  void handleIqError(gloox::Tag* stanza, int op);
  im::UID OwnUser() const;
  std::string OwnResource() const;
  std::string NewId();
  bool OnParseThread() const { return parseThread_.load() == std::this_thread::get_id(); }
  // Sends a request that the component makes of its own accord on a change
  // of the local list. While an answer is being read, it waits until the
  // reader has woken its caller and let go of the request lock.
  void SendFollowUp(std::function<void()> send);

  // Answer readers of arranged meetings.
  void OnGetMeetingList(gloox::Tag* stanza);
  void OnGetMemberList(gloox::Tag* stanza);
  void OnRefreshMeetingList(gloox::Tag* stanza);
  void OnRefreshMemberList(gloox::Tag* stanza);
  void OnRefreshMeeting(gloox::Tag* stanza);
  void OnRefreshMember(gloox::Tag* stanza);
  void OnCreateMeeting(gloox::Tag* stanza);
  void OnGetMeeting(gloox::Tag* stanza);
  int SendListPage(MeetingOperation op, std::list<MID>* meetings, int status, int index, int size,
                   int ms);
  int SendMemberListRequest(MeetingOperation op, const MID& mid, std::list<MemberInfo>* out,
                            int ms);
  int SendCreate(MeetingInfo& info, const std::list<MemberInfo>* members, int ms);

  // Pushed events ("ClientBase::ParseThread").
  void OnPresenceAvailable(const gloox::Tag& presence);
  void OnPreXAdmin(const gloox::Tag& presence, const gloox::Tag& x);
  void OnPreXAdminCmd(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXAdminCmdData(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXAdminCmdLayout(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXAdminCmdDevice(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXAdminCmdMember(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXAdminCmdScreenShare(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXAdminMembers(const gloox::Tag& presence, const gloox::Tag& members);
  void OnPreXSpokesmanCmd(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXUser(const gloox::Tag& presence, const gloox::Tag& x);
  void OnPreXUserCmd(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXUserCmdDevice(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXUserCmdScreenShare(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXUserCmdUI(const gloox::Tag& presence, const gloox::Tag& cmd);
  void OnPreXUserJoin(const gloox::Tag& presence, const gloox::Tag& join);
  void OnPreXUserInvite(const gloox::Tag& presence, const gloox::Tag& invite);
  void OnPreXUserStart(const gloox::Tag& presence, const gloox::Tag& start);
  void OnPreXUserUpdate(const gloox::Tag& presence, const gloox::Tag& update);
  void OnPreXUserMembers(const gloox::Tag& presence, const gloox::Tag& members);
  void OnPreXUserQuit(const gloox::Tag& presence, const gloox::Tag& quit);
  void OnPresenceUnavailable(const gloox::Tag& presence);
  void OnPreUnavailableUserStop(const gloox::Tag& presence, const gloox::Tag& stop);
  void OnPreUnavailableUserNotice(const gloox::Tag& presence, const gloox::Tag& notice);
  void OnPreUnavailableUserDestroy(const gloox::Tag& presence, const gloox::Tag& destroy);
  // One item of a members list: a kept member's new permission is stored;
  // true (with the member's record) when the item removes the member.
  bool RemovedByMembersItem(const MID& mid, const gloox::Tag& item, MemberInfo& record);
  // Device events, run on the notification queue.
  void AdminDeviceCommand(const gloox::Tag& presence, const gloox::Tag& cmd);
  void AdminVideoForSelf(Meeting& meeting, const MID& mid, const im::UID& admin,
                         const gloox::Tag& video);
  void AdminVideoForMember(Meeting& meeting, const MID& mid, const im::UID& member,
                           const gloox::Tag& video);
  void MemberDeviceReport(const gloox::Tag& presence, const gloox::Tag& cmd);
  // The member's record: the local list's when it knows the member.
  MemberInfo MemberRecord(const MID& mid, const im::UID& member);

  // Answer readers of the running meeting's requests.
  void OnProbeStatus(gloox::Tag* stanza, int op);
  void OnJoinMeeting(gloox::Tag* stanza);
  int PreJoin(MeetingAnswer* answer, int ms);
  // `meeting`: the generation of the joined meeting.
  void DoInitializeMeeting(MID mid, uint64_t meeting);
  // A user-interface command to the meeting or a member.
  gloox::Tag* UiCommand(const std::string& to, const std::string& action,
                        const std::string& option);

  // Queued notification bodies.
  void DoNotifyAudioChanged(MID mid, im::UID member, im::UID by, AudioStatus state);
  void DoNotifyMemberAudioChanged(MID mid, im::UID member, AudioStatus state);
  void DoNotifyMemberVideoChanged(MID mid, im::UID member, VideoStatus state, int position);
  void DoNotifyVideoExchanged(MID mid, int first, void* firstWindow, int second,
                              void* secondWindow);
  void DoNotifyScrshareAuthChanged(MID mid, im::UID member, ScrshareAuthStatus state);
  void DoNotifyVideoLayoutChanged(MID mid, VideoLayoutType layout, std::list<int> positions);
  void DoNotifyMemberDeclineOpenVideo(MID mid, im::UID member);

  // Runs `call` with the running meeting under the read side of its lock;
  // 1033 when `mid` is not the running meeting.
  template <class Call>
  int WithMeeting(const MID& mid, Call call) {
    if (!meetingLock_.LockShared()) return -1;
    int result = MeetingResultNotRunning;
    if (meeting_ != nullptr && meeting_->GetMID() == mid) result = call(*meeting_);
    meetingLock_.UnlockShared();
    return result;
  }

  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> initialised_{false};
  log4cplus::Logger logger_;
  im::IMClient* const client_;
  mutable std::mutex ownMutex_;
  im::UID ownUser_;
  MeetingMessageSession* session_ = nullptr;  // owned by the client
  const std::string domain_;
  const proto::Namespaces ns_;

  std::recursive_mutex pendingMutex_;
  std::condition_variable_any pendingDone_;
  std::map<std::string, PendingRequest*> pending_;
  std::mutex hookMutex_;
  std::function<void(MeetingOperation)> pendingHook_;  // hookMutex_

  std::mutex arrangementMutex_;
  std::list<ArrangementHandler*> arrangementHandlers_;

  os::RWLock handlersLock_;
  std::list<MeetingManagerHandler*> handlers_;

  os::RWLock meetingLock_;
  Meeting* meeting_ = nullptr;  // owned; one running meeting at most
  // Counts the meetings installed and cleaned (under meetingLock_): a
  // command that let go of the lock to wait for the service finds out
  // whether it still has the same meeting.
  uint64_t meetingGeneration_ = 0;
  // The installed meeting whose login a join awaits without the lock (under
  // meetingLock_): whoever takes it out leaves its disposal to the join.
  Meeting* starting_ = nullptr;

  LocalMeetingList list_;
  MeetingTraffic traffic_;
  std::mutex trafficMutex_;
  std::atomic<std::thread::id> parseThread_{};
  // The parse thread's own: whether it is reading an answer, and the
  // requests the answer's list changes asked for, sent in this order once
  // the reader is done.
  bool readingAnswer_ = false;
  std::vector<std::function<void()>> followUps_;

  std::mutex makerMutex_;
  MeetingMaker meetingMaker_;

  std::mutex notifyMutex_;
  std::deque<std::function<void()>> notifyQueue_;
  bool draining_ = false;
};

// The hall addresses of a join answer's address document: one service's
// session id and addresses ("/resource/<service>/listenAddr//addr"), all four
// services of a forwarding meeting, or the chat service of a p2p meeting.
int ParseAddressList(const gloox::Tag* document, const std::string& service,
                     ServerAddressList& list);
int ParseForwordingAddress(const std::string& text, JoinContext& context);
int ParseP2PAddress(const std::string& text, JoinContext& context);

}  // namespace meeting
