// Pop-up menus tracked in a modal loop of their own.
#include "ui/Menu.h"

#include <memory>
#include <mutex>
#include <vector>

#include "ui/Message.h"
#include "ui/Window.h"

namespace ui {

namespace {

struct Item {
  UINT flags;
  UINT_PTR id;
  std::string text;
  uintptr_t data;
  RECT rect{};
};

struct Menu {
  std::vector<Item> items;
};

std::mutex gMenuMutex;  // guards the items of every menu (menus may be built on any thread)

constexpr int kItemHeight = 24;  // plain items
constexpr int kSeparatorHeight = 7;
constexpr int kMinWidth = 120;
constexpr int kTextInset = 28;  // room for the check mark

thread_local HWND tTracked = nullptr;

Menu* M(HMENU h) { return reinterpret_cast<Menu*>(h); }

Item* Find(Menu* m, UINT item, UINT flags) {
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
  for (Item& i : m->items)
    if (i.id == item && !(i.flags & MF_SEPARATOR)) return &i;
  return nullptr;
}

bool Selectable(const Item& i) { return !(i.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

struct Tracking {
  Menu* menu;
  std::vector<Item> items;  // a copy, laid out
  HWND owner;
  int hot = -1;
  bool done = false;
  UINT_PTR chosen = 0;
};

int ItemAt(const Tracking& t, POINT p) {
  for (size_t i = 0; i < t.items.size(); ++i)
    if (t.items[i].rect.Contains(p)) return static_cast<int>(i);
  return -1;
}

void Paint(HWND h, Tracking& t) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  dc->FillSolidRect(rc, gdi::RGB(252, 252, 252));
  dc->SetBkMode(gdi::TRANSPARENT);
  for (size_t i = 0; i < t.items.size(); ++i) {
    Item& it = t.items[i];
    bool hot = static_cast<int>(i) == t.hot;
    if (it.flags & MF_OWNERDRAW) {
      DRAWITEMSTRUCT dis{ODT_MENU,
                         0,
                         static_cast<UINT>(it.id),
                         ODA_DRAWENTIRE,
                         (hot ? ODS_SELECTED : 0u) | ((it.flags & MF_GRAYED) ? ODS_GRAYED : 0u) |
                             ((it.flags & MF_DISABLED) ? ODS_DISABLED : 0u) |
                             ((it.flags & MF_CHECKED) ? ODS_CHECKED : 0u),
                         h,
                         dc,
                         it.rect,
                         it.data};
      SendMessage(t.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    if (it.flags & MF_SEPARATOR) {
      int y = (it.rect.top + it.rect.bottom) / 2;
      dc->FillSolidRect(RECT{it.rect.left + 4, y, it.rect.right - 4, y + 1},
                        gdi::RGB(210, 210, 210));
      continue;
    }
    if (hot && Selectable(it)) dc->FillSolidRect(it.rect, gdi::RGB(205, 240, 250));
    dc->SetTextColor(Selectable(it) ? gdi::RGB(0, 0, 0) : gdi::RGB(160, 160, 160));
    if (it.flags & MF_CHECKED) {
      RECT mark{it.rect.left, it.rect.top, it.rect.left + kTextInset, it.rect.bottom};
      dc->DrawText("✓", mark, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    }
    RECT text{it.rect.left + kTextInset, it.rect.top, it.rect.right - 8, it.rect.bottom};
    dc->DrawText(it.text, text, gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
  dc->FrameRect(rc, gdi::Brush::Solid(gdi::RGB(100, 100, 100)));
  EndPaint(h, &ps);
}

}  // namespace

HMENU CreatePopupMenu() { return reinterpret_cast<HMENU>(new Menu()); }

BOOL DestroyMenu(HMENU menu) {
  if (!menu) return 0;
  std::lock_guard<std::mutex> lock(gMenuMutex);
  delete M(menu);
  return 1;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, std::string_view text, uintptr_t data) {
  if (!menu || (flags & MF_POPUP)) return 0;
  std::lock_guard<std::mutex> lock(gMenuMutex);
  M(menu)->items.push_back(Item{flags, id, std::string(text), data});
  return 1;
}

int GetMenuItemCount(HMENU menu) {
  if (!menu) return -1;
  std::lock_guard<std::mutex> lock(gMenuMutex);
  return static_cast<int>(M(menu)->items.size());
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Item* i = Find(M(menu), item, flags);
  return i ? (i->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_OWNERDRAW))
           : 0xFFFFFFFFu;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Item* i = Find(M(menu), item, check);
  if (!i) return 0xFFFFFFFFu;
  DWORD old = i->flags & MF_CHECKED;
  i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  std::lock_guard<std::mutex> lock(gMenuMutex);
  Item* i = Find(M(menu), item, enable);
  if (!i) return -1;
  BOOL old = static_cast<BOOL>(i->flags & (MF_GRAYED | MF_DISABLED));
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

HWND GetTrackedMenuWindow() { return tTracked; }

int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
  if (!menu || tTracked) return 0;
  Tracking t;
  t.menu = M(menu);
  t.owner = owner;
  {
    std::lock_guard<std::mutex> lock(gMenuMutex);
    t.items = t.menu->items;
  }
  if (t.items.empty()) return 0;
  // Lay the items out: owner-drawn ones measured by the owner.
  int width = kMinWidth, top = 2;
  gdi::Bitmap scratch(1, 1);
  gdi::DC measure(&scratch);
  for (Item& it : t.items) {
    int w = kMinWidth, h = kItemHeight;
    if (it.flags & MF_OWNERDRAW) {
      MEASUREITEMSTRUCT mis{ODT_MENU, 0, static_cast<UINT>(it.id), 0, 0, it.data};
      SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
      w = static_cast<int>(mis.itemWidth);
      h = static_cast<int>(mis.itemHeight);
    } else if (it.flags & MF_SEPARATOR) {
      h = kSeparatorHeight;
    } else {
      w = measure.GetTextExtent(it.text).cx + kTextInset + 16;
    }
    width = std::max(width, w);
    it.rect = RECT{2, top, 0, top + h};
    top += h;
  }
  for (Item& it : t.items) it.rect.right = width - 2;
  int height = top + 2;
  RECT work = GetWorkArea();
  if (x + width > work.right) x = std::max(work.left, work.right - width);
  if (y + height > work.bottom) y = std::max(work.top, y - height);

  HWND w = CreateWindowEx(
      WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "", "", WS_POPUP, x, y, width, height,
      owner, 0, nullptr, [&t](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        switch (m) {
          case WM_PAINT:
            Paint(h, t);
            return 0;
          case WM_MOUSEMOVE: {
            int hot = ItemAt(t, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            if (hot != t.hot) {
              t.hot = hot;
              InvalidateRect(h, nullptr, 0);
            }
            return 0;
          }
          case WM_LBUTTONUP:
          case WM_LBUTTONDOWN:
          case WM_RBUTTONDOWN: {
            POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            RECT rc;
            GetClientRect(h, &rc);
            if (!rc.Contains(p)) {
              if (m != WM_LBUTTONUP) t.done = true;  // a click elsewhere dismisses
              return 0;
            }
            int i = ItemAt(t, p);
            if (m == WM_LBUTTONUP && i >= 0 && Selectable(t.items[static_cast<size_t>(i)])) {
              t.chosen = t.items[static_cast<size_t>(i)].id;
              t.done = true;
            }
            return 0;
          }
          default:
            return DefWindowProc(h, m, wp, lp);
        }
      });
  if (!w) return 0;
  tTracked = w;
  ShowWindow(w, SW_SHOWNA);
  UpdateWindow(w);  // shown at once, before any input is handled
  HWND previousCapture = GetCapture();
  SetCapture(w);
  MSG msg;
  while (!t.done) {
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      int n = static_cast<int>(t.items.size());
      auto step = [&](int dir) {
        for (int k = 1; k <= n; ++k) {
          int i = ((t.hot < 0 ? (dir > 0 ? -1 : 0) : t.hot) + dir * k + n * 2) % n;
          if (Selectable(t.items[static_cast<size_t>(i)])) {
            t.hot = i;
            InvalidateRect(w, nullptr, 0);
            return;
          }
        }
      };
      if (msg.wParam == VK_ESCAPE || (msg.message == WM_SYSKEYDOWN))
        t.done = true;
      else if (msg.wParam == VK_DOWN)
        step(1);
      else if (msg.wParam == VK_UP)
        step(-1);
      else if (msg.wParam == VK_RETURN && t.hot >= 0) {
        t.chosen = t.items[static_cast<size_t>(t.hot)].id;
        t.done = true;
      }
      continue;  // keys belong to the menu while it is up
    }
    if (msg.message == WM_CHAR || msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) continue;
    DispatchMessage(&msg);
  }
  ReleaseCapture();
  if (previousCapture) SetCapture(previousCapture);
  tTracked = nullptr;
  DestroyWindow(w);
  if (flags & TPM_RETURNCMD) return static_cast<int>(t.chosen);
  if (t.chosen && owner && !(flags & TPM_NONOTIFY))
    PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(t.chosen), 0), 0);
  return t.chosen ? 1 : 0;
}

}  // namespace ui
