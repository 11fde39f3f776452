#include "mfc/Menu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mfc {
using namespace ui;
namespace {

struct Item {
  UINT flags;
  UINT_PTR id;
  std::string text;
  uintptr_t data;
};

struct Menu {
  std::vector<Item> items;
};

std::mutex gMenuMutex;  // guards the menu table and every menu's items
std::map<HMENU, std::unique_ptr<Menu>>& Menus() {
  static std::map<HMENU, std::unique_ptr<Menu>> menus;
  return menus;
}
std::map<HMENU, CMenu*>& MenuObjects() {
  static std::map<HMENU, CMenu*> objects;
  return objects;
}
uintptr_t gNextMenu = 1;
std::atomic<bool> gMenuAnimation{true};

Menu* FindLocked(HMENU h) {
  auto it = Menus().find(h);
  return it == Menus().end() ? nullptr : it->second.get();
}

Item* FindItemLocked(Menu* m, UINT idOrPos, UINT flags) {
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) return idOrPos < m->items.size() ? &m->items[idOrPos] : nullptr;
  for (auto& i : m->items)
    if (i.id == idOrPos) return &i;
  return nullptr;
}

constexpr int kPlainItemHeight = 22;
constexpr int kSeparatorHeight = 7;
constexpr int kSystemBorder = 3;  // frame of a menu window with WS_BORDER

// One tracking pass: the menu window's state.
struct Tracking {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  HWND wnd = nullptr;
  std::vector<Item> items;  // snapshot taken when tracking starts
  std::vector<RECT> rects;  // item rectangles in client coordinates
  RECT client{};            // the items' area in window coordinates
  int selected = -1;
  bool ended = false;
  int result = 0;
};

thread_local Tracking* tTracking = nullptr;

std::mutex gClassNamesMutex;
std::map<HWND, std::string>& ClassNames() {
  static std::map<HWND, std::string> names;
  return names;
}

bool Selectable(const Item& i) { return !(i.flags & (MF_SEPARATOR | MF_DISABLED | MF_GRAYED)); }

void End(Tracking* t, int result) {
  if (t->ended) return;
  t->ended = true;
  t->result = result;
  WakeThread(GetCurrentThreadId());
}

int HitItem(Tracking* t, POINT client) {
  POINT p{client.x - t->client.left, client.y - t->client.top};
  for (size_t i = 0; i < t->rects.size(); ++i)
    if (t->rects[i].Contains(p)) return static_cast<int>(i);
  return -1;
}

void Select(Tracking* t, int index) {
  if (t->selected == index) return;
  t->selected = index;
  InvalidateRect(t->wnd, nullptr, 0);
}

void PaintItems(Tracking* t, HDC dc) {
  POINT old = dc->SetViewportOrg(t->client.left, t->client.top);
  for (size_t i = 0; i < t->items.size(); ++i) {
    const Item& it = t->items[i];
    bool selected = static_cast<int>(i) == t->selected;
    UINT state = 0;
    if (selected) state |= ODS_SELECTED;
    if (it.flags & MF_GRAYED) state |= ODS_GRAYED;
    if (it.flags & MF_DISABLED) state |= ODS_DISABLED;
    if (it.flags & MF_CHECKED) state |= ODS_CHECKED;
    if (it.flags & MF_OWNERDRAW) {
      DRAWITEMSTRUCT dis{
          ODT_MENU,    0,      static_cast<UINT>(it.id), ODA_DRAWENTIRE, state, t->menu, dc,
          t->rects[i], it.data};
      SendMessage(t->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    RECT r = t->rects[i];
    dc->FillSolidRect(r,
                      selected && Selectable(it) ? gdi::RGB(0, 120, 215) : gdi::RGB(255, 255, 255));
    if (it.flags & MF_SEPARATOR) {
      dc->FillSolidRect(
          RECT{r.left + 2, r.top + r.Height() / 2, r.right - 2, r.top + r.Height() / 2 + 1},
          gdi::RGB(200, 200, 200));
      continue;
    }
    dc->SetBkMode(gdi::TRANSPARENT);
    dc->SetTextColor(!Selectable(it) ? gdi::RGB(128, 128, 128)
                     : selected      ? gdi::RGB(255, 255, 255)
                                     : gdi::RGB(0, 0, 0));
    RECT tr{r.left + 24, r.top, r.right, r.bottom};
    dc->DrawText(it.text, tr, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT);
    if (it.flags & MF_CHECKED) {
      RECT cr{r.left + 4, r.top + 4, r.left + 20, r.bottom - 4};
      dc->DrawText("\u2713", cr,
                   gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_CENTER | gdi::DT_NOPREFIX);
    }
  }
  dc->SetViewportOrg(old.x, old.y);
}

// The menu window class's own procedure: what a menu window does when no
// hook has taken it over.
LRESULT MenuWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Tracking* t = tTracking && tTracking->wnd == hwnd ? tTracking : nullptr;
  switch (msg) {
    case WM_NCCALCSIZE:
      if (wParam) {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        DWORD ex = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
        if ((style & WS_BORDER) || (ex & (WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE)))
          p->rgrc[0].Inflate(-kSystemBorder, -kSystemBorder);
      }
      return 0;
    case WM_NCPAINT: {
      DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
      if (!(style & WS_BORDER)) return 0;
      HDC dc = GetDC(hwnd);
      RECT r;
      GetClientRect(hwnd, &r);
      dc->FrameRect(r, gdi::Brush::Solid(gdi::RGB(160, 160, 160)));
      ReleaseDC(hwnd, dc);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (t) PaintItems(t, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (t) {
        int i = HitItem(t, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        Select(t, i);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (t) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        RECT all;
        GetClientRect(hwnd, &all);
        if (!all.Contains(p)) {
          if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) End(t, 0);
          return 0;
        }
        bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
        int i = HitItem(t, p);
        if (up && i >= 0 && Selectable(t->items[static_cast<size_t>(i)]))
          End(t, static_cast<int>(t->items[static_cast<size_t>(i)].id));
      }
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// The class is registered for its cursor; the procedure is given to each
// menu window directly, so that another registration of the same class name
// cannot replace it.
void EnsureMenuClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc;
    wc.lpszClassName = "#32768";
    wc.lpfnWndProc = MenuWndProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    RegisterClass(wc);
  });
}

void MoveSelection(Tracking* t, int dir) {
  int n = static_cast<int>(t->items.size());
  if (n == 0) return;
  int i = t->selected;
  for (int step = 0; step < n; ++step) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (Selectable(t->items[static_cast<size_t>(i)])) {
      Select(t, i);
      return;
    }
  }
}

void HandleKey(Tracking* t, const MSG& m) {
  if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return;
  switch (static_cast<int>(m.wParam)) {
    case VK_ESCAPE:
      End(t, 0);
      break;
    case VK_DOWN:
      MoveSelection(t, 1);
      break;
    case VK_UP:
      MoveSelection(t, -1);
      break;
    case VK_RETURN:
      if (t->selected >= 0 && Selectable(t->items[static_cast<size_t>(t->selected)]))
        End(t, static_cast<int>(t->items[static_cast<size_t>(t->selected)].id));
      break;
    case VK_MENU:
      End(t, 0);
      break;
    default:
      break;
  }
}

}  // namespace

HMENU CreatePopupMenu() {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  HMENU h = reinterpret_cast<HMENU>(gNextMenu++ * 16);
  Menus()[h] = std::make_unique<Menu>();
  return h;
}

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  return Menus().erase(menu) ? 1 : 0;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  return FindLocked(menu) ? 1 : 0;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, std::string_view text, uintptr_t itemData) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Menu* m = FindLocked(menu);
  if (!m) return 0;
  m->items.push_back(Item{flags & ~MF_BYPOSITION, id, std::string(text), itemData});
  return 1;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Menu* m = FindLocked(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuState(HMENU menu, UINT idOrPos, UINT flags) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Item* i = FindItemLocked(FindLocked(menu), idOrPos, flags);
  return i ? (i->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_HILITE |
                          MF_OWNERDRAW | MF_SEPARATOR))
           : 0xFFFFFFFFu;
}

UINT CheckMenuItem(HMENU menu, UINT id, UINT check) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Item* i = FindItemLocked(FindLocked(menu), id, check & MF_BYPOSITION);
  if (!i) return 0xFFFFFFFFu;
  UINT old = i->flags & MF_CHECKED;
  i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

UINT EnableMenuItem(HMENU menu, UINT id, UINT enable) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Item* i = FindItemLocked(FindLocked(menu), id, enable & MF_BYPOSITION);
  if (!i) return 0xFFFFFFFFu;
  UINT old = i->flags & (MF_GRAYED | MF_DISABLED);
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

HWND GetTrackingMenuWindow() { return tTracking ? tTracking->wnd : nullptr; }

BOOL GetMenuItemRect(HWND, HMENU menu, UINT index, RECT* rect) {
  Tracking* t = tTracking;
  if (!t || t->menu != menu || index >= t->rects.size() || !rect) return 0;
  RECT r = t->rects[index];
  r.Offset(t->client.left, t->client.top);
  POINT o{0, 0};
  ClientToScreen(t->wnd, &o);
  r.Offset(o.x, o.y);
  *rect = r;
  return 1;
}

void NoteClassName(HWND hwnd, std::string_view name) {
  std::lock_guard<std::mutex> lock(gClassNamesMutex);
  if (name.empty())
    ClassNames().erase(hwnd);
  else
    ClassNames()[hwnd] = std::string(name);
}

int GetClassName(HWND hwnd, char* buffer, int count) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(gClassNamesMutex);
    auto it = ClassNames().find(hwnd);
    if (it == ClassNames().end()) return 0;
    name = it->second;
  }
  if (!buffer || count <= 0) return 0;
  size_t n = std::min(name.size(), static_cast<size_t>(count - 1));
  std::memcpy(buffer, name.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

void EndMenu() {
  if (tTracking) End(tTracking, 0);
}

int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
  if (tTracking || !IsWindow(owner)) return 0;
  Tracking t;
  t.menu = menu;
  t.owner = owner;
  {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    Menu* m = FindLocked(menu);
    if (!m || m->items.empty()) return 0;
    t.items = m->items;
  }
  EnsureMenuClass();
  // Measure: owner-drawn items ask the owner, the others measure their text.
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> sizes;
  {
    gdi::Bitmap probe(1, 1);
    gdi::DC dc(&probe);
    for (const Item& it : t.items) {
      int w = 0, h = 0;
      if (it.flags & MF_OWNERDRAW) {
        MEASUREITEMSTRUCT mis{ODT_MENU, 0, static_cast<UINT>(it.id), 0, 0, it.data, menu};
        SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
        w = static_cast<int>(mis.itemWidth);
        h = static_cast<int>(mis.itemHeight);
      } else if (it.flags & MF_SEPARATOR) {
        h = kSeparatorHeight;
      } else {
        w = dc.GetTextExtent(it.text).cx + 24 + 16;
        h = kPlainItemHeight;
      }
      sizes.emplace_back(w, h);
      width = std::max(width, w);
      height += h;
    }
  }
  tTracking = &t;
  HWND wnd = CreateWindowEx(
      WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE, "#32768", "",
      WS_POPUP | WS_BORDER, x, y, 1, 1, owner, 0, nullptr, MenuWndProc);
  if (!wnd) {
    tTracking = nullptr;
    return 0;
  }
  t.wnd = wnd;
  {
    std::lock_guard<std::mutex> lock(gClassNamesMutex);
    ClassNames()[wnd] = "#32768";
  }
  SendMessage(wnd, MN_SIZEWINDOW, 0, 0);
  NCCALCSIZE_PARAMS nc{};
  nc.rgrc[0] = RECT{0, 0, 10000, 10000};
  SendMessage(wnd, WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&nc));
  RECT inset{nc.rgrc[0].left, nc.rgrc[0].top, 10000 - nc.rgrc[0].right, 10000 - nc.rgrc[0].bottom};
  WINDOWPOS pos{
      wnd, HWND_TOPMOST, x, y, width + inset.left + inset.right, height + inset.top + inset.bottom,
      0};
  SendMessage(wnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  // Keep the menu on the screen.
  SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (pos.x + pos.cx > screen.cx) pos.x = std::max(0, pos.x - pos.cx);
  if (pos.y + pos.cy > screen.cy) pos.y = std::max(0, pos.y - pos.cy);
  SetWindowPos(wnd, HWND_TOPMOST, pos.x, pos.y, pos.cx, pos.cy, SWP_NOACTIVATE);
  t.client = RECT{inset.left, inset.top, pos.cx - inset.right, pos.cy - inset.bottom};
  int top = 0;
  for (auto [w, h] : sizes) {
    t.rects.push_back(RECT{0, top, t.client.Width(), top + h});
    top += h;
  }
  {
    HDC dc = GetDC(wnd);
    dc->FillSolidRect(RECT{0, 0, pos.cx, pos.cy}, gdi::RGB(255, 255, 255));
    ReleaseDC(wnd, dc);
  }
  pos.flags = SWP_SHOWWINDOW;
  SendMessage(wnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  ShowWindow(wnd, SW_SHOWNA);
  SendMessage(wnd, WM_NCPAINT, 1, 0);
  UpdateWindow(wnd);
  HWND oldCapture = SetCapture(wnd);
  // A menu never takes the activation: a click on it must leave the window
  // that was active so.
  HWND oldForeground = GetForegroundWindow();

  MSG m;
  while (!t.ended) {
    if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (t.ended) break;
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      End(&t, 0);
      break;
    }
    if (m.message >= WM_KEYDOWN && m.message <= WM_SYSCHAR) {
      HandleKey(&t, m);
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  ReleaseCapture();
  if (oldCapture && IsWindow(oldCapture)) SetCapture(oldCapture);
  ShowWindow(wnd, SW_HIDE);
  DestroyWindow(wnd);
  if (oldForeground && IsWindow(oldForeground) && GetForegroundWindow() != oldForeground)
    SetForegroundWindow(oldForeground);
  {
    std::lock_guard<std::mutex> lock(gClassNamesMutex);
    ClassNames().erase(wnd);
  }
  tTracking = nullptr;
  if (flags & TPM_RETURNCMD) return t.result;
  if (t.result) PostMessage(owner, WM_COMMAND, static_cast<WPARAM>(t.result), 0);
  return t.result ? 1 : 0;
}

BOOL SystemParametersInfo(UINT action, UINT, void* pv, UINT) {
  switch (action) {
    case SPI_GETWORKAREA:
      if (!pv) return 0;
      *static_cast<RECT*>(pv) = GetWorkArea();
      return 1;
    case SPI_GETMENUANIMATION:
      if (!pv) return 0;
      *static_cast<BOOL*>(pv) = gMenuAnimation ? 1 : 0;
      return 1;
    case SPI_SETMENUANIMATION:
      gMenuAnimation = pv != nullptr;
      return 1;
    default:
      return 0;
  }
}

}  // namespace mfc

CMenu::CMenu() = default;

CMenu::~CMenu() { DestroyMenu(); }

CMenu* CMenu::FromHandle(mfc::HMENU menu) {
  std::lock_guard<std::mutex> lock(mfc::gMenuMutex);
  auto it = mfc::MenuObjects().find(menu);
  return it == mfc::MenuObjects().end() ? nullptr : it->second;
}

bool CMenu::CreatePopupMenu() { return Attach(mfc::CreatePopupMenu()); }

bool CMenu::Attach(mfc::HMENU menu) {
  if (m_hMenu || !menu) return false;
  m_hMenu = menu;
  std::lock_guard<std::mutex> lock(mfc::gMenuMutex);
  mfc::MenuObjects()[menu] = this;
  return true;
}

mfc::HMENU CMenu::Detach() {
  mfc::HMENU h = m_hMenu;
  if (h) {
    std::lock_guard<std::mutex> lock(mfc::gMenuMutex);
    mfc::MenuObjects().erase(h);
  }
  m_hMenu = nullptr;
  return h;
}

bool CMenu::DestroyMenu() {
  mfc::HMENU h = Detach();
  return h && mfc::DestroyMenu(h);
}
