// The meetings tab as the own-user panel hosts it: its maker, linked whole
// into the program. The tab's window is made once the account is set up
// after the login (it needs the own account) and goes with the session.
#include <filesystem>
#include <map>
#include <optional>

#include "chat/ChatCalls.h"
#include "chat/ChatContainerWnd.h"
#include "chat/ChatContext.h"
#include "chat/ContactInfo.h"
#include "chat/ContactMgr.h"
#include "chat/MainMemberListPane.h"
#include "meetinglist/CreateConferenceDlg.h"
#include "meetinglist/MeetingMemberTree.h"
#include "meetinglist/MinConferenceListPane.h"
#include "meetingwindow/ConferenceNotify.h"
#include "meetingwindow/ConferenceView.h"
#include "shell/Common.h"
#include "shell/SoundPlayer.h"
#include "os/CodePage.h"
#include "shell/MainFrameParts.h"
#include "skin/SkinFile.h"
#include "widgets/SmallWidgets.h"

namespace {

// The create and modify dialog's invitee limits: the login's account data.
meetinglist::AccountLimits AccountLimitsOf(const IMainFrame& frame) {
  return meetinglist::AccountLimitsOf(frame.LargestMeeting(), frame.LargestFreeMeeting(),
                                      frame.Role());
}

// The tab's cards go to the notice pop-up, which queues them under its own
// lock and shows them on the UI thread.
class NoticeCards : public meetinglist::MeetingNoticeSink {
 public:
  explicit NoticeCards(CUIConferenceNotify& notify) : notify_(notify) {}
  void PushNotice(const meetinglist::MeetingNotice& notice) override {
    notify_.PushNotice(notice.html, notice.key, notice.kind);
  }

 private:
  CUIConferenceNotify& notify_;
};

// What holds the media engine besides: 1 a meeting, 2 a one-to-one call
// (placed, ringing or running), 0 nothing. UI thread.
int MediaActivity(IMainFrame& frame) {
  if (frame.IsMeeting()) return 1;
  auto* host = dynamic_cast<IChatHostPane*>(frame.Pane(MainPaneKind::kChatHost));
  CUIChatContainerWnd* chat = host != nullptr ? host->ChatHost() : nullptr;
  return chat != nullptr && chat->Calls().HoldsMediaState() ? 2 : 0;
}

class MeetingListMainPane : public IMainFramePane, public IConnect {
 public:
  explicit MeetingListMainPane(IMainFrame& frame)
      : frame_(frame), notify_([this](const std::string& meetingId) {
          if (tab_ != nullptr) tab_->JoinConference(meetinglist::MeetingIdFromText(meetingId));
        }) {}
  ~MeetingListMainPane() override {
    if (registered_) frame_.UnregisterChildPane(this);
    tab_.reset();
    group_.reset();
    if (notify_.m_hWnd != nullptr) notify_.DestroyWindow();
    host_.DestroyWindow();
  }

  bool CreatePane(ui::HWND parent, const gdi::RECT& rect, int id) override {
    const std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(0x26, 0x26, 0x2b));
    if (!host_.CreateEx(0, cls, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect,
                        parent, static_cast<UINT>(id))) {
      return false;
    }
    frame_.RegisterChildPane(this);
    registered_ = true;
    return true;
  }
  ui::HWND PaneWindow() const override { return host_.m_hWnd; }

  void OnAccountSetUp(const std::string&, const std::string&) override {
    if (tab_ != nullptr || host_.m_hWnd == nullptr) return;
    MeetingTabServices services;
    // The account's meeting folders (a whiteboard history each, kept under
    // the bare JID's folder): those of meetings the service no longer lists
    // go once the list is read.
    const std::filesystem::path meetings =
        CommonUI::CCommon::GetUserSubDir(frame_.GetSelfAccount(), "Meeting");
    if (meetings.filename() == "Meeting") services.model.meetingFolder = meetings;
    services.model.root = [] {
      im::ManagerBase* root = im::ManagerBase::GetInstance();
      return root != nullptr && root->IsRunning() ? root : nullptr;
    };
    services.model.ownId = frame_.GetSelfAccount();
    IMainFrame* frame = &frame_;
    services.model.nameOf = [frame](const std::string& account) {
      auto* source = dynamic_cast<IChatContactSource*>(frame->Pane(MainPaneKind::kContacts));
      CContactMgr* contacts = source != nullptr ? source->ChatContacts() : nullptr;
      return contacts != nullptr ? GetContactDisplayName(contacts->GetContact(account), "")
                                 : std::string();
    };
    if (notify_.m_hWnd != nullptr || notify_.CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass,
                                                      "", ui::WS_POPUP, gdi::RECT{}, nullptr, 0)) {
      services.model.notices = &cards_;
    }
    services.model.iconPath = LibUIDK::CUIMgr::GetUIResourcePath() + "tool\\conf_icon.png";
    // The running meeting's group in the contacts pane's meeting tree.
    if (auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts))) {
      if (CUIMainMemberListPane* contactsPane = source->MemberListPane()) {
        group_ = std::make_unique<meetinglist::MeetingTreeGroup>(
            contactsPane->MeetingTree(), frame_.GetSelfAccount(), services.model.nameOf);
        services.model.group = group_.get();
      }
    }
    services.model.reminder = [this] { frame_.Sounds().PlayReminder(); };
    // The open meeting window's title and information text follow a
    // rename; the model tells it on its worker.
    services.model.subjectChanged = [frame](const std::string& subject) {
      ui::PostToOwnerThread(frame->MainWindow(), [frame, subject] {
        if (meetinglist::MeetingWindowSeam* window = MeetingWindowFor(*frame))
          window->SubjectChanged(subject);
      });
    };
    services.now = [this] { return frame_.CorrectedTime(); };
    services.askPassword = [frame] {
      // Masked: the service checks it. Owned by the main window, which it
      // keeps from input and stands centred on.
      CUIInputBox box(frame->MainWindow());
      box.prompt = "请输入会议密码:";
      box.password = true;
      box.maxLength = 18;
      if (box.DoModal() != ui::IDOK) return std::string();
      const std::size_t begin = box.value.find_first_not_of(" \t");
      const std::size_t end = box.value.find_last_not_of(" \t");
      return begin == std::string::npos ? std::string() : box.value.substr(begin, end - begin + 1);
    };
    // A failed start or join: its text in the failure box over the main
    // window, whose "重 试" enters again.
    services.failed = [frame](const std::string& text) {
      CUIConfFailedMsgBox box(text, frame->MainWindow());
      return box.DoModal() == 1;
    };
    // A meeting and a one-to-one call would both take the media engine.
    services.activity = [frame] { return MediaActivity(*frame); };
    services.bringToFront = [frame] { frame->BringToFront(); };
    services.meetingWindow = [frame] { return MeetingWindowFor(*frame); };
    // A row the pointer rests on shows its meeting's information.
    services.rowInfo = &rowInfo_;
    services.showRowInfo = [this](const std::string& fields) { rowInfo_.SetText(fields); };
    services.opened = [frame](int64_t mid, const std::string& ownerId, const std::string& subject) {
      frame->SetMeetingState(true);
      if (meetinglist::MeetingWindowSeam* window = MeetingWindowFor(*frame)) {
        window->OpenMeeting(mid, ownerId, subject);
      }
    };
    services.viewMeeting = [frame](const ConferenceListRow& row) {
      auto* source = dynamic_cast<IChatContactSource*>(frame->Pane(MainPaneKind::kContacts));
      ConferenceViewRow shown{row.mid,         row.texts[0], row.texts[1], row.texts[2],
                              row.texts[3], row.texts[5]};
      CUIConferenceView view(shown, frame->MainWindow(), source ? source->ChatContacts() : nullptr);
      view.DoModal();
    };
    services.runMeetingDialog = [frame](const ConferenceInfo& info) {
      auto* source = dynamic_cast<IChatContactSource*>(frame->Pane(MainPaneKind::kContacts));
      CContactMgr* contacts = source != nullptr ? source->ChatContacts() : nullptr;
      im::ManagerBase* root = im::ManagerBase::GetInstance();
      if (contacts == nullptr || root == nullptr || !root->IsRunning()) return 2;
      CUICreateConference dialog(frame->MainWindow(), root, *contacts, frame->GetSelfAccount(),
                                 info);
      dialog.limits = [frame] { return AccountLimitsOf(*frame); };
      dialog.now = [frame] { return frame->CorrectedTime(); };
      return dialog.DoModal();
    };
    tab_ = std::make_unique<CUIMinConferenceListPane>(host_.m_hWnd, services);
    const gdi::RECT client = host_.GetClientRect();
    if (!tab_->CreatePane(client)) tab_.reset();
  }

  CUIMinConferenceListPane* Tab() { return tab_.get(); }
  meetinglist::MeetingTreeGroup* Group() { return group_.get(); }

  bool StartConference(const std::string& key, int kind) override {
    auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts));
    if (source == nullptr) return false;
    const std::optional<ConferenceInfo> made =
        RunCreateDialog(host_.m_hWnd, source->MeetingInvitees(key, kind));
    if (!made) return false;
    const int64_t mid = meetinglist::MeetingIdFromText(made->meetingId);
    if (mid <= 0) return true;
    // The new meeting is the user's and ready: entering it starts it, also
    // before the list has heard of it.
    if (!tab_->Model().ListData().FindMeeting(mid)) {
      meeting::MeetingInfo info{meeting::MID(mid)};
      info.owner = im::UID(frame_.GetSelfAccount());
      info.subject = os::Utf8ToUtf16Lossy(made->subject);
      info.status = meeting::MeetingStatusReady;
      tab_->Model().ListData().AddMeeting(info);
    }
    tab_->JoinConference(mid);
    return true;
  }

  bool CreateConference(HWND parent) override {
    if (!RunCreateDialog(parent, {})) return false;
    tab_->RefreshListLater();
    return true;
  }

  // The create dialog, modal over `parent`, with the user's own meeting
  // subject and these invitees; what it made when it ended with OK.
  std::optional<ConferenceInfo> RunCreateDialog(HWND parent,
                                                std::map<std::string, std::string> invitees) {
    if (tab_ == nullptr) return std::nullopt;
    auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts));
    CContactMgr* contacts = source != nullptr ? source->ChatContacts() : nullptr;
    im::ManagerBase* root = im::ManagerBase::GetInstance();
    if (contacts == nullptr || root == nullptr || !root->IsRunning()) return std::nullopt;
    ConferenceInfo info;
    info.subject =
        GetContactDisplayName(contacts->GetContact(frame_.GetSelfAccount()), "") + "的会议";
    info.members = std::move(invitees);
    CUICreateConference dialog(parent, root, *contacts, frame_.GetSelfAccount(), info);
    dialog.limits = [this] { return AccountLimitsOf(frame_); };
    dialog.now = [this] { return frame_.CorrectedTime(); };
    if (dialog.DoModal() != 1) return std::nullopt;
    return dialog.Info();
  }

  void OnMeetingWindowClosed() {
    if (tab_ != nullptr) tab_->Model().OnMeetingWindowClosed();
    frame_.SetMeetingState(false);
  }

  // The link is gone while a meeting runs: the meeting window cleans up
  // as after leaving, without asking the service.
  void OnConnectionLost() override {
    if (tab_ == nullptr || tab_->Model().CurrentMeeting() < 0) return;
    if (meetinglist::MeetingWindowSeam* window = MeetingWindowFor(frame_)) window->ConnectionLost();
  }
  void OnSessionEnd() override {
    // The tab stops taking events and its workers end before the library
    // logs out.
    if (tab_ != nullptr) tab_->Model().Stop();
  }

 private:
  IMainFrame& frame_;
  CUIConferenceNotify notify_;
  NoticeCards cards_{notify_};
  CUIConferenceInfoTooltip rowInfo_;
  CWnd host_;
  std::unique_ptr<meetinglist::MeetingTreeGroup> group_;
  std::unique_ptr<CUIMinConferenceListPane> tab_;
  bool registered_ = false;
};

const bool registered =
    (RegisterMainPaneMaker(MainPaneKind::kMeetingList,
                           [](IMainFrame& frame) -> std::unique_ptr<IMainFramePane> {
                             return std::make_unique<MeetingListMainPane>(frame);
                           }),
     true);

}  // namespace

void NotifyMeetingWindowClosed(IMainFrame& frame) {
  if (auto* pane = dynamic_cast<MeetingListMainPane*>(frame.Pane(MainPaneKind::kMeetingList))) {
    pane->OnMeetingWindowClosed();
  }
}

MeetingTabParts MeetingTabPartsFor(IMainFrame& frame) {
  auto* pane = dynamic_cast<MeetingListMainPane*>(frame.Pane(MainPaneKind::kMeetingList));
  if (pane == nullptr) return {};
  return {pane->Tab(), pane->Group()};
}

// Keeps the registrar of this file in programs that link the library whole.
bool MeetingListPaneRegistered() { return registered; }
