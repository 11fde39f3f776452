/*
 * Provides a base window for tooltips and a registry that finds the tool under the mouse. Messages
 * go into RelayEvent: a move is passed to HitTestTool and, on a hit, to StartHover, which starts
 * the show timer on wnd, while a click or key press hides the tip. StartHover records the tool as
 * an index in current_ and a copy in hovered_.
 */
#include "widgets/TooltipWndBase.h"

#include "mfc/Menu.h"

namespace {
constexpr int kContentPlace = 1327;

// The child of parent under a point of its client area, hidden and disabled
// children included; parent itself when none.
HWND ChildAt(HWND parent, gdi::POINT client) {
  for (HWND c : ui::GetChildren(parent)) {
    gdi::RECT r{};
    ui::GetWindowRect(c, &r);
    gdi::POINT o{r.left, r.top};
    ui::ScreenToClient(parent, &o);
    if (gdi::RECT{o.x, o.y, o.x + r.Width(), o.y + r.Height()}.Contains(client)) return c;
  }
  return parent;
}
}  // namespace

CTooltipWndBase::CTooltipWndBase() : CUIWnd(nullptr) {}

int CTooltipWndBase::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  if (content) {
    gdi::RECT r{};
    if (CWnd* place = GetSkinControl(kContentPlace)) {
      r = place->GetWindowRect();
      ScreenToClient(&r);
    }
    // Without the placeholder the content window is created with an empty rectangle.
    content->CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "",
                      ui::WS_CHILD | ui::WS_VISIBLE, r, m_hWnd, kContentId);
  }
  return 0;
}

void CHoverToolRegistry::AddTool(HWND toolWindow, const std::string& text, uint32_t flags,
                                 const gdi::RECT* rect, uint32_t id) {
  HoverTool t;
  t.window = toolWindow;
  t.id = id;
  t.rect = rect ? *rect : gdi::RECT{};
  t.flags = flags;
  t.text = text;
  // Window and id together identify a tool. Adding it again replaces it in place, so indexes into
  // tools_ stay right.
  for (auto& existing : tools_)
    if (existing.window == t.window && existing.id == t.id) {
      existing = std::move(t);
      return;
    }
  tools_.push_back(std::move(t));
}

int CHoverToolRegistry::FindTool(HWND window, uint32_t id) const {
  // An id of 0 matches the window's first tool, whatever its id.
  for (size_t i = 0; i < tools_.size(); ++i)
    if (tools_[i].window == window && (id == 0 || tools_[i].id == id)) return static_cast<int>(i);
  return -1;
}

int CHoverToolRegistry::HitTestTool(gdi::POINT clientPoint) const {
  gdi::POINT screen = clientPoint;
  ui::ClientToScreen(owner, &screen);
  HWND w = ui::WindowFromPoint(screen);
  // WindowFromPoint passes over hidden and disabled children and gives the owner instead, so they
  // are searched by hand; a disabled button can still have a tip.
  if (w == owner) w = ChildAt(owner, clientPoint);
  if (!w) return -1;
  gdi::POINT p = screen;
  ui::ScreenToClient(w, &p);
  for (size_t i = 0; i < tools_.size(); ++i) {
    const HoverTool& t = tools_[i];
    // An empty rectangle covers the whole window; otherwise it is in that window's client
    // coordinates. Where tools overlap, the first in the list wins.
    if (t.window == w && (t.rect.IsEmpty() || t.rect.Contains(p))) return static_cast<int>(i);
  }
  return -1;
}

void CHoverToolRegistry::HideTip() {
  if (current_ == -2) current_ = -1;
  if (wnd) {
    ui::KillTimer(wnd, kShowTimer);
    ui::KillTimer(wnd, kHideTimer);
  }
  if (tooltip) ui::ShowWindow(tooltip, ui::SW_HIDE);
}

void CHoverToolRegistry::StartHover(int index) {
  current_ = -1;
  HideTip();
  // An index out of range only hides the tip.
  if (index >= 0 && index < static_cast<int>(tools_.size())) {
    hovered_ = tools_[static_cast<size_t>(index)];
    current_ = index;
    if (wnd) ui::SetTimer(wnd, kShowTimer, hoverDelay);
  }
}

void CHoverToolRegistry::RelayEvent(const MSG& msg) {
  switch (msg.message) {
    case ui::WM_KEYDOWN:
    case ui::WM_SYSKEYDOWN:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONDBLCLK:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_RBUTTONDBLCLK:
    case ui::WM_MBUTTONDOWN:
    case mfc::WM_MBUTTONDBLCLK:
    case ui::WM_NCLBUTTONDOWN:
    case mfc::WM_NCLBUTTONDBLCLK:
    case mfc::WM_NCRBUTTONDOWN:
    case mfc::WM_NCRBUTTONDBLCLK:
    case mfc::WM_NCMBUTTONDOWN:
    case mfc::WM_NCMBUTTONDBLCLK:
      HideTip();
      return;
    case ui::WM_MOUSEMOVE: {
      // Windows can send WM_MOUSEMOVE though the pointer has not moved, such as when a window
      // appears under it. Without this test the tip could hide itself by showing.
      if (msg.pt == last_) return;
      last_ = msg.pt;
      gdi::POINT p = msg.pt;
      ui::ScreenToClient(owner, &p);
      int i = HitTestTool(p);
      if (i >= 0)
        StartHover(i);
      else
        HideTip();
      return;
    }
    default:
      return;
  }
}
