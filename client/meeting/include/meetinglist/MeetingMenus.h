// The context menus of the meeting lists (the meetings tab and the large
// list dialog) by the meeting's state and the user's role, and the guard
// that keeps the refresh command from running more than once in 5 seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meetinglist/MeetingRows.h"

namespace meetinglist {

enum MeetingCommand : int {
  kCmdEnterMeeting = 1266,
  kCmdViewMeeting = 1267,
  kCmdModifyMeeting = 1268,
  kCmdEndMeeting = 1269,
  kCmdDeleteMeeting = 1270,
  kCmdRefreshList = 1271,
  kCmdDeleteAll = 1272,
  kCmdQuitMeeting = 1273,
  kCmdLeaveMeeting = 1275,  // offered while in a meeting; does nothing
};

struct MenuEntry {
  int id = 0;  // 0: a separator
  std::string text;
  bool enabled = true;
  std::string icon;  // under the skin folder; empty: none
};

// The owner test of the menus: the record owner's id text, trimmed, equals
// the signed-in account's id text.
bool OwnsMeeting(const ConferenceListRow& row, const std::string& ownId);

// The meetings tab's menu for a right click on `row` (null: empty space).
std::vector<MenuEntry> TabListMenu(const ConferenceListRow* row, const std::string& ownId,
                                   int64_t currentMid);
// The large list dialog's menu (no refresh, no quit).
std::vector<MenuEntry> DialogListMenu(const ConferenceListRow* row, const std::string& ownId,
                                      int64_t currentMid);

// One refresh command per 5 seconds for the whole process; a clock that
// went back refuses until it passes the stored time by more than 5 seconds.
class RefreshGuard {
 public:
  static constexpr int64_t kSpacingSeconds = 5;
  // True (and the time is stored) when a refresh may run at `now`.
  bool TryRefresh(int64_t now);

 private:
  int64_t last_ = 0;
};
RefreshGuard& ProcessRefreshGuard();

}  // namespace meetinglist
