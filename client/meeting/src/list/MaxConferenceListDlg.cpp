/*
 * Shows the tab's meetings in a modal, paged list and hands commands on them back to the tab.
 * OnCreate copies the rows once, so the dialog works on a snapshot while the tab's model may move
 * on; commands and menus look the meeting up in the model again. selectedMid_ carries the chosen
 * meeting between the menu, the commands and the dialog's end, with -1 for none. Entering a
 * meeting ends the dialog with 1 and the id left in selectedMid_; closing ends it with 2.
 */
#include "meetinglist/MaxConferenceListDlg.h"

#include "meetinglist/MinConferenceListPane.h"
#include "mfc/Menu.h"
#include "mfc/WinThread.h"
#include "widgets/MenuEx.h"

using meetinglist::MeetingRowList;

CUIMaxConferenceListDlg::CUIMaxConferenceListDlg(HWND owner, CUIMinConferenceListPane& tab)
    : CUIModalBaseWnd(owner), tab_(tab), list_(this) {
  list_.rowsPerPage = kRowsPerPage;
  list_.rowHeight = kRowHeight;
  list_.shortTimeColumn = true;
  list_.textIndent = 4;
}

int CUIMaxConferenceListDlg::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIModalBaseWnd::OnCreate(cs) == -1) return -1;
  // Used when the skin has no placeholder for the list.
  gdi::RECT place{16, 36, 503, 266};
  if (CWnd* placeholder = GetSkinControl(kList)) {
    place = placeholder->GetWindowRect();
    // GetWindowRect gives screen coordinates, but a child window is placed in its parent's client
    // coordinates. The placeholder is then hidden because the list takes its place.
    ScreenToClient(&place);
    placeholder->ShowWindow(ui::SW_HIDE);
  }
  list_.SetSkinImage("MAXLIST_BACK.bmp");
  list_.SetSkinImages("MAXLIST_ODD.bmp", "MAXLIST_EVEN.bmp", "MAXLIST_S.bmp", "MAXLIST_H.bmp");
  if (!list_.Create(place, m_hWnd, kList)) return -1;
  list_.AddColumn("会议主题", 188);
  list_.AddColumn("会议时间", 95);
  list_.AddColumn("创建人", 120);
  list_.AddColumn("会议状态", 84);
  FillRows();
  // The rows must be filled before this, since the pager reads the page count and current page
  // from the list.
  list_.ShowPage(1, true);
  UpdatePager();
  return 0;
}

void CUIMaxConferenceListDlg::FillRows() {
  // A copy of the tab's rows, taken under the tab's list lock.
  list_.RemoveAll();
  tab_.Model().WithRows([this](MeetingRowList& rows) {
    for (const ConferenceListRow& row : rows.Rows()) {
      auto* record = new CUIQvListRecord;
      record->fieldCount = static_cast<int>(row.texts.size());
      for (std::size_t i = 0; i < row.texts.size(); ++i) record->fields[i] = row.texts[i];
      // The key is the link back to the meeting: OnEnter reads the id from it.
      record->key = row.mid;
      list_.Records()->push_back(record);
    }
  });
}

// Must run after each change of page or row count. An empty list still shows one page in total. On
// page 1 of 3 only the next button is enabled, on page 3 only the previous one, and with a single
// page neither.
void CUIMaxConferenceListDlg::UpdatePager() {
  const int count = list_.PageCount();
  const int current = list_.CurrentPage();
  if (CWnd* label = GetSkinControl(kPageLabel)) label->SetWindowText(std::to_string(current));
  if (CWnd* label = GetSkinControl(kPageCountLabel))
    label->SetWindowText(std::to_string(std::max(count, 1)));
  if (CWnd* previous = GetSkinControl(kPrevPage)) previous->EnableWindow(count > 1 && current > 1);
  if (CWnd* next = GetSkinControl(kNextPage)) next->EnableWindow(count > 1 && current < count);
}

// Gives nothing when no meeting is selected or when its row has left the tab since the snapshot.
// RunCommand uses this as a test that the meeting still exists. The text is returned by value, so
// it outlives the list lock.
std::optional<std::string> CUIMaxConferenceListDlg::SelectedSubject() const {
  const int64_t mid = selectedMid_;
  return tab_.Model().WithRows([mid](MeetingRowList& rows) -> std::optional<std::string> {
    const ConferenceListRow* row = mid != -1 ? rows.Find(mid) : nullptr;
    if (row == nullptr) return std::nullopt;
    return row->texts[0];
  });
}

std::vector<meetinglist::MenuEntry> CUIMaxConferenceListDlg::ListMenu(const int64_t* mid) {
  // A click off the rows clears the choice, so that a later command does not act on a row chosen
  // earlier.
  if (mid == nullptr) selectedMid_ = -1;
  return tab_.Model().WithRows([&](MeetingRowList& rows) {
    // Found again in the tab's rows, so the menu reflects the meeting's present state and not the
    // snapshot's.
    const ConferenceListRow* row = mid != nullptr ? rows.Find(*mid) : nullptr;
    if (row != nullptr && row->record) selectedMid_ = row->mid;
    return meetinglist::DialogListMenu(row, tab_.OwnAccount(), tab_.Model().CurrentMeeting());
  });
}

// A meeting already in selectedMid_ wins over the tick marks. Otherwise exactly one row must be
// ticked; none or several bring a message and keep the dialog open.
void CUIMaxConferenceListDlg::OnEnter() {
  if (selectedMid_ != -1) {
    EndDialog(1);
    return;
  }
  const int marked = list_.GetCheckedCount();
  if (marked == 0) {
    tab_.Tell("请选中要进入的会议!");
    return;
  }
  if (marked > 1) {
    tab_.Tell("只能进入一个会议!");
    return;
  }
  CUIQvListRecord* record = list_.GetSelectedItemData();
  if (record == nullptr) {
    tab_.Tell("会议无效!");
    return;
  }
  selectedMid_ = record->key;
  EndDialog(1);
}

// Serves both the buttons and the popup menu. Modifying, ending and deleting go through the tab,
// and the dialog reacts only when the tab reports success.
void CUIMaxConferenceListDlg::RunCommand(int id) {
  switch (id) {
    case kPrevPage:
      if (list_.CurrentPage() > 1) list_.ShowPage(list_.CurrentPage() - 1, false);
      UpdatePager();
      return;
    case kNextPage:
      if (list_.CurrentPage() != list_.PageCount()) list_.ShowPage(list_.CurrentPage() + 1, false);
      UpdatePager();
      return;
    case kCheckAll:
      list_.ToggleCheckAll();
      return;
    case kEnter:
    case meetinglist::kCmdEnterMeeting:
      OnEnter();
      return;
    case kClose:
      EndDialog(2);
      return;
    case meetinglist::kCmdModifyMeeting:
      // The tab fetches the members and runs the dialog; it refreshes its
      // list when the change was taken.
      if (SelectedSubject() && tab_.RunCommandOn(id, selectedMid_)) EndDialog(2);
      return;
    case meetinglist::kCmdEndMeeting:
      if (SelectedSubject() && tab_.RunCommandOn(id, selectedMid_)) EndDialog(2);
      return;
    case meetinglist::kCmdDeleteMeeting:
      if (SelectedSubject() && tab_.RunCommandOn(id, selectedMid_)) {
        // Deleting keeps the dialog open, so the row is taken out of the snapshot here.
        list_.RemoveItem(selectedMid_);
        // The current page may have vanished with its last row: on page 3 with 2 pages left,
        // min(3, max(2, 1)) shows page 2. With no rows left the result is page 1.
        list_.ShowPage(std::min(list_.CurrentPage(), std::max(list_.PageCount(), 1)), true);
        UpdatePager();
        needRefresh_ = true;
      }
      return;
    case meetinglist::kCmdDeleteAll:
      // The command concerns no single meeting, so -1 is passed in place of an id.
      if (tab_.RunCommandOn(id, -1)) EndDialog(1);
      return;
    default:
      return;
  }
}

bool CUIMaxConferenceListDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  switch (id) {
    case kPrevPage:
    case kNextPage:
    case kCheckAll:
    case kEnter:
    case kClose:
    case meetinglist::kCmdEnterMeeting:
    case meetinglist::kCmdModifyMeeting:
    case meetinglist::kCmdEndMeeting:
    case meetinglist::kCmdDeleteMeeting:
    case meetinglist::kCmdDeleteAll:
      RunCommand(id);
      return true;
    case meetinglist::kCmdViewMeeting:
      // Viewing changes nothing in the list, so the result is ignored and the dialog stays open.
      tab_.RunCommandOn(id, selectedMid_);
      return true;
    case kNothing:
    // These two are consumed without effect, so the base class does not get to handle them.
    case meetinglist::kCmdLeaveMeeting:
      return true;
    default:
      return CUIModalBaseWnd::OnCommand(wParam, lParam);
  }
}

LRESULT CUIMaxConferenceListDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_QV_LIST_RCLICK) {
    // The message carries a heap-allocated id in wParam and this handler takes ownership of it, so
    // it is freed on return. A null pointer means that no row was hit, which ListMenu accepts.
    std::unique_ptr<int64_t> key(reinterpret_cast<int64_t*>(wParam));
    const std::vector<meetinglist::MenuEntry> entries = ListMenu(key.get());
    CMenuEx menu;
    menu.Attach(mfc::CreatePopupMenu());
    for (const meetinglist::MenuEntry& entry : entries) {
      // An entry with id 0 stands for a separator.
      if (entry.id == 0) {
        menu.AppendMenu(mfc::MF_SEPARATOR, 0, "");
      } else {
        const UINT flags = entry.enabled ? 0u : static_cast<UINT>(mfc::MF_GRAYED);
        menu.AppendOwnerDrawItem(menu.m_hMenu, flags, entry.id, entry.text, nullptr, -1);
      }
    }
    gdi::POINT cursor{};
    ui::GetCursorPos(&cursor);
    // With TPM_RETURNCMD the chosen id comes back as the return value and no command message is
    // sent, hence the direct call to RunCommand. 0 means the menu was dismissed.
    const int chosen =
        menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, cursor.x, cursor.y, m_hWnd);
    menu.DestroyMenu();
    if (chosen > 0) RunCommand(chosen);
    return 0;
  }
  if (msg == WM_QV_LIST_DBLCLICK) {
    // The double-clicked meeting is entered.
    std::unique_ptr<int64_t> key(reinterpret_cast<int64_t*>(wParam));
    if (key) {
      selectedMid_ = *key;
      EndDialog(1);
    }
    return 0;
  }
  return CUIModalBaseWnd::WindowProc(msg, wParam, lParam);
}

// Catches Escape before the focused control receives it and ends the dialog as closing does.
bool CUIMaxConferenceListDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(2);
    return true;
  }
  return CUIModalBaseWnd::PreTranslateMessage(msg);
}

ui::LRESULT CUIMaxConferenceListDlg::OnNcHitTest(gdi::POINT screen) {
  // The whole dialog drags.
  gdi::POINT pt = screen;
  ScreenToClient(&pt);
  // Windows treats a press on HTCAPTION as one on a title bar and moves the window itself.
  if (GetClientRect().Contains(pt)) return mfc::HTCAPTION;
  return CUIModalBaseWnd::OnNcHitTest(screen);
}
