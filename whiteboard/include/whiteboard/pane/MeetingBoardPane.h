// The whiteboard pane as the meeting host sees it: received records go to
// the pane, the wait text and notices the host's workers raise are handed to
// the pane's thread, and what the pane sends goes to the host's send queue.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wbhost/EBoardHost.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace whiteboard::pane {

class MeetingBoardPane : public wbhost::BoardPane {
 public:
  explicit MeetingBoardPane(CWhiteBoardPane& pane) : pane_(pane) {}

  // UI thread.
  void ReceiveWBData(const uint8_t* packet, size_t size, bool show) override {
    pane_.ReceiveWBData(packet, size, show);
  }
  void SetShowRecv(bool show) override { pane_.SetShowRecv(show); }
  void ResetBoard() override { pane_.DeleteContents(); }
  void EnableWindow(bool enable) override { enabled_ = enable; }
  bool IsEnabled() const { return enabled_; }

  // Any thread: kept until the pane's thread takes them (ApplyPending).
  void ShowWaitText(const std::string& text) override;
  void HideWaitText() override;
  void PostNotice(const std::string& text) override;

  // UI thread (the pane's timer): the wait text to show now (nullopt:
  // hidden) and the notices told to the user through the pane.
  void ApplyPending();
  const std::optional<std::string>& WaitText() const { return shownWait_; }

 private:
  CWhiteBoardPane& pane_;
  bool enabled_ = true;
  std::optional<std::string> shownWait_;

  std::mutex lock_;  // guards the two below
  std::optional<std::optional<std::string>> pendingWait_;
  std::vector<std::string> notices_;
};

}  // namespace whiteboard::pane
