#include "chat/AddContactTemplate.h"

#include "shell/PictureHelpers.h"

CUIAddContactTemplate::~CUIAddContactTemplate() = default;

void CUIAddContactTemplate::SetPicture(const std::string& path, const gdi::RECT& rect) {
  picture_ = path.empty() ? nullptr : LoadImageFromFile(path);
  pictureRect_ = rect;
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
    gdi::plus::Graphics g(dc);
    const auto f = [](int v) { return static_cast<float>(v); };
    g.DrawImage(*picture_, gdi::plus::RectF(f(pictureRect_.left), f(pictureRect_.top),
                                            f(pictureRect_.Width()), f(pictureRect_.Height())));
  }
  ui::ReleaseDC(m_hWnd, dc);
}
