// The meeting window in the running program: the tab host's meeting host
// pane (MainPaneKind::kMeetings) is the meeting window itself, and the
// meetings tab reaches it through its window seam: the join waits for the
// window, takes its render windows (the grid and the own camera), hands it
// the join answer, and the window takes the joined meeting up. The window's
// full screen goes through the program's full-screen frame. When the meeting is over the window
// gives the chat host back and tells the tab.
//
// Linked whole into the program, so that its registrars run.
#include <chrono>
#include <memory>

#include "chat/ChatContext.h"
#include "meetinglist/MeetingEntryJob.h"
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
    CContactMgr* contacts = nullptr;
    if (auto* source = dynamic_cast<IChatContactSource*>(frame_.Pane(MainPaneKind::kContacts)))
      contacts = source->ChatContacts();
    MeetingWindowServices services = ProgramMeetingServices(frame_, contacts, &sound_);
    IMainFrame* frame = &frame_;
    services.restoreMainWindow = [this, frame] {
      ownMedia_.SetMeetingId(0);
      frame->ShowConferenceHost(false);
    };
    services.onMeetingWindowClosed = [frame] { NotifyMeetingWindowClosed(*frame); };
    // Without the frame the window simply stays out of full screen.
    if (fullScreenFrame_.Create()) services.fullScreen = &fullScreen_;
    window_ = std::make_unique<CUIConferenceContainerWnd>(services);
    if (!window_->Create(parent, rect)) return false;
    // The meeting renders the own camera into this pane's video window and
    // refuses a join without it.
    ownCamera_ = std::make_unique<CUILocalVideoPane>(
        nullptr, &ownMedia_, GetInterface(), GetEngineWrapper(), [this]() -> CUIVideoList* {
          auto* grid = window_ ? dynamic_cast<MeetingGridPane*>(&window_->VideoGrid()) : nullptr;
          return grid != nullptr ? &grid->Grid() : nullptr;
        });
    if (!ownCamera_->Create(window_->m_hWnd)) return false;
    ownCamera_->ShowWindow(ui::SW_HIDE);
    return true;
  }
  ~MeetingHostPane() override {
    ownCamera_.reset();
    window_.reset();
    if (fullScreenFrame_.m_hWnd) fullScreenFrame_.DestroyWindow();
  }
  HWND PaneWindow() const override { return window_ ? window_->m_hWnd : nullptr; }

  // The seam (the join worker; OpenMeeting on the UI thread).
  int WaitUntilCreated(std::chrono::milliseconds) override {
    return window_ && window_->m_hWnd ? 1 : -1;
  }
  meetinglist::EntryWindows Windows() override {
    meetinglist::EntryWindows windows;
    if (!window_) return windows;
    windows.videoList = window_->VideoGrid().Window();
    if (ownCamera_) windows.localVideo = ownCamera_->VideoWindow().m_hWnd;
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
    window_->SetConference(std::to_string(mid), ownerId, subject);
  }

 private:
  IMainFrame& frame_;
  CSoundPlayer sound_;
  meetinglist::JoinSettings settings_;
  CUIFullScreenFrame fullScreenFrame_;
  MeetingFullScreen fullScreen_{&fullScreenFrame_};
  MeetingOwnMedia ownMedia_{frame_.GetSelfAccount(), [this](const std::string& text) {
                              if (window_ && window_->Services().inform) window_->Services().inform(text);
                            }};
  std::unique_ptr<CUIConferenceContainerWnd> window_;
  std::unique_ptr<CUILocalVideoPane> ownCamera_;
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
