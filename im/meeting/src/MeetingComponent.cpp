// Construction, start and end of the meeting component, the account events,
// the request machinery and the dispatch of answers and errors.
#include "MeetingComponent.h"

#include <gloox/jid.h>
#include <log4cplus/loggingmacros.h>

#include <chrono>

#include "imcore/Logging.h"
#include "xmpp/IMClient.h"

namespace meeting {
namespace {

// The message kinds the meeting session takes: chat, error, group chat and
// normal (not headline).
constexpr int kMeetingSessionTypes = 0x17000;

// The requests that concern the running meeting (its members, devices,
// roles and layout), as against the arranged meetings and the join itself.
bool AboutTheRunningMeeting(MeetingOperation op) {
  // True means the request dies with the meeting: SendRequest stores this as inMeeting, and
  // EndMeetingRequests completes only such entries. A new operation not listed here stays pending
  // after the meeting ends, until its answer or its time-out.
  switch (op) {
    case MOGetMemberStatus:
    case MOKickMember:
    case MOSetAudio:
    case MOSetVideo:
    case MOSetVideoPostion:
    case MOSetSpokesman:
    case MOSetLayout:
    case MOAllocateVideoId:
    case MOVideoDecline:
      return true;
    default:
      return false;
  }
}

// The stanza's text with every password blanked: error answers may echo the
// request.
std::string RedactedXml(const gloox::Tag& stanza) {
  // Works on a clone, because handleIqError still has to read the original stanza after it is
  // logged.
  std::unique_ptr<gloox::Tag> copy(stanza.clone());
  std::vector<gloox::Tag*> open{copy.get()};
  // An explicit stack walks the whole tree, so a password nested at any depth is found without
  // recursion.
  while (!open.empty()) {
    gloox::Tag* tag = open.back();
    open.pop_back();
    if (tag->name() == "password") tag->setCData("");
    for (gloox::Tag* child : tag->children()) open.push_back(child);
  }
  return copy->xml();
}

// A handler called under the read side may call back into the component and take the same read
// side again. If that second read queued behind a waiting writer, which itself waits for the first
// read, neither would move.
os::RWLock::Options NestedReads() {
  os::RWLock::Options options;
  options.nestedReadsPassWaitingWriters = true;
  return options;
}

}  // namespace

// Depends on the header's declaration order: domain_ comes before ns_, whose initialiser reads it
// when protocolHost is empty. serviceDomain is moved from at that point and must not be read
// afterwards. Nothing is registered with the client until Init.
MeetingComponent::MeetingComponent(im::IMClient* client, MeetingSettings settings)
    : logger_(logging::LoggerConfig::GetLogger("MeetingComponent")),
      client_(client),
      domain_(std::move(settings.serviceDomain)),
      ns_(settings.protocolHost.empty() ? domain_ : settings.protocolHost),
      handlersLock_(NestedReads()),
      meetingLock_(NestedReads()) {
  LOG4CPLUS_DEBUG(logger_, "MeetingComponent()");
}

MeetingComponent::~MeetingComponent() {
  LOG4CPLUS_DEBUG(logger_, "~MeetingComponent()");
  Destroy();
  // Queued notifications capture this, so they must be finished before the registrations and
  // members they may use go away.
  WaitForPendingTasks();
  // Tests session_ and not initialised_, which Destroy has already cleared. A null session means
  // Init never ran, so there is nothing to unregister.
  if (session_ != nullptr) {
    client_->removePresenceHandler(gloox::JID(domain_), this);
    client_->removeIDHandler(this);
    session_->removeMessageHandler();
    client_->disposeMessageSession(session_);
    session_ = nullptr;
  }
  list_.RemoveListener(this);
}

int MeetingComponent::Init() {
  if (initialised_) return MeetingResultAlreadyInitialized;
  LOG4CPLUS_DEBUG(logger_, "初始化MeetingComponent");
  client_->registerPresenceHandler(gloox::JID(domain_), this);
  session_ = new MeetingMessageSession(client_, gloox::JID(domain_), kMeetingSessionTypes);
  session_->registerMessageHandler(this);
  AddListHandler(this);
  initialised_ = true;
  return 0;
}

// Ends the running meeting but leaves the client registrations and the session in place; the
// destructor removes those. A second call returns MeetingResultNotRunning, so the destructor may
// follow an explicit Destroy.
int MeetingComponent::Destroy() {
  LOG4CPLUS_DEBUG(logger_, "销毁MeetingComponent");
  if (!initialised_) return MeetingResultNotRunning;
  MID running;
  // Only the id is copied under the read side. The lock has to be free again before CleanMeeting,
  // which takes the write side and would otherwise wait for this thread's own read.
  if (meetingLock_.LockShared()) {
    if (meeting_ != nullptr) running = meeting_->GetMID();
    meetingLock_.UnlockShared();
  }
  // An id of 0 stands for no running meeting, since running stays default-constructed in that
  // case.
  if (running.GetID() != 0) {
    LOG4CPLUS_DEBUG(logger_, "正在删除会议……");
    LeaveMeeting(running, std::u16string());
    CleanMeeting();
  }
  initialised_ = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Account events

void MeetingComponent::OnLogin(const im::UID& uid, const std::string&, const std::string&,
                               const std::string&) {
  {
    // The uid is stored before loggedIn_ is set, so a thread that sees the flag raised by this
    // login also finds its user.
    std::lock_guard<std::mutex> lock(ownMutex_);
    ownUser_ = uid;
  }
  loggedIn_ = true;
}

void MeetingComponent::OnLogout() {
  MID running;
  if (meetingLock_.LockShared()) {
    if (meeting_ != nullptr) running = meeting_->GetMID();
    meetingLock_.UnlockShared();
  }
  if (running.GetID() != 0) {
    MeetingInfo info(running);
    // Read before list_.Clear() below empties the list, so the handlers still get the meeting's
    // record.
    list_.GetMeeting(info);
    // Cleaned before the handlers are told, so a handler that asks about this meeting no longer
    // finds it running.
    CleanMeeting();
    WalkArrangementHandlers([&](ArrangementHandler* h) { h->OnMeetingStopped(this, info); });
  }
  list_.Clear();
  loggedIn_ = false;
}

void MeetingComponent::OnDisconnect(bool, int) {
  // After OnLogout the flag is already down, so the disconnect that may follow a logout does
  // nothing. Unlike OnLogout, this path does not call OnMeetingStopped itself.
  if (!loggedIn_) return;
  CleanMeeting();
  list_.Clear();
  loggedIn_ = false;
}

im::UID MeetingComponent::OwnUser() const {
  std::lock_guard<std::mutex> lock(ownMutex_);
  return ownUser_;
}

std::string MeetingComponent::OwnResource() const {
  // The user name of the client's own address: bound when it has one.
  const std::string bound = client_->jid().username();
  return bound.empty() ? OwnUser().UserName() : bound;
}

std::string MeetingComponent::NewId() { return client_->getID(); }

std::string MeetingComponent::MakeMeetingJID(const std::string& resource, const MID& mid) const {
  // With mid text "42" and domain D, resource "bob" gives "42@D/bob" and an empty resource gives
  // "42@D".
  std::string jid = mid.ToString() + "@" + domain_;
  if (!resource.empty()) jid += "/" + resource;
  return jid;
}

// ---------------------------------------------------------------------------
// Handler lists

int MeetingComponent::AddHandler(MeetingManagerHandler* handler) {
  if (handler == nullptr) return MeetingResultInvalidArgument;
  // The write side waits until running walks are over, so the list never changes under
  // WalkHandlers. The list holds plain pointers and owns nothing: a handler must be removed before
  // it is deleted.
  handlersLock_.Lock();
  int result = 0;
  if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) {
    result = MeetingResultAlreadyExists;
  } else {
    handlers_.push_back(handler);
  }
  handlersLock_.Unlock();
  return result;
}

// Once this returns, no WalkHandlers call is still using the handler, because the write side had
// to wait for the walks in progress.
int MeetingComponent::RemoveHandler(MeetingManagerHandler* handler) {
  if (handler == nullptr) return MeetingResultInvalidArgument;
  handlersLock_.Lock();
  auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  const int result = it == handlers_.end() ? MeetingResultNotFound : 0;
  if (it != handlers_.end()) handlers_.erase(it);
  handlersLock_.Unlock();
  return result;
}

int MeetingComponent::AddHandler(ArrangementHandler* handler) {
  if (handler == nullptr) return MeetingResultInvalidArgument;
  // WalkArrangementHandlers holds this same non-recursive mutex during its callbacks, so an
  // ArrangementHandler must not add or remove handlers from inside one.
  std::lock_guard<std::mutex> lock(arrangementMutex_);
  if (std::find(arrangementHandlers_.begin(), arrangementHandlers_.end(), handler) !=
      arrangementHandlers_.end()) {
    return MeetingResultAlreadyExists;
  }
  arrangementHandlers_.push_back(handler);
  return 0;
}

int MeetingComponent::RemoveHandler(ArrangementHandler* handler) {
  if (handler == nullptr) return MeetingResultInvalidArgument;
  std::lock_guard<std::mutex> lock(arrangementMutex_);
  auto it = std::find(arrangementHandlers_.begin(), arrangementHandlers_.end(), handler);
  if (it == arrangementHandlers_.end()) return MeetingResultNotFound;
  arrangementHandlers_.erase(it);
  return 0;
}

// ---------------------------------------------------------------------------
// The running meeting

bool MeetingComponent::IsCurrentMeeting(const MID& mid) {
  // The result is a snapshot: the meeting may end as soon as the lock is released. A command that
  // goes on to wait for the service should carry the generation from CurrentMeeting instead.
  if (!meetingLock_.LockShared()) return false;
  const bool current = meeting_ != nullptr && meeting_->GetMID() == mid;
  meetingLock_.UnlockShared();
  return current;
}

uint64_t MeetingComponent::CurrentMeeting(const MID& mid) {
  // A caller must treat kAnyMeeting as a refusal and stop. Passed on to SendRequest it would mean
  // a request tied to no meeting, and the check for an ended meeting would be skipped.
  if (!meetingLock_.LockShared()) return kAnyMeeting;
  const uint64_t generation =
      meeting_ != nullptr && meeting_->GetMID() == mid ? meetingGeneration_ : kAnyMeeting;
  meetingLock_.UnlockShared();
  return generation;
}

bool MeetingComponent::StillRunning(uint64_t meeting) {
  if (!meetingLock_.LockShared()) return false;
  // Compares generations and not ids, because the same meeting can be left and joined again.
  // Installed as generation 1, cleaned (2) and installed again (3), it has the same MID, yet
  // StillRunning(1) is false.
  const bool running = meeting_ != nullptr && meetingGeneration_ == meeting;
  meetingLock_.UnlockShared();
  return running;
}

Meeting* MeetingComponent::TakeMeetingLocked(Meeting* replacement) {
  Meeting* old = meeting_;
  meeting_ = replacement;
  // Counts on every call, installing or cleaning. The first installed meeting therefore has
  // generation 1, and 0 stays free for kAnyMeeting.
  ++meetingGeneration_;
  if (old != nullptr && old == starting_) {
    // The join's login wait holds no lock: it is woken here, and the join
    // disposes of the meeting once its Start has returned.
    starting_ = nullptr;
    old->AbandonStart();
    return nullptr;
  }
  return old;
}

void MeetingComponent::InstallMeeting(std::unique_ptr<Meeting> meeting) {
  meetingLock_.Lock();
  Meeting* old = TakeMeetingLocked(meeting.release());
  meetingLock_.Unlock();
  // Deleted after the lock is released, so the destructor does not hold up threads waiting for the
  // meeting. Deleting null is harmless when nothing was installed or a join keeps the old meeting.
  delete old;
}

void MeetingComponent::CleanMeeting() {
  meetingLock_.Lock();
  // Noted before the meeting is taken out: TakeMeetingLocked also returns null for a meeting whose
  // login is still awaited, and the requests about that one must be ended too.
  const bool running = meeting_ != nullptr;
  Meeting* meeting = TakeMeetingLocked(nullptr);
  // Released before the teardown, so that stopping the meeting does not block the threads that
  // only want to look at meeting_.
  meetingLock_.Unlock();
  // Commands awaiting the service about this meeting return now rather than
  // after their time-out; their late answers find nothing pending.
  if (running) EndMeetingRequests();
  if (meeting == nullptr) {
    LOG4CPLUS_DEBUG(logger_, "_meeting is NULL, don't need to clean.");
    return;
  }
  DisposeMeeting(meeting);
}

// Takes ownership. The meeting must already be out of meeting_, so that no WithMeeting call can
// reach it while it is stopped and deleted.
void MeetingComponent::DisposeMeeting(Meeting* meeting) {
  const std::string mid = meeting->GetMID().ToString();
  LOG4CPLUS_DEBUG(logger_, "Deleting meeting " << mid << "...");
  const auto start = std::chrono::steady_clock::now();
  // Detached first, so that events raised by stopping the meeting do not come back into the
  // component.
  meeting->RemoveEventHandler(this);
  meeting->Stop();
  MeetingTraffic traffic;
  // Read after Stop, to include the traffic up to the end, and before Destroy, while the meeting
  // can still be asked.
  meeting->GetTraffic(traffic);
  const int* c = traffic.counters;
  // Counter 0 is sent and 1 is received. The sum is made in 64 bits because two int counters can
  // exceed int: 2,000,000,000 + 1,000,000,000 does not fit in 32 bits.
  LOG4CPLUS_DEBUG(logger_, "meeting " << mid << "'s network flow statistics: total="
                                      << FormatBytes(int64_t{c[0]} + c[1]) << ",sent="
                                      << FormatBytes(c[0]) << ",received=" << FormatBytes(c[1]));
  const char* names[] = {
      "    voice : total=", "    video : total=", "     chat : total=", "       wb : total="};
  for (int i = 0; i < 4; ++i) {
    // Each service has a pair, out and then in, after the two totals: i = 0 reads counters 2 and
    // 3, i = 3 reads 8 and 9. Counters 10 and 11 are not logged but are added to the sum below.
    const int out = c[2 + 2 * i], in = c[3 + 2 * i];
    LOG4CPLUS_DEBUG(logger_, names[i] << FormatBytes(int64_t{out} + in) << ",in=" << FormatBytes(in)
                                      << ",out=" << FormatBytes(out));
  }
  {
    std::lock_guard<std::mutex> lock(trafficMutex_);
    for (int i = 0; i < 12; ++i) traffic_.counters[i] += traffic.counters[i];
  }
  meeting->Destroy();
  delete meeting;
  LOG4CPLUS_DEBUG(logger_, "Delete meeting consumes "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()
                               << " MS");
}

int MeetingComponent::GetTraffic(int* traffic12) {
  if (traffic12 == nullptr) return MeetingResultInvalidArgument;
  {
    std::lock_guard<std::mutex> lock(trafficMutex_);
    // Overwrites the caller's array, which must have room for 12 ints. The two locks are taken one
    // after the other and never together.
    for (int i = 0; i < 12; ++i) traffic12[i] = traffic_.counters[i];
  }
  // The running meeting's counters on top of those of the meetings before.
  if (meetingLock_.LockShared()) {
    if (meeting_ != nullptr) {
      MeetingTraffic running;
      meeting_->GetTraffic(running);
      for (int i = 0; i < 12; ++i) traffic12[i] += running.counters[i];
    }
    meetingLock_.UnlockShared();
  }
  return 0;
}

int MeetingComponent::GetLocalAudioLevel(int* level) {
  if (level == nullptr) return MeetingResultInvalidArgument;
  if (!meetingLock_.LockShared()) return -1;
  // Without a running meeting the level is 0 and the result -1. If the lock cannot be taken, the
  // level is left untouched.
  int result = -1;
  *level = 0;
  if (meeting_ != nullptr) result = meeting_->GetLocalAudioLevel(*level);
  meetingLock_.UnlockShared();
  return result;
}

// ---------------------------------------------------------------------------
// Requests

void MeetingComponent::SetPendingHook(std::function<void(MeetingOperation)> hook) {
  std::lock_guard<std::mutex> lock(hookMutex_);
  pendingHook_ = std::move(hook);
}

// The stanza is consumed on every path past the null check. reply points into the caller's storage
// and is filled on the parse thread under pendingMutex_; its real type must be the one that the
// reader of op casts it to.
int MeetingComponent::SendRequest(MeetingOperation op, gloox::Tag* stanza,
                                  const std::string& stanzaId, bool wait, void* reply, int ms,
                                  uint64_t meeting) {
  if (stanza == nullptr) return -1;
  // A copy: the caller's id may live in the stanza, which the client frees
  // once sent, and a timed-out wait still needs it.
  const std::string id = stanzaId;
  // Only the parse thread delivers answers: a wait there could never end,
  // so a request made there is sent without waiting.
  const bool blocking = wait && ms != 0 && !OnParseThread();
  // Lives on this stack frame while pending_ holds a pointer to it. Every way out of the blocking
  // path must therefore leave the entry removed, by Complete, by EndMeetingRequests or by an erase
  // here.
  PendingRequest request;
  request.reply = reply;
  request.inMeeting = AboutTheRunningMeeting(op);
  if (blocking) {
    std::function<void(MeetingOperation)> hook;
    {
      std::lock_guard<std::mutex> lock(hookMutex_);
      // Copied out and run without hookMutex_, so the hook may itself replace the hook or end the
      // meeting.
      hook = pendingHook_;
    }
    if (hook) hook(op);
    {
      std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
      // Entered before the stanza is sent, so that even an immediate answer finds its entry.
      pending_[id] = &request;
    }
    // The meeting the command checked may have ended since. CleanMeeting
    // takes the meeting out before it completes the pending requests, so
    // looking after the entry is in: either the look sees the end, or the
    // end comes later and completes the entry. Without this look, an end
    // between the command's check and the entry left it to its time-out.
    if (meeting != kAnyMeeting && !StillRunning(meeting)) {
      {
        std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
        // CleanMeeting may have completed and removed the entry already; erasing a missing id does
        // nothing.
        pending_.erase(id);
      }
      // The client never received this stanza, so it is freed here; on the normal path send takes
      // it over.
      delete stanza;
      LOG4CPLUS_DEBUG(logger_, MeetingOperationName(op) << " not sent: the meeting ended");
      return MeetingResultNotRunning;
    }
  }
  // Tracked before sending, or a quick answer could arrive before the client knows whom to give it
  // to.
  client_->trackID(this, id, op);
  client_->send(stanza);
  // A caller that wanted to wait but runs on the parse thread gets MeetingResultTimeout: the
  // request went out, but its outcome is unknown and reply will not be filled. Without a wished
  // wait the result is 0.
  if (!blocking) return wait && ms != 0 ? MeetingResultTimeout : 0;
  // The answer may have come already; the predicate then sees done and the wait returns at once.
  // The calling thread must not hold pendingMutex_ itself, since the wait releases only one level
  // of the recursive mutex and no answer could get in.
  std::unique_lock<std::recursive_mutex> lock(pendingMutex_);
  if (ms < 0) {
    pendingDone_.wait(lock, [&] { return request.done; });
    return request.result;
  }
  // notify_all wakes every waiter whichever request was completed, so each one tests its own done
  // flag.
  if (pendingDone_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return request.done; })) {
    return request.result;
  }
  // Still under the lock: after this no reader can find the entry, so none writes to request or
  // reply once the caller has gone on. A late answer is ignored.
  pending_.erase(id);
  return MeetingResultTimeout;
}

void MeetingComponent::SendFollowUp(std::function<void()> send) {
  // The thread test must come first. readingAnswer_ and followUps_ have no lock because only the
  // parse thread touches them.
  if (OnParseThread() && readingAnswer_) {
    followUps_.push_back(std::move(send));
    return;
  }
  send();
}

void MeetingComponent::EndMeetingRequests() {
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!it->second->inMeeting) {
      ++it;
      continue;
    }
    it->second->result = MeetingResultNotRunning;
    it->second->done = true;
    // The waiter's frame stays alive here, because the waiter needs pendingMutex_ to leave its
    // wait.
    it = pending_.erase(it);
  }
  pendingDone_.notify_all();
}

// The pointer is good only while the caller holds pendingMutex_; once it is released, a timed-out
// request may be gone.
MeetingComponent::PendingRequest* MeetingComponent::FindPending(const gloox::Tag* stanza) {
  auto it = pending_.find(stanza->findAttribute("id"));
  return it == pending_.end() ? nullptr : it->second;
}

void MeetingComponent::Complete(const gloox::Tag* stanza, int code) {
  // The mutex is recursive because several answer readers already hold it when they call this.
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  auto it = pending_.find(stanza->findAttribute("id"));
  // No entry means the request was not awaited, timed out or ended with its meeting.
  if (it == pending_.end()) return;
  it->second->result = code;
  it->second->done = true;
  pending_.erase(it);
  pendingDone_.notify_all();
}

bool MeetingComponent::handleIqID(gloox::Tag* stanza, int context) {
  // Stored anew with each answer, so a later parse thread replaces an earlier one. Until the first
  // store the default id matches no running thread, and OnParseThread is false.
  parseThread_ = std::this_thread::get_id();
  const std::string type = stanza->findAttribute("type");
  if (type == "result") {
    LOG4CPLUS_DEBUG(logger_, "handleIqID " << MeetingOperationName(context));
    readingAnswer_ = true;
    handleIqResult(stanza, context);
    readingAnswer_ = false;
    // The caller has its result; what the answer's list changes ask of the
    // service goes out now, ahead of anything the parse thread sends later.
    std::vector<std::function<void()>> followUps;
    // readingAnswer_ is already false, so a follow-up that leads to another SendFollowUp sends it
    // at once and does not add to the list being walked.
    followUps.swap(followUps_);
    for (const auto& send : followUps) send();
  } else if (type == "error") {
    LOG4CPLUS_DEBUG(logger_, "handleIqID " << MeetingOperationName(context)
                                           << " failed : " << RedactedXml(*stanza));
    handleIqError(stanza, context);
  }
  return true;
}

void MeetingComponent::handleIqResult(gloox::Tag* stanza, int op) {
  switch (op) {
    case MOGetMeetingList:
      OnGetMeetingList(stanza);
      break;
    case MOGetMeeting:
      OnGetMeeting(stanza);
      break;
    case MOGetMemberList:
      OnGetMemberList(stanza);
      break;
    case MOGetMember:
      break;
    case MOGetMemberStatus:
    case MORefreshMemberStatus:
      OnProbeStatus(stanza, op);
      break;
    case MORefreshMeetingList:
      OnRefreshMeetingList(stanza);
      break;
    case MORefreshMemberList:
      OnRefreshMemberList(stanza);
      break;
    case MORefreshMeeting:
      OnRefreshMeeting(stanza);
      break;
    case MORefreshMember:
      OnRefreshMember(stanza);
      break;
    case MOCreateMeeting:
      OnCreateMeeting(stanza);
      break;
    case MODelMember: {
      // Held until Complete, because the member list behind reply belongs to the waiting caller,
      // who could otherwise time out and leave during the loop. The local members go only once the
      // service has confirmed, and before the caller wakes.
      std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
      PendingRequest* request = FindPending(stanza);
      if (request == nullptr) break;
      const MID mid = proto::MidOfJid(stanza->findAttribute("from"));
      if (auto* members = static_cast<std::list<MemberInfo>*>(request->reply)) {
        for (const MemberInfo& member : *members) list_.DeleteMember(mid, member.member, 1);
      }
      Complete(stanza, 0);
      break;
    }
    case MOStopMeeting: {
      std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
      if (FindPending(stanza) == nullptr) break;
      // The meeting stays in the list and goes back to ready; the status changes before the caller
      // is woken.
      list_.SetMeetingStatus(proto::MidOfJid(stanza->findAttribute("from")), MeetingStatusReady);
      Complete(stanza, 0);
      break;
    }
    case MOJoinMeeting:
      OnJoinMeeting(stanza);
      break;
    case MOAllocateVideoId: {
      std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
      PendingRequest* request = FindPending(stanza);
      if (request == nullptr) break;
      const gloox::Tag* vid = stanza->findTag("/iq/query/cmd/vid");
      auto* out = static_cast<int*>(request->reply);
      // A missing or empty vid fails the request with -1 and leaves the caller's number as it was.
      if (out != nullptr && vid != nullptr && !vid->cdata().empty()) {
        *out = StringToInt(vid->cdata());
        Complete(stanza, 0);
      } else {
        Complete(stanza, -1);
      }
      break;
    }
    default:
      // The remaining operations need no data from the answer, so its arrival alone is success. A
      // context outside the operation range is ignored.
      if (op >= 0 && op <= MOVideoDecline) Complete(stanza, 0);
      break;
  }
}

void MeetingComponent::handleIqError(gloox::Tag* stanza, int op) {
  // Held throughout, so the caller's reply stays valid while the error details are written into
  // it.
  std::lock_guard<std::recursive_mutex> lock(pendingMutex_);
  PendingRequest* request = FindPending(stanza);
  if (request == nullptr) return;
  const gloox::Tag* error = stanza->findChild("error");
  if (error == nullptr) {
    Complete(stanza, -1);
    return;
  }
  // The first condition the table knows wins.
  int code = -1;
  // An unknown child followed by a known condition gives the known one's result. With no known
  // condition the result is MeetingResultUnknown, and with no children it stays -1.
  for (const gloox::Tag* child : error->children()) {
    if (child->name() == "bad-request") {
      code = MeetingResultBadRequest;
      break;
    }
    code = proto::StanzaErrorToResult(child->name());
    if (code != MeetingResultUnknown) break;
  }
  const int errorCode = StringToInt(error->findAttribute("code"));
  // The cast fits only operations whose reply is a MeetingAnswer; for MODelMember, say, it is a
  // member list. Use answer only behind a test of op, as the branches below do.
  auto* answer = static_cast<MeetingAnswer*>(request->reply);
  if (op == MOAddMember) {
    LOG4CPLUS_DEBUG(logger_, "MOAddMember数据包返回");
    if (answer != nullptr && code == MeetingResultPaymentRequired && errorCode == 400) {
      if (const gloox::Tag* text = error->findChild("text")) {
        // Copies only the values the service sent, so a caller must expect any of the three to be
        // missing from the map.
        for (const char* name : {"current", "max", "new"}) {
          if (const gloox::Tag* value = text->findChild(name))
            answer->values[name] = value->cdata();
        }
      }
    }
    LOG4CPLUS_DEBUG(logger_, "MOAddMember数据包返回，已处理");
  } else if (op == MOStartMeeting && answer != nullptr) {
    // The numeric code is passed on whatever the condition, while the server limit below is read
    // only for payment-required with code 406.
    answer->detail = errorCode;
    if (code == MeetingResultPaymentRequired && errorCode == 406) {
      const gloox::Tag* text = error->findChild("text");
      const gloox::Tag* max = text != nullptr ? text->findChild("max-server-meetings") : nullptr;
      if (max != nullptr)
        answer->values["max-server-meetings"] = std::to_string(StringToInt(max->cdata()));
    }
  } else if (op == MOJoinMeeting && answer != nullptr) {
    answer->detail = errorCode;
  }
  // Comes last, because it wakes the caller, who then reads the answer filled in above.
  Complete(stanza, code);
}

}  // namespace meeting
