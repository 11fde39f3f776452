// The contacts pane's context menus and their commands. Requests to the IM
// managers run on the pane's request worker; the window thread only asks
// and shows results, so it never waits for the server while the library's
// threads change the trees.
#include <chrono>
#include <memory>

#include "PaneManagers.h"
#include "chat/AddFriendDlg.h"
#include "chat/MainMemberListPane.h"
#include "mfc/WinThread.h"
#include "shell/TextConvert.h"
#include "widgets/MenuEx.h"
#include "widgets/MsgBox.h"
#include "widgets/SmallWidgets.h"

namespace {

// Rows of group members have ids like "100|alice", which gives "alice". An id without a bar, as in
// the friends tree, comes back unchanged.
std::string AccountOf(const std::string& id) {
  const size_t bar = id.find('|');
  return bar == std::string::npos ? id : id.substr(bar + 1);
}

void AppendEntries(CMenuEx& menu, mfc::HMENU into, const std::vector<PaneMenuEntry>& entries,
                   const std::string& skin) {
  for (const PaneMenuEntry& e : entries) {
    // Tested before the id: an entry with entries of its own becomes a submenu even if its id is
    // 0, which would otherwise make it a separator.
    if (!e.entries.empty()) {
      mfc::HMENU sub = mfc::CreatePopupMenu();
      AppendEntries(menu, sub, e.entries, skin);
      menu.AppendImageItem(into, mfc::MF_POPUP, static_cast<int>(reinterpret_cast<intptr_t>(sub)),
                           e.text, "", -1);
    } else if (e.id == 0) {
      menu.AppendSeparator(into);
    } else {
      menu.AppendImageItem(into, 0, e.id, e.text, e.icon.empty() ? "" : skin + "/" + e.icon, -1);
    }
  }
}

// Shows the menu at the cursor; the chosen command, or 0.
int TrackMenu(const std::vector<PaneMenuEntry>& entries, const std::string& skin, HWND owner) {
  CMenuEx menu;
  menu.Attach(mfc::CreatePopupMenu());
  AppendEntries(menu, menu.m_hMenu, entries, skin);
  gdi::POINT at{};
  ui::GetCursorPos(&at);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message, so the
  // callers run the command themselves.
  return menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, at.x, at.y, owner);
}

}  // namespace

// Functions set here answer in place of the modal boxes; an empty function brings the box back.
void CUIMainMemberListPane::SetQuestions(ConfirmFn confirm, AskTextFn askText) {
  confirm_ = std::move(confirm);
  askText_ = std::move(askText);
}

namespace {

// One request handed to the request worker, which owns and frees it.
struct PaneRequest {
  // Not owned; the pane has to outlive the request and the posted result.
  CUIMainMemberListPane* pane;
  // Runs on the request worker and must not touch what belongs to the window thread. A result of 0
  // means success.
  std::function<int()> request;
  // Gets that result on the window thread, where it may update the trees and call the host. May be
  // empty.
  std::function<void(int)> done;
};

}  // namespace

// Starts the request and returns without waiting for its result, so both functions must capture by
// value what they need. Call it on the window thread: an earlier request is closed by a function
// posted there, and this loop is what dispatches it. Other window messages are handled meanwhile,
// so handlers can run inside this call.
void CUIMainMemberListPane::RunRequest(std::function<int()> request,
                                       std::function<void(int)> done) {
  // One request at a time: the window keeps dispatching (and handles the
  // earlier result) until the earlier one is over.
  while (requestsOpen_.load() > 0) {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
    // Checked again because a message just dispatched may have closed the earlier request. The 5
    // ms limit keeps the loop looking at the count even when no message comes.
    if (requestsOpen_.load() > 0) ui::WaitMessageFor(std::chrono::milliseconds(5));
  }
  ++requestsOpen_;
  auto* job = new PaneRequest{this, std::move(request), std::move(done)};
  // The worker owns the job only if it started. Otherwise the job is freed here and the count
  // given back, or the next call would wait without end.
  if (!requestWorker_.Begin(&RequestProc, job)) {
    delete job;
    --requestsOpen_;
  }
}

unsigned CUIMainMemberListPane::RequestProc(void* parameter) {
  std::unique_ptr<PaneRequest> job(static_cast<PaneRequest*>(parameter));
  CUIMainMemberListPane* pane = job->pane;
  SetThreadNameForDebugger("PaneRequestProc");
  pane->requestWorker_.running = 1;
  // A missing request is reported as -1, like any other failure.
  const int result = job->request ? job->request() : -1;
  // The job is freed when this function returns, perhaps before the window thread gets to the
  // result, so done is moved into the posted function. The count drops only after done has run:
  // the next request then starts from updated trees. For the same reason done must not call
  // RunRequest, which would wait for a count that cannot fall until done returns.
  pane->OnWindowThread([pane, done = std::move(job->done), result] {
    if (done) done(result);
    --pane->requestsOpen_;
  });
  pane->requestWorker_.running = 0;
  return 0;
}

void CUIMainMemberListPane::ShowContactMenu(const MemberTreeItem& item) {
  std::map<std::string, std::string> rosterGroups;
  contacts_.GetRosterGroups(rosterGroups);
  // The parent is copied out of the tree, as other threads may change the tree while the menu is
  // being built. Without a parent the name is empty.
  MemberTreeItem parent;
  const std::string parentName =
      friends_.GetMemberCopy(friends_.GetParentId(item.id), &parent) ? parent.name : std::string();
  const auto entries = BuildContactMenu(item, parentName, host_.GetSelfAccount(), rosterGroups);
  const int command = TrackMenu(entries, host_.GetSkinFolder(), m_hWnd);
  if (command > 0) OnContactCommand(command, item);
}

// A null item leaves both flags false, and of the commands OnGroupCommand then accepts only the
// one that creates a group.
void CUIMainMemberListPane::ShowGroupMenu(const MemberTreeItem* item) {
  bool owner = false, friendMember = false;
  if (item) {
    // Cuts "100|alice" to "100"; the id of a group row has no bar and stays whole.
    const std::string gid = item->id.substr(0, item->id.find('|'));
    std::map<std::string, GroupInfo> groups;
    contacts_.GetGroups(groups);
    owner = groups.count(gid) && groups[gid].owner == host_.GetSelfAccount();
    if (!item->isGroup) friendMember = friends_.FindItem(AccountOf(item->id)) != nullptr;
  }
  const auto entries = BuildGroupMenu(item, owner, host_.GetSelfAccount(), friendMember);
  const int command = TrackMenu(entries, host_.GetSkinFolder(), m_hWnd);
  if (command > 0) OnGroupCommand(command, item);
}

// Keys are numbers kept as text, so the map sorts "10" before "9" and its last key need not be the
// greatest. The keys "1", "9" and "10" give "11"; an empty table gives "1".
std::string CUIMainMemberListPane::NextRosterGroupKey() {
  std::map<std::string, std::string> rosterGroups;
  contacts_.GetRosterGroups(rosterGroups);
  int greatest = 0;
  for (const auto& entry : rosterGroups)
    greatest = std::max(greatest, std::atoi(entry.first.c_str()));
  return std::to_string(greatest + 1);
}

// Asks the server first and changes the trees only when it agrees, so a failure leaves the pane as
// it was. On success the contact's row is deleted and made again under the new group.
void CUIMainMemberListPane::MoveContact(const std::string& account, const std::string& from,
                                        const std::string& to) {
  RunRequest(
      [this, account, from, to] {
        ManagerUse<im::ContactManager> manager(host_.GetManagerRoot(),
                                               &im::ManagerBase::GetContactManager);
        // When no manager can be had the request counts as failed, and the handler below shows the
        // same message.
        return manager ? manager->MoveContact(AnsiToWide(from), AnsiToWide(to), im::UID(account))
                       : -1;
      },
      [this, account, from, to](int result) {
        if (result != 0) {
          host_.ShowMainWindowText("移动分组失败.", false);
          return;
        }
        MemberTreeItem contact;
        // Copied before the row is deleted, because the new row takes over its name.
        const bool had = friends_.GetMemberCopy(account, &contact);
        friends_.DeleteMember(account, false);
        MemberTreeItem old;
        // Read after the contact's row is gone, so a count of 0 means it was the last one. The
        // strangers group is kept even when empty.
        if (friends_.GetMemberCopy(from, &old) && old.childCount == 0 &&
            from != kStrangersGroupName) {
          contacts_.RemoveRosterGroup(from);
          friends_.DeleteMember(from, false);
        }
        AddContactItem(account, EnsureFriendGroup(to), had ? contact.name : std::string());
        friends_.SetCurrentItem(friends_.FindItem(account));
        friends_.SortChildren(nullptr);
      });
}

void CUIMainMemberListPane::OnContactCommand(int command, const MemberTreeItem& item) {
  const std::string account = AccountOf(item.id);
  // In the friends tree a group's id is also its roster name, so it can be sent to the server as
  // it is.
  const std::string group = friends_.GetParentId(item.id);
  std::map<std::string, std::string> rosterGroups;
  contacts_.GetRosterGroups(rosterGroups);
  auto confirm = [this](const std::string& q) {
    return confirm_ ? confirm_(q) : CMsgBox(q, mfc::MB_OKCANCEL, m_hWnd).DoModal() == ui::IDOK;
  };
  auto ask = [this](const std::string& prompt, std::string& text) { return AskText(prompt, text); };
  if (command == kCmdSendMessage) {
    // The handler takes a pointer to a changeable item, so it gets a copy; the command then does
    // the same as a double click.
    MemberTreeItem copy = item;
    OnItemDblClick(&friends_, &copy);
  } else if (command == kCmdDeleteContact) {
    if (!confirm("确定删除该联系人吗？")) return;
    RunRequest(
        [this, account, group] {
          ManagerUse<im::ContactManager> m(host_.GetManagerRoot(),
                                           &im::ManagerBase::GetContactManager);
          return m ? m->RemoveContact(im::UID(account), AnsiToWide(group)) : -1;
        },
        [this, account, group](int result) {
          if (result != 0) {
            host_.ShowMainWindowText("删除失败.", false);
            return;
          }
          friends_.DeleteMember(account, false);
          MemberTreeItem parent;
          if (friends_.GetMemberCopy(group, &parent) && parent.childCount == 0 &&
              group != kStrangersGroupName) {
            contacts_.RemoveRosterGroup(group);
            friends_.DeleteMember(group, false);
          }
          host_.CloseChat(account);
        });
  } else if (command == kCmdRenameGroup) {
    std::string name = item.name;
    // A cancelled box, an empty name and an unchanged name all end here without a request.
    if (!ask("请输入分组名称:", name) || name.empty() || name == item.name) return;
    const std::string old = item.id;
    RunRequest(
        [this, old, name] {
          ManagerUse<im::ContactManager> m(host_.GetManagerRoot(),
                                           &im::ManagerBase::GetContactManager);
          return m ? m->RenameGroup(AnsiToWide(old), AnsiToWide(name)) : -1;
        },
        [this, old, name](int result) {
          if (result != 0) {
            host_.ShowMainWindowText("重命名分组失败.", false);
            return;
          }
          // The item's id is the group's name: a later roster load finds it.
          friends_.RenameItem(old, name, name);
          std::map<std::string, std::string> table;
          contacts_.GetRosterGroups(table);
          // The table maps a key to a name. The key stays and only the name changes, so menu
          // commands built from keys still find the group.
          for (const auto& [key, value] : table)
            if (value == old) {
              contacts_.SetRosterGroupName(key, name);
              break;
            }
        });
  } else if (command == kCmdNewGroup) {
    std::string name;
    if (!ask("请输入分组名称:", name) || name.empty()) return;
    // The check returns the reason for a refusal, or an empty text when the name can be used.
    const std::string refusal = CheckNewGroupName(name, rosterGroups);
    if (!refusal.empty()) {
      host_.ShowMainWindowText(refusal, false);
      return;
    }
    // There is no separate request to create the group: the contact is moved to the new name, and
    // EnsureFriendGroup supplies the row once the server has agreed.
    MoveContact(account, group, name);
  } else if (command > kCmdMoveBase) {
    // Commands above kCmdMoveBase carry the key of the target group: base + 3 means key "3". The
    // commands tested further down must not lie above the base, or they would end up here. A key
    // no longer in the table does nothing.
    auto target = rosterGroups.find(std::to_string(command - kCmdMoveBase));
    if (target != rosterGroups.end()) MoveContact(account, group, target->second);
  } else if (command == kCmdAddAsFriend) {
    OpenAddFriend(account);
  } else if (command == kCmdRemark) {
    ChangeRemark(account, item.name);
  } else if (command == kCmdProfile) {
    ShowUserInfo(account);
  } else if (command == kCmdMeetingWithContact || command == kCmdMeetingWithGroup) {
    // Any media state other than 0 means something is running, and a second conference is refused.
    if (host_.GetMediaState() != 0) {
      host_.ShowMainWindowText("请停止当前正在进行的语音、视频或会议", false);
      return;
    }
    if (command == kCmdMeetingWithContact) {
      host_.StartConference(account, 0);
    } else {
      // The numbers are the kinds MeetingInvitees tells apart: 0 for one friend, -2 for a group of
      // the friends tree, 2 for a chat group.
      host_.StartConference(item.id, -2);
    }
  }
}

// The kind selects the tree and the form of the key: 0 is a friend, 1 a group member
// ("100|alice"), -2 a group of friends, 2 a chat group. The result maps accounts to shown names
// and leaves out the user's own account. An unknown kind or key, or a row of the wrong sort, gives
// an empty map.
std::map<std::string, std::string> CUIMainMemberListPane::MeetingInvitees(const std::string& key, int kind) {
  std::map<std::string, std::string> invitees;
  const std::string self = host_.GetSelfAccount();
  MemberTreeItem row;
  if (kind == 0 || kind == 1) {
    CMemberTree& tree = kind == 0 ? friends_ : groups_;
    if (tree.GetMemberCopy(key, &row) && !row.isGroup) {
      const std::string id = kind == 0 ? row.id : AccountOf(row.id);
      if (id != self) invitees[id] = row.name;
    }
  } else if (kind == 2 || kind == -2) {
    CMemberTree& tree = kind == 2 ? groups_ : friends_;
    if (!tree.GetMemberCopy(key, &row) || !row.isGroup) return invitees;
    // The ids are a list taken beforehand, so a row removed by another thread in the meantime
    // fails to copy and is skipped.
    for (const std::string& child : tree.GetChildIds(key)) {
      MemberTreeItem member;
      if (!tree.GetMemberCopy(child, &member) || member.isGroup) continue;
      const std::string id = kind == 2 ? AccountOf(member.id) : member.id;
      if (id != self) invitees[id] = member.name;
    }
  }
  return invitees;
}

// The text goes in as the proposed value and comes back as the answer; when the box is cancelled
// it is left unchanged.
bool CUIMainMemberListPane::AskText(const std::string& prompt, std::string& text) {
  if (askText_) return askText_(prompt, text);
  CUIInputBox box(m_hWnd);
  box.prompt = prompt;
  box.value = text;
  if (box.DoModal() != ui::IDOK) return false;
  text = box.value;
  return true;
}

void CUIMainMemberListPane::OpenAddFriend(const std::string& account) {
  CUIAddFriend dialog(m_hWnd, host_.GetManagerRoot(), contacts_);
  dialog.account = account;
  const int result = runAddFriend_ ? runAddFriend_(dialog) : dialog.DoModal();
  // Only the result 1 adds the friend; the dialog then holds the chosen group and remark, so it
  // must still exist here.
  if (result == 1) AddFriendToGroup(account, dialog.group, dialog.remark);
}

void CUIMainMemberListPane::OnGroupCommand(int command, const MemberTreeItem* item) {
  auto confirm = [this](const std::string& q) {
    return confirm_ ? confirm_(q) : CMsgBox(q, mfc::MB_OKCANCEL, m_hWnd).DoModal() == ui::IDOK;
  };
  if (command == kCmdCreateGroup) {
    host_.OpenGroupDialog({GroupDialogKind::kCreate, "", {}});
    return;
  }
  // Creating a group is the one command that needs no row; the code from here on reads the item.
  if (!item) return;
  const std::string gid = item->id.substr(0, item->id.find('|'));
  if (command == kCmdGroupMeeting) {
    if (host_.GetMediaState() != 0) {
      host_.ShowMainWindowText("请停止当前正在进行的语音、视频或会议", false);
      return;
    }
    host_.StartConference(gid, 2);
    return;
  }
  switch (command) {
    case kCmdSendGroupMessage: {
      MemberTreeItem copy = *item;
      OnItemDblClick(&groups_, &copy);
      return;
    }
    case kCmdEditGroup:
    case kCmdViewGroup:
      host_.OpenGroupDialog(
          {command == kCmdEditGroup ? GroupDialogKind::kEdit : GroupDialogKind::kView, gid, {}});
      return;
    case kCmdInviteFriends: {
      GroupDialogRequest request{GroupDialogKind::kInvite, gid, {}};
      // The request names the accounts already in the group, taken from its rows by cutting
      // "100|alice" to "alice".
      for (const std::string& row : groups_.GetChildIds(gid)) request.members.insert(AccountOf(row));
      host_.OpenGroupDialog(request);
      return;
    }
    case kCmdKickMember:
      if (!confirm("确定把该成员请出群组吗？")) return;
      // Group and account are captured by value: the request runs on the worker, when the item may
      // no longer exist.
      RunGroupRequest([gid, account = AccountOf(item->id)](im::GroupManager& m) {
        return m.Kick(im::GID(gid), im::UID(account), 0);
      }, "请出群组失败.");
      return;
    case kCmdLeaveGroup:
      if (!confirm("确定离开该群组吗？")) return;
      RunGroupRequest([gid](im::GroupManager& m) { return m.LeaveGroup(im::GID(gid), u"", 0); },
                      "退出群组失败.");
      return;
    case kCmdDestroyGroup:
      if (!confirm("确定删除该群组吗？")) return;
      RunGroupRequest([gid](im::GroupManager& m) { return m.DestroyGroup(im::GID(gid), u"", 0); },
                      "删除群组失败.");
      return;
    case kCmdGroupNick:
      ChangeGroupNick(gid);
      return;
    case kCmdAddAsFriend:
      if (!item->isGroup) OpenAddFriend(AccountOf(item->id));
      return;
    case kCmdMemberProfile:
      if (!item->isGroup) ShowUserInfo(AccountOf(item->id));
      return;
    default:
      return;  // meeting commands open windows of their own
  }
}

// Shared by the group commands that need no work on success: only a failure is shown. The rows are
// not touched here; they are removed by jobs such as JobGroupRemoved and JobMemberRemoved.
void CUIMainMemberListPane::RunGroupRequest(std::function<int(im::GroupManager&)> request,
                                            const std::string& failure) {
  RunRequest(
      [this, request = std::move(request)] {
        ManagerUse<im::GroupManager> m(host_.GetManagerRoot(), &im::ManagerBase::GetGroupManager);
        return m ? request(*m.operator->()) : -1;
      },
      [this, failure](int result) {
        if (result != 0) host_.ShowMainWindowText(failure, false);
      });
}

// Offers the user's current nick for editing and sends nothing if it is unchanged. An emptied nick
// is sent: GetContactDisplayName then falls back to the nickname.
void CUIMainMemberListPane::ChangeGroupNick(const std::string& gid) {
  const std::string self = host_.GetSelfAccount();
  std::string nick;
  {
    std::map<std::string, GroupInfo> groups;
    contacts_.GetGroups(groups);
    if (auto g = groups.find(gid); g != groups.end()) {
      if (auto m = g->second.memberNicks.find(self); m != g->second.memberNicks.end()) nick = m->second;
    }
  }
  const std::string before = nick;
  if (!AskText("请输入群昵称:", nick) || nick == before) return;
  RunRequest(
      [this, gid, self, nick] {
        ManagerUse<im::GroupManager> m(host_.GetManagerRoot(), &im::ManagerBase::GetGroupManager);
        if (!m) return -1;
        im::GroupMember member;
        member.SetGID(im::GID(gid));
        member.SetUID(im::UID(self));
        int result = m->GetMember(member);
        // The member is read before its nick is set, and a failed read ends the request with its
        // own code, so ModifyMember is not called for a member that could not be read.
        if (result != 0) return result;
        member.SetNick(AnsiToWide(nick));
        return m->ModifyMember(member, 0);
      },
      [this, gid, self, nick](int result) {
        if (result != 0) {
          host_.ShowMainWindowText("修改群昵称失败.", false);
          return;
        }
        // The nick is kept twice: with the contact, where GetContactDisplayName looks, and with
        // the group, where this function finds the text to offer. The contact has to be updated
        // before the row's name is worked out below.
        contacts_.SetContactGroupNick(self, gid, nick);
        contacts_.SetGroupMemberNick(gid, self, nick);
        groups_.SetItemNick(gid + "|" + self, GetContactDisplayName(contacts_.GetContactOrAdd(self), gid));
      });
}
