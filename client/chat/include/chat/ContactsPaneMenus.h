// The contacts pane's context menus as data: which entries a friends-tree or
// groups-tree item gets, with their command ids, texts and icons; and the
// check of a new roster group's name. ShowContactMenu and ShowGroupMenu of
// the pane turn them into pop-up menus.
//
// Threads: any (pure functions).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "chat/MemberTree.h"

struct PaneMenuEntry {
  int id = 0;  // 0 with an empty text: a separator; 0 with entries: a sub-menu
  std::string text;
  std::string icon;  // picture in the skin folder, or ""
  std::vector<PaneMenuEntry> entries;
};

// Command ids of the friends tree's menu (20 + key: move to that roster group).
enum : int {
  kCmdRemark = 1,
  kCmdDeleteContact = 2,
  kCmdSendMessage = 3,
  kCmdRenameGroup = 4,
  kCmdAddAsFriend = 5,
  kCmdNewGroup = 6,
  kCmdProfile = 7,
  kCmdMeetingWithContact = 8,
  kCmdMeetingWithGroup = 9,
  kCmdMoveBase = 20,
};
// Command ids of the groups tree's menu.
enum : int {
  kCmdCreateGroup = 101,
  kCmdDestroyGroup = 102,
  kCmdLeaveGroup = 103,
  kCmdKickMember = 104,
  kCmdInviteFriends = 105,
  kCmdSendGroupMessage = 106,
  kCmdEditGroup = 107,
  kCmdViewGroup = 108,
  kCmdGroupNick = 109,
  kCmdGroupMeeting = 110,
  kCmdMemberProfile = 111,
};

// The friends tree's menu for item, whose parent group is parentName ("" at
// the top level); rosterGroups is the cache's key → name map.
std::vector<PaneMenuEntry> BuildContactMenu(const MemberTreeItem& item, const std::string& parentName,
                                            const std::string& self,
                                            const std::map<std::string, std::string>& rosterGroups);
// The groups tree's menu for item (null: a click on no item). owner: the user
// owns the item's group; memberIsFriend: a member item's account is a friend.
std::vector<PaneMenuEntry> BuildGroupMenu(const MemberTreeItem* item, bool owner, const std::string& self,
                                          bool memberIsFriend);

// Names no roster group may have: the strangers' group and the texts of the
// "new group" entries.
bool IsReservedGroupName(const std::string& name);
// Why a new roster group cannot have this name ("" when it can).
std::string CheckNewGroupName(const std::string& name, const std::map<std::string, std::string>& rosterGroups);
