// The meeting window as the meeting layer's event sink. The handlers run on
// the library's threads: they keep a little state under the window's locks
// and hand everything that touches a window to the UI thread, as a record on
// the main window's queue or as a posted task.
#include "chat/ContactMgr.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "meetingwindow/MeetingAccounts.h"
#include "meetingwindow/MeetingGuid.h"
#include "meetingwindow/MeetingMemberName.h"
#include "shell/Common.h"
#include "shell/TextConvert.h"
#include "ui/Message.h"

namespace {

// Gives the id as decimal text, so 4711 becomes "4711", the form in which it is compared with
// CurrentMeetingId and used as the key of the chat history.
std::string MidText(const meeting::MID& mid) { return std::to_string(mid.GetID()); }

}  // namespace

std::string CUIConferenceContainerWnd::CurrentMeetingId() const {
  os::PlainMutexLock hold(m_meetingIdLock);
  return m_meetingIdCopy;
}

std::string CUIConferenceContainerWnd::CurrentSpokesman() const {
  os::PlainMutexLock hold(m_spokesmanLock);
  return m_spokesmanCopy;
}

// The window's code reads m_spokesman without a lock, so only the copy is guarded for handlers on
// other threads. Changing the spokesman by any other way would leave CurrentSpokesman with the old
// account.
void CUIConferenceContainerWnd::SetSpokesmanText(const std::string& account) {
  m_spokesman = account;
  os::PlainMutexLock hold(m_spokesmanLock);
  m_spokesmanCopy = account;
}

// Without a window the task is dropped, not run later. The function runs after the caller has
// returned, so a lambda passed here must capture its data by value and not by reference.
void CUIConferenceContainerWnd::OnUIThread(std::function<void()> fn) const {
  if (m_hWnd) ui::PostToOwnerThread(m_hWnd, std::move(fn));
}

void CUIConferenceContainerWnd::ApplyChatInputState() {
  if (m_chatWnd.m_hWnd) m_chatWnd.EnableInput(!m_chatClosed.load());
}

// ---- chat

void CUIConferenceContainerWnd::OnChatMessage(meeting::MeetingManager*, const meeting::MID& mid,
                                              const im::UID& sender, const std::u16string& text,
                                              int64_t time) {
  const std::string meetingId = MidText(mid);
  const std::string account = sender.ToString();
  ChatMessageItem item;
  item.kind = ChatTargetMeeting;
  item.key = meetingId;
  item.sender = account;
  item.content = WideToAnsi(text);
  FormatMessageDateTime(time, item.date, item.time);
  {
    // The lock covers only the append, so the window calls, the sound and the saving below run
    // without it. The message is stored even when there is no chat window yet, and ChatHistory can
    // return it later.
    os::PlainMutexLock hold(m_chatHistoryLock);
    m_chatHistory[meetingId].push_back(item);
  }
  if (m_chatWnd.m_hWnd) {
    OnUIThread([this, meetingId] {
      // Tested again inside the task, because the window may have gone since it was posted. An
      // existing target is left alone, so only a chat window without one is bound to the meeting,
      // by the first such message.
      if (!m_chatWnd.m_hWnd || !m_chatWnd.Target().empty()) return;
      m_chatWnd.SetKind(ChatTargetMeeting);
      m_chatWnd.SetTarget(meetingId);
      m_chatWnd.SetDisplayName("会议(" + meetingId + ")");
      m_chatWnd.Relayout();
    });
    m_chatWnd.AppendMessage(item);
    // If the service cannot tell whether the main window is in front, it counts as not in front,
    // and the window flashes.
    const bool foreground = services_.mainIsForeground && services_.mainIsForeground();
    if (!foreground && services_.flashMain) services_.flashMain();
    if (services_.playMessageSound) services_.playMessageSound("Conf|" + meetingId, foreground);
    OnUIThread([this] {
      if (!m_paneTabs.m_hWnd || !m_paneTabs.IsChatTabChecked()) SetTimer(kChatHighlightTimer, 1);
    });
  }
  // Kept in the account's meeting history in every case.
  if (services_.contacts != nullptr)
    services_.contacts->SaveMeetingMessage(mid.GetID(), account, item.content, time);
}

// ---- members, media, layouts

void CUIConferenceContainerWnd::OnMemberPresenceChanged(meeting::MeetingManager*,
                                                        const meeting::MID&, const im::UID& member,
                                                        bool joined, const std::string&) {
  // Reads the guarded copy, as this handler is not on the UI thread. The spokesman's joining and
  // leaving are both posted, whereas the clean-up after the return below concerns only members who
  // left.
  const std::string spokesman = CurrentSpokesman();
  if (SameAccount(spokesman, member.ToString())) Post(kSpokesmanPresence, joined, 0);
  if (joined) return;
  // A member who left shows no video any more, also when the library tells
  // of the closed video late or not at all.
  const std::string account = member.ToString();
  {
    os::PlainMutexLock hold(m_videoMembersLock);
    for (auto it = m_videoMembers.begin(); it != m_videoMembers.end();)
      it = SameAccount(it->first, account) ? m_videoMembers.erase(it) : std::next(it);
  }
  OnUIThread([this, account] { DropMemberVideo(account); });
}

// The user's own video is left alone. The four grid positions are compared one by one, and a match
// is handed on as an unavailable video with the position as text: a member at position 3 yields
// "3". The spelling found in the grid is passed on, not the one from the event.
void CUIConferenceContainerWnd::DropMemberVideo(const std::string& account) {
  if (SameAccount(account, SelfAccount())) return;
  for (int position = 1; position <= 4; ++position) {
    const std::string shown = m_videoList->MemberVideoAt(position);
    if (!shown.empty() && SameAccount(shown, account))
      OnMemberVideoRecord(meeting::VideoStatusUnavailable, shown, std::to_string(position));
  }
}

void CUIConferenceContainerWnd::OnVideoExchanged(meeting::MeetingManager*, const meeting::MID&,
                                                 int firstPosition, void*, int secondPosition,
                                                 void*) {
  Post(kVideoExchangeRecord, static_cast<WPARAM>(firstPosition),
       static_cast<LPARAM>(secondPosition));
}

void CUIConferenceContainerWnd::OnMemberVideoChanged(meeting::MeetingManager*, const meeting::MID&,
                                                     const im::UID& member,
                                                     meeting::VideoStatus status, int position) {
  const std::string account = member.ToString();
  {
    os::PlainMutexLock hold(m_videoMembersLock);
    if (status == meeting::VideoStatusOpened) {
      m_videoMembers[account] = account;
    } else {
      m_videoMembers.erase(account);
    }
  }
  // Element 0 is the account and element 1 the position as text, and the code that reads the
  // record depends on this order. The block comes from new[], so it has to be released with
  // delete[].
  auto* texts = new std::string[2]{account, std::to_string(position)};
  Post(kMemberVideoRecord, static_cast<WPARAM>(status), reinterpret_cast<LPARAM>(texts));
}

void CUIConferenceContainerWnd::OnMemberAudioChanged(meeting::MeetingManager*, const meeting::MID&,
                                                     const im::UID& member,
                                                     meeting::AudioStatus status) {
  // The account travels as a heap copy, because the reference passed in is not valid once the
  // handler has returned.
  Post(kMemberAudioRecord, static_cast<WPARAM>(status),
       reinterpret_cast<LPARAM>(new std::string(member.ToString())));
}

// An entry about the current spokesman posts a spokesman record with an empty account; entries
// about other members are ignored.
void CUIConferenceContainerWnd::OnMemberListChanged(meeting::MeetingManager*,
                                                    const meeting::MemberInfo& member) {
  const std::string spokesman = CurrentSpokesman();
  if (SameAccount(spokesman, member.member.ToString()))
    Post(kSpokesmanRecord, 0, reinterpret_cast<LPARAM>(new std::string()));
}

void CUIConferenceContainerWnd::OnVideoLayoutChanged(meeting::MeetingManager*, const meeting::MID&,
                                                     meeting::VideoLayoutType layout,
                                                     const std::list<int>& positions) {
  // The layout is stored for a later replay by SetControlledMode, but only when it fits the
  // meeting layout: any video layout in the default layout, and any except VideoLayout1 in full
  // screen. The record is posted in every case, so the stored layout and the posted one can
  // differ.
  os::PlainMutexLock hold(m_layoutLock);
  if (m_meetingLayout == meeting::MeetingLayoutDefault ||
      (m_meetingLayout == meeting::MeetingLayoutFullScreen && layout != meeting::VideoLayout1)) {
    m_videoLayout = layout;
    m_videoOrder = positions;
  }
  Post(kVideoLayoutRecord, static_cast<WPARAM>(layout),
       reinterpret_cast<LPARAM>(new std::list<int>(positions)));
}

// ---- screen sharing

void CUIConferenceContainerWnd::OnScreenShareCommand(meeting::MeetingManager*,
                                                     const meeting::MemberInfo& member) {
  const std::string meetingId = CurrentMeetingId();
  if (meetingId.empty() || meeting::MID(meetingId).GetID() != member.mid.GetID()) return;
  const std::string account = member.member.ToString();
  if (account.empty()) return;
  // The question is put on the UI thread, since confirm has to wait for the user's answer. The
  // meeting and the owner are checked again there because the window may have moved to another
  // meeting since the request came in.
  OnUIThread([this, meetingId, account] {
    // Every member hears the request; the owner answers it.
    if (m_meetingId != meetingId || !SameAccount(SelfAccount(), m_ownerAccount)) return;
    const std::string name = MeetingMemberName(services_.contacts, account);
    // Without a confirm service the request is approved without asking.
    const bool agree = !services_.confirm || services_.confirm(name + " 申请开启屏幕共享，是否同意？");
    WithManager([&](meeting::MeetingManager* m) {
      m->ApproveScreenShare(meeting::MID(meetingId), im::UID(account), agree);
    });
  });
}

void CUIConferenceContainerWnd::OnScreenShareAuthorized(meeting::MeetingManager*,
                                                        const meeting::MID& mid, const im::UID&,
                                                        bool agreed) {
  // An answer that belongs to another meeting, or one that arrives before a meeting is set, is
  // ignored.
  const std::string meetingId = CurrentMeetingId();
  if (meetingId.empty() || meeting::MID(meetingId).GetID() != mid.GetID()) return;
  Inform(agreed ? "主持人同意了您的屏幕共享申请." : "主持人拒绝了您的屏幕共享申请.");
}

void CUIConferenceContainerWnd::OnSpokesmanChanged(meeting::MeetingManager*, const meeting::MID&,
                                                   const im::UID& spokesman) {
  Post(kSpokesmanRecord, 0, reinterpret_cast<LPARAM>(new std::string(spokesman.ToString())));
}

void CUIConferenceContainerWnd::OnLayoutChanged(meeting::MeetingManager*, const meeting::MID&,
                                                meeting::MeetingLayout layout,
                                                meeting::MeetingServiceType content) {
  // Both fields change under one lock, so SetControlledMode reads a matching pair. Posting inside
  // the lock also keeps the records in the order in which the layouts were stored.
  os::PlainMutexLock hold(m_layoutLock);
  m_layoutContent = content;
  m_meetingLayout = layout;
  Post(kLayoutRecord, static_cast<WPARAM>(layout), static_cast<LPARAM>(content));
}

void CUIConferenceContainerWnd::OnNotifyAudioChanged(meeting::MeetingManager*, const meeting::MID&,
                                                     meeting::AudioStatus status, const im::UID&) {
  // Every status other than opened is sent as 0, so the receiver sees only on or off.
  Post(kOwnAudioRecord, status == meeting::AudioStatusOpened ? 1 : 0, 0);
}

void CUIConferenceContainerWnd::OnUICommand(meeting::MeetingManager*, const meeting::MID&,
                                            const im::UID& sender, const std::string& action,
                                            const std::map<std::string, std::string>& options) {
  const std::string account = sender.ToString();
  if (SameAccount(account, SelfAccount())) return;  // the user's own command came back
  auto option = options.find("option");
  // The three texts are the account, the action and the "option" value, in that order. A command
  // without an option gets an empty third text, so the array has the same length in each case.
  auto* texts =
      new std::string[3]{account, action, option == options.end() ? std::string() : option->second};
  Post(kUICommandRecord, 0, reinterpret_cast<LPARAM>(texts));
}

// ---- the meeting's services

void CUIConferenceContainerWnd::OnChatSessionActive(meeting::MeetingManager*,
                                                    const meeting::MID& mid) {
  // The timer moves the work to the window's own message handling, because this handler runs on a
  // library thread. Events of other meetings are dropped by comparing the ids as text.
  if (MidText(mid) == CurrentMeetingId() && m_hWnd) ui::SetTimer(m_hWnd, kChatActiveTimer, 1);
}

void CUIConferenceContainerWnd::OnMeetingServiceUnavailable(meeting::MeetingManager*,
                                                            const meeting::MID& mid,
                                                            meeting::MeetingServiceType) {
  if (MidText(mid) == CurrentMeetingId() && m_hWnd) ui::SetTimer(m_hWnd, kServiceLostTimer, 1);
}

void CUIConferenceContainerWnd::OnSessionDisconnected(meeting::MeetingManager*, const meeting::MID&,
                                                      meeting::MeetingServiceType service) {
  if (service == meeting::MeetingServiceChat) {
    // The flag is set before the task is posted, and the task reads it when it runs. If the
    // session reconnects in between, the input takes the newer state.
    m_chatClosed = true;
    OnUIThread([this] { ApplyChatInputState(); });
  }
  PostRefresh();
}

void CUIConferenceContainerWnd::OnSessionClosed(meeting::MeetingManager*, const meeting::MID&,
                                                meeting::MeetingServiceType service) {
  // Unlike OnSessionDisconnected, a closed session is also recorded for the whiteboard. The
  // refresh is posted for every service, including those that change no flag.
  if (service == meeting::MeetingServiceChat) {
    m_chatClosed = true;
    OnUIThread([this] { ApplyChatInputState(); });
  } else if (service == meeting::MeetingServiceWhiteBoard) {
    m_whiteboardClosed = true;
  }
  PostRefresh();
}

void CUIConferenceContainerWnd::OnSessionConnected(meeting::MeetingManager*, const meeting::MID&,
                                                   meeting::MeetingServiceType service) {
  if (service == meeting::MeetingServiceChat) {
    m_chatClosed = false;
    OnUIThread([this] { ApplyChatInputState(); });
    // The history is requested only once the chat session is connected. Passing false leaves the
    // input alone, as the task posted above sets it from m_chatClosed.
    UseChatSessionGuid(false);
  } else if (service == meeting::MeetingServiceWhiteBoard) {
    m_whiteboardClosed = false;
    m_whiteboardPane->SyncHistory();
  }
  PostRefresh();
}

void CUIConferenceContainerWnd::UseChatSessionGuid(bool disableInputFirst) {
  const std::string meetingId = CurrentMeetingId();
  std::string text;
  {
    // Lookup, creation and saving form one step under the lock. Otherwise two threads could both
    // find no GUID and create different ones for the same meeting. Without contacts nothing can be
    // saved, so each call makes a new GUID.
    os::PlainMutexLock hold(m_sessionGuidLock);
    if (services_.contacts != nullptr) text = services_.contacts->GetMeetingSessionGuid(meetingId);
    if (text.empty()) {
      text = CommonUI::CCommon::NewGuidString(false);
      if (services_.contacts != nullptr) services_.contacts->SaveMeetingInfo(meetingId, text);
    }
  }
  std::string bytes;
  // Text that does not parse as a GUID ends the method before the input is disabled, so the user
  // is not left with a locked input and no history request under way.
  if (!ParseGuidBytes(text, &bytes)) return;
  if (disableInputFirst) m_chatWnd.EnableInput(false);  // until the chat session is active
  const meeting::MID mid(meetingId);
  // All 16 bytes: a GUID with a zero byte must not reach the session shorter.
  WithManager([&](meeting::MeetingManager* m) { m->RequestChatHistory(mid, bytes); });
}

// ---- arranged meetings

void CUIConferenceContainerWnd::OnMeetingStarted(meeting::MeetingManager*, const meeting::MID& mid,
                                                 const std::u16string& message) {
  // The id is checked here on the library's thread, and the title and the chat input are then
  // changed in a posted task that carries its own copy of the subject.
  if (MidText(mid) != CurrentMeetingId()) return;
  const std::string subject = WideToAnsi(message);
  OnUIThread([this, subject] {
    SetTitleLabel(subject);
    if (m_chatWnd.m_hWnd) m_chatWnd.EnableInput(true);
  });
}

void CUIConferenceContainerWnd::OnMeetingStopped(meeting::MeetingManager*,
                                                 const meeting::MeetingInfo& info) {
  const std::string meetingId = MidText(info.mid);
  // Done before the comparison below, so the board history of any stopped meeting is deleted, even
  // if the window shows a different one. Only the meeting in the window also stops the board's
  // sending and posts the end record.
  if (services_.deleteBoardHistory) services_.deleteBoardHistory(meetingId);
  if (meetingId != CurrentMeetingId()) return;
  m_whiteboardPane->StopSending();
  Post(kMeetingEndedRecord, 0, 0);
}
