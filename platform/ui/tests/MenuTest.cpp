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

// The pointer moves to p before the press, as with a real mouse, and the button comes up at the
// same point.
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
  // An unknown id gives all bits set, in which MF_CHECKED would look set too, so a caller has to
  // compare with this value before masking.
  EXPECT_EQ(GetMenuState(menu, 99, MF_BYCOMMAND), 0xFFFFFFFFu);
  // A separator is found by its id, as a command is.
  EXPECT_EQ(GetMenuState(menu, 0, MF_BYCOMMAND), UINT(MF_SEPARATOR));

  // Item 3 sits below the separator (7 px) and the grayed item.
  WhileTracking([] {
    // The menu window is there only during tracking, so its position is read inside the posted
    // function.
    RECT r;
    GetWindowRect(GetTrackedMenuWindow(), &r);
    // Item 3 starts at 2 + 24 + 7 + 24 = 57 px, and 12 more is the middle of its 24 px row: r.top
    // + 69. New row or separator heights move this point.
    Click(POINT{r.left + 40, r.top + 2 + 24 + 7 + 24 + 12});
  });
  // TPM_RETURNCMD makes the call return the chosen id, and 0 when the menu is dismissed without a
  // choice.
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 610, 610, owner), 3);
  EXPECT_EQ(GetTrackedMenuWindow(), nullptr);

  WhileTracking([] {
    RECT r;
    GetWindowRect(GetTrackedMenuWindow(), &r);
    // The grayed row starts at 2 + 24 + 7 = 33 px, so this clicks its middle, at r.top + 45.
    Click(POINT{r.left + 40, r.top + 2 + 24 + 7 + 12});  // the grayed item: nothing happens
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
  });
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 610, 610, owner), 0);

  // (5, 5) is far from both the menu at 610, 610 and the owner.
  WhileTracking([] { Click(POINT{5, 5}); });
  EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 610, 610, owner), 0);
  DestroyMenu(menu);
  DestroyWindow(owner);
}

TEST(Menu, OwnerDrawnItemsAndCommandsToTheOwner) {
  // The window procedure holds these by reference, so the owner has to be destroyed before they go
  // out of scope.
  int measured = 0, drawn = 0;
  std::vector<WPARAM> commands;
  HWND owner =
      CreateWindowEx(0, "", "owner", WS_POPUP | WS_VISIBLE, 600, 600, 200, 200, nullptr, 0, nullptr,
                     [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                       if (m == WM_MEASUREITEM) {
                         auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
                         // The last argument of AppendMenu comes back as itemData: item 11 carries
                         // 0xABCD + 11, which ties each request to its own item.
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
  // The first Down selects item 11, the second item 12, and Return chooses 12.
  WhileTracking([] {
    InjectKey(VK_DOWN, true);
    InjectKey(VK_DOWN, false);
    InjectKey(VK_DOWN, true);
    InjectKey(VK_DOWN, false);
    InjectKey(VK_RETURN, true);
    InjectKey(VK_RETURN, false);
  });
  // Without TPM_RETURNCMD the result is 1 for success rather than an id; the choice reaches the
  // owner as WM_COMMAND.
  EXPECT_EQ(TrackPopupMenu(menu, 0, 620, 620, owner), 1);
  // Messages still queued after the call are dispatched here, before the counts and commands are
  // compared.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(measured, 2);
  // Only a lower bound, since a change of selection can draw an item again.
  EXPECT_GE(drawn, 2);
  EXPECT_EQ(commands, (std::vector<WPARAM>{12}));
  DestroyMenu(menu);
  DestroyWindow(owner);
}

namespace {

// The menu of the keyboard and mouse tests: a sub-menu, mnemonics (two
// items share R) and an item after the sub-menu.
struct NestedMenu {
  // The sub-menu is created first because its handle goes in the id argument of the MF_POPUP
  // entry. Positions in menu are 0 Open, 1 Recent, 2 Rename, 3 Exit.
  NestedMenu() {
    sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING, 21, "&Alpha");
    AppendMenu(sub, MF_STRING, 22, "&Beta");
    menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 1, "&Open");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&Recent");
    AppendMenu(menu, MF_STRING, 4, "&Rename");
    AppendMenu(menu, MF_STRING, 3, "E&xit");
    owner = CreateWindowEx(0, "", "owner", WS_POPUP | WS_VISIBLE, 600, 600, 200, 200, nullptr, 0,
                           nullptr, DefWindowProc);
    SetForegroundWindow(owner);
  }
  ~NestedMenu() {
    DestroyMenu(menu);  // takes the sub-menu with it
    DestroyWindow(owner);
  }
  HMENU menu, sub;
  HWND owner;
};

// Each key is pressed and released before the next one goes down.
void Keys(std::initializer_list<int> keys) {
  for (int vk : keys) {
    InjectKey(vk, true);
    InjectKey(vk, false);
  }
}

}  // namespace

TEST(Menu, KeyboardOpensSubMenusAndFollowsMnemonics) {
  // Two Downs reach Recent at position 1. Right or Return opens it with Alpha selected, so one
  // more Down gives Beta, id 22. After Left the selection is still on Recent, so Up reaches Open,
  // id 1. With R shared, each press only moves the selection, first to Recent and then to Rename,
  // and Return chooses 4.
  struct Case {
    const char* what;
    std::vector<int> keys;
    int chosen;
  } cases[] = {
      {"a mnemonic chooses its item", {'X'}, 3},
      {"a shared mnemonic moves between its items", {'R', 'R', VK_RETURN}, 4},
      {"Right opens the sub-menu on its first item", {VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, 22},
      {"a mnemonic inside the sub-menu", {VK_DOWN, VK_DOWN, VK_RETURN, 'B'}, 22},
      {"Left closes only the sub-menu", {VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, 1},
      {"Escape closes the sub-menu, then the menu", {VK_DOWN, VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}, 0},
  };
  // One menu serves all the cases, so tracking must start without a selection left over from the
  // case before.
  NestedMenu m;
  for (const Case& c : cases) {
    WhileTracking([&] {
      for (int vk : c.keys) Keys({vk});
    });
    EXPECT_EQ(TrackPopupMenu(m.menu, TPM_RETURNCMD, 610, 610, m.owner), c.chosen) << c.what;
    EXPECT_EQ(GetTrackingMenuWindow(), nullptr) << c.what;
  }
  // GetSubMenu takes a position, not an id; position 0 is a plain command and has no sub-menu.
  EXPECT_EQ(GetSubMenu(m.menu, 1), m.sub);
  EXPECT_EQ(GetSubMenu(m.menu, 0), nullptr);
  // A menu cannot hold itself, directly or through its sub-menu.
  EXPECT_FALSE(AppendMenu(m.sub, MF_POPUP, reinterpret_cast<UINT_PTR>(m.menu), "loop"));
  EXPECT_FALSE(AppendMenu(m.menu, MF_POPUP, reinterpret_cast<UINT_PTR>(m.menu), "self"));
}

TEST(Menu, HoverOpensTheSubMenuAndAClickInItChooses) {
  NestedMenu m;
  HWND innermost = nullptr;
  WhileTracking([&] {
    RECT recent;
    ASSERT_TRUE(GetMenuItemRect(m.owner, m.menu, 1, &recent));
    InjectMouseMove(POINT{recent.left + 10, recent.top + 5});
    // Posted a second time so that the menu loop can act on the move and open the sub-menu before
    // its item is measured. This function runs after the outer one has returned, so it must not
    // use recent.
    WhileTracking([&] {
      // Read before the click, which ends tracking and destroys the window.
      innermost = GetInnermostMenuWindow();
      RECT beta;
      ASSERT_TRUE(GetMenuItemRect(m.owner, m.sub, 1, &beta));
      Click(POINT{beta.left + 10, beta.top + 5});
    });
  });
  EXPECT_EQ(TrackPopupMenu(m.menu, TPM_RETURNCMD, 610, 610, m.owner), 22);
  EXPECT_NE(innermost, nullptr);
  EXPECT_FALSE(IsWindow(innermost));
}

TEST(Menu, LosingTheActivationOrCancelModeCloses) {
  NestedMenu m;
  HWND other = CreateWindowEx(0, "", "other", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100, nullptr,
                              0, nullptr, DefWindowProc);
  SetForegroundWindow(m.owner);
  struct Case {
    std::function<void()> dismiss;
    HWND foregroundAfter;  // activation lost to another window stays there
  } cases[] = {
      {[&] { SetForegroundWindow(other); }, other},
      {[&] { PostMessage(m.owner, WM_CANCELMODE, 0, 0); }, m.owner},
      {[] { EndMenu(); }, m.owner},
  };
  for (const Case& c : cases) {
    // The first case leaves other in the foreground, so every case has to activate the owner
    // again.
    SetForegroundWindow(m.owner);
    WhileTracking([&] {
      Keys({VK_DOWN, VK_DOWN, VK_RIGHT});  // the sub-menu is open too
      // Dismissal is posted separately, behind the injected keys, so that it meets an open
      // sub-menu.
      WhileTracking(c.dismiss);
    });
    EXPECT_EQ(TrackPopupMenu(m.menu, TPM_RETURNCMD, 610, 610, m.owner), 0);
    EXPECT_EQ(GetTrackingMenuWindow(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), c.foregroundAfter);
  }
  DestroyWindow(other);
}
