/*
 * Shows a notice popup in the bottom right corner of the work area, with an HTML body and a button
 * that opens a link. OnCreate puts a browser window over a hidden placeholder and loads a built-in
 * page; once that page has loaded, OnDocumentComplete writes content_ into it. ShowPopup starts a
 * fade, and OnTimer runs the timed stages: fading in, closing by itself and sliding into the
 * corner. The window must exist before the texts are set or ShowPopup is called.
 */
#include "widgets/SystemMessage.h"

#include "mfc/WinThread.h"
#include "shell/Common.h"
#include "shell/WindowHelpers.h"
#include "ui/Display.h"
#include "web/HtmlViewWindow.h"
#include "web/PageResources.h"
#include "widgets/MsgBox.h"

namespace {

constexpr int kTitle = 1082;
constexpr int kView = 1172;
constexpr int kClose = 1016;
constexpr int kBrowser = 1274;
constexpr int kPageResource = 144;
constexpr int kSlideStep = 10;

}  // namespace

CUISystemMessage::CUISystemMessage(std::string content, std::string link)
    : CUIWnd(nullptr), content_(std::move(content)), link_(std::move(link)) {}

web::HtmlView* CUISystemMessage::Browser() const { return web::HtmlViewOf(browser_); }

// Before the window exists the text is dropped, not kept for later. A bare ampersand in a
// control's text would be read as a mnemonic mark, hence the escaping.
void CUISystemMessage::SetTitle(const std::string& text) {
  if (m_hWnd)
    if (CWnd* t = GetSkinControl(kTitle)) t->SetWindowText(EscapeAmpersands(text));
}

void CUISystemMessage::SetButtonText(const std::string& text) {
  if (m_hWnd)
    if (CWnd* b = GetSkinControl(kView)) b->SetWindowText(EscapeAmpersands(text));
}

int CUISystemMessage::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  CWnd* placeholder = GetSkinControl(kBrowser);
  // Without the placeholder the window is still created, only without a browser.
  if (!placeholder) return 0;
  gdi::RECT r = placeholder->GetWindowRect();
  ScreenToClient(&r);
  placeholder->ShowWindow(ui::SW_HIDE);
  r.top -= 5;
  r.bottom += 10;
  browser_ =
      web::CreateHtmlViewWindow(m_hWnd, ui::RECT{r.left, r.top, r.right, r.bottom}, kBrowser, this);
  if (web::HtmlView* view = Browser()) view->Navigate(web::PageResource(kPageResource));
  return 0;
}

void CUISystemMessage::OnDocumentComplete() {
  web::HtmlView* view = Browser();
  if (!view) return;
  view->SetBodyHtml(content_);
  ui::InvalidateRect(browser_, nullptr, 0);
  ui::UpdateWindow(browser_);
}

// With offset 0 the popup sits flush with the right and bottom edges; a positive offset pushes it
// down past the work area.
void CUISystemMessage::ShowPopup(int offset, int autoCloseMs) {
  gdi::RECT work = ui::GetWorkArea();
  gdi::RECT c = GetClientRect();
  SetWindowPos(ui::HWND_TOPMOST, work.right - c.Width(), work.bottom - c.Height() + offset, 0, 0,
               ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
  ShowWindow(ui::SW_SHOWNOACTIVATE);
  alpha_ = 0;
  autoCloseMs_ = autoCloseMs;
  // A disabled window gets no mouse input, so nothing can be clicked until the fade ends and
  // OnTimer enables it again.
  EnableWindow(false);
  SetTimer(kFadeTimer, kFadeTickMs);
  CommonUI::SetWindowAlpha(m_hWnd, 0);
}

void CUISystemMessage::OnTimer(UINT_PTR id) {
  if (id == kFadeTimer) {
    // Steps of 15 from 0 reach 255 on the 17th tick. Values from 240 up go straight to 255, so the
    // byte cannot wrap.
    alpha_ = alpha_ < 240 ? static_cast<uint8_t>(alpha_ + 15) : 255;
    CommonUI::SetWindowAlpha(m_hWnd, alpha_);
    if (alpha_ == 255) {
      KillTimer(kFadeTimer);
      EnableWindow(true);
      alpha_ = 0;
      // Zero or less means no automatic close.
      if (autoCloseMs_ > 0) SetTimer(kCloseTimer, static_cast<UINT>(autoCloseMs_));
    }
  } else if (id == kCloseTimer) {
    ui::POINT cursor{};
    ui::GetCursorPos(&cursor);
    gdi::RECT r = GetWindowRect();
    bool resting =
        cursor.x >= r.left && cursor.x < r.right && cursor.y >= r.top && cursor.y < r.bottom;
    if (resting) return;  // checked again after another delay
    KillTimer(kCloseTimer);
    Close();
  } else if (id == kSlideTimer) {
    gdi::RECT work = ui::GetWorkArea();
    gdi::RECT r = GetWindowRect();
    // Down first, then right, with each step cut to the distance left: a gap of 25 pixels closes
    // in moves of 10, 10 and 5.
    if (r.bottom < work.bottom) {
      r.Offset(0, std::min(kSlideStep, static_cast<int>(work.bottom - r.bottom)));
    } else if (r.right < work.right) {
      r.Offset(std::min(kSlideStep, static_cast<int>(work.right - r.right)), 0);
    } else {
      KillTimer(kSlideTimer);
      return;
    }
    SetWindowPos(nullptr, r.left, r.top, 0, 0,
                 ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  } else {
    CUIWnd::OnTimer(id);
  }
}

void CUISystemMessage::OnView() {
  // Only web addresses are opened, by the desktop's handler with the
  // address as one argument: a notice's link never starts a program.
  if (!link_.empty()) CommonUI::CCommon::OpenInDefaultBrowser(link_);
  Close();
}

void CUISystemMessage::Close() { SendMessage(ui::WM_CLOSE, 0, 0); }

bool CUISystemMessage::OnCommand(WPARAM wParam, LPARAM) {
  int id = static_cast<int>(ui::LOWORD(wParam));
  if (id == kClose) {
    Close();
    return true;
  }
  if (id == kView) {
    OnView();
    return true;
  }
  return false;
}

void CUISystemMessage::OnDestroy() {
  KillTimer(kSlideTimer);
  CUIWnd::OnDestroy();
}
