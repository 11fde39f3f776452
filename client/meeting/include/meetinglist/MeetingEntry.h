// Starting and joining a meeting from the meetings tab: who starts, the
// request the tab hands to the meeting manager, the texts of failed starts
// and joins, and what a join's answer tells the meeting window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "meeting/Meeting.h"

namespace meetinglist {

// The owner of a meeting that has not started starts it before joining;
// everyone else only joins.
bool StartsMeeting(const std::string& ownerId, const std::string& ownId, int32_t state);

// The subject of a listed meeting by id (empty when unknown).
using SubjectOf = std::function<std::string(int64_t mid)>;

// The display text of a start that returned `result` (0: none).
std::string StartFailureText(int result, const meeting::MeetingAnswer& answer,
                             const SubjectOf& subjectOf);
// The display text of a join that returned `result` (0: none).
std::string JoinFailureText(int result, const meeting::MeetingAnswer& answer);

// What a successful join tells the meeting window and its whiteboard pane.
struct JoinSettings {
  int meetingMode = 1;          // 0 peer-to-peer ("p2p"), 1 otherwise
  int meetingType = 0;          // 1 VIP ("vip"), 0 free
  int whiteboardPageLimit = 3;  // "wbpage"
  int maxMembers = 4;           // "maxmember"
  bool pageLimitOn = true;      // free meetings limit the whiteboard's pages
};
JoinSettings ReadJoinAnswer(const meeting::MeetingAnswer& answer);

// The parts of a start or join request that come from the meeting window.
struct EntryWindows {
  meeting::WBDataHandler* whiteboard = nullptr;
  ui::HWND localVideo = nullptr;
  ui::HWND videoList = nullptr;
  ui::HWND screenShare = nullptr;
  std::map<int, meeting::VideoRegion> cells;  // 1..4, fractions of the grid
  std::u16string skinFolder;                  // with its trailing separator
};
meeting::MeetingRequest MakeEntryRequest(int64_t mid, const std::string& password,
                                         const EntryWindows& windows);

}  // namespace meetinglist
