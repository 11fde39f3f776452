#include "app/MainUser.h"

#include <ctime>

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

std::string CUIMainUser::AccountTypeTip(const std::string& badge, int64_t expiry,
                                        int meetingSize) {
  if (badge.empty()) return "账号类型: 免费\n会议人数: " + std::to_string(meetingSize);
  if (expiry <= 0) return "账号类型: 付费";
  const std::time_t seconds = static_cast<std::time_t>(expiry);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[256];
  if (std::strftime(date, sizeof date, "%Y年%m月%d日", &local) == 0) date[0] = '\0';
  return std::string("账号类型: 付费\n到期时间: ") + date +
         "\n会议人数: " + std::to_string(meetingSize);
}

std::string CUIMainUser::AccountTip() const {
  return AccountTypeTip(badge_, frame_ ? frame_->Expiry() : 0,
                        frame_ ? frame_->LargestMeeting() : 0);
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
