// The meeting window in the running program: the tab host's meeting host
// pane (MainPaneKind::kMeetings) is the meeting window itself, and the
// meetings tab reaches it through its window seam: the join waits for the
// window, takes its render windows, hands it the join answer, and the
// window takes the joined meeting up. When the meeting is over the window
// gives the chat host back and tells the tab.
//
// Linked whole into the program, so that its registrars run.
#include <chrono>
#include <memory>

#include "chat/ChatContext.h"
#include "meetinglist/MeetingEntryJob.h"
#include "meetinglist/MinConferenceListPane.h"
#include "meetingvideo/MeetingGridPane.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "meetingwindow/ProgramMeetingServices.h"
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
    services.restoreMainWindow = [frame] { frame->ShowConferenceHost(false); };
    services.onMeetingWindowClosed = [frame] { NotifyMeetingWindowClosed(*frame); };
    window_ = std::make_unique<CUIConferenceContainerWnd>(services);
    return window_->Create(parent, rect);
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
    window_->SetConference(std::to_string(mid), ownerId, subject);
  }

 private:
  IMainFrame& frame_;
  CSoundPlayer sound_;
  meetinglist::JoinSettings settings_;
  std::unique_ptr<CUIConferenceContainerWnd> window_;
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
