// The meeting window's whiteboard pane in the program: the meeting's
// whiteboard (wbhost::MeetingBoardWindow, the whiteboard pane with its host)
// behind the window's IMeetingBoardPane, with the account's whiteboard
// history, the meeting manager as the host's link, and the join request's
// whiteboard-data handler feeding the host.
//
//   MeetingWindowServices services = ...;
//   services.makeBoardPane = [&](CUIConferenceContainerWnd& window) {
//     return std::make_unique<MeetingBoardPaneHost>(window);
//   };
//   // after the window was created:
//   request.wbDataHandler = &board->DataHandler();
//
// Threads: UI thread, except StopSending and the data handler (the
// whiteboard session's network thread), which only hand on.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "meetingwindow/ConferenceContainerWnd.h"
#include "meetingwindow/MeetingBoardLink.h"
#include "meetingwindow/MeetingPanes.h"
#include "wbhost/EBoardWnd.h"

class MeetingBoardPaneHost : public IMeetingBoardPane, public wbhost::MeetingBoardOwner {
 public:
  // window outlives the pane (it owns it); options are the host's (tests
  // inject clocks), their account and user name are filled in here.
  explicit MeetingBoardPaneHost(CUIConferenceContainerWnd& window,
                                wbhost::BoardHostOptions options = {});
  ~MeetingBoardPaneHost() override;

  // The handler the start and join requests carry (valid once created).
  meeting::WBDataHandler& DataHandler() { return data_; }
  // The account's whiteboard history; null before Create.
  wbhost::CEBoardMgr* History() { return history_.get(); }
  // The meeting's whiteboard; null before Create.
  wbhost::MeetingBoardWindow* Board() { return board_.get(); }
  const std::string& WaitText() const { return waitText_; }

  // IMeetingBoardPane
  bool Create(HWND parent) override;
  HWND Window() const override;
  bool IsReadingHistory() const override;
  bool IsSyncingHistory() const override;
  void ShowWaitText(const std::string& text) override { waitText_ = text; }
  void HideWaitText() override { waitText_.clear(); }
  void SyncHistory() override;
  void Leave(bool unattended) override;
  void Empty() override;
  void SaveUnsent() override {}
  void SetIdentity(const std::string& displayName, const std::string& self,
                   const std::string& owner, const std::string& meetingId,
                   const std::string& subject) override;
  std::string OwnerAccount() const override { return owner_; }
  void SetMeetingRunning(bool running) override { running_ = running; }
  void StopSending() override { running_ = false; }
  void CheckChat(bool check) override;
  void CheckBoard(bool check) override;
  void HighlightChat(bool on) override;
  void HighlightBoard(bool on) override;
  void EnableTab(bool enable) override;
  void ShowRightButtons(bool show) override;
  void ShowCanvasToolbar(bool show) override;

 private:
  // wbhost::MeetingBoardOwner: the meeting window and the main window.
  bool HasMainWindow() const override;
  std::string MainUserId() const override;
  void OnFullScreen(int mode) override { window_.OnWhiteboardFullScreen(mode); }
  void ShowWhiteboard() override { window_.ShowWhiteboardPane(); }
  void ShowChat() override { window_.ShowChatPane(); }
  bool IsReconnecting() const override { return window_.WhiteboardClosed(); }
  bool IsMeetingRunning() const override { return running_.load(); }
  std::string Spokesman() const override;
  std::map<std::string, int> MeetingMembers() const override;
  bool IsWhiteboardTabChecked() const override { return window_.GetCurrentPaneName() == "eboard"; }
  bool IsFullScreenFrameShown() const override;
  void ShowMainWindow(bool show) override;
  std::string DisplayName(const std::string& account) const override;
  std::string UserDataDir() const override;

  CUIConferenceContainerWnd& window_;
  wbhost::BoardHostOptions options_;
  MeetingBoardLink link_;
  MeetingBoardData data_;
  std::unique_ptr<wbhost::CEBoardMgr> history_;
  std::unique_ptr<wbhost::MeetingBoardWindow> board_;
  std::string owner_;
  std::string waitText_;
  std::atomic<bool> running_{false};
};
