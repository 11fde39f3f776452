// The program's main window as far as the meeting panes need it, for tests
// and benches that hold a meeting through the program's panes: an own-user
// panel with the meetings tab at its meeting place, and a tab host that
// makes the meeting host pane on first use. It also logs this process's IM
// library in as a member of a meeting stack.
#pragma once

#include <memory>
#include <string>

#include "MeetingHallStack.h"
#include "MeetingWindowTestSupport.h"
#include "im/ManagerBase.h"
#include "meetinglist/MinConferenceListPane.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "ui/Window.h"

namespace meetingtest {

// Runs this process's IM library and logs `user` in on the stack; null when
// that failed. The caller releases the root object twice and deletes it.
inline im::ManagerBase* LogInThisProcess(const MeetingHallStack& stack, const std::string& user) {
  stack.UseInThisProcess();
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  if (root->Run() != 0 || root->Connect("127.0.0.1", stack.gate.port(), 20000) != 0) return nullptr;
  im::LoginInfo login;
  login.FillByUID(im::UID(user + "@" + stack.server.domain()), MeetingHallStack::Digest(user),
                  im::OnlineStatusAvailable, u"", "windows");
  return root->GetAccountManager()->Login(login, 20000) == 0 ? root : nullptr;
}

class ProgramFrame : public QueueFrame {
 public:
  ProgramFrame() {
    MakeTopWindow(panel_, "panel", gdi::RECT{0, 0, 260, 170});
    MakeTopWindow(tabHost_, "tabs", gdi::RECT{0, 180, 900, 880});
  }
  ~ProgramFrame() { Close(); }
  // The panes go before the IM library's root object.
  void Close() {
    meetings_.reset();
    list_.reset();
  }
  // The meetings tab of the signed-in account (null when it was not made).
  CUIMinConferenceListPane* LogIn(const std::string& account) {
    SetSelf(account);
    list_ = MakeMainPane(MainPaneKind::kMeetingList, *this);
    if (!list_ || !list_->CreatePane(panel_.m_hWnd, gdi::RECT{10, 10, 250, 160}, 1412)) return nullptr;
    list_->OnAccountSetUp(account, "");
    return MeetingTabPartsFor(*this).tab;
  }
  // The meeting window once the tab host has made it.
  CUIConferenceContainerWnd* MeetingWindow() const {
    return meetings_ ? dynamic_cast<CUIConferenceContainerWnd*>(
                           CWnd::FromHandle(meetings_->PaneWindow()))
                     : nullptr;
  }

  HWND ConferenceHost() override {
    if (!meetings_) {
      meetings_ = MakeMainPane(MainPaneKind::kMeetings, *this);
      if (!meetings_ || !meetings_->CreatePane(tabHost_.m_hWnd, gdi::RECT{0, 0, 900, 700}, 0))
        return nullptr;
    }
    return meetings_->PaneWindow();
  }
  void ShowConferenceHost(bool show) override {
    if (meetings_) ui::ShowWindow(meetings_->PaneWindow(), show ? ui::SW_SHOW : ui::SW_HIDE);
  }
  IMainFramePane* Pane(MainPaneKind kind) const override {
    if (kind == MainPaneKind::kMeetings) return meetings_.get();
    if (kind == MainPaneKind::kMeetingList) return list_.get();
    return nullptr;
  }

 private:
  CWnd panel_;
  CWnd tabHost_;
  std::unique_ptr<IMainFramePane> list_;
  std::unique_ptr<IMainFramePane> meetings_;
};

}  // namespace meetingtest
