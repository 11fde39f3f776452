/*
 * Keeps one meeting's group and member rows in a shared tree, and builds and runs the menu those
 * rows offer. The tree itself is the only record of who is shown: member calls turn an account
 * into a row key through KeyOf and do nothing when no row answers, so the group has to be shown
 * before members are added. The menu part keeps no state: MemberMenuEntries turns a snapshot of
 * the row and the user's role into entries, and RunMemberCommand carries out the chosen id through
 * the callbacks it is given.
 */
#include "meetinglist/MeetingMemberTree.h"

#include "chat/MemberTree.h"

namespace meetinglist {

namespace {

constexpr const char* kRunningText = "[会议] 正在进行";
constexpr const char* kFinishedText = "[会议] 已结束";
constexpr int kCommandTimeoutMs = 3000;

// Without an '@' find gives npos and substr keeps the whole text, so "ann@host" and "ann" both
// yield "ann".
std::string UserPart(const std::string& account) { return account.substr(0, account.find('@')); }

}  // namespace

std::string MeetingMemberKey(const std::string& memberId) {
  return std::string(MeetingGroupView::kGroupKey) + "|" + memberId;
}

// Cuts at the first bar, so a bar inside the member id survives; this needs kGroupKey to hold
// none. A key without a bar gives an empty id.
std::string MemberIdOfKey(const std::string& key) {
  const size_t bar = key.find('|');
  return bar == std::string::npos ? std::string() : key.substr(bar + 1);
}

MeetingTreeGroup::MeetingTreeGroup(CMemberTree& tree, std::string ownId, NameOf nameOf)
    : tree_(tree), ownId_(std::move(ownId)), nameOf_(std::move(nameOf)) {}

// Starts from an empty group, so members of an earlier meeting do not carry over. The own row is
// added at once: SetMemberPresent needs it, and a later AddMember for the same account is then
// dropped as a duplicate, leaving the owner mark set here.
void MeetingTreeGroup::ShowMeetingGroup(const std::string& subject, bool isOwner) {
  RemoveMeetingGroup();
  MemberTreeItem* group = tree_.InsertMember(nullptr, true, kGroupKey, subject, kRunningText,
                                             nullptr, 1, "", 0, true);
  if (group == nullptr) return;
  AddMember(ownId_, isOwner);
  // The user is in the meeting the moment the group shows.
  SetMemberPresent(ownId_, true);
  tree_.Expand(group->item, LibUIDK::TVE_EXPAND);
}

void MeetingTreeGroup::SetMeetingGroupName(const std::string& subject) {
  if (tree_.FindMember(kGroupKey) != nullptr) tree_.SetItemNick(kGroupKey, subject);
}

// The group stays in the tree, its members shown as absent, until RemoveMeetingGroup takes it
// away. Statuses are written directly and sorted once at the end, where SetMemberPresent would
// look up and sort for each member.
void MeetingTreeGroup::MarkMeetingFinished() {
  if (tree_.FindMember(kGroupKey) == nullptr) return;
  tree_.SetItemSignature(kGroupKey, kFinishedText);
  for (const std::string& key : tree_.GetChildIds(kGroupKey)) {
    tree_.SetItemStatus(key, 0, "");
    tree_.SetItemSignature(key, "");
  }
  tree_.SortChildren(tree_.FindItem(kGroupKey));
}

// Duplicates are judged by KeyOf, so "ann" is refused while "ann@host" has a row, and the first
// call's name and owner mark stay.
void MeetingTreeGroup::AddMember(const std::string& memberId, bool ownerMark) {
  if (memberId.empty() || tree_.FindMember(kGroupKey) == nullptr) return;
  if (!KeyOf(memberId).empty()) return;
  std::string name = nameOf_ ? nameOf_(memberId) : std::string();
  if (name.empty()) name = UserPart(memberId);
  tree_.InsertMemberUnder(kGroupKey, MeetingMemberKey(memberId), name, "", nullptr, 0, "", 26,
                          true, ownerMark);
  tree_.SortChildren(tree_.FindItem(kGroupKey));
}

void MeetingTreeGroup::SetMemberPresent(const std::string& memberId, bool present) {
  const std::string key = KeyOf(memberId);
  if (key.empty()) return;
  tree_.SetItemStatus(key, present ? 1 : 0, "");
  tree_.SortChildren(tree_.FindItem(kGroupKey));
}

void MeetingTreeGroup::RemoveMember(const std::string& memberId) {
  const std::string key = KeyOf(memberId);
  if (!key.empty()) tree_.DeleteMember(key, false);
}

// Members go before the group because their ids are read from under its key.
void MeetingTreeGroup::RemoveMeetingGroup() {
  for (const std::string& key : tree_.GetChildIds(kGroupKey)) tree_.DeleteMember(key, false);
  tree_.DeleteMember(kGroupKey, false);
}

// Returns the key of the row that stands for the account, or an empty string. The exact key is
// tried first; only then are the rows scanned by user part. With a row for "ann@host", asking for
// "ann" misses the exact key, then matches in the scan and returns the stored key, which callers
// must use instead of building their own.
std::string MeetingTreeGroup::KeyOf(const std::string& account) const {
  if (account.empty()) return {};
  const std::string exact = MeetingMemberKey(account);
  if (tree_.FindMember(exact) != nullptr) return exact;
  // The library names members with or without the server part.
  const std::string user = UserPart(account);
  for (const std::string& key : tree_.GetChildIds(kGroupKey)) {
    if (UserPart(MemberIdOfKey(key)) == user) return key;
  }
  return {};
}

void MeetingTreeGroup::SetMemberFlag(const std::string& account, int flag, bool on) {
  const std::string key = KeyOf(account);
  if (!key.empty()) tree_.SetItemFlag(key, static_cast<CMemberTree::Flag>(flag), on);
}

void MeetingTreeGroup::SetMemberVoiceLevel(const std::string& account, int level) {
  const std::string key = KeyOf(account);
  if (!key.empty()) tree_.SetVoiceLevel(key, level);
}

void MeetingTreeGroup::SetMemberVideoWindow(const std::string& account, int position) {
  const std::string key = KeyOf(account);
  if (key.empty()) return;
  // The field is written straight into the record, so the tree's lock is held from lookup to
  // write. The lookup is repeated under it because the row may have gone since KeyOf ran.
  os::CriticalSectionLock hold(tree_.TreeLock());
  if (MemberTreeItem* record = tree_.FindMember(key)) record->videoWindow = position;
}

// ---- the menu

std::vector<MemberMenuEntry> MemberMenuEntries(const MemberMenuState& s) {
  // Three menus come out of here: the group row's, the short one a plain member gets on a member
  // row, and the owner's full one. A row outside the meeting gives an empty menu.
  std::vector<MemberMenuEntry> menu;
  if (!s.meetingItem) return menu;
  auto add = [&](int id, const char* text, bool enabled = true, bool checked = false,
                 const char* icon = "") {
    MemberMenuEntry entry;
    entry.id = id;
    entry.text = text;
    entry.enabled = enabled;
    entry.checked = checked;
    entry.icon = icon;
    menu.push_back(entry);
  };
  auto separator = [&] { menu.push_back(MemberMenuEntry{}); };
  if (s.groupItem) {
    if (s.userIsOwner) {
      add(kMemberInvite, "邀请与会人员", true, false, "tool\\menu_invite.png");
      separator();
      add(kMemberAllAudioOn, "打开所有人音频");
      add(kMemberAllAudioOff, "关闭所有人音频");
      separator();
    }
    // Screen sharing: a member asks the owner first; starting it is the
    // library's (a meeting through the conference hall refuses it).
    if (!s.userIsOwner) add(kMemberScreenShareApply, "申请屏幕共享");
    add(kMemberScreenShareStart, "开启屏幕共享");
    add(kMemberScreenShareView, "查看屏幕共享");
    separator();
    add(kMemberViewMeeting, "查看会议信息");
    separator();
    if (s.windowVisible) {
      add(kMemberLeave, "离开会议", true, false, "tool\\menu_leavemeeting.png");
    } else {
      add(kMemberBackToMeeting, "回到会议");
    }
    if (s.userIsOwner) add(kMemberEndMeeting, "结束会议");
    return menu;
  }
  const bool offerFriend = !s.memberIsUser && !s.memberIsFriend;
  if (!s.userIsOwner) {
    add(kMemberProfile, "查看资料");
    if (offerFriend) add(kMemberAddFriend, "添加为好友");
    return menu;
  }
  // Entries given this flag are greyed out for an absent member rather than left out; turning
  // video off does not depend on it.
  const bool present = s.status == 1;
  if (s.memberIsSpokesman) {
    add(kMemberCancelSpokesman, "取消主讲人");
  } else {
    add(kMemberMakeSpokesman, "设为主讲人");
  }
  separator();
  // The check mark shows the window the member now occupies: videoWindow 2 ticks the second entry,
  // and a value outside 1 to 4 ticks none.
  add(kMemberVideo1, "设为第一路视频", present, s.videoWindow == 1);
  add(kMemberVideo2, "设为第二路视频", present, s.videoWindow == 2);
  add(kMemberVideo3, "设为第三路视频", present, s.videoWindow == 3);
  add(kMemberVideo4, "设为第四路视频", present, s.videoWindow == 4);
  if (s.video) add(kMemberVideoOff, "关闭视频");
  separator();
  if (s.audio) {
    add(kMemberAudioOff, "关闭音频", present);
  } else {
    add(kMemberAudioOn, "打开音频", present);
  }
  add(kMemberOthersAudioOn, "打开其他人音频");
  add(kMemberOthersAudioOff, "关闭其他人音频");
  separator();
  if (!s.memberIsUser) {
    add(kMemberScreenShareAuthorize, "授权屏幕共享", present);
    separator();
  }
  add(kMemberProfile, "查看资料");
  if (offerFriend) add(kMemberAddFriend, "添加为好友");
  if (!s.memberIsUser) {
    separator();
    add(kMemberPutOut, "请出会议");
  }
  return menu;
}

// Returns true for an id this menu knows, even when the user declines or the command fails, and
// false for other ids. The lambdas capture locals by reference and their results are read straight
// afterwards, so s.withManager must run its callback before it returns.
bool RunMemberCommand(int id, const MemberMenuServices& s) {
  const meeting::MID mid(s.mid);
  const im::UID member(s.member);
  auto withManager = [&](const std::function<void(meeting::MeetingManager*)>& call) {
    if (!s.withManager) return;
    s.withManager([&](meeting::MeetingManager* m) {
      // A missing manager skips the call, so a result set to -1 beforehand is reported as a
      // failure.
      if (m != nullptr) call(m);
    });
  };
  auto confirm = [&](const std::string& question) { return !s.confirm || s.confirm(question); };
  // Audio of every member of the meeting but `except` ("" none).
  auto audioOfAll = [&](bool open, const std::string& except) {
    if (!s.members) return;
    const std::vector<std::string> members = s.members();
    withManager([&](meeting::MeetingManager* m) {
      for (const std::string& account : members) {
        if (!except.empty() && UserPart(account) == UserPart(except)) continue;
        m->EnableAudio(mid, im::UID(account), open, 0);
      }
    });
  };
  switch (id) {
    case kMemberPutOut:
      if (confirm("确定请 " + s.memberName + " 出会议吗？"))
        withManager([&](meeting::MeetingManager* m) { m->Kick(mid, member, kCommandTimeoutMs); });
      return true;
    case kMemberVideo1:
    case kMemberVideo2:
    case kMemberVideo3:
    case kMemberVideo4:
      withManager([&](meeting::MeetingManager* m) {
        // The window number comes from the id, so the four video ids must be consecutive: the
        // third gives 2 + 1 = 3.
        m->SetVideoWindowPosition(mid, meeting::VideoLayout1, member, id - kMemberVideo1 + 1, 0);
      });
      return true;
    case kMemberVideoOff: {
      // Free video mode swallows the command: nothing is sent and no message appears.
      if (s.freeVideoMode && s.freeVideoMode()) return true;
      int result = -1;
      withManager([&](meeting::MeetingManager* m) { result = m->EnableVideo(mid, member, false, 0); });
      if (result != 0 && s.tell) s.tell("关闭视频失败.");
      return true;
    }
    case kMemberAudioOn:
    case kMemberAudioOff:
      withManager([&](meeting::MeetingManager* m) {
        m->EnableAudio(mid, member, id == kMemberAudioOn, 0);
      });
      return true;
    case kMemberOthersAudioOn:
    case kMemberOthersAudioOff:
      audioOfAll(id == kMemberOthersAudioOn, s.member);
      return true;
    case kMemberAllAudioOn:
    case kMemberAllAudioOff:
      audioOfAll(id == kMemberAllAudioOn, "");
      return true;
    case kMemberMakeSpokesman:
      if (confirm("确定设置 " + s.memberName + " 为主讲人吗？") && s.setSpokesman)
        s.setSpokesman(s.member);
      return true;
    case kMemberCancelSpokesman:
      // An empty account withdraws the role.
      if (confirm("确定取消主讲人吗？") && s.setSpokesman) s.setSpokesman("");
      return true;
    case kMemberScreenShareApply: {
      int result = -1;
      withManager([&](meeting::MeetingManager* m) { result = m->ApplyScreenShare(mid); });
      if (s.tell) s.tell(result == 0 ? "屏幕共享申请已发出，请等待主持人审批." : "申请屏幕共享失败.");
      return true;
    }
    case kMemberScreenShareStart: {
      int result = -1;
      withManager([&](meeting::MeetingManager* m) { result = m->StartScreenShare(mid, 0); });
      if (result != 0 && s.tell) s.tell("启动屏幕共享失败.");
      return true;
    }
    case kMemberScreenShareAuthorize: {
      int result = -1;
      withManager([&](meeting::MeetingManager* m) {
        result = m->AuthorizeScreenShare(mid, member, true);
      });
      if (s.tell)
        s.tell(result == 0 ? "已授权 " + s.memberName + " 屏幕共享." : "授权屏幕共享失败.");
      return true;
    }
    case kMemberScreenShareView:
      if (s.viewScreenShare) s.viewScreenShare();
      return true;
    case kMemberInvite:
      if (s.invite) s.invite();
      return true;
    case kMemberViewMeeting:
      if (s.viewMeeting) s.viewMeeting();
      return true;
    case kMemberLeave:
      if (s.leave) s.leave();
      return true;
    case kMemberBackToMeeting:
      if (s.showWindow) s.showWindow();
      return true;
    case kMemberEndMeeting:
      if (s.end) s.end();
      return true;
    case kMemberProfile:
      if (s.showProfile) s.showProfile(s.member);
      return true;
    case kMemberAddFriend:
      if (s.addFriend) s.addFriend(s.member);
      return true;
    default:
      return false;
  }
}

}  // namespace meetinglist
