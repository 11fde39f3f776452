/*
 * Paints a picture for the current signal level, stretched over the control, and shows a tooltip
 * describing that level while the mouse is over it. SetLevel stores the level and requests a
 * repaint, and OnPaint uses it as the index into the pictures loaded by the constructor. Mouse
 * move opens the tip once per visit, and mouse leave closes it and resets both flags for the next
 * one.
 */
#include "widgets/SignalCtrl.h"

#include "shell/PictureHelpers.h"
#include "skin/SkinFile.h"

CUISignalCtrl::CUISignalCtrl() {
  const std::string folder = LibUIDK::CUIMgr::GetUIResourcePath();
  // File names count from 1, so level 0 uses NetworkSpeed1.png.
  for (size_t i = 0; i < pictures_.size(); ++i) {
    pictures_[i] = LoadImageFromFile(folder + "NetworkSpeed" + std::to_string(i + 1) + ".png");
  }
}

CUISignalCtrl::~CUISignalCtrl() = default;

std::string CUISignalCtrl::LevelText(int level) {
  static const char* const kTexts[] = {"当前网络状态很差", "当前网络状态较差", "当前网络状态一般",
                                       "当前网络状态较好", "当前网络状态很好"};
  return level >= 0 && level <= kBest ? kTexts[level] : std::string();
}

bool CUISignalCtrl::Create(HWND parent, const gdi::RECT& rect, UINT id) {
  const std::string cls = RegisterWndClass(0, nullptr, std::nullopt);
  return CreateEx(0, cls, "", ui::WS_CHILD | ui::WS_VISIBLE, rect, parent, id);
}

int CUISignalCtrl::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) != 0) return -1;
  tooltip_.Create(m_hWnd);
  return 0;
}

// Negative levels are ignored and levels above kBest are capped to it. A level set before the
// window exists is dropped, not remembered.
void CUISignalCtrl::SetLevel(int level) {
  if (level < 0) return;
  level = std::min(level, kBest);
  if (level == level_ || !m_hWnd) return;
  level_ = level;
  Invalidate();
}

void CUISignalCtrl::ShowTip(const std::string& text) {
  if (!m_hWnd) return;
  tooltip_.text = text;
  const gdi::RECT r = GetWindowRect();
  tooltip_.PopupAt(gdi::POINT{r.left, r.bottom});
}

void CUISignalCtrl::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  const gdi::plus::Image* picture = pictures_[static_cast<size_t>(level_)].get();
  if (dc && picture) {
    const gdi::RECT client = GetClientRect();
    gdi::plus::Graphics g(dc);
    g.DrawImage(*picture, gdi::plus::RectF(0, 0, static_cast<float>(client.right),
                                           static_cast<float>(client.bottom)));
  }
  // Must run even when nothing was drawn: without it the area stays invalid and paint messages
  // keep coming.
  ui::EndPaint(m_hWnd, &ps);
}

void CUISignalCtrl::OnMouseMove(UINT flags, gdi::POINT pt) {
  // Tracking ends with each leave message, so it is requested again on the next move after one.
  if (!tracking_) {
    mfc::TRACKMOUSEEVENT track{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_HOVER | mfc::TME_LEAVE,
                               m_hWnd, 1};
    tracking_ = mfc::TrackMouseEvent(&track) != 0;
  }
  if (!hovering_) {
    hovering_ = true;
    tooltip_.text = LevelText(level_);
    tooltip_.Popup();
  }
  CWnd::OnMouseMove(flags, pt);
}

void CUISignalCtrl::OnMouseLeave() {
  hovering_ = false;
  tracking_ = false;
  tooltip_.HideNow();
  CWnd::OnMouseLeave();
}

bool CUISignalCtrl::PreTranslateMessage(MSG* msg) {
  // Alt+F4 over the control does not close the meeting window.
  if (msg->message == ui::WM_SYSKEYDOWN && msg->wParam == ui::VK_F4) return true;
  return CWnd::PreTranslateMessage(msg);
}
