// Pop-up menus tracked with injected input.
#include <gtest/gtest.h>

#include "ui/Display.h"
#include "ui/Menu.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace ui;

namespace {

// Runs fn inside the menu loop that the next TrackPopupMenu starts.
void WhileTracking(std::function<void()> fn) { PostToThread(GetCurrentThreadId(), std::move(fn)); }

void Click(POINT p) {
  InjectMouseMove(p);
  InjectMouseButton(MouseButton::Left, true, p);
  InjectMouseButton(MouseButton::Left, false, p);
}

}  // namespace

TEST(Menu, ClickEscapeAndClickElsewhere) {
  HWND owner = CreateWindowEx(0, "", "owner", WS_POPUP | WS_VISIBLE, 600, 600, 200, 200, nullptr, 0,
                              nullptr, DefWindowProc);
  SetForegroundWindow(owner);
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, 1, "打开");
  AppendMenu(menu, MF_SEPARATOR, 0, "");
  AppendMenu(menu, MF_STRING | MF_GRAYED, 2, "关闭");
  AppendMenu(menu, MF_STRING | MF_CHECKED, 3, "Exit");
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetMenuState(menu, 3, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
  EXPECT_EQ(GetMenuState(menu, 99, MF_BYCOMMAND), 0xFFFFFFFFu);

  // Item 3 sits below the separator (7 px) and the grayed item.
  WhileTracking([] {
    RECT r;
    GetWindowRect(GetTrackedMenuWindow(), &r);
    Click(POINT{r.left + 40, r.top + 2 + 24 + 7 + 24 + 12});
  });
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 610, 610, owner), 3);
  EXPECT_EQ(GetTrackedMenuWindow(), nullptr);

  WhileTracking([] {
    RECT r;
    GetWindowRect(GetTrackedMenuWindow(), &r);
    Click(POINT{r.left + 40, r.top + 2 + 24 + 7 + 12});  // the grayed item: nothing happens
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
  });
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 610, 610, owner), 0);

  WhileTracking([] { Click(POINT{5, 5}); });
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 610, 610, owner), 0);
  DestroyMenu(menu);
  DestroyWindow(owner);
}

TEST(Menu, OwnerDrawnItemsAndCommandsToTheOwner) {
  int measured = 0, drawn = 0;
  std::vector<WPARAM> commands;
  HWND owner =
      CreateWindowEx(0, "", "owner", WS_POPUP | WS_VISIBLE, 600, 600, 200, 200, nullptr, 0, nullptr,
                     [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                       if (m == WM_MEASUREITEM) {
                         auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
                         EXPECT_EQ(mis->itemData, 0xABCDu + mis->itemID);
                         mis->itemWidth = 150;
                         mis->itemHeight = 30;
                         ++measured;
                         return 1;
                       }
                       if (m == WM_DRAWITEM) {
                         auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
                         dis->hDC->FillSolidRect(dis->rcItem, (dis->itemState & ODS_SELECTED)
                                                                  ? gdi::RGB(250, 225, 185)
                                                                  : gdi::RGB(255, 255, 255));
                         ++drawn;
                         return 1;
                       }
                       if (m == WM_COMMAND) commands.push_back(w);
                       return DefWindowProc(h, m, w, l);
                     });
  SetForegroundWindow(owner);
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_OWNERDRAW, 11, "", 0xABCD + 11);
  AppendMenu(menu, MF_OWNERDRAW, 12, "", 0xABCD + 12);
  WhileTracking([] {
    InjectKey(VK_DOWN, true);
    InjectKey(VK_DOWN, false);
    InjectKey(VK_DOWN, true);
    InjectKey(VK_DOWN, false);
    InjectKey(VK_RETURN, true);
    InjectKey(VK_RETURN, false);
  });
  EXPECT_EQ(TrackPopupMenu(menu, 0, 620, 620, owner), 1);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(measured, 2);
  EXPECT_GE(drawn, 2);
  EXPECT_EQ(commands, (std::vector<WPARAM>{12}));
  DestroyMenu(menu);
  DestroyWindow(owner);
}
