/*
 * Turns an item of the meeting tree into a context menu and runs the command chosen from it. Show
 * takes a snapshot of the item, the meeting window and the contacts pane, has the entries made
 * from it, and builds the callbacks for the commands only after a choice. Those callbacks hold
 * plain pointers to the window and the frame, and one holds this object, so all three must outlive
 * any callback still in use. The screen-share viewer is kept between uses and hidden rather than
 * destroyed.
 */
#include "MeetingMemberMenu.h"

#include "ScreenShareViewer.h"
#include "chat/ChatContext.h"
#include "chat/ContactInfo.h"
#include "chat/ContactMgr.h"
#include "chat/MainMemberListPane.h"
#include "meetinglist/MinConferenceListPane.h"
#include "meetingwindow/AddConferenceUser.h"
#include "meetingwindow/MeetingAccounts.h"
#include "mfc/Menu.h"
#include "skin/SkinFile.h"
#include "ui/Window.h"
#include "widgets/MenuEx.h"
#include "widgets/MsgBox.h"

namespace {

// Looks the pane up anew at each call instead of keeping a pointer. A missing pane and a pane that
// is no contact source both end as null, as dynamic_cast passes null through, so callers need just
// one check.
CUIMainMemberListPane* ContactsPane(IMainFrame& frame) {
  auto* source = dynamic_cast<IChatContactSource*>(frame.Pane(MainPaneKind::kContacts));
  return source != nullptr ? source->MemberListPane() : nullptr;
}

}  // namespace

MeetingMemberMenu::MeetingMemberMenu(IMainFrame& frame, CUIConferenceContainerWnd& window)
    : frame_(frame), window_(window) {}

// Defaulted here and not in the header, where ScreenShareViewer is only declared: unique_ptr needs
// the complete type to delete it.
MeetingMemberMenu::~MeetingMemberMenu() = default;

// Does nothing while no viewer was made. Hiding keeps the window, so a later Open shows it again
// without building it.
void MeetingMemberMenu::CloseViewer() {
  if (viewer_ && viewer_->m_hWnd) viewer_->ShowWindow(ui::SW_HIDE);
}

meetinglist::MemberMenuState MeetingMemberMenu::StateOf(const MemberTreeItem& record) const {
  meetinglist::MemberMenuState state;
  const std::string self = frame_.GetSelfAccount();
  const std::string member = meetinglist::MemberIdOfKey(record.id);
  state.groupItem = record.isGroup;
  state.meetingItem = record.noEnlarge;
  // With no owner known yet the user does not count as owner, whatever the account comparison
  // would say of an empty name.
  state.userIsOwner = !window_.OwnerAccount().empty() && SameAccount(window_.OwnerAccount(), self);
  // Visibility is asked of the frame's conference host, which holds the window, and not of the
  // window itself; without a host the answer is false.
  state.windowVisible = window_.m_hWnd != nullptr && frame_.ConferenceHost() != nullptr &&
                        ui::IsWindowVisible(frame_.ConferenceHost());
  state.memberIsUser = !member.empty() && SameAccount(member, self);
  state.memberIsSpokesman =
      !member.empty() && !window_.Spokesman().empty() && SameAccount(member, window_.Spokesman());
  CUIMainMemberListPane* pane = ContactsPane(frame_);
  // Without a contacts pane nobody counts as a friend.
  state.memberIsFriend = pane != nullptr && !member.empty() && pane->IsFriend(member);
  state.status = record.status;
  state.videoWindow = record.videoWindow;
  state.video = record.video;
  state.audio = record.audio;
  return state;
}

meetinglist::MemberMenuServices MeetingMemberMenu::ServicesFor(const MemberTreeItem& record) const {
  meetinglist::MemberMenuServices s;
  // -1 stands for no running meeting; the id text is parsed only when there is one.
  s.mid = window_.MeetingId().empty() ? -1 : meetinglist::MeetingIdFromText(window_.MeetingId());
  s.member = meetinglist::MemberIdOfKey(record.id);
  s.memberName = record.name;
  const MeetingWindowServices& services = window_.Services();
  s.withManager = services.withManager;
  s.confirm = services.confirm;
  s.tell = services.inform;
  // Copies the function, not its result, so the accounts are read when a command asks for them.
  // The map's keys are handed on and its states dropped; with no source set the list is empty.
  s.members = [members = services.members] {
    std::vector<std::string> accounts;
    if (members)
      for (const auto& [account, state] : members()) accounts.push_back(account);
    return accounts;
  };
  // Plain pointers are captured by value because the references above are members: using them in a
  // lambda would capture this instead.
  CUIConferenceContainerWnd* window = &window_;
  IMainFrame* frame = &frame_;
  s.setSpokesman = [window](const std::string& account) { window->SetSpokesman(account); };
  s.leave = [window] { window->LeaveConference(false); };
  s.end = [window] { window->EndConference(); };
  s.showWindow = [frame] { frame->ShowConferenceHost(true); };
  // Does nothing without the contact manager or the messaging root. The dialog gets the members
  // function itself, so it compares the selection with the members present at its commit and not
  // with those at its opening.
  s.invite = [window, frame] {
    CContactMgr* contacts = window->Services().contacts;
    im::ManagerBase* root = im::ManagerBase::GetInstance();
    if (contacts == nullptr || root == nullptr) return;
    CUIAddConferenceUser dialog(frame->MainWindow(), root, *contacts, frame->GetSelfAccount());
    dialog.targetId = window->MeetingId();
    dialog.meetingMembers = window->Services().members;
    dialog.DoModal();
  };
  s.viewScreenShare = [this, window] {
    // Made inside a const method's callback, hence the mutable member. Later requests reuse the
    // one viewer and just give it the current meeting.
    if (!viewer_) viewer_ = std::make_unique<ScreenShareViewer>(window->Services().withManager);
    viewer_->Open(window->MeetingId());
  };
  s.viewMeeting = [frame, mid = s.mid] {
    if (CUIMinConferenceListPane* tab = MeetingTabPartsFor(*frame).tab) tab->ShowConferenceViewOf(mid);
  };
  s.showProfile = [frame](const std::string& account) {
    CUIMainMemberListPane* pane = ContactsPane(*frame);
    if (pane == nullptr) return;
    pane->RequestVCard(account);
    pane->ShowUserInfo(account);
    frame->BringToFront();
  };
  s.addFriend = [frame](const std::string& account) {
    if (CUIMainMemberListPane* pane = ContactsPane(*frame)) pane->OpenAddFriend(account);
  };
  return s;
}

// The record is read twice, for the entries before the choice and for the services after it, so it
// must stay valid while the menu is open.
void MeetingMemberMenu::Show(const MemberTreeItem& record, int x, int y) {
  const std::vector<meetinglist::MemberMenuEntry> entries =
      meetinglist::MemberMenuEntries(StateOf(record));
  int chosen = 0;
  if (choose) {
    chosen = choose(entries);
  } else {
    CMenuEx menu;
    menu.Attach(mfc::CreatePopupMenu());
    const std::string folder = LibUIDK::CUIMgr::GetUIResourcePath();
    for (const meetinglist::MemberMenuEntry& entry : entries) {
      // Id 0 marks a separator, which leaves 0 free to mean that nothing was chosen.
      if (entry.id == 0) {
        menu.AppendMenu(mfc::MF_SEPARATOR, 0, "");
        continue;
      }
      // The flags add up: a disabled entry that is also checked is shown grayed with its check
      // mark.
      UINT flags = entry.enabled ? 0u : static_cast<UINT>(mfc::MF_GRAYED);
      if (entry.checked) flags |= static_cast<UINT>(mfc::MF_CHECKED);
      if (entry.icon.empty()) {
        menu.AppendOwnerDrawItem(menu.m_hMenu, flags, entry.id, entry.text, nullptr, -1);
      } else {
        menu.AppendImageItem(menu.m_hMenu, flags, entry.id, entry.text, folder + entry.icon, -1);
      }
    }
    gdi::POINT at{x, y};
    // One negative value is enough to replace both: x = -1, y = 300 opens at the cursor and the
    // 300 is dropped.
    if (x < 0 || y < 0) ui::GetCursorPos(&at);
    // TPM_RETURNCMD makes the call return the chosen id, 0 when the menu is dismissed, instead of
    // sending the window a command message.
    chosen = menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, at.x, at.y, window_.m_hWnd);
    menu.DestroyMenu();
  }
  if (chosen > 0) meetinglist::RunMemberCommand(chosen, ServicesFor(record));
}
