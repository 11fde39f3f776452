/*
 * Runs the grid's tool bar, a popup window whose button clicks become calls on the grid or
 * WM_COMMAND messages to its window. Camera and microphone clicks first pass a guard that limits
 * how often they are accepted, and the grid reports states back through the Set methods. Escape
 * and the focus are handed on to the grid's window, so the bar keeps neither. The grid pointer is
 * used without a null check and must stay valid while the bar takes input.
 */
#include "meetingui/video/VideoListTool.h"

#include <ctime>

#include "meetingui/video/VideoGrid.h"
#include "meetingui/video/VideoMenu.h"
#include "ui/Window.h"

CUIVideoListTool::CUIVideoListTool(CUIVideoList* grid) : grid_(grid) {}

// The local static makes one guard for the whole program, shared by every bar and separate from
// the microphone's, so a camera click does not use up the microphone's turn.
OncePerSecond& CUIVideoListTool::CameraGuard() {
  static OncePerSecond guard;
  return guard;
}

OncePerSecond& CUIVideoListTool::MicrophoneGuard() {
  static OncePerSecond guard;
  return guard;
}

bool CUIVideoListTool::Create() {
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "",
                  ui::WS_POPUP | ui::WS_CLIPCHILDREN, gdi::RECT{0, 0, 100, 100}, nullptr, 0);
}

int CUIVideoListTool::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  indicator_.Create(m_hWnd, gdi::RECT{15, 174, 34, 189}, 0);
  return 0;
}

void CUIVideoListTool::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  // A size can arrive before OnCreate has made the indicator.
  if (!indicator_.m_hWnd) return;
  const gdi::RECT r = indicator_.GetClientRect();
  // Keeps the indicator 10 from the left and centred in height: 15 high in a bar of 40, it runs
  // from 12 to 27.
  indicator_.MoveWindow(
      gdi::RECT{10, (cy - r.Height()) / 2, 10 + r.Width(), (cy - r.Height()) / 2 + r.Height()});
}

void CUIVideoListTool::SetCheck(int id, bool checked) const { SetButtonCheck(m_hWnd, id, checked); }

bool CUIVideoListTool::IsChecked(int id) const { return IsButtonChecked(m_hWnd, id); }

// The leading :: picks the free function; without it the name would find this member, which takes
// no window.
void CUIVideoListTool::EnableButton(int id, bool enable) { ::EnableButton(m_hWnd, id, enable); }

// Enabling the button here ends the wait that OnCameraClicked began by disabling it.
void CUIVideoListTool::SetCameraButton(bool checked) {
  EnableButton(kCamera, true);
  SetCheck(kCamera, checked);
}

void CUIVideoListTool::SetMicButton(bool checked) {
  EnableButton(kMicrophone, true);
  SetCheck(kMicrophone, checked);
}

void CUIVideoListTool::SetSpeakerViewCheck(bool checked) { SetCheck(kSpeakerView, checked); }
void CUIVideoListTool::SetGridViewCheck(bool checked) { SetCheck(kGridView, checked); }

bool CUIVideoListTool::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (static_cast<int>(ui::LOWORD(wParam))) {
    case kLeaveFullScreen:
      grid_->LeaveFullScreen();
      return true;
    case kCamera:
      OnCameraClicked();
      return true;
    case kMicrophone:
      OnMicrophoneClicked();
      return true;
    case kSpeakerView:
      // Both checks are set by hand, so clicking the view already chosen cannot leave it
      // unchecked.
      SetCheck(kSpeakerView, true);
      SetCheck(kGridView, false);
      ui::SendMessage(grid_->m_hWnd, ui::WM_COMMAND, kSpeakerView, 0);
      return true;
    case kGridView:
      SetCheck(kGridView, true);
      SetCheck(kSpeakerView, false);
      ui::SendMessage(grid_->m_hWnd, ui::WM_COMMAND, kGridView, 0);
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

void CUIVideoListTool::OnCameraClicked() {
  // The button has toggled itself; it shows the meeting's state instead,
  // which comes back through SetCameraButton.
  const bool checkedNow = IsChecked(kCamera);
  SetCheck(kCamera, !checkedNow);
  // A click refused by the guard has already had its check put back, so it leaves no trace.
  if (!CameraGuard().Accept(std::time(nullptr))) return;
  EnableButton(kCamera, false);
  // The old check state is what gets passed: a click that checks the button asks for false. If the
  // switch fails, the button is enabled at once instead of waiting for SetCameraButton.
  if (!grid_->SwitchOwnVideo(!checkedNow)) EnableButton(kCamera, true);
}

// Unlike the camera button, this one keeps its toggled check when the click is accepted and is put
// back only when the guard refuses.
void CUIVideoListTool::OnMicrophoneClicked() {
  const bool checkedNow = IsChecked(kMicrophone);
  if (!MicrophoneGuard().Accept(std::time(nullptr))) {
    SetCheck(kMicrophone, !checkedNow);
    return;
  }
  grid_->SwitchOwnAudio(!checkedNow);
}

bool CUIVideoListTool::PreTranslateMessage(MSG* msg) {
  switch (msg->message) {
    case ui::WM_KEYDOWN:
      // Escape typed while the pointer or the focus rests on the bar is the
      // grid's: it leaves full screen.
      if (msg->wParam == ui::VK_ESCAPE && grid_->m_hWnd) {
        grid_->PostMessage(ui::WM_KEYDOWN, msg->wParam, msg->lParam);
        return true;
      }
      break;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_MBUTTONDOWN:
      // The focus moves, but the message still goes on to the base class, so the click itself is
      // not consumed.
      if (grid_->m_hWnd) ui::SetFocus(grid_->m_hWnd);
      break;
    case ui::WM_SETFOCUS:
      if (msg->hwnd == m_hWnd && grid_->m_hWnd) {
        ui::SetFocus(grid_->m_hWnd);
        return true;
      }
      break;
    default:
      break;
  }
  return CUIWnd::PreTranslateMessage(msg);
}
