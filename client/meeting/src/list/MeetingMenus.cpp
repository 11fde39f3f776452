/*
 * Decides which entries the menus of the meeting lists hold, and spaces out list refreshes. Both
 * menu functions check the row first and hand it to AddRowEntries, whose tab flag picks between
 * the two layouts; the result depends only on the row, the user's id and the current meeting.
 */
#include "meetinglist/MeetingMenus.h"

#include <mutex>

namespace meetinglist {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

const MenuEntry kSeparator{};

// The entries that depend on the row; `tab` adds the tab's own icons, the
// leave item and the quit item.
void AddRowEntries(std::vector<MenuEntry>& menu, const ConferenceListRow& row,
                   const std::string& ownId, int64_t currentMid, bool tab) {
  // Ownership mostly greys entries out rather than hiding them: a plain member looking at a
  // running meeting sees the end entry disabled. A state other than ready or running adds no
  // enter, leave or end entry.
  const bool owner = OwnsMeeting(row, ownId);
  const int32_t state = row.record->status;
  const std::string joinIcon = tab ? "tool\\menu_joinmeeting.png" : "";
  if (state == meeting::MeetingStatusReady) {
    if (tab) menu.push_back(kSeparator);
    menu.push_back({kCmdEnterMeeting, "进入会议", owner, joinIcon});
    if (!tab) menu.push_back(kSeparator);
  } else if (state == meeting::MeetingStatusRunning) {
    if (tab) menu.push_back(kSeparator);
    // A negative currentMid means the user is in no meeting.
    if (currentMid < 0) {
      menu.push_back({kCmdEnterMeeting, "进入会议", true, joinIcon});
    } else {
      menu.push_back({kCmdLeaveMeeting, "离开会议", true, ""});
    }
    menu.push_back({kCmdEndMeeting, "结束会议", owner, ""});
    if (!tab) menu.push_back(kSeparator);
  }
  if (tab) menu.push_back(kSeparator);
  menu.push_back({kCmdViewMeeting, "查看会议信息", true, ""});
  menu.push_back(
      {kCmdModifyMeeting, "修改会议信息", owner && state != meeting::MeetingStatusFinish, ""});
  if (state != meeting::MeetingStatusRunning) {
    menu.push_back(kSeparator);
    menu.push_back({kCmdDeleteMeeting, "删除会议", owner, ""});
  }
  if (tab && !owner) menu.push_back({kCmdQuitMeeting, "退出会议", true, ""});
}

// AddRowEntries reads row.record without a test of its own, so both menus ask this first.
bool Usable(const ConferenceListRow* row) { return row != nullptr && row->record.has_value(); }

}  // namespace

// An empty own id owns nothing; without that test it would equal a blank owner field after
// trimming.
bool OwnsMeeting(const ConferenceListRow& row, const std::string& ownId) {
  return row.record && !ownId.empty() && Trimmed(row.record->owner.ToString()) == ownId;
}

std::vector<MenuEntry> TabListMenu(const ConferenceListRow* row, const std::string& ownId,
                                   int64_t currentMid) {
  std::vector<MenuEntry> menu{{kCmdRefreshList, "刷新会议列表", true, "tool\\menu_refresh.png"}};
  if (Usable(row)) AddRowEntries(menu, *row, ownId, currentMid, true);
  return menu;
}

std::vector<MenuEntry> DialogListMenu(const ConferenceListRow* row, const std::string& ownId,
                                      int64_t currentMid) {
  std::vector<MenuEntry> menu;
  if (Usable(row)) AddRowEntries(menu, *row, ownId, currentMid, false);
  return menu;
}

// A refused try leaves last_ alone, so repeated tries do not prolong the wait. The gap must exceed
// kSpacingSeconds; an equal one is refused.
bool RefreshGuard::TryRefresh(int64_t now) {
  const int64_t since = now - last_;
  if (since <= kSpacingSeconds) return false;
  last_ = now;
  return true;
}

RefreshGuard& ProcessRefreshGuard() {
  static RefreshGuard guard;
  return guard;
}

}  // namespace meetinglist
