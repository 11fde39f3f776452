/*
 * Shows short-lived notices: a black text layer that fades out, two message boxes, and a panel
 * that slides up to the bottom of the work area and rests there. The skinned windows reach their
 * controls by number in OnCreate, once the base OnCreate has succeeded, and skip a control that is
 * absent. Timers then drive the fading, the closing and the sliding. The layer must have a window
 * before ShowText does anything, and it may be shown again while it is still fading.
 */
#include "widgets/Notices.h"

#include "mfc/Menu.h"
#include "mfc/WinThread.h"
#include "shell/Common.h"
#include "shell/WindowHelpers.h"
#include "widgets/MsgBox.h"

namespace {
constexpr int kTitle = 1082;
constexpr int kMessage = 1274;
constexpr int kOk = 1172;
constexpr int kClose = 1016;
constexpr int kBoxHidden = 1167;
constexpr int kBoxButton = 1169;
constexpr int kBoxLabel = 1166;
constexpr int kNotifyText = 1469;
constexpr int kNotifyGrow = 35;  // pixels added below the message

gdi::Font NoticeFont() {
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  lf.lfHeight = 30;
  lf.lfWeight = gdi::FW_MEDIUM;
  return gdi::Font(lf);
}
}  // namespace

// ---- CUILayerNotify

CUILayerNotify::CUILayerNotify() : font_(NoticeFont()) {}

// The popup starts hidden with a throwaway size of 100 by 100; ShowText gives it the real one.
// Without a main window owner_ stays null, and ShowText centres on the work area instead.
bool CUILayerNotify::Create() {
  CWnd* main = AfxGetMainWnd();
  owner_ = main ? main->m_hWnd : nullptr;
  std::string cls =
      RegisterWndClass(ui::CS_CLASSDC, ui::LoadCursor(ui::IDC_ARROW), gdi::RGB(0, 0, 0));
  return CreateEx(ui::WS_EX_TOOLWINDOW, cls, "", ui::WS_POPUP, gdi::RECT{0, 0, 100, 100}, owner_,
                  0);
}

void CUILayerNotify::ShowText(const std::string& text) {
  if (!m_hWnd || !ui::IsWindow(m_hWnd)) return;
  text_ = text;
  // A fade may still be under way, with the window almost transparent. Opacity and step go back to
  // their start, and SetTimer with the same id restarts the running timer.
  opacity_ = 255;
  step_ = 1;
  if (CommonUI::CCommon::IsVistaOrLater()) CommonUI::SetWindowAlpha(m_hWnd, 255);
  gdi::SIZE extent;
  {
    // A one-pixel bitmap is enough for a device context to measure with; nothing is drawn on it.
    gdi::Bitmap probe(1, 1);
    gdi::DC dc(&probe);
    dc.SelectFont(font_);
    extent = dc.GetTextExtent(text_);
  }
  // OnPaint centres the text, so this leaves ten pixels on each side. A text of 200 by 30 gives a
  // window of 220 by 50, and over an owner 800 wide at x 100 it starts at 100 + (800 - 220) / 2 =
  // 390.
  int w = extent.cx + 20, h = extent.cy + 20;
  gdi::RECT o{};
  if (owner_ && ui::IsWindow(owner_))
    ui::GetWindowRect(owner_, &o);
  else
    o = ui::GetWorkArea();
  int x = o.left + (o.Width() - w) / 2;
  int y = o.top + (o.Height() - h) / 2;
  SetWindowPos(ui::HWND_TOPMOST, x, y, w, h, ui::SWP_NOACTIVATE);
  ShowWindow(ui::SW_SHOWNOACTIVATE);
  Invalidate(false);
  SetTimer(kFadeTimer, kFadeTickMs);
}

void CUILayerNotify::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    gdi::RECT rc = GetClientRect();
    dc->FillSolidRect(rc, gdi::RGB(0, 0, 0));
    dc->SelectFont(font_);
    dc->SetTextColor(gdi::RGB(255, 255, 255));
    dc->SetBkMode(gdi::TRANSPARENT);
    dc->DrawText(text_, rc, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
  ui::EndPaint(m_hWnd, &ps);
}

void CUILayerNotify::OnTimer(UINT_PTR id) {
  if (id != kFadeTimer) return CWnd::OnTimer(id);
  if (CommonUI::CCommon::IsVistaOrLater()) CommonUI::SetWindowAlpha(m_hWnd, opacity_);
  // The step grows by one per tick, so the fade speeds up: 255, 254, 252, 249. On tick 23 opacity_
  // is 2 and step_ is 23; the test fails, which avoids an underflow, and the window is hidden.
  if (opacity_ > step_) {
    opacity_ = static_cast<uint8_t>(opacity_ - step_);
    ++step_;
  } else {
    opacity_ = 255;
    step_ = 1;
    KillTimer(kFadeTimer);
    ShowWindow(ui::SW_HIDE);
  }
}

void CUILayerNotify::OnDestroy() {
  KillTimer(kFadeTimer);
  CWnd::OnDestroy();
}

// ---- CUIMessageBox

CUIMessageBox::CUIMessageBox(HWND parent) : CUIWnd(parent) {}

int CUIMessageBox::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  CenterWindow();
  if (CWnd* t = GetSkinControl(kTitle)) t->SetWindowText(EscapeAmpersands(title));
  if (CWnd* m = GetSkinControl(kMessage)) m->SetWindowText(EscapeAmpersands(message));
  return 0;
}

bool CUIMessageBox::OnCommand(WPARAM wParam, LPARAM) {
  int id = static_cast<int>(ui::LOWORD(wParam));
  if (id != kOk && id != kClose) return false;
  SendMessage(ui::WM_CLOSE);
  return true;
}

// ---- CUIMessageBox1

CUIMessageBox1::CUIMessageBox1(std::string message)
    : CUIWnd(nullptr), message_(std::move(message)) {}

int CUIMessageBox1::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  if (CWnd* hidden = GetSkinControl(kBoxHidden)) hidden->ShowWindow(ui::SW_HIDE);
  if (CWnd* b = GetSkinControl(kBoxButton)) b->SetWindowText("确  定");
  if (auto* l = GetSkinControl<LibUIDK::CSkinStatic>(kBoxLabel)) {
    l->SetTextAlignHor(LibUIDK::TAH_CENTER, l->GetTextAlignHor(true));
    l->SetWindowText(EscapeAmpersands(message_));
  }
  CenterWindow();
  return 0;
}

void CUIMessageBox1::OnShowWindow(bool show, UINT status) {
  CUIWnd::OnShowWindow(show, status);
  // The countdown runs from showing, not from creation. Another show message restarts it, since
  // the timer id is the same.
  if (show) SetTimer(kCloseTimer, kCloseAfterMs);
}

void CUIMessageBox1::OnTimer(UINT_PTR id) {
  if (id != kCloseTimer) return CUIWnd::OnTimer(id);
  KillTimer(kCloseTimer);
  // The timeout, the button and Escape end the dialog with the same IDCANCEL, so the caller cannot
  // tell them apart.
  EndDialog(ui::IDCANCEL);
}

bool CUIMessageBox1::OnCommand(WPARAM wParam, LPARAM) {
  if (static_cast<int>(ui::LOWORD(wParam)) != kBoxButton) return false;
  EndDialog(ui::IDCANCEL);
  return true;
}

bool CUIMessageBox1::PreTranslateMessage(MSG* msg) {
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) {
    EndDialog(ui::IDCANCEL);
    return true;
  }
  return CUIWnd::PreTranslateMessage(msg);
}

// ---- CUINotify

CUINotify::CUINotify() : CUIWnd(nullptr) {}

void CUINotify::SetText(const std::string& text) {
  if (CWnd* t = GetSkinControl(kNotifyText)) t->SetWindowText(EscapeAmpersands(text));
}

int CUINotify::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  mfc::SystemParametersInfo(mfc::SPI_GETWORKAREA, 0, &workArea_, 0);
  if (CWnd* m = GetSkinControl(kMessage)) {
    gdi::RECT r = m->GetWindowRect();
    m->SetWindowPos(nullptr, 0, 0, r.Width(), r.Height() + kNotifyGrow,
                    ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  }
  gdi::RECT c = GetClientRect();
  SetWindowPos(ui::HWND_TOPMOST, 0, 0, c.Width(), c.Height() + kNotifyGrow,
               ui::SWP_NOMOVE | ui::SWP_NOACTIVATE);
  return 0;
}

void CUINotify::OnTimer(UINT_PTR id) {
  if (id == kSlideTimer) {
    gdi::RECT r = GetWindowRect();
    r.Offset(0, -2);
    // The last move is still made after the timers are switched. With the work area ending at
    // 1040, a bottom edge of 1043 goes to 1041 and then to 1039, where the slide stops and the
    // rest period begins.
    if (r.bottom <= workArea_.bottom) {
      KillTimer(kSlideTimer);
      SetTimer(kRestTimer, kRestMs);
    }
    SetWindowPos(ui::HWND_TOPMOST, r.left, r.top, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
  } else if (id == kRestTimer) {
    KillTimer(kRestTimer);
    ShowWindow(ui::SW_HIDE);
  } else {
    CUIWnd::OnTimer(id);
  }
}

bool CUINotify::OnCommand(WPARAM wParam, LPARAM) {
  if (static_cast<int>(ui::LOWORD(wParam)) != kClose) return false;
  ShowWindow(ui::SW_HIDE);
  return true;
}

void CUINotify::OnDestroy() {
  KillTimer(kSlideTimer);
  CUIWnd::OnDestroy();
}
