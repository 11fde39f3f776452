// The contacts pane's notices and the opening of conversations: notice ids,
// the action of a clicked notice, the texts of the notice windows, the
// double-click on a tree item, and the answers to the local search.
#include <cstdio>

#include "chat/GroupTexts.h"
#include "chat/MainMemberListPane.h"

// Escapes the bar that MakeNoticeId puts between fields, and the backslash used for escaping: a|b
// becomes a\|b. Without this, different field lists could join into the same id.
std::string NoticeIdField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|' || c == '\\') out += '\\';
    // The cast matters where char is signed: the bytes of a UTF-8 character would be negative
    // there, count as below 0x20 and turn into spaces.
    out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  }
  return out;
}

// Kind 7 with the fields g1 and bob gives "7|g1|bob". Equal input gives an equal id, so a notice
// can be withdrawn later by building its id again, as OnItemDblClick does for temporary chats.
std::string MakeNoticeId(int32_t kind, const std::vector<std::string>& fields) {
  std::string id = std::to_string(kind);
  for (const std::string& f : fields) id += "|" + NoticeIdField(f);
  return id;
}

// Control characters, line breaks included, become spaces one for one. The limit counts bytes, not
// characters, so the result may end up a little shorter than maxBytes.
std::string CleanNoticeText(const std::string& text, size_t maxBytes) {
  std::string out;
  for (char c : text) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  if (out.size() > maxBytes) {
    // The byte at cut is the first one dropped, and it exists because the text is longer than
    // maxBytes. With "a中" (4 bytes) and a limit of 3, cut steps from 3 over two continuation bytes
    // to 1, leaving "a".
    size_t cut = maxBytes;
    // Back to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}


std::string CUIMainMemberListPane::AccountName(const std::string& account, const std::string& gid) {
  return GetContactDisplayName(contacts_.GetContactOrAdd(account), gid);
}

std::string CUIMainMemberListPane::GroupName(const std::string& gid) {
  // The cached record only: the window thread never waits for the service.
  std::map<std::string, GroupInfo> groups;
  contacts_.GetGroups(groups);
  auto it = groups.find(gid);
  // A group that is not cached, or has no name, is shown by its id, so the text still tells which
  // group is meant.
  return it == groups.end() || it->second.name.empty() ? gid : it->second.name;
}

bool CUIMainMemberListPane::OpenChat(ChatTargetKind kind, const std::string& key, const std::string& name) {
  return host_.OpenChat(OpenChatRequest{kind, key, name});
}

// Call this only after OpenChat succeeded; otherwise the blinking and the notice would vanish with
// no conversation open. The key serves both as tree item id and as notice sender.
void CUIMainMemberListPane::FinishOpen(CMemberTree& tree, const std::string& key) {
  tree.SetItemBlink(key, false);
  host_.RemoveNoticeSender(key);
  host_.BringMainWindowToFront();
}

// Returns true when the click was dealt with, and false for mouse movement, during a meeting, or
// when no conversation could be opened. The main window is restored before these last two are
// known.
bool CUIMainMemberListPane::OnMsgTip(const ContactNotice& notice, bool mouseMove) {
  if (mouseMove) return false;
  host_.ShowMainWindowRestored();
  const bool fromTree = notice.source != NoticeSource::kPane;
  // In a meeting, notices from the trees are turned down because they lead to conversations. The
  // pane's own notices still get through.
  if (fromTree && host_.GetMediaState() == 1) {
    host_.ShowMainWindowText(kInMeetingText, true);
    return false;
  }
  switch (notice.source) {
    case NoticeSource::kFriendsTree:
      // The conversation opens first; on failure the item keeps blinking and the notice stays.
      if (notice.kind != NoticeContactChat || !OpenChat(ChatTargetContact, notice.id, notice.name)) return false;
      friends_.SetItemBlink(notice.id, false);
      host_.DismissLastNotice();
      host_.BringMainWindowToFront();
      return true;
    case NoticeSource::kGroupsTree:
      if (notice.kind == NoticeGroupChat) {
        if (!OpenChat(ChatTargetGroup, notice.id, notice.name)) return false;
        groups_.SetItemBlink(notice.id, false);
      } else if (notice.kind == NoticeTemporaryChat && !notice.data.empty()) {
        if (!OpenChat(ChatTargetTemporary, notice.data[0], notice.name)) return false;
        groups_.SetItemBlink(notice.data[0], false);
      } else {
        return false;
      }
      host_.DismissLastNotice();
      host_.BringMainWindowToFront();
      return true;
    case NoticeSource::kMeetingTree:
      return true;
    case NoticeSource::kPane:
      // The range test depends on the order of the notice kinds: those with a window must stay
      // between these two values. Any other kind is only dismissed.
      if (notice.kind >= NoticeFriendRequest && notice.kind <= NoticeGroupDestroyed) ShowNoticeWindow(notice);
      host_.DismissLastNotice();
      return true;
  }
  return false;
}

// For the group texts built here, field 0 is the group id and field 1 usually the account that
// acted; field 2 holds a further account. An accepted friend request has the account in field 0
// instead.
void CUIMainMemberListPane::ShowNoticeWindow(const ContactNotice& notice) {
  const std::vector<std::string>& d = notice.data;
  // Missing fields read as empty strings, so a notice with short data still gets a window.
  auto at = [&](size_t i) { return i < d.size() ? d[i] : std::string(); };
  NoticeWindowRequest w;
  w.kind = notice.kind;
  w.data = d;
  w.title = "群组通知";
  switch (notice.kind) {
    case NoticeFriendRequest:
    case NoticeFriendRefused:
      // Both kinds have windows of their own, so the generic request to the host is skipped.
      OpenFriendNotice(notice);
      return;
    case NoticeFriendAccepted:
      w.title = "好友请求通过";
      w.text = FormatText("%s通过了的您的好友请求", {AccountName(at(0), "")});
      break;
    case NoticeJoinRefused:
      w.text = FormatText("%s 拒绝您加入群组 %s(%s)", {AccountName(at(1), at(0)), GroupName(at(0)), at(0)});
      break;
    case NoticeJoinAccepted:
      w.title = "同意加入群组";
      w.text = FormatText("%s同意您加入群组 %s(%s)", {AccountName(at(1), at(0)), GroupName(at(0)), at(0)});
      break;
    case NoticeInvitationRefused:
      // The answering account is field 2 here, unlike the answers to join requests above, which
      // use field 1.
      w.text = FormatText("%s 拒绝加入您的群组 %s(%s)", {AccountName(at(2), at(0)), GroupName(at(0)), at(0)});
      break;
    case NoticeInvitationAccepted:
      w.text = FormatText("%s同意加入您的群组 %s(%s)", {AccountName(at(2), at(0)), GroupName(at(0)), at(0)});
      break;
    case NoticeMemberKicked:
      // An empty field 2 means the user was the one removed; otherwise it names the removed
      // member. Field 1 is whoever removed them.
      w.text = at(2).empty()
                   ? FormatText("您已经被%s请出群组 %s(%s)", {AccountName(at(1), at(0)), GroupName(at(0)), at(0)})
                   : FormatText("%s已经被%s请出群组 %s(%s)",
                            {AccountName(at(2), at(0)), AccountName(at(1), at(0)), GroupName(at(0)), at(0)});
      break;
    case NoticeMemberJoined:
      w.text = FormatText("%s 加入了群组 %s(%s)", {AccountName(at(1), at(0)), GroupName(at(0)), at(0)});
      break;
    case NoticeMemberApproved:
      w.text = FormatText("%s 同意 %s 加入群组 %s(%s)",
                      {AccountName(at(1), at(0)), AccountName(at(2), at(0)), GroupName(at(0)), at(0)});
      break;
    case NoticeMemberLeft:
      w.text = FormatText("%s 退出了群组 %s(%s)", {AccountName(at(1), at(0)), GroupName(at(0)), at(0)});
      break;
    case NoticeGroupDestroyed:
      w.text = FormatText("群组 %s(%s) 已经被 %s 删除", {GroupName(at(0)), at(0), AccountName(at(1), at(0))});
      break;
    default:
      break;  // join requests and invitations: their windows take the data
  }
  host_.ShowNoticeWindow(w);
}

// Opens the conversation that fits the item: a friend, a whole group, or a group member. A member
// who is also a friend gets the ordinary contact conversation, any other member a temporary one.
void CUIMainMemberListPane::OnItemDblClick(CMemberTree* tree, MemberTreeItem* record) {
  if (!record || record->noEnlarge) return;
  if (tree == &friends_ && record->isGroup) return;  // the tree opens and closes groups itself
  if (tree == &meeting_) return;
  if (host_.GetMediaState() == 1) {
    host_.ShowMainWindowText(kInMeetingText, false);
    return;
  }
  const std::string self = host_.GetSelfAccount();
  if (tree == &friends_) {
    if (record->id != self && OpenChat(ChatTargetContact, record->id, record->name))
      FinishOpen(friends_, record->id);
    return;
  }
  if (tree != &groups_) return;
  const size_t bar = record->id.find('|');
  // Without a bar, substr takes the whole id, so a group item gives its own id and an empty
  // account; "g1|bob" gives "g1" and "bob".
  const std::string gid = record->id.substr(0, bar);
  const std::string account = bar == std::string::npos ? "" : record->id.substr(bar + 1);
  if (!account.empty() && account == self) return;
  if (account.empty()) {
    if (OpenChat(ChatTargetGroup, gid, record->name)) FinishOpen(groups_, gid);
  } else if (friends_.FindItem(account)) {
    // The blinking to stop is in the friends tree, since the conversation belongs to the friend
    // and not to the group item.
    if (OpenChat(ChatTargetContact, account, record->name)) FinishOpen(friends_, account);
  } else if (OpenChat(ChatTargetTemporary, record->id, "与" + record->name + "临时聊天")) {
    // FinishOpen does not fit here: the item blinks under its full id, while the notice is filed
    // under an id built from kind, group and account.
    groups_.SetItemBlink(record->id, false);
    host_.RemoveNoticeSender(MakeNoticeId(NoticeTemporaryChat, {gid, account}));
    host_.BringMainWindowToFront();
  }
}

void CUIMainMemberListPane::OnItemClick(CMemberTree*, MemberTreeItem*) { toolTip_.HideNow(); }

void CUIMainMemberListPane::OnItemRClick(CMemberTree* tree, MemberTreeItem* record) {
  toolTip_.HideNow();
  if (tree == &friends_ && record) ShowContactMenu(*record);
  else if (tree == &groups_) ShowGroupMenu(record);
  else if (tree == &meeting_ && record && record->noEnlarge) ShowMemberMenu(record, -1, -1);
}

// Either hook may be left empty; ShowMemberMenu and OnItemHover test for that before calling.
void CUIMainMemberListPane::SetMeetingTreeHooks(MeetingTreeHooks hooks) {
  meetingHooks_ = std::move(hooks);
}

void CUIMainMemberListPane::ShowMemberMenu(const MemberTreeItem* record, int x, int y) {
  if (record == nullptr || !meetingHooks_.showMenu) return;
  meetingHooks_.showMenu(*record, x, y);
}

void CUIMainMemberListPane::OnItemHover(CMemberTree* tree, MemberTreeItem* record) {
  if (tree == &meeting_ && record && record->isGroup && record->id == kMeetingEntryItemId) {
    const std::string text = meetingHooks_.infoText ? meetingHooks_.infoText() : std::string();
    if (text.empty()) return;
    toolTip_.text = text;
    toolTip_.Popup();
    return;
  }
  if (tree != &groups_ || !record || !record->isGroup) return;
  // The cached group only: the window thread never waits for the service.
  std::map<std::string, GroupInfo> groups;
  contacts_.GetGroups(groups);
  auto it = groups.find(record->id);
  if (it == groups.end()) return;
  const std::string text = FormatGroupTip(it->second);
  if (text.empty()) return;
  toolTip_.text = text;
  toolTip_.Popup();
}

// Only group tips end here; the tip of a contact belongs to its avatar and is hidden by
// OnAvatarLeave.
void CUIMainMemberListPane::OnItemLeave(CMemberTree*, MemberTreeItem* record) {
  if (record && record->isGroup) toolTip_.HideNow();
}

void CUIMainMemberListPane::OnButtonHover(CMemberTree*, int32_t button, MemberTreeItem*) {
  if (button == 0) toolTip_.text = "开启语音聊天";
  else if (button == 1) toolTip_.text = "开启视频聊天";
  toolTip_.Popup();
}

void CUIMainMemberListPane::OnButtonLeave(CMemberTree*, int32_t, MemberTreeItem*) { toolTip_.HideNow(); }

// Adds a status line to the contact's tip, or returns an empty text when there is no tip to
// extend. An online meeting member on an iPhone gets "正在会议, iPhone在线"; an unknown resource leaves
// out the device name.
std::string CUIMainMemberListPane::ContactTipText(const MemberTreeItem& record) {
  const size_t bar = record.id.find('|');
  const std::string account = bar == std::string::npos ? record.id : record.id.substr(bar + 1);
  std::string text = FormatContactTip(contacts_.GetContactOrAdd(account));
  if (text.empty()) return text;
  const bool meeting = record.noEnlarge;
  text += "\n状态：";
  if (IsOfflineStatus(record.status)) return text + (meeting ? "不在会议" : "离线");
  if (meeting) text += "正在会议, ";
  if (record.resource == "windows") text += "Windows";
  else if (record.resource == "iphone") text += "iPhone";
  else if (record.resource == "ipad") text += "iPad";
  return text + "在线";
}

void CUIMainMemberListPane::OnAvatarHover(CMemberTree*, MemberTreeItem* record) {
  if (!record || record->isGroup) return;
  const size_t bar = record->id.find('|');
  pendingVCardAccount_ = bar == std::string::npos ? record->id : record->id.substr(bar + 1);
  // Restarting the timer gives each avatar its full delay when the mouse moves from one to the
  // next. It runs even when there is no tip text to show.
  KillTimer(kVCardTimer);
  SetTimer(kVCardTimer, kVCardHoverMs);
  const std::string text = ContactTipText(*record);
  if (text.empty()) return;
  toolTip_.text = text;
  toolTip_.Popup();
}

void CUIMainMemberListPane::OnAvatarLeave(CMemberTree*, MemberTreeItem*) {
  toolTip_.HideNow();
  KillTimer(kVCardTimer);
  // KillTimer does not remove a timer message already in the queue, so the account is cleared as
  // well.
  pendingVCardAccount_.clear();
}

void CUIMainMemberListPane::OnButtonClick(CMemberTree* tree, int32_t button, MemberTreeItem* record) {
  if (host_.GetMediaState() == 1) {
    host_.ShowMainWindowText(kInMeetingText, false);
    return;
  }
  // A friend's voice (0) and video (1) buttons: the conversation opens and
  // places the call as its own buttons do.
  if (tree != &friends_ || !record || record->isGroup || record->noEnlarge) return;
  if (record->id == host_.GetSelfAccount()) return;
  const std::string account = record->id;
  if (!OpenChat(ChatTargetContact, account, record->name)) return;
  FinishOpen(friends_, account);
  // The call is placed only once the conversation is open. The second argument is true for video.
  if (button == 0 || button == 1) host_.PlaceCall(account, button == 1);
}

bool CUIMainMemberListPane::IsContactWanted(const std::string& account) {
  return friends_.FindItem(account) != nullptr;
}

bool CUIMainMemberListPane::IsGroupMemberWanted(const std::string& groupId, const std::string& account) {
  return groups_.FindItem(groupId + "|" + account) != nullptr;
}

// A bar in the id marks a group member, anything else is looked up among the friends. If the item
// has left the tree since the search, only the tab changes.
void CUIMainMemberListPane::OnSearchResultSelected(const std::string& id) {
  const bool member = id.find('|') != std::string::npos;
  CMemberTree& tree = member ? groups_ : friends_;
  if (member) ShowGroupsTab();
  else ShowFriendsTab();
  if (HTREEITEM item = tree.FindItem(id)) {
    tree.SetCurrentItem(item);
    tree.SelectItem(item);
  }
}

void CUIMainMemberListPane::OpenFriendNotice(const ContactNotice& notice) {
  // Closed windows are not removed when they close; their objects stay in the list without a
  // handle until the next friend notice sweeps them out here.
  std::erase_if(noticeWindows_, [](const std::unique_ptr<CWnd>& w) { return !w->GetSafeHwnd(); });
  const std::string account = notice.data.empty() ? "" : notice.data[0];
  const std::string text = notice.data.size() > 1 ? notice.data[1] : "";
  FriendNoticeContext context;
  context.root = host_.GetManagerRoot();
  context.contacts = &contacts_;
  // The callbacks hold a bare pointer to the pane, which therefore has to outlive the windows; it
  // owns them through noticeWindows_.
  context.addedBack = [this](const std::string& who, const std::string& group, const std::string& remark) {
    AddFriendToGroup(who, group, remark);
  };
  context.accepted = [this](const std::string& who) {
    // A plain acceptance: the requester stands among the strangers.
    if (friends_.FindItem(kStrangersGroupName)) AddFriendToGroup(who, kStrangersGroupName, "");
  };
  if (showText_) context.showText = showText_;
  if (notice.kind == NoticeFriendRequest) {
    auto w = std::make_unique<CUIAddFriendNotify>(m_hWnd, context);
    w->account = account;
    w->note = text;
    if (runAgree_) w->runAgree = runAgree_;
    // Ownership moves to the list only if the window opened; otherwise the object is destroyed at
    // the end of this block.
    if (w->Show()) noticeWindows_.push_back(std::move(w));
  } else {
    auto w = std::make_unique<CUIRefuseToAddFriendNotify>(m_hWnd, context);
    w->account = account;
    w->text = text;
    if (w->Show()) noticeWindows_.push_back(std::move(w));
  }
}
