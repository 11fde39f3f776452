// What the program's meeting benches start from: a whole local meeting
// stack; its owner "10001" in a client-driver process, with the meeting
// "Bench" created, started and joined; this process's IM library logged in
// as the member "10002"; and the program's meetings tab listing the meeting,
// on a UI thread with the main window's queue timer and the watchdog. It
// goes as the program logs out: the owner quits, the tab's session ends,
// the panes go, then the IM library's root object.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "ProgramFrame.h"
#include "UiWatch.h"
#include "skin/SkinFile.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"

namespace meetingbench {

class ProgramMeeting {
 public:
  struct Options {
    bool owner_camera = false;  // the owner's camera goes on once it joined
  };

  explicit ProgramMeeting(Options options) {
    setenv("QUORVANE_DISPLAY", "headless", 0);
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    stack_.emplace(std::vector<std::string>{"10001", "10002"});
    self = "10002@" + stack_->server.domain();
    root_ = meetingtest::LogInThisProcess(*stack_, "10002");
    if (root_ == nullptr) {
      error_ = "no login";
      return;
    }
    owner_.emplace(testsupport::ClientDriver::Options{dir_.path() / "owner", {}});
    owner_->Command(stack_->ConnectCommand());
    owner_->Command("login 10001 " + meetingtest::MeetingHallStack::Digest("10001"));
    const std::string created = owner_->Command("meeting-create Bench 10002");
    if (created.rfind("ok ", 0) != 0) {
      error_ = "no meeting";
      return;
    }
    mid = created.substr(3);
    id = std::stoll(mid);
    owner_->Command("meeting-start " + mid + " go");
    // Members join a meeting they heard of as started: a member's own list
    // refuses one it knows only as arranged.
    owner_->Command("expect-event meeting-started " + mid + " go");
    owner_->Command("meeting-join " + mid);
    if (options.owner_camera)
      owner_->Command("meeting-camera " + mid + " 10001@" + stack_->server.domain() + " on");

    LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE);
    frame_ = std::make_unique<meetingtest::ProgramFrame>();
    tab = frame_->LogIn(self);
    ui_.emplace(*frame_);
    if (tab == nullptr ||
        !ui_->PumpUntil([&] {
          const auto listed = tab->Model().ListData().FindMeeting(id);
          return listed && listed->status == meeting::MeetingStatusRunning;
        })) {
      error_ = "the tab never listed the meeting as running";
      return;
    }
    tab->Services().failed = [](const std::string&) { return false; };
  }

  ~ProgramMeeting() {
    if (root_ == nullptr) return;
    owner_->Command("quit");
    owner_->Finish();
    if (frame_) {
      if (auto* connect = dynamic_cast<IConnect*>(frame_->Pane(MainPaneKind::kMeetingList)))
        connect->OnSessionEnd();
      ui_.reset();
      frame_.reset();
    }
    root_->Release();
    im::ManagerBase::DeleteInstance();
  }
  ProgramMeeting(const ProgramMeeting&) = delete;
  ProgramMeeting& operator=(const ProgramMeeting&) = delete;

  // What could not be set up, for SkipWithError; null once all is.
  const char* error() const { return error_; }

  im::ManagerBase& root() { return *root_; }
  testsupport::ClientDriver& owner() { return *owner_; }
  meetingtest::ProgramFrame& frame() { return *frame_; }
  UiThread& ui() { return *ui_; }
  // The meeting window once the tab host has made it.
  CUIConferenceContainerWnd* window() const { return frame_->MeetingWindow(); }

  std::string self;  // this process's member
  std::string mid;   // the meeting's id, as text and as a number
  int64_t id = 0;
  CUIMinConferenceListPane* tab = nullptr;

 private:
  testsupport::TempDir dir_;
  std::optional<meetingtest::MeetingHallStack> stack_;
  im::ManagerBase* root_ = nullptr;
  std::optional<testsupport::ClientDriver> owner_;
  std::unique_ptr<meetingtest::ProgramFrame> frame_;
  std::optional<UiThread> ui_;
  const char* error_ = nullptr;
};

}  // namespace meetingbench
