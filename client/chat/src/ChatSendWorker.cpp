/*
 * Delivers queued chat records one after another on a worker thread. Run takes the next record
 * from the queue, Deliver sends it through the manager that fits its kind, and the history is
 * written only after the send returned 0. Failures are reported through onFailed_ on the worker
 * thread. Stop lets the queue drain up to its deadline, while Abandon makes it discard what is
 * left.
 */
#include "chat/ChatSendWorker.h"

#include <charconv>

#include "chat/ContactMgr.h"
#include "im/Contacts.h"
#include "im/Groups.h"
#include "im/ManagerBase.h"
#include "meeting/Meeting.h"
#include "shell/TextConvert.h"

namespace {

// One manager of the root object for the length of one call.
template <typename Manager, typename Call>
int WithManager(Manager* (im::ManagerBase::*getter)(), Call&& call, int missing) {
  // The manager is used only between GetInstance and Release, so a call must not keep the
  // reference it is given.
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  if (root == nullptr) return missing;
  Manager* manager = (root->*getter)();
  const int result = manager != nullptr ? call(*manager) : missing;
  root->Release();
  return result;
}

// Must not be 0: Deliver takes 0 as sent, so a missing root or manager counts as a failed send.
constexpr int kNoManager = -1;

}  // namespace

ImChatMessageSender::ImChatMessageSender(CContactMgr& history, std::string selfAccount,
                                         std::function<bool()> inMeeting)
    : history_(history), self_(std::move(selfAccount)), inMeeting_(std::move(inMeeting)) {}

IChatMessageSender::Outcome ImChatMessageSender::Deliver(const ChatSendRecord& r) {
  const std::u16string text = AnsiToWide(r.plainText);
  const std::u16string styled = AnsiToWide(r.styledMarkup);
  int result = kNoManager;
  switch (r.kind) {
    case ChatTargetContact:
      // The contact manager takes the plain text before the styled one, the group manager the
      // other way round. Both are std::u16string, so the compiler would not notice a swap.
      result = WithManager(
          &im::ManagerBase::GetContactManager,
          [&](im::ContactManager& m) { return m.SendMessage(im::UID(r.target), text, styled, r.time); },
          kNoManager);
      if (result != 0) return Outcome::Failed;
      history_.SaveContactMessage(r.target, self_, r.styledMarkup, r.time);
      return Outcome::Sent;
    case ChatTargetTemporary: {
      // The target is the group, a bar and the member: "g1|bob" has bar 2 and splits into "g1" and
      // "bob". The history is saved under the whole target, not under the member.
      const size_t bar = r.target.find('|');
      if (bar == std::string::npos) return Outcome::Failed;
      const std::string group = r.target.substr(0, bar);
      const im::UID member(r.target.substr(bar + 1));
      result = WithManager(
          &im::ManagerBase::GetGroupManager,
          [&](im::GroupManager& m) {
            return m.SendTempMessage(im::GID(group), member.UserName(), styled, text, r.time);
          },
          kNoManager);
      if (result != 0) return Outcome::Failed;
      history_.SaveContactMessage(r.target, self_, r.styledMarkup, r.time);
      return Outcome::Sent;
    }
    case ChatTargetGroup:
      result = WithManager(
          &im::ManagerBase::GetGroupManager,
          [&](im::GroupManager& m) { return m.SendGroupMessage(im::GID(r.target), styled, text, r.time); },
          kNoManager);
      if (result != 0) return Outcome::Failed;
      history_.SaveGroupMessage(r.target, self_, r.styledMarkup, r.time);
      return Outcome::Sent;
    case ChatTargetMeeting: {
      int64_t meetingId = 0;
      const auto [end, error] =
          std::from_chars(r.target.data(), r.target.data() + r.target.size(), meetingId);
      // The whole target must be a number: "12x" parses 12 but stops before the end, and an empty
      // or overflowing target sets the error.
      if (error != std::errc() || end != r.target.data() + r.target.size()) return Outcome::Failed;
      // Dropped is not reported by Run, unlike Failed. An unset inMeeting_ counts as being in no
      // meeting.
      if (!inMeeting_ || !inMeeting_()) return Outcome::Dropped;
      result = WithManager(
          &im::ManagerBase::GetMeetingManager,
          [&](meeting::MeetingManager& m) { return m.SendGroupMessage(meeting::MID(meetingId), styled, r.time); },
          kNoManager);
      if (result != 0) return Outcome::Failed;
      history_.SaveMeetingMessage(meetingId, self_, r.styledMarkup, r.time);
      return Outcome::Sent;
    }
  }
  return Outcome::Dropped;
}

ChatSendWorker::ChatSendWorker(ChatSendQueue& queue, IChatMessageSender& sender,
                               std::function<void(const ChatSendRecord&)> onFailed)
    : queue_(queue), sender_(sender), onFailed_(std::move(onFailed)) {}

ChatSendWorker::~ChatSendWorker() { Stop(); }

bool ChatSendWorker::Start() { return thread_.Begin(&ChatSendWorker::SendMsgProc, this) != 0; }

void ChatSendWorker::Stop() {
  // The queue is told first, so that a worker asleep in WaitNext wakes and Run can return when the
  // thread is ended.
  queue_.RequestStop();
  thread_.End();
}

void ChatSendWorker::Abandon() {
  queue_.Abandon();
  thread_.End();
}

unsigned ChatSendWorker::SendMsgProc(void* self) {
  auto* worker = static_cast<ChatSendWorker*>(self);
  SetThreadNameForDebugger("CUIChatWnd::SendMsgProc");
  worker->thread_.running = 1;
  worker->Run();
  worker->thread_.running = 0;
  return 0;
}

void ChatSendWorker::Run() {
  ChatSendRecord record;
  for (;;) {
    // WaitNext moves the record out and releases the queue's lock, so a slow Deliver does not hold
    // up Append or upload results.
    switch (queue_.WaitNext(record)) {
      case ChatSendQueue::Next::Stopped:
        return;
      case ChatSendQueue::Next::Failed:
        // An upload failed or did not end before the stop deadline; such a record is never handed
        // to Deliver.
        if (onFailed_) onFailed_(record);
        break;
      case ChatSendQueue::Next::Ready:
        if (sender_.Deliver(record) == IChatMessageSender::Outcome::Failed && onFailed_) onFailed_(record);
        break;
    }
  }
}
