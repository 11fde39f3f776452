/*
 * Builds the context menus of the contacts tree and the groups tree as plain lists of entries, and
 * checks the name chosen for a new contact group. The menu functions look only at the tree item
 * and the facts passed in, so they show nothing and keep no state. A submenu is an entry whose own
 * list is filled, and an empty result means that no command applies to the item.
 */
#include "chat/ContactsPaneMenus.h"

namespace {

// Member items carry "group|account", so "g1|bob" gives "bob". An id without a bar is already an
// account and comes back whole.
std::string AccountOf(const std::string& id) {
  const size_t bar = id.find('|');
  return bar == std::string::npos ? id : id.substr(bar + 1);
}

PaneMenuEntry Separator() { return PaneMenuEntry{}; }

}  // namespace

std::vector<PaneMenuEntry> BuildContactMenu(const MemberTreeItem& item, const std::string& parentName,
                                            const std::string& self,
                                            const std::map<std::string, std::string>& rosterGroups) {
  if (item.noEnlarge) return {};  // meeting members have their own menu
  if (item.isGroup) {
    if (item.name == kStrangersGroupName) return {};
    return {{kCmdMeetingWithGroup, "召开会议", "tool/menu_createmeeting.png", {}},
            Separator(),
            {kCmdRenameGroup, "修改分组名称", "", {}}};
  }
  const std::string account = AccountOf(item.id);
  // One's own entry offers nothing: every command below acts on somebody else.
  if (account == self) return {};
  if (parentName == kStrangersGroupName) {
    return {{kCmdSendMessage, "发送即时消息", "tool/menu_chat.png", {}},
            {kCmdAddAsFriend, "添加为好友", "", {}},
            {kCmdDeleteContact, "删除联系人", "", {}},
            {kCmdProfile, "查看资料", "", {}}};
  }
  // The parent entry carries command 0 because the real commands sit on its children.
  PaneMenuEntry move{0, "移动到分组", "", {}};
  for (const auto& [key, name] : rosterGroups) {
    // Moving into the strangers group or into the group the contact is already in is not offered.
    if (name == kStrangersGroupName || name == parentName) continue;
    // The command number carries the target group: key "3" becomes kCmdMoveBase + 3. This relies
    // on numeric roster keys.
    move.entries.push_back({kCmdMoveBase + std::atoi(key.c_str()), name, "", {}});
  }
  // Added after the loop, so the submenu has an entry even when no other group is left.
  move.entries.push_back({kCmdNewGroup, "新分组...", "", {}});
  return {{kCmdMeetingWithContact, "召开会议", "tool/menu_createmeeting.png", {}},
          Separator(),
          {kCmdSendMessage, "发送即时消息", "tool/menu_chat.png", {}},
          {kCmdRemark, "修改备注名称", "", {}},
          move,
          {kCmdDeleteContact, "删除联系人", "", {}},
          {kCmdProfile, "查看资料", "", {}}};
}

std::vector<PaneMenuEntry> BuildGroupMenu(const MemberTreeItem* item, bool owner, const std::string& self,
                                          bool memberIsFriend) {
  // No item means the click hit none, which leaves only creating a group.
  if (!item) return {{kCmdCreateGroup, "创建群组", "", {}}};
  if (item->isGroup) {
    std::vector<PaneMenuEntry> menu = {{kCmdGroupMeeting, "召开会议", "tool/menu_createmeeting.png", {}},
                                       Separator(),
                                       {kCmdSendGroupMessage, "发送群组消息", "tool/menu_chat.png", {}}};
    if (owner) {
      menu.push_back({kCmdInviteFriends, "邀请好友入群", "tool/menu_invite.png", {}});
      menu.push_back({kCmdEditGroup, "查看/修改群组信息", "", {}});
      menu.push_back({kCmdDestroyGroup, "删除群组", "", {}});
    } else {
      menu.push_back({kCmdViewGroup, "查看群组信息", "", {}});
      menu.push_back({kCmdLeaveGroup, "退出群组", "", {}});
    }
    return menu;
  }
  const std::string account = AccountOf(item->id);
  const bool isSelf = account == self;
  std::vector<PaneMenuEntry> menu;
  // For an owner, a member who is not a friend gets kick, profile and add; the owner's own entry
  // gets nickname and profile.
  if (owner && !isSelf) menu.push_back({kCmdKickMember, "请出群组", "", {}});
  if (isSelf) menu.push_back({kCmdGroupNick, "修改群昵称", "", {}});
  menu.push_back({kCmdMemberProfile, "查看资料", "", {}});
  if (!isSelf && !memberIsFriend) menu.push_back({kCmdAddAsFriend, "添加为好友", "", {}});
  return menu;
}

bool IsReservedGroupName(const std::string& name) {
  // The comparison is exact, so a longer name that merely contains one of these passes.
  for (const char* reserved : {kStrangersGroupName, "新建分组...", "新建分组", "新分组", "新分组..."})
    if (name == reserved) return true;
  return false;
}

// Returns the message to show, or an empty string when the name passes both checks.
std::string CheckNewGroupName(const std::string& name, const std::map<std::string, std::string>& rosterGroups) {
  if (IsReservedGroupName(name)) return "不能使用该分组名称";
  for (const auto& entry : rosterGroups)
    if (entry.second == name) return "分组名称已存在，请输入别的名称.";
  return "";
}
