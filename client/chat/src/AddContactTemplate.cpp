/*
 * Draws one picture over a skinned dialog after the base class has painted, and builds a modeless
 * notice window on the same class. SetPictureAtControl converts the frame of a skin control to
 * client coordinates and hands it to SetPicture, which stores picture and rectangle for OnPaint.
 * Notices report text through the showText callback, which shows a message box unless it is
 * replaced.
 */
#include "chat/AddContactTemplate.h"

#include "mfc/WinThread.h"
#include "shell/PictureHelpers.h"
#include "widgets/MsgBox.h"

CUIAddContactTemplate::~CUIAddContactTemplate() = default;

void CUIAddContactTemplate::SetPicture(const std::string& path, const gdi::RECT& rect) {
  picture_ = path.empty() ? nullptr : LoadImageFromFile(path);
  pictureRect_ = rect;
  // Before the window exists the values are only stored, and the first paint picks them up.
  if (m_hWnd) Invalidate(false);
}

void CUIAddContactTemplate::SetPictureAtControl(const std::string& path, int controlId) {
  CWnd* frame = GetSkinControl(controlId);
  if (!frame) return;
  gdi::RECT r = frame->GetWindowRect();
  ScreenToClient(&r);
  SetPicture(path, r);
}

void CUIAddContactTemplate::OnPaint() {
  CUIModalBaseWnd::OnPaint();
  if (!picture_ || pictureRect_.Width() <= 0 || pictureRect_.Height() <= 0) return;
  gdi::DC* dc = ui::GetDC(m_hWnd);
  if (!dc) return;
  {
    // The inner scope destroys the Graphics object before ReleaseDC gives back the DC it draws on.
    gdi::plus::Graphics g(dc);
    const auto f = [](int v) { return static_cast<float>(v); };
    g.DrawImage(*picture_, gdi::plus::RectF(f(pictureRect_.left), f(pictureRect_.top),
                                            f(pictureRect_.Width()), f(pictureRect_.Height())));
  }
  ui::ReleaseDC(m_hWnd, dc);
}

CUINoticeDialog::CUINoticeDialog(HWND parent) : CUIAddContactTemplate(parent) {
  m_bModal = false;
  showText = [this](const std::string& text) { ShowProgramMessageBox(text, mfc::MB_OK, m_hWnd); };
}

bool CUINoticeDialog::Show() {
  return CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{},
                  parent_, 0);
}

void CUINoticeDialog::OnClose() { DestroyWindow(); }

bool CUINoticeDialog::PreTranslateMessage(MSG* msg) {
  // Escape does not close a notice.
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE) return true;
  return CUIAddContactTemplate::PreTranslateMessage(msg);
}

void CUINoticeDialog::Tell(const std::string& text) {
  if (showText) showText(text);
}

void CUINoticeDialog::SetText(int id, const std::string& text) {
  if (CWnd* control = GetSkinControl(id)) control->SetWindowText(text);
}
