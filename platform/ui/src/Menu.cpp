// Menu handles and pop-up menus tracked in a modal loop of their own, with
// sub-menus opening beside their items.
#include "ui/Menu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Internal.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace ui {

namespace {

struct Item {
  UINT flags;
  UINT_PTR id;  // the sub-menu's handle for MF_POPUP items
  std::string text;
  uintptr_t data;
};

struct Menu {
  std::vector<Item> items;
};

std::mutex gMenuMutex;  // guards the menu table and every menu's items
std::map<HMENU, std::unique_ptr<Menu>>& Menus() {
  static auto* menus = new std::map<HMENU, std::unique_ptr<Menu>>;  // menus may outlive statics
  return *menus;
}
uintptr_t gNextMenu = 1;
std::atomic<bool> gMenuAnimation{true};

constexpr const char* kMenuClass = "#32768";
constexpr int kPlainItemHeight = 22;
constexpr int kSeparatorHeight = 7;
constexpr int kSystemBorder = 3;  // frame of a menu window with WS_BORDER
constexpr int kTextInset = 24;    // room for the check mark
constexpr int kArrowColumn = 16;  // room for a sub-menu's arrow
constexpr int kFarEdge = 10000;   // the rectangle WM_NCCALCSIZE is asked about

Menu* FindLocked(HMENU h) {
  auto it = Menus().find(h);
  return it == Menus().end() ? nullptr : it->second.get();
}

Item* FindItemLocked(Menu* m, UINT idOrPos, UINT flags) {
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) return idOrPos < m->items.size() ? &m->items[idOrPos] : nullptr;
  // A separator is found by its id as any command is (the owner-drawn menus
  // read its state to draw the line); a pop-up's id is its menu handle.
  for (auto& i : m->items)
    if (i.id == idOrPos && !(i.flags & MF_POPUP)) return &i;
  return nullptr;
}

void DestroyLocked(HMENU h) {
  auto it = Menus().find(h);
  if (it == Menus().end()) return;
  std::unique_ptr<Menu> m = std::move(it->second);
  Menus().erase(it);
  for (const Item& i : m->items)
    if (i.flags & MF_POPUP) DestroyLocked(reinterpret_cast<HMENU>(i.id));
}

bool Selectable(const Item& i) { return !(i.flags & (MF_SEPARATOR | MF_DISABLED | MF_GRAYED)); }
bool IsPopup(const Item& i) { return (i.flags & MF_POPUP) != 0; }
HMENU SubMenuOf(const Item& i) { return IsPopup(i) ? reinterpret_cast<HMENU>(i.id) : nullptr; }

// The upper-case letter or digit after the first lone '&', or 0.
char MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    char c = text[i + 1];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
    return 0;
  }
  return 0;
}

// One open menu window: the menu, or one of its open sub-menus.
struct Level {
  HMENU menu = nullptr;
  HWND wnd = nullptr;
  std::vector<Item> items;  // snapshot taken when the window opens
  std::vector<RECT> rects;  // item rectangles in the items' area
  RECT client{};            // the items' area in window coordinates
  int selected = -1;
};

// One tracking pass: its open windows, outermost first.
struct Tracking {
  HWND owner = nullptr;
  std::vector<std::unique_ptr<Level>> levels;
  bool ended = false;
  int result = 0;
};

thread_local Tracking* tTracking = nullptr;

void End(Tracking* t, int result) {
  if (t->ended) return;
  t->ended = true;
  t->result = result;
  WakeThread(GetCurrentThreadId());
}

Level* LevelOf(Tracking* t, HWND hwnd) {
  if (!t) return nullptr;
  for (auto& l : t->levels)
    if (l->wnd == hwnd) return l.get();
  return nullptr;
}

int IndexOf(Tracking* t, const Level* level) {
  for (size_t i = 0; i < t->levels.size(); ++i)
    if (t->levels[i].get() == level) return static_cast<int>(i);
  return -1;
}

int HitItem(const Level& l, POINT windowPt) {
  POINT p{windowPt.x - l.client.left, windowPt.y - l.client.top};
  for (size_t i = 0; i < l.rects.size(); ++i)
    if (l.rects[i].Contains(p)) return static_cast<int>(i);
  return -1;
}

void Select(Level& l, int index) {
  if (l.selected == index) return;
  l.selected = index;
  InvalidateRect(l.wnd, nullptr, 0);
}

void PaintItems(Tracking* t, const Level& l, HDC dc) {
  POINT old = dc->SetViewportOrg(l.client.left, l.client.top);
  for (size_t i = 0; i < l.items.size(); ++i) {
    const Item& it = l.items[i];
    bool selected = static_cast<int>(i) == l.selected;
    UINT state = 0;
    if (selected) state |= ODS_SELECTED;
    if (it.flags & MF_GRAYED) state |= ODS_GRAYED;
    if (it.flags & MF_DISABLED) state |= ODS_DISABLED;
    if (it.flags & MF_CHECKED) state |= ODS_CHECKED;
    if (it.flags & MF_OWNERDRAW) {
      DRAWITEMSTRUCT dis{
          ODT_MENU, 0,    static_cast<UINT>(it.id), ODA_DRAWENTIRE, state, l.menu, dc, l.rects[i],
          it.data,  l.wnd};
      SendMessage(t->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    RECT r = l.rects[i];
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
    RECT tr{r.left + kTextInset, r.top, r.right - kArrowColumn, r.bottom};
    dc->DrawText(it.text, tr, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT);
    if (it.flags & MF_CHECKED) {
      RECT cr{r.left + 4, r.top + 4, r.left + 20, r.bottom - 4};
      dc->DrawText("\u2713", cr,
                   gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_CENTER | gdi::DT_NOPREFIX);
    }
    if (IsPopup(it)) {
      RECT ar{r.right - kArrowColumn, r.top, r.right - 4, r.bottom};
      dc->DrawText("\u25B8", ar,
                   gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_CENTER | gdi::DT_NOPREFIX);
    }
  }
  dc->SetViewportOrg(old.x, old.y);
}

bool OpenLevel(Tracking* t, HMENU menu, RECT beside);
void CloseLevelsAfter(Tracking* t, size_t keep);

// Opens the sub-menu of the selected item of level index (closing any other
// one open beside it); selectFirst moves into it as the keyboard does.
void OpenSelectedSubMenu(Tracking* t, size_t index, bool selectFirst) {
  Level& l = *t->levels[index];
  if (l.selected < 0) return;
  const Item& it = l.items[static_cast<size_t>(l.selected)];
  HMENU sub = SubMenuOf(it);
  if (!sub || !Selectable(it)) {
    CloseLevelsAfter(t, index + 1);
    return;
  }
  if (t->levels.size() > index + 1 && t->levels[index + 1]->menu == sub) {
    if (selectFirst && t->levels[index + 1]->selected < 0) {
      Level& s = *t->levels[index + 1];
      for (size_t i = 0; i < s.items.size(); ++i)
        if (Selectable(s.items[i])) {
          Select(s, static_cast<int>(i));
          break;
        }
    }
    return;
  }
  CloseLevelsAfter(t, index + 1);
  RECT r = l.rects[static_cast<size_t>(l.selected)];
  r.Offset(l.client.left, l.client.top);
  POINT o{0, 0};
  ClientToScreen(l.wnd, &o);
  r.Offset(o.x, o.y);
  RECT window;
  GetWindowRect(l.wnd, &window);
  if (!OpenLevel(t, sub, RECT{window.left, r.top, window.right, r.bottom})) return;
  if (selectFirst) {
    Level& s = *t->levels.back();
    for (size_t i = 0; i < s.items.size(); ++i)
      if (Selectable(s.items[i])) {
        Select(s, static_cast<int>(i));
        break;
      }
  }
}

// Mouse input reaches the outermost menu window, which holds the capture;
// the point is matched against every open menu window, innermost first.
void HandleMouse(Tracking* t, HWND hwnd, UINT msg, LPARAM lParam) {
  POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(hwnd, &screen);
  Level* hit = nullptr;
  for (auto it = t->levels.rbegin(); it != t->levels.rend(); ++it) {
    RECT r;
    GetWindowRect((*it)->wnd, &r);
    if (r.Contains(screen)) {
      hit = it->get();
      break;
    }
  }
  bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN;
  bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
  if (!hit) {
    if (down) End(t, 0);  // a click elsewhere dismisses
    return;
  }
  POINT p = screen;
  ScreenToClient(hit->wnd, &p);
  int i = HitItem(*hit, p);
  size_t index = static_cast<size_t>(IndexOf(t, hit));
  if (msg == WM_MOUSEMOVE) {
    if (i < 0 && t->levels.size() > index + 1) return;  // keep the open sub-menu's item
    Select(*hit, i);
    OpenSelectedSubMenu(t, index, false);
    return;
  }
  if (i < 0) return;
  const Item& item = hit->items[static_cast<size_t>(i)];
  if (IsPopup(item)) {
    Select(*hit, i);
    OpenSelectedSubMenu(t, index, false);
    return;
  }
  if (up && Selectable(item)) End(t, static_cast<int>(item.id));
}

// The menu window class's own procedure: what a menu window does when no
// hook has taken it over.
LRESULT MenuWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Tracking* t = tTracking;
  Level* l = LevelOf(t, hwnd);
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
      if (l) PaintItems(t, *l, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (l) HandleMouse(t, hwnd, msg, lParam);
      return 0;
    case WM_CANCELMODE:
      if (t) End(t, 0);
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
    wc.lpszClassName = kMenuClass;
    wc.lpfnWndProc = MenuWndProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    RegisterClass(wc);
  });
}

// Opens a menu window for menu: below-right of beside's top-left corner for
// the outermost menu (beside is then a point), to the right of beside for a
// sub-menu, moved to stay on the screen.
bool OpenLevel(Tracking* t, HMENU menu, RECT beside) {
  auto level = std::make_unique<Level>();
  level->menu = menu;
  {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    Menu* m = FindLocked(menu);
    if (!m || m->items.empty()) return false;
    level->items = m->items;
  }
  // Measure: owner-drawn items ask the owner, the others measure their text.
  int width = 0, height = 0;
  std::vector<std::pair<int, int>> sizes;
  {
    gdi::Bitmap probe(1, 1);
    gdi::DC dc(&probe);
    for (const Item& it : level->items) {
      int w = 0, h = 0;
      if (it.flags & MF_OWNERDRAW) {
        MEASUREITEMSTRUCT mis{ODT_MENU, 0, static_cast<UINT>(it.id), 0, 0, it.data, menu};
        SendMessage(t->owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
        w = static_cast<int>(mis.itemWidth);
        h = static_cast<int>(mis.itemHeight);
      } else if (it.flags & MF_SEPARATOR) {
        h = kSeparatorHeight;
      } else {
        w = dc.GetTextExtent(it.text).cx + kTextInset + kArrowColumn;
        h = kPlainItemHeight;
      }
      sizes.emplace_back(w, h);
      width = std::max(width, w);
      height += h;
    }
  }
  const bool outermost = t->levels.empty();
  int x = outermost ? beside.left : beside.right, y = beside.top;
  Level* l = level.get();
  t->levels.push_back(std::move(level));
  HWND wnd = CreateWindowEx(
      WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE,
      kMenuClass, "", WS_POPUP | WS_BORDER, x, y, 1, 1, t->owner, 0, nullptr, MenuWndProc);
  if (!wnd) {
    t->levels.pop_back();
    return false;
  }
  l->wnd = wnd;
  SendMessage(wnd, MN_SIZEWINDOW, 0, 0);
  NCCALCSIZE_PARAMS nc{};
  nc.rgrc[0] = RECT{0, 0, kFarEdge, kFarEdge};
  SendMessage(wnd, WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&nc));
  RECT inset{nc.rgrc[0].left, nc.rgrc[0].top, kFarEdge - nc.rgrc[0].right,
             kFarEdge - nc.rgrc[0].bottom};
  WINDOWPOS pos{
      wnd, HWND_TOPMOST, x, y, width + inset.left + inset.right, height + inset.top + inset.bottom,
      0};
  SendMessage(wnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  // Keep the menu on the screen: a sub-menu that does not fit on the right
  // opens on the left of its parent.
  SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (pos.x + pos.cx > screen.cx) pos.x = std::max(0, (outermost ? pos.x : beside.left) - pos.cx);
  if (pos.y + pos.cy > screen.cy) pos.y = std::max(0, (outermost ? pos.y : beside.bottom) - pos.cy);
  SetWindowPos(wnd, HWND_TOPMOST, pos.x, pos.y, pos.cx, pos.cy, SWP_NOACTIVATE);
  l->client = RECT{inset.left, inset.top, pos.cx - inset.right, pos.cy - inset.bottom};
  int top = 0;
  for (auto [w, h] : sizes) {
    l->rects.push_back(RECT{0, top, l->client.Width(), top + h});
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
  UpdateWindow(wnd);  // shown at once, before any input is handled
  return true;
}

void CloseLevelsAfter(Tracking* t, size_t keep) {
  while (t->levels.size() > keep) {
    HWND wnd = t->levels.back()->wnd;
    ShowWindow(wnd, SW_HIDE);
    DestroyWindow(wnd);
    t->levels.pop_back();
  }
}

void MoveSelection(Level& l, int dir) {
  int n = static_cast<int>(l.items.size());
  if (n == 0) return;
  int i = l.selected;
  for (int step = 0; step < n; ++step) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (Selectable(l.items[static_cast<size_t>(i)])) {
      Select(l, i);
      return;
    }
  }
}

// Chooses the selected item of the innermost menu, or opens its sub-menu.
void Activate(Tracking* t) {
  size_t index = t->levels.size() - 1;
  Level& l = *t->levels[index];
  if (l.selected < 0) return;
  const Item& it = l.items[static_cast<size_t>(l.selected)];
  if (!Selectable(it)) return;
  if (IsPopup(it))
    OpenSelectedSubMenu(t, index, true);
  else
    End(t, static_cast<int>(it.id));
}

void HandleMnemonic(Tracking* t, char key) {
  Level& l = *t->levels.back();
  std::vector<int> matches;
  for (size_t i = 0; i < l.items.size(); ++i)
    if (Selectable(l.items[i]) && !(l.items[i].flags & MF_OWNERDRAW) &&
        MnemonicOf(l.items[i].text) == key)
      matches.push_back(static_cast<int>(i));
  if (matches.empty()) return;
  if (matches.size() == 1) {
    Select(l, matches.front());
    Activate(t);
    return;
  }
  auto next = std::upper_bound(matches.begin(), matches.end(), l.selected);
  Select(l, next == matches.end() ? matches.front() : *next);
}

void HandleKey(Tracking* t, const MSG& m) {
  if (m.message == WM_SYSKEYDOWN) {
    End(t, 0);
    return;
  }
  if (m.message != WM_KEYDOWN) return;
  Level& l = *t->levels.back();
  int vk = static_cast<int>(m.wParam);
  switch (vk) {
    case VK_ESCAPE:
    case VK_LEFT:
      if (t->levels.size() > 1)
        CloseLevelsAfter(t, t->levels.size() - 1);
      else if (vk == VK_ESCAPE)
        End(t, 0);
      break;
    case VK_DOWN:
      MoveSelection(l, 1);
      break;
    case VK_UP:
      MoveSelection(l, -1);
      break;
    case VK_RIGHT:
      if (l.selected >= 0 && IsPopup(l.items[static_cast<size_t>(l.selected)])) Activate(t);
      break;
    case VK_RETURN:
      Activate(t);
      break;
    case VK_MENU:
      End(t, 0);
      break;
    default:
      if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        HandleMnemonic(t, static_cast<char>(vk));
      break;
  }
}

bool IsMenuWindowOf(Tracking* t, HWND h) { return LevelOf(t, h) != nullptr; }

}  // namespace

HMENU CreatePopupMenu() {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  HMENU h = reinterpret_cast<HMENU>(gNextMenu++ * 16);
  Menus()[h] = std::make_unique<Menu>();
  return h;
}

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  if (!FindLocked(menu)) return 0;
  DestroyLocked(menu);
  return 1;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  return FindLocked(menu) ? 1 : 0;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, std::string_view text, uintptr_t data) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Menu* m = FindLocked(menu);
  if (!m) return 0;
  if (flags & MF_POPUP) {
    // A sub-menu must exist and must not hold (or be) the menu itself.
    HMENU sub = reinterpret_cast<HMENU>(id);
    if (!FindLocked(sub)) return 0;
    std::vector<HMENU> pending{sub};
    while (!pending.empty()) {
      HMENU h = pending.back();
      pending.pop_back();
      if (h == menu) return 0;
      for (const Item& i : FindLocked(h)->items)
        if (i.flags & MF_POPUP) pending.push_back(reinterpret_cast<HMENU>(i.id));
    }
  }
  m->items.push_back(Item{flags & ~MF_BYPOSITION, id, std::string(text), data});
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

HMENU GetSubMenu(HMENU menu, int pos) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Menu* m = FindLocked(menu);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return nullptr;
  return SubMenuOf(m->items[static_cast<size_t>(pos)]);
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

HWND GetTrackingMenuWindow() {
  return tTracking && !tTracking->levels.empty() ? tTracking->levels.front()->wnd : nullptr;
}

HWND GetInnermostMenuWindow() {
  return tTracking && !tTracking->levels.empty() ? tTracking->levels.back()->wnd : nullptr;
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT index, RECT* rect) {
  Tracking* t = tTracking;
  if (!t || !rect) return 0;
  for (auto& l : t->levels) {
    if (l->menu != menu || index >= l->rects.size()) continue;
    RECT r = l->rects[index];
    r.Offset(l->client.left, l->client.top);
    POINT o{0, 0};
    ClientToScreen(l->wnd, &o);
    r.Offset(o.x, o.y);
    *rect = r;
    return 1;
  }
  return 0;
}

int GetClassName(HWND hwnd, char* buffer, int count) {
  auto w = detail::Lookup(hwnd);
  if (!w || !buffer || count <= 0) return 0;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(w->m);
    name = w->className;
  }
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
  EnsureMenuClass();
  Tracking t;
  t.owner = owner;
  tTracking = &t;
  if (!OpenLevel(&t, menu, RECT{x, y, x, y})) {
    tTracking = nullptr;
    return 0;
  }
  HWND root = t.levels.front()->wnd;
  HWND oldCapture = SetCapture(root);
  // Clicks outside every window of the program reach the menu too.
  GetBackend().PointerGrab(root);
  // A menu never takes the activation: the window that was active stays so,
  // and the menu closes when the program loses it.
  HWND oldForeground = GetForegroundWindow();
  bool activationLost = false;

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
    if (m.message == WM_CANCELMODE || (m.message == WM_ACTIVATEAPP && m.wParam == 0)) {
      activationLost = m.message == WM_ACTIVATEAPP;
      End(&t, 0);
    } else if (m.message >= WM_KEYDOWN && m.message <= WM_SYSCHAR) {
      HandleKey(&t, m);
    } else {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    // The owner itself becoming active is no loss: a program brings its
    // window up as it opens a menu for it (a tray icon's), and a window
    // manager hands over the activation a moment later.
    HWND fg = GetForegroundWindow();
    if (fg != oldForeground && !IsMenuWindowOf(&t, fg) && !(fg && fg == owner)) {
      activationLost = true;
      End(&t, 0);
    }
  }
  GetBackend().PointerGrab(nullptr);
  ReleaseCapture();
  if (oldCapture && IsWindow(oldCapture)) SetCapture(oldCapture);
  CloseLevelsAfter(&t, 0);
  if (!activationLost && oldForeground && IsWindow(oldForeground) &&
      GetForegroundWindow() != oldForeground)
    SetForegroundWindow(oldForeground);
  tTracking = nullptr;
  if (flags & TPM_RETURNCMD) return t.result;
  if (t.result && !(flags & TPM_NONOTIFY))
    PostMessage(owner, WM_COMMAND, MAKEWPARAM(t.result, 0), 0);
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

}  // namespace ui
