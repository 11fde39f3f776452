#include "app/MainUser.h"

#include "app/MainFrame.h"
#include "widgets/MsgBox.h"

CUIMainUser::CUIMainUser(HWND parent, CUIMainFrame* frame) : CUIWnd(parent), frame_(frame) {}

int CUIMainUser::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  ShowState();
  return 0;
}

std::string CUIMainUser::BadgeOfRole(int role) {
  switch (role) {
    case 3:
      return "VIPX";
    case 4:
    case 5:
    case 6:
    case 7:
      return "VIP" + std::to_string(role - 3);
    default:
      return {};
  }
}

void CUIMainUser::SetUserName(const std::string& name) {
  if (!m_hWnd) return;
  if (!name.empty()) name_ = name;
  badge_ = BadgeOfRole(frame_ ? frame_->Role() : 2);
  if (HWND text = GetDlgItem(kNameText)) ui::SetWindowText(text, EscapeAmpersands(name_));
  if (HWND badge = GetDlgItem(kBadgeText)) ui::SetWindowText(badge, badge_);
}

void CUIMainUser::SetState(int state) {
  if (state > kStateCount) return;
  state_ = state;
  ShowState();
}

void CUIMainUser::ShowState() {
  if (HWND button = GetDlgItem(kStateButton)) {
    ui::SetWindowText(button, state_ >= 1 ? CUIMainFrame::UserStateText(state_) : std::string());
  }
}

void CUIMainUser::ChooseState(int state) {
  if (state <= 0 || state > kStateCount || state == state_) return;
  if (OnUserStateChanged(state)) SetState(state);
}

bool CUIMainUser::OnUserStateChanged(int state) {
  return frame_ && frame_->ChangePresence(state);
}

bool CUIMainUser::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (ui::LOWORD(wParam) == kStateButton && frame_) {
    const int chosen = frame_->ChoosePresenceFromMenu();
    ChooseState(chosen);
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}
