// The meeting window in the running program: the tab host's meeting host
// pane (MainPaneKind::kMeetings) is the meeting window itself, and the
// meetings tab reaches it through its window seam: the join waits for the
// window, takes its render windows (the grid and the own camera), hands it
// the join answer, and the window takes the joined meeting up. The window's
// full screen goes through the program's full-screen frame. When the meeting is over the window
// gives the chat host back and tells the tab.
//
// The window's services come from the program: the meetings tab's member
// maps, the running meeting's group in the contacts pane's meeting tree
// (flags, audio levels, video cells, its menu), the own-camera pane shown
// in the user panel in place of the meeting list while a meeting runs, and
// the meeting's whiteboard with the account's whiteboard history.
//
// Linked whole into the program, so that its registrars run.
#include <atomic>
#include <chrono>
#include <memory>

#include "MeetingBoardPaneHost.h"
#include "MeetingMemberMenu.h"

#include "chat/ChatContext.h"
#include "chat/ContactInfo.h"
#include "chat/ContactMgr.h"
#include "chat/MainMemberListPane.h"
#include "meetinglist/MeetingEntryJob.h"
#include "meetinglist/MeetingMemberTree.h"
#include "meetinglist/MinConferenceListPane.h"
#include "meetingui/video/FullScreenFrame.h"
#include "meetingui/video/LocalVideoPane.h"
#include "meetingui/video/VideoGridMedia.h"
#include "meetingvideo/MeetingGridPane.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "meetingwindow/ProgramMeetingServices.h"
#include "media/Engine.h"
#include "shell/MainFrameParts.h"
#include "shell/SoundPlayer.h"
#include "skin/SkinFile.h"
#include "ui/Window.h"

namespace {

class MeetingHostPane : public IMainFramePane, public meetinglist::MeetingWindowSeam {
 public:
  explicit MeetingHostPane(IMainFrame& frame) : frame_(frame) {}

  bool CreatePane(HWND parent, const gdi::RECT& rect, int) override {
    UseMeetingVideoGrid();  // the members' videos in the window's grid
    CContactMgr* contacts = Contacts();
    MeetingWindowServices services = ProgramMeetingServices(frame_, contacts, &frame_.Sounds());
    IMainFrame* frame = &frame_;
    services.restoreMainWindow = [this, frame] {
      ownMedia_.SetMeetingId(0);
      if (menu_) menu_->CloseViewer();
      frame->ShowConferenceHost(false);
      if (CUIMainMemberListPane* pane = MemberListPane()) pane->ShowFriendsTab();
    };
    services.onMeetingWindowClosed = [frame] { NotifyMeetingWindowClosed(*frame); };
    // Without the frame the window simply stays out of full screen.
    if (fullScreenFrame_.Create()) services.fullScreen = &fullScreen_;
    AddTabServices(services);
    AddOwnCameraServices(services);
    services.makeBoardPane = [this](CUIConferenceContainerWnd& window) {
      auto board = std::make_unique<MeetingBoardPaneHost>(window);
      board_ = board.get();
      return board;
    };
    services.deleteBoardHistory = [this](const std::string& meetingId) {
      if (board_ != nullptr && board_->History() != nullptr) board_->History()->DeleteHistory(meetingId);
    };
    window_ = std::make_unique<CUIConferenceContainerWnd>(services);
    if (!window_->Create(parent, rect)) return false;
    // The meeting renders the own camera into this pane's video window and
    // refuses a join without it; the pane shows in the user panel while a
    // meeting runs.
    ownCamera_ = std::make_unique<CUILocalVideoPane>(
        frame_.Settings(), &ownMedia_, GetInterface(), GetEngineWrapper(), [this]() -> CUIVideoList* {
          auto* grid = window_ ? dynamic_cast<MeetingGridPane*>(&window_->VideoGrid()) : nullptr;
          return grid != nullptr ? &grid->Grid() : nullptr;
        });
    if (!ownCamera_->Create(window_->m_hWnd)) return false;
    ownCamera_->ShowWindow(ui::SW_HIDE);
    menu_ = std::make_unique<MeetingMemberMenu>(frame_, *window_);
    if (CUIMainMemberListPane* pane = MemberListPane()) {
      CUIMainMemberListPane::MeetingTreeHooks hooks;
      hooks.showMenu = [this](const MemberTreeItem& record, int x, int y) {
        if (menu_) menu_->Show(record, x, y);
      };
      hooks.infoText = [this] { return window_ ? window_->GetConferenceInfoText() : std::string(); };
      pane->SetMeetingTreeHooks(std::move(hooks));
    }
    return true;
  }
  ~MeetingHostPane() override {
    if (CUIMainMemberListPane* pane = MemberListPane()) pane->SetMeetingTreeHooks({});
    menu_.reset();
    ShowOwnCameraInPanel(false);
    ownCamera_.reset();
    window_.reset();
    if (fullScreenFrame_.m_hWnd) fullScreenFrame_.DestroyWindow();
  }
  HWND PaneWindow() const override { return window_ ? window_->m_hWnd : nullptr; }
  void ExitFullScreen() override {
    if (fullScreenFrame_.m_hWnd) fullScreenFrame_.ExitFullScreen(0);
  }

  // The seam (the join worker; OpenMeeting on the UI thread).
  int WaitUntilCreated(std::chrono::milliseconds) override {
    return window_ && window_->m_hWnd ? 1 : -1;
  }
  meetinglist::EntryWindows Windows() override {
    meetinglist::EntryWindows windows;
    if (!window_) return windows;
    windows.videoList = window_->VideoGrid().Window();
    windows.cells = window_->VideoGrid().CellRegions();
    if (ownCamera_) windows.localVideo = ownCamera_->VideoWindow().m_hWnd;
    if (board_ != nullptr) windows.whiteboard = &board_->DataHandler();
    const std::string skin = LibUIDK::CUIMgr::GetUIResourcePath() + "/";
    windows.skinFolder = std::u16string(skin.begin(), skin.end());
    return windows;
  }
  void ApplyJoinSettings(const meetinglist::JoinSettings& settings) override {
    settings_ = settings;
  }
  void OpenMeeting(int64_t mid, const std::string& ownerId, const std::string& subject) override {
    if (!window_) return;
    std::map<std::string, std::string> values = {
        {"type", settings_.meetingType == 1 ? "vip" : "free"},
        {"mode", settings_.meetingMode == 0 ? "p2p" : "forwarding"},
        {"maxmember", std::to_string(settings_.maxMembers)},
        {"wbpage", std::to_string(settings_.whiteboardPageLimit)}};
    window_->SetMeetingAttributes(values);
    frame_.ShowConferenceHost(true);
    ownMedia_.SetMeetingId(mid);
    ownMicrophoneOff_ = false;
    ShowOwnCameraInPanel(true);
    if (ownCamera_) ownCamera_->Reset();
    window_->SetConference(std::to_string(mid), ownerId, subject);
    if (CUIMainMemberListPane* pane = MemberListPane()) pane->ShowMeetingTab();
  }
  void LeaveMeeting(bool) override {
    if (window_ && window_->InMeeting()) window_->LeaveConference(true);
  }
  void PlaceOwnCamera(const gdi::RECT& rect) override {
    if (!ownCamera_ || !ownCamera_->m_hWnd || !window_ || !window_->m_hWnd) return;
    // Only while it stands in the panel (it lives in the window otherwise).
    if (ui::GetParent(ownCamera_->m_hWnd) == window_->m_hWnd) return;
    ui::MoveWindow(ownCamera_->m_hWnd, rect.left, rect.top, rect.Width(), rect.Height(), true);
  }
  void SubjectChanged(const std::string& subject) override {
    if (window_ && window_->m_hWnd) window_->PostSubjectChanged(subject);
  }
  void ConnectionLost() override {
    if (window_ && window_->m_hWnd && !window_->MeetingId().empty())
      ui::SetTimer(window_->m_hWnd, CUIConferenceContainerWnd::kLeftTimer, 1);
  }

  // For the tests: the window, its whiteboard and the own camera.
  CUIConferenceContainerWnd* Window() { return window_.get(); }
  MeetingBoardPaneHost* Board() { return board_; }
  CUILocalVideoPane* OwnCamera() { return ownCamera_.get(); }

 private:
  CContactMgr* Contacts() const {
    auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts));
    return source != nullptr ? source->ChatContacts() : nullptr;
  }
  CUIMainMemberListPane* MemberListPane() const {
    auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts));
    return source != nullptr ? source->MemberListPane() : nullptr;
  }
  meetinglist::MeetingTreeGroup* Group() const { return MeetingTabPartsFor(frame_).group; }

  // The meetings tab's member maps and the running meeting's group.
  void AddTabServices(MeetingWindowServices& services) {
    IMainFrame* frame = &frame_;
    services.members = [frame] {
      CUIMinConferenceListPane* tab = MeetingTabPartsFor(*frame).tab;
      return tab != nullptr ? tab->Model().CopyMeetingMap() : std::map<std::string, int>();
    };
    services.terminals = [frame] {
      CUIMinConferenceListPane* tab = MeetingTabPartsFor(*frame).tab;
      return tab != nullptr ? tab->Model().CopyMemberTerminals()
                            : std::map<std::string, std::string>();
    };
    services.selfDisplayName = [this] {
      CContactMgr* contacts = Contacts();
      return contacts != nullptr
                 ? GetContactDisplayName(contacts->GetContact(frame_.GetSelfAccount()), "")
                 : std::string();
    };
    services.setMemberFlag = [this](const std::string& account, MeetingMemberFlag flag, bool on) {
      const int treeFlag = flag == MeetingMemberFlag::kVideo   ? CMemberTree::kVideoFlag
                           : flag == MeetingMemberFlag::kAudio ? CMemberTree::kAudioFlag
                                                               : CMemberTree::kSpeakerFlag;
      if (meetinglist::MeetingTreeGroup* group = Group()) group->SetMemberFlag(account, treeFlag, on);
    };
    // From the network worker: the group pointer is taken on the UI thread.
    services.setMemberAudioLevel = [this](const std::string& account, int level) {
      if (meetinglist::MeetingTreeGroup* group = treeGroup_.load()) group->SetMemberVoiceLevel(account, level);
    };
    services.setMemberVideoWindow = [this](const std::string& account, int position) {
      if (meetinglist::MeetingTreeGroup* group = Group()) group->SetMemberVideoWindow(account, position);
    };
    services.openMembersMenu = [this](int x, int y) {
      CUIMainMemberListPane* pane = MemberListPane();
      if (pane == nullptr || menu_ == nullptr) return;
      MemberTreeItem record;
      if (pane->MeetingTree().GetMemberCopy(kMeetingEntryItemId, &record)) menu_->Show(record, x, y);
    };
  }

  // The own-camera pane's five hooks.
  void AddOwnCameraServices(MeetingWindowServices& services) {
    services.setOwnCamera = [this](bool cameraOff) {
      if (ownCamera_ && ownCamera_->m_hWnd) ownCamera_->SetCameraButton(cameraOff ? 1 : 0);
    };
    services.setOwnMicrophone = [this](bool microphoneOff) {
      ownMicrophoneOff_ = microphoneOff;
      if (ownCamera_ && ownCamera_->m_hWnd) ownCamera_->SetMicrophoneButton(microphoneOff ? 1 : 0);
    };
    services.ownMicrophoneOff = [this] { return ownMicrophoneOff_.load(); };
    services.setOwnSignal = [this](int level) {
      if (ownCamera_ && ownCamera_->m_hWnd) ownCamera_->SetNetworkLevel(level);
    };
    services.ownCameraIdle = [this] { ShowOwnCameraInPanel(false); };
  }

  // While a meeting runs the own camera takes the meeting list's place in
  // the user panel; afterwards it goes back, hidden, into the window.
  void ShowOwnCameraInPanel(bool show) {
    if (!ownCamera_ || !ownCamera_->m_hWnd) return;
    IMainFramePane* list = frame_.Pane(MainPaneKind::kMeetingList);
    HWND listWindow = list != nullptr ? list->PaneWindow() : nullptr;
    HWND panel = listWindow != nullptr ? ui::GetParent(listWindow) : nullptr;
    treeGroup_ = show ? Group() : nullptr;
    if (!show || panel == nullptr) {
      ownCamera_->ShowWindow(ui::SW_HIDE);
      if (window_ && window_->m_hWnd) ui::SetParent(ownCamera_->m_hWnd, window_->m_hWnd);
      if (listWindow != nullptr) ui::ShowWindow(listWindow, ui::SW_SHOW);
      return;
    }
    gdi::RECT place{};
    ui::GetWindowRect(listWindow, &place);
    gdi::POINT topLeft{place.left, place.top};
    ui::ScreenToClient(panel, &topLeft);
    ui::SetParent(ownCamera_->m_hWnd, panel);
    ui::MoveWindow(ownCamera_->m_hWnd, topLeft.x, topLeft.y, place.right - place.left,
                   place.bottom - place.top, true);
    ui::ShowWindow(listWindow, ui::SW_HIDE);
    ownCamera_->ShowWindow(ui::SW_SHOW);
  }

  IMainFrame& frame_;
  meetinglist::JoinSettings settings_;
  CUIFullScreenFrame fullScreenFrame_;
  MeetingFullScreen fullScreen_{&fullScreenFrame_};
  MeetingOwnMedia ownMedia_{frame_.GetSelfAccount(), [this](const std::string& text) {
                              if (window_ && window_->Services().inform) window_->Services().inform(text);
                            }};
  std::unique_ptr<CUIConferenceContainerWnd> window_;
  std::unique_ptr<CUILocalVideoPane> ownCamera_;
  MeetingBoardPaneHost* board_ = nullptr;  // owned by the window
  std::unique_ptr<MeetingMemberMenu> menu_;
  std::atomic<bool> ownMicrophoneOff_{false};
  std::atomic<meetinglist::MeetingTreeGroup*> treeGroup_{nullptr};
};

const bool registered = [] {
  RegisterMainPaneMaker(MainPaneKind::kMeetings,
                        [](IMainFrame& frame) { return std::make_unique<MeetingHostPane>(frame); });
  // The window is made with the tab host's meeting host on first use.
  RegisterMeetingWindowSource([](IMainFrame& frame) -> meetinglist::MeetingWindowSeam* {
    if (frame.ConferenceHost() == nullptr) return nullptr;
    return dynamic_cast<MeetingHostPane*>(frame.Pane(MainPaneKind::kMeetings));
  });
  return true;
}();

}  // namespace
