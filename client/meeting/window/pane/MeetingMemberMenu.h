// The meeting tree's context menu in the program: the contacts pane's
// right click on a meeting item and the meeting window's members button
// open it; its state comes from the tree item, the meetings tab and the
// meeting window, its commands go to the meeting manager, the window and
// the contacts pane. UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/MemberTree.h"
#include "meetinglist/MeetingMemberTree.h"
#include "meetingwindow/ConferenceContainerWnd.h"

class ScreenShareViewer;

class MeetingMemberMenu {
 public:
  MeetingMemberMenu(IMainFrame& frame, CUIConferenceContainerWnd& window);
  ~MeetingMemberMenu();

  // The menu's state for a tree item.
  meetinglist::MemberMenuState StateOf(const MemberTreeItem& record) const;
  // What the commands for the item use.
  meetinglist::MemberMenuServices ServicesFor(const MemberTreeItem& record) const;
  // Shows the menu at screen x, y (either negative: the cursor) and runs
  // the chosen command.
  void Show(const MemberTreeItem& record, int x, int y);
  // The meeting is over: its screen-share viewer closes.
  void CloseViewer();

  // Tests choose instead of the pop-up menu (0: nothing chosen).
  std::function<int(const std::vector<meetinglist::MemberMenuEntry>& entries)> choose;

 private:
  IMainFrame& frame_;
  CUIConferenceContainerWnd& window_;
  // The screen-share viewer, made when first asked for.
  mutable std::unique_ptr<ScreenShareViewer> viewer_;
};
