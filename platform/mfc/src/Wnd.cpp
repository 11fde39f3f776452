/*
 * Ties CWnd objects to window handles and turns window messages into virtual handler calls.
 * CreateEx and SubclassWindow install a procedure that leads to Dispatch, which binds the handle
 * at creation, records the current message, calls WindowProc and unbinds at WM_NCDESTROY.
 * WindowProc unpacks the parameters for each On... handler, and the base handlers mostly pass the
 * message on through Default. The handle map is shared by all threads under a mutex, while the
 * mouse-leave tracking is kept per thread.
 */
#include "mfc/Wnd.h"

#include <map>
#include <mutex>
#include <set>

#include "mfc/Menu.h"

namespace {

std::mutex gMapMutex;
// Callers hold gMapMutex. The pointers are not owned; an entry goes when the window dies, is
// unsubclassed or its object is destroyed.
std::map<HWND, CWnd*>& HandleMap() {
  static std::map<HWND, CWnd*> map;
  return map;
}

void Bind(HWND hwnd, CWnd* wnd) {
  std::lock_guard<std::mutex> lock(gMapMutex);
  HandleMap()[hwnd] = wnd;
}

void Unbind(HWND hwnd) {
  std::lock_guard<std::mutex> lock(gMapMutex);
  HandleMap().erase(hwnd);
}

// Each thread tracks one window at a time, and a new TME_LEAVE request replaces the one before.
thread_local HWND tLeaveTracked = nullptr;
thread_local ui::HHOOK tLeaveHook = nullptr;

// Watches the thread's mouse moves for the window asked about.
LRESULT LeaveHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* m = reinterpret_cast<MSG*>(lParam);
  if (!m || m->message != ui::WM_MOUSEMOVE || !tLeaveTracked)
    return ui::CallNextHookEx(nullptr, code, wParam, lParam);
  HWND tracked = tLeaveTracked;
  bool left = m->hwnd != tracked;
  // The point in the message is relative to m->hwnd, so it can be tested against the client area
  // only when that is the tracked window. A move in a different window already means the mouse has
  // left.
  if (!left) {
    gdi::RECT rc{};
    ui::GetClientRect(tracked, &rc);
    left = !rc.Contains(gdi::POINT{ui::GET_X_LPARAM(m->lParam), ui::GET_Y_LPARAM(m->lParam)});
  }
  if (left) {
    // Tracking is used up by one leave message; a window that wants the next one has to call
    // TrackMouseEvent again.
    tLeaveTracked = nullptr;
    ui::PostMessage(tracked, ui::WM_MOUSELEAVE, 0, 0);
  }
  return ui::CallNextHookEx(nullptr, code, wParam, lParam);
}

gdi::POINT PointOf(LPARAM l) { return gdi::POINT{ui::GET_X_LPARAM(l), ui::GET_Y_LPARAM(l)}; }

}  // namespace

namespace mfc {

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme) return 0;
  if (tme->dwFlags & TME_CANCEL) {
    // Cancelling for a window that is not being tracked leaves the other window's tracking alone
    // and still returns 1.
    if (tLeaveTracked == tme->hwndTrack) tLeaveTracked = nullptr;
    return 1;
  }
  // The hook sees only this thread's messages, so a window of another thread is refused.
  if (!ui::IsWindow(tme->hwndTrack) ||
      ui::GetWindowThreadId(tme->hwndTrack) != ui::GetCurrentThreadId())
    return 0;
  // Installed once per thread and then left in place; with nothing tracked, LeaveHook just passes
  // messages along.
  if (!tLeaveHook)
    tLeaveHook = ui::SetWindowsHookEx(ui::WH_GETMESSAGE, LeaveHook, ui::GetCurrentThreadId());
  if (tme->dwFlags & TME_LEAVE) tLeaveTracked = tme->hwndTrack;
  return tLeaveHook ? 1 : 0;
}

}  // namespace mfc

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (m_hWnd && ui::IsWindow(m_hWnd)) {
    HWND h = m_hWnd;
    // A subclassed window was made by someone else, so it gets its old procedure back and lives
    // on. A window from CreateEx is destroyed together with its object.
    if (subclassed_) {
      UnsubclassWindow();
    } else {
      // The object is going away: no handler may run on it any more.
      Unbind(h);
      ui::SetWindowProc(h, ui::WNDPROC{});
      ui::SetWindowPreTranslate(h, {});
      m_hWnd = nullptr;
      ui::DestroyWindow(h);
    }
  }
}

// Finds only windows bound to a CWnd; other handles give nullptr, and no temporary object is made
// for them.
CWnd* CWnd::FromHandle(HWND hwnd) {
  std::lock_guard<std::mutex> lock(gMapMutex);
  auto it = HandleMap().find(hwnd);
  return it == HandleMap().end() ? nullptr : it->second;
}

std::string CWnd::RegisterWndClass(UINT classStyle, ui::HCURSOR cursor,
                                   std::optional<gdi::COLORREF> background) {
  static std::mutex m;
  static std::set<std::string> registered;
  // The name spells out the attributes, so equal requests share one class. Style 0 with a null
  // cursor and no background gives "Qfx:0:0:none".
  std::string name = "Qfx:" + std::to_string(classStyle) + ":" +
                     std::to_string(reinterpret_cast<uintptr_t>(cursor)) + ":" +
                     (background ? std::to_string(*background) : std::string("none"));
  std::lock_guard<std::mutex> lock(m);
  // insert reports whether the name is new, so each class is registered once. The lock also covers
  // RegisterClass, so a second thread cannot get the name back before the class exists.
  if (registered.insert(name).second) {
    ui::WNDCLASS wc;
    wc.style = classStyle;
    wc.hCursor = cursor;
    wc.background = background;
    wc.lpszClassName = name;
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) {
      return ui::DefWindowProc(h, msg, w, l);
    };
    ui::RegisterClass(wc);
  }
  return name;
}

ui::WNDPROC CWnd::MakeProc() {
  // The procedure captures this, so the object must stay at the same address while the window uses
  // it. The destructor replaces the procedure for this reason.
  return [this](HWND h, UINT msg, WPARAM w, LPARAM l) { return Dispatch(h, msg, w, l); };
}

bool CWnd::PreCreateWindow(ui::CREATESTRUCT&) { return true; }

bool CWnd::CreateEx(ui::DWORD exStyle, std::string_view className, std::string_view windowName,
                    ui::DWORD style, const gdi::RECT& rect, HWND parent, UINT id) {
  // An object holds one window at a time. PreCreateWindow may then change cs or return false to
  // stop the creation.
  if (m_hWnd) return false;
  ui::CREATESTRUCT cs{
      nullptr, parent, rect, style, exStyle, std::string(windowName), std::string(className)};
  if (!PreCreateWindow(cs)) return false;
  oldProc_ = ui::WNDPROC{};
  subclassed_ = false;
  // m_hWnd is not set from the result: Dispatch sets it when WM_NCCREATE arrives, so handlers that
  // run during creation can already use it.
  HWND h =
      ui::CreateWindowEx(cs.exStyle, cs.className, cs.name, cs.style, cs.rect.left, cs.rect.top,
                         cs.rect.Width(), cs.rect.Height(), cs.hwndParent, id, this, MakeProc());
  if (!h) {
    // WM_NCCREATE may have set the handle before the creation failed, so it is cleared for another
    // try.
    m_hWnd = nullptr;
    return false;
  }
  return true;
}

bool CWnd::SubclassWindow(HWND hwnd) {
  if (m_hWnd || !ui::IsWindow(hwnd)) return false;
  // Set before the procedure is swapped. Dispatch then finds the object bound and skips its
  // creation branch.
  m_hWnd = hwnd;
  Bind(hwnd, this);
  subclassed_ = true;
  oldProc_ = ui::SetWindowProc(hwnd, MakeProc());
  ui::SetWindowPreTranslate(hwnd, [this](MSG& m) { return PreTranslateMessage(&m); });
  return true;
}

HWND CWnd::UnsubclassWindow() {
  HWND h = m_hWnd;
  if (!h) return nullptr;
  // Puts back whatever procedure was there at subclassing. Both closures holding this are off the
  // window before the binding is dropped.
  ui::SetWindowProc(h, oldProc_);
  ui::SetWindowPreTranslate(h, {});
  Unbind(h);
  oldProc_ = ui::WNDPROC{};
  subclassed_ = false;
  m_hWnd = nullptr;
  return h;
}

bool CWnd::DestroyWindow() {
  if (!m_hWnd) return false;
  return ui::DestroyWindow(m_hWnd);
}

LRESULT CWnd::Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Runs once for a window made by CreateEx. Binding has to precede WindowProc, so that FromHandle
  // already works inside OnCreate.
  if (msg == ui::WM_NCCREATE && !m_hWnd) {
    if (lParam) mfc::NoteClassName(hwnd, reinterpret_cast<ui::CREATESTRUCT*>(lParam)->className);
    m_hWnd = hwnd;
    Bind(hwnd, this);
    ui::SetWindowPreTranslate(hwnd, [this](MSG& m) { return PreTranslateMessage(&m); });
  }
  // A handler can send a message that comes back into Dispatch. Restoring the outer message lets a
  // later Default in that handler pass on its own: an OnSize that triggers a paint still forwards
  // WM_SIZE.
  Current saved = current_;
  current_ = Current{msg, wParam, lParam};
  LRESULT r = WindowProc(msg, wParam, lParam);
  current_ = saved;
  // The handle is about to become invalid, so every link to it is cut, but only after WindowProc
  // has handled the message with m_hWnd still set.
  if (msg == ui::WM_NCDESTROY) {
    mfc::NoteClassName(hwnd, {});
    Unbind(hwnd);
    m_hWnd = nullptr;
    oldProc_ = ui::WNDPROC{};
    subclassed_ = false;
    // Comes last because an override may delete the object. Only the local r is read afterwards,
    // so keep any use of members above this call.
    PostNcDestroy();
  }
  return r;
}

LRESULT CWnd::Default() {
  // A subclassed window hands the message to its earlier procedure, any other to the window layer.
  // Handlers call this without arguments because Dispatch has stored the message in current_.
  if (oldProc_) return oldProc_(m_hWnd, current_.msg, current_.wParam, current_.lParam);
  return ui::DefWindowProc(m_hWnd, current_.msg, current_.wParam, current_.lParam);
}

bool CWnd::PreTranslateMessage(MSG*) { return false; }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace ui;
  switch (msg) {
    case WM_CREATE:
      return OnCreate(reinterpret_cast<CREATESTRUCT*>(lParam));
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return OnEraseBkgnd(reinterpret_cast<ui::HDC>(wParam)) ? 1 : 0;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_COMMAND:
      // OnCommand returning true means the command was handled; false lets the default procedure
      // see it.
      if (OnCommand(wParam, lParam)) return 0;
      return Default();
    case WM_NOTIFY:
      return OnNotify(wParam, lParam);
    case WM_SHOWWINDOW:
      OnShowWindow(wParam != 0, static_cast<UINT>(lParam));
      return 0;
    case WM_SIZE:
      OnSize(static_cast<UINT>(wParam), ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_SETFOCUS:
      OnSetFocus(reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_NCHITTEST:
      return OnNcHitTest(PointOf(lParam));
    case WM_MOUSEMOVE:
      OnMouseMove(static_cast<UINT>(wParam), PointOf(lParam));
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(static_cast<UINT>(wParam), PointOf(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(static_cast<UINT>(wParam), PointOf(lParam));
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_MOUSEHOVER:
      OnMouseHover(static_cast<UINT>(wParam), PointOf(lParam));
      return 0;
    case mfc::WM_MEASUREITEM:
      OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<void*>(lParam));
      return 1;
    case mfc::WM_DRAWITEM:
      OnDrawItem(static_cast<int>(wParam), reinterpret_cast<void*>(lParam));
      return 1;
    default:
      return Default();
  }
}

// These defaults pass on the original message from current_, not their arguments, so an override
// that changes a value and calls the base handler does not change what is forwarded.
int CWnd::OnCreate(ui::CREATESTRUCT*) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnPaint() { Default(); }
bool CWnd::OnEraseBkgnd(ui::HDC) { return Default() != 0; }
void CWnd::OnTimer(UINT_PTR) { Default(); }
bool CWnd::OnCommand(WPARAM, LPARAM) { return false; }
LRESULT CWnd::OnNotify(WPARAM, LPARAM) { return Default(); }
void CWnd::OnShowWindow(bool, UINT) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSetFocus(HWND) { Default(); }
void CWnd::OnKillFocus(HWND) { Default(); }
LRESULT CWnd::OnNcHitTest(gdi::POINT) { return Default(); }
void CWnd::OnMouseMove(UINT, gdi::POINT) { Default(); }
void CWnd::OnLButtonDown(UINT, gdi::POINT) { Default(); }
void CWnd::OnLButtonUp(UINT, gdi::POINT) { Default(); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnMouseHover(UINT, gdi::POINT) { Default(); }
void CWnd::OnMeasureItem(int, void* measure) {
  auto* mis = static_cast<mfc::MEASUREITEMSTRUCT*>(measure);
  if (mis && mis->CtlType == mfc::ODT_MENU) {
    // Menu items are measured by the CMenu attached to that handle. A menu without an object is
    // ignored and does not reach Default. OnDrawItem follows the same rule.
    if (CMenu* menu = CMenu::FromHandle(mis->menu)) menu->MeasureItem(mis);
    return;
  }
  Default();
}

void CWnd::OnDrawItem(int, void* draw) {
  auto* dis = static_cast<mfc::DRAWITEMSTRUCT*>(draw);
  if (dis && dis->CtlType == mfc::ODT_MENU) {
    if (CMenu* menu = CMenu::FromHandle(dis->menu)) menu->DrawItem(dis);
    return;
  }
  Default();
}

gdi::RECT CWnd::GetWindowRect() const {
  gdi::RECT r{};
  ui::GetWindowRect(m_hWnd, &r);
  return r;
}

gdi::RECT CWnd::GetClientRect() const {
  gdi::RECT r{};
  ui::GetClientRect(m_hWnd, &r);
  return r;
}

void CWnd::ScreenToClient(gdi::RECT* r) const {
  // Only the top-left corner is converted and the whole rectangle moves by the difference, so its
  // size stays the same. r must not be null.
  gdi::POINT a{r->left, r->top};
  ui::ScreenToClient(m_hWnd, &a);
  r->Offset(a.x - r->left, a.y - r->top);
}

bool CWnd::MoveWindow(const gdi::RECT& r, bool repaint) const {
  return ui::MoveWindow(m_hWnd, r.left, r.top, r.Width(), r.Height(), repaint);
}

void CWnd::ModifyStyle(ui::DWORD remove, ui::DWORD add) const {
  // Bits are removed before others are added, so a bit named in both ends up set.
  ui::SetWindowLongPtr(m_hWnd, ui::GWL_STYLE,
                       static_cast<ui::LONG_PTR>((GetStyle() & ~remove) | add));
}

void CWnd::ModifyStyleEx(ui::DWORD remove, ui::DWORD add) const {
  ui::SetWindowLongPtr(m_hWnd, ui::GWL_EXSTYLE,
                       static_cast<ui::LONG_PTR>((GetExStyle() & ~remove) | add));
}

void CWnd::CenterWindow(HWND alternate) const {
  gdi::RECT me = GetWindowRect();
  // Without an alternate, the owner: a pop-up made with a child window as
  // its parent is owned by that child's top-level window.
  HWND around = alternate ? alternate : ui::GetWindowOwner(m_hWnd);
  if (!alternate && around) around = ui::GetAncestorRoot(around);
  gdi::RECT area = ui::GetWorkArea();
  // A hidden or minimised owner has no useful position, so the window is then centred in the work
  // area instead.
  if (around && ui::IsWindow(around) && ui::IsWindowVisible(around) && !ui::IsIconic(around))
    ui::GetWindowRect(around, &area);
  int x = area.left + (area.Width() - me.Width()) / 2;
  int y = area.top + (area.Height() - me.Height()) / 2;
  gdi::RECT work = ui::GetWorkArea();
  // Keeps the window inside the work area. The max comes last, so a window wider than the area
  // keeps its left edge visible: for 1000 in an area from 0 to 800, min gives at most -200 and max
  // brings it back to 0.
  x = std::max(work.left, std::min(x, work.right - me.Width()));
  y = std::max(work.top, std::min(y, work.bottom - me.Height()));
  ui::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0,
                   ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

bool CStatic::Create(std::string_view text, ui::DWORD style, const gdi::RECT& rect, HWND parent,
                     UINT id) {
  return CreateEx(0, RegisterWndClass(0, nullptr, std::nullopt), text, style | ui::WS_CHILD, rect,
                  parent, id);
}
