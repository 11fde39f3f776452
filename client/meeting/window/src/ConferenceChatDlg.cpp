/*
 * Runs the strip of tabs that switches the meeting window between whiteboard and chat. A click
 * arrives in OnCommand, which settles the check marks and then asks the owner to show the matching
 * pane. The setters for the check marks change only the tabs, so calling them never switches a
 * pane. A highlight on the chat tab is a flag that OnPaint turns into a frame, and it lasts until
 * it is switched off or the chat tab gets its pictures again.
 */
#include "meetingwindow/ConferenceChatDlg.h"

#include "gdi/DC.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "ui/Window.h"

CUIConferenceChatDlg::CUIConferenceChatDlg(CUIConferenceContainerWnd* owner) : m_owner(owner) {}

CUIConferenceChatDlg::~CUIConferenceChatDlg() = default;

bool CUIConferenceChatDlg::Create(HWND parent) {
  return CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                  gdi::RECT{0, 0, 0, 0}, parent, 0);
}

int CUIConferenceChatDlg::OnCreate(ui::CREATESTRUCT* cs) {
  // The base class goes first, since the code below looks up the skin's controls; -1 makes the
  // window's creation fail.
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  for (size_t i = 0; i < kTipPictures.size(); ++i)
    m_tipBitmaps[i] = LibUIDK::LoadSkinPicture(kTipPictures[i]);  // null when missing
  for (int id : {kVideoTab, kFourthButton})
    if (HWND b = GetDlgItem(id)) ui::ShowWindow(b, ui::SW_HIDE);
  // Both tabs look alike from the start; the current one shows its
  // pressed picture.
  GiveTabPictures(kBoardTab, 0);
  // Each tab takes four pictures in a row: 0 to 3 for the whiteboard, 4 to 7 for the chat.
  GiveTabPictures(kChatTab, 4);
  return 0;
}

void CUIConferenceChatDlg::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  // The tabs stand one tab width in from where the layout puts them.
  for (int id : {kBoardTab, kChatTab}) {
    CWnd* tab = Tab(id);
    if (tab == nullptr) continue;
    gdi::RECT r = tab->GetWindowRect();
    ScreenToClient(&r);
    const int width = r.right - r.left;
    const LibUIDK::ControlLayout* layout = Layout().FindControl(id);
    // Example: a tab laid out at 0 to 60 moves to 60 to 120 at each sizing. Starting from its
    // present place, a second sizing would push it on to 120 to 180.
    if (layout != nullptr) r = layout->rect;  // from the layout, so sizing twice moves once
    tab->MoveWindow(gdi::RECT{r.left + width, r.top, r.right + width, r.bottom}, true);
  }
}

LRESULT CUIConferenceChatDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == ui::WM_GETMINMAXINFO && lParam != 0) {
    // Allows the window to shrink to a height of 20; the message still goes on to the base class
    // with this value filled in.
    reinterpret_cast<ui::MINMAXINFO*>(lParam)->ptMinTrackSize.y = 20;
  }
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

LibUIDK::CSkinButton* CUIConferenceChatDlg::Tab(int id) const {
  return GetSkinControl<LibUIDK::CSkinButton>(id);
}

void CUIConferenceChatDlg::EnableTabs(bool enable) {
  for (int id : {kBoardTab, kChatTab, kVideoTab, kFourthButton})
    if (HWND b = GetDlgItem(id)) ui::EnableWindow(b, enable);
}

void CUIConferenceChatDlg::SetWhiteboardTabChecked(bool check) {
  if (auto* tab = Tab(kBoardTab)) tab->SetCheck(check ? 1 : 0);
  // Checking this tab also renews its pictures. The chat setter does not, so OnCommand does that
  // for the chat tab itself.
  if (check) GiveBoardTabPictures();
}

bool CUIConferenceChatDlg::IsWhiteboardTabChecked() const {
  auto* tab = Tab(kBoardTab);
  return tab != nullptr && tab->GetCheck() == 1;
}

void CUIConferenceChatDlg::SetChatTabChecked(bool check) {
  if (auto* tab = Tab(kChatTab)) tab->SetCheck(check ? 1 : 0);
}

bool CUIConferenceChatDlg::IsChatTabChecked() const {
  auto* tab = Tab(kChatTab);
  return tab != nullptr && tab->GetCheck() == 1;
}

// The frame is drawn after the base class has painted, or the strip's background would cover it.
void CUIConferenceChatDlg::OnPaint() {
  CUIWnd::OnPaint();
  CWnd* tab = chatHighlighted_ ? Tab(kChatTab) : nullptr;
  if (tab == nullptr || !tab->IsWindowVisible()) return;
  gdi::RECT r = tab->GetWindowRect();
  ScreenToClient(&r);
  // Two nested one-pixel frames make a two-pixel ring just outside the tab: a tab from 100 to 160
  // gets frames at 98 to 162 and 99 to 161.
  r.left -= 2, r.top -= 2, r.right += 2, r.bottom += 2;
  if (ui::HDC dc = ui::GetDC(m_hWnd)) {
    const gdi::Brush brush = gdi::Brush::Solid(kHighlightColour);
    dc->FrameRect(r, brush);
    r.left += 1, r.top += 1, r.right -= 1, r.bottom -= 1;
    dc->FrameRect(r, brush);
    ui::ReleaseDC(m_hWnd, dc);
  }
}

void CUIConferenceChatDlg::GiveTabPictures(int tab, size_t first) {
  auto* button = Tab(tab);
  if (button == nullptr) return;
  // A tab whose normal picture is missing keeps the skin's face.
  if (!m_tipBitmaps[first]) {
    button->Invalidate(false);
    return;
  }
  button->SetBitmaps(m_tipBitmaps[first], m_tipBitmaps[first + 1], m_tipBitmaps[first + 2],
                     m_tipBitmaps[first + 3]);
}

void CUIConferenceChatDlg::GiveBoardTabPictures() { GiveTabPictures(kBoardTab, 0); }

void CUIConferenceChatDlg::GiveChatTabPictures() {
  // Taking the pictures anew ends the highlight, so opening the chat by its tab clears the mark.
  if (chatHighlighted_) HighlightChatTab(false);
  GiveTabPictures(kChatTab, 4);
}

void CUIConferenceChatDlg::HighlightChatTab(bool on) {
  // Set even before the window exists, so that the first paint already shows the frame.
  chatHighlighted_ = on;
  // The frame lies on the strip around the tab.
  if (m_hWnd) Invalidate(false);
  if (auto* button = Tab(kChatTab)) button->Invalidate(false);
}

bool CUIConferenceChatDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  switch (id) {
    case kBoardTab:
      // The check is read as the click has left it. An unchecked tab here was the current one and
      // lost its mark to the click, so it gets the mark back and no pane changes; a checked one
      // was newly picked.
      if (!IsWhiteboardTabChecked()) {
        SetWhiteboardTabChecked(true);  // the current tab stays current
      } else {
        SetChatTabChecked(false);
        SetWhiteboardTabChecked(true);
        if (m_owner) m_owner->ShowWhiteboardPane();
      }
      return true;
    case kChatTab:
      if (!IsChatTabChecked()) {
        SetChatTabChecked(true);
        GiveChatTabPictures();
      } else {
        GiveChatTabPictures();
        // Just one of the two tabs keeps its mark, and it is settled before the owner is asked to
        // show the pane.
        SetWhiteboardTabChecked(false);
        if (m_owner) m_owner->ShowChatPane();
      }
      return true;
    case kVideoTab:
      // Takes the mark from both other tabs but asks the owner for no pane.
      if (auto* tab = Tab(kVideoTab); tab && tab->GetCheck() == 1) {
        SetChatTabChecked(false);
        SetWhiteboardTabChecked(false);
      }
      return true;
    case kFourthButton:
      // Reported as handled, so the click does not reach the base class.
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}
