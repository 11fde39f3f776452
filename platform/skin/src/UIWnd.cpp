/*
 * Hosts a window described by a layout: OnCreate looks the layout up by window id, sizes the
 * window and builds its controls, OnSize moves the ones that follow the size, and OnPaint draws
 * what lies behind them. The window can also run as a dialog. DoModal then creates it and blocks
 * in a ModalLoop on its own stack, with modal_ pointing there meanwhile; EndDialog, OnClose and
 * OnDestroy end the loop through that pointer.
 */
#include "skin/UIWnd.h"

#include <mutex>

namespace LibUIDK {

void RegisterUIWndClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    ui::WNDCLASS wc;
    wc.lpszClassName = kUIWndClass;
    wc.hCursor = ui::LoadCursor(ui::IDC_ARROW);
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) {
      return ui::DefWindowProc(h, m, w, l);
    };
    ui::RegisterClass(wc);
  });
}

CUIWnd::CUIWnd(HWND parent) : parent_(parent) { RegisterUIWndClass(); }

CUIWnd::~CUIWnd() {
  // The controls go first: no control outlives the window it belongs to.
  controls_.clear();
}

std::unique_ptr<CSkinControl> CUIWnd::MakeControl(const ControlLayout& c) {
  const auto bg = layout_.background;
  if (c.kind == "button" || c.kind == "check" || c.kind == "radio")
    return std::make_unique<CSkinButton>(c, bg);
  if (c.kind == "label") return std::make_unique<CSkinStatic>(c, bg);
  if (c.kind == "edit") return std::make_unique<CSkinEdit>(c, bg);
  if (c.kind == "placeholder") return std::make_unique<CSkinPlaceholder>(c, bg);
  if (c.kind == "picture") return std::make_unique<CSkinPicture>(c, bg);
  if (c.kind == "slider" || c.kind == "progress") return std::make_unique<CSkinSlider>(c, bg);
  if (c.kind == "combo") return std::make_unique<CSkinCombo>(c, bg);
  if (c.kind == "list") return std::make_unique<CSkinList>(c, bg);
  return nullptr;
}

// Returning -1 makes window creation fail, which happens without a layout and when a control has
// an unknown kind or cannot be created.
int CUIWnd::OnCreate(ui::CREATESTRUCT*) {
  const WindowLayout* l = CUIMgr::FindWindowLayout(static_cast<int>(WindowID()));
  if (!l) return -1;
  layout_ = *l;
  background_ = LoadSkinPicture(layout_.image);
  gdi::RECT r = GetWindowRect();
  if (GetStyle() & ui::WS_CHILD) {
    gdi::POINT o{r.left, r.top};
    ui::ScreenToClient(GetParent(), &o);
    r = gdi::RECT{o.x, o.y, o.x + r.Width(), o.y + r.Height()};
  }
  // Done before the controls exist, so an OnSize caused by this resize finds controls_ empty and
  // moves nothing.
  SetWindowPos(nullptr, r.left, r.top, layout_.width, layout_.height,
               ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  for (const auto& c : layout_.controls) {
    auto control = MakeControl(c);
    if (!control || !control->Create(m_hWnd)) return -1;
    controls_[c.id] = std::move(control);
  }
  return 0;
}

void CUIWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (cx <= 0 || cy <= 0) return;
  for (const auto& [id, control] : controls_) {
    const ControlLayout& c = control->Layout();
    if (!c.FollowsSize() || !control->m_hWnd) continue;
    // Placement starts from the layout's design size, not from the previous size, so rounding does
    // not build up over repeated resizing.
    control->MoveWindow(c.PlacedIn(layout_.width, layout_.height, cx, cy), true);
  }
}

CSkinControl* CUIWnd::GetSkinControl(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.get();
}

void CUIWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    gdi::RECT rc = GetClientRect();
    dc->FillSolidRect(rc, layout_.background);
    if (background_) dc->DrawBitmap(*background_, 0, 0, rc.Width(), rc.Height(), nullptr);
    if (layout_.border) dc->FrameRect(rc, gdi::Brush::Solid(*layout_.border));
  }
  ui::EndPaint(m_hWnd, &ps);
}

void CUIWnd::OnClose() {
  // A modal close just ends the loop; DoModal hides and destroys the window once Run has returned.
  if (modal_) {
    EndDialog(ui::IDCANCEL);
    return;
  }
  Default();
}

void CUIWnd::OnDestroy() {
  // Covers a window destroyed while its loop still runs, which would otherwise leave DoModal
  // waiting.
  if (modal_) modal_->End(ui::IDCANCEL);
  Default();
}

bool CUIWnd::PreTranslateMessage(MSG*) { return false; }

LRESULT CUIWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ui::WM_LBUTTONDOWN: {
      gdi::POINT p{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      ClientToScreen(&p);
      // A press on a spot that counts as caption is passed on as a non-client press, so the window
      // can be dragged by its client area. Non-client mouse messages carry screen coordinates,
      // hence the conversion.
      if (OnNcHitTest(p) == mfc::HTCAPTION) {
        SendMessage(ui::WM_NCLBUTTONDOWN, mfc::HTCAPTION, ui::MAKELPARAM(p.x, p.y));
        return 0;
      }
      return CWnd::WindowProc(msg, wParam, lParam);
    }
    // WM_NCLBUTTONDOWN with HTCAPTION: the window layer's caption drag
    // (through the window manager where one runs).
    default:
      return CWnd::WindowProc(msg, wParam, lParam);
  }
}

// Returns the value that ended the loop, or -1 if the window already exists or cannot be created.
int CUIWnd::DoModal() {
  if (m_hWnd) return -1;
  if (!CreateEx(ui::WS_EX_TOOLWINDOW, kUIWndClass, "", ui::WS_POPUP, gdi::RECT{0, 0, 0, 0}, parent_,
                0))
    return -1;
  // A dialog that its own code did not place opens centred on its owner's
  // window (the work area's middle without one), inside the work area.
  if (m_hWnd) {
    const gdi::RECT r = GetWindowRect();
    if (r.left == 0 && r.top == 0) {
      HWND around = parent_ ? ui::GetAncestorRoot(parent_) : nullptr;
      CenterWindow(around);
    }
  }
  ui::ModalLoop loop(parent_);
  modal_ = &loop;
  if (m_hWnd && !IsWindowVisible()) ShowWindow(ui::SW_SHOW);
  int result = loop.Run();
  // Cleared before DestroyWindow, so that OnDestroy does not reach for a loop that has finished.
  modal_ = nullptr;
  if (m_hWnd) {
    ShowWindow(ui::SW_HIDE);
    DestroyWindow();
  }
  return result;
}

void CUIWnd::EndDialog(int result) {
  if (modal_) modal_->End(result);
}

}  // namespace LibUIDK
