/*
 * Parks wait text and notices under a mutex until ApplyPending takes them over.
 */
#include "whiteboard/pane/MeetingBoardPane.h"

namespace whiteboard::pane {

void MeetingBoardPane::ShowWaitText(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  pendingWait_ = std::optional<std::string>(text);
}

void MeetingBoardPane::HideWaitText() {
  std::lock_guard<std::mutex> hold(lock_);
  // The outer optional says a change is pending and the inner one, empty here, says to hide.
  // Assigning nullopt would instead cancel the pending change.
  pendingWait_ = std::optional<std::string>();
}

void MeetingBoardPane::PostNotice(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  notices_.push_back(text);
}

void MeetingBoardPane::ApplyPending() {
  std::vector<std::string> notices;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (pendingWait_) {
      shownWait_ = *pendingWait_;
      pendingWait_.reset();
    }
    // Takes the whole queue at once, so each notice is shown once.
    notices.swap(notices_);
  }
  // The pane's message boxes run with no lock held.
  for (const std::string& text : notices) pane_.MessageBox(text, Buttons::kOk);
}

}  // namespace whiteboard::pane
