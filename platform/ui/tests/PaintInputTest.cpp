// Painting through window surfaces, and input injected on the headless
// screen: routing, client coordinates, disabled windows, capture, keys,
// accelerators, file drops, and the clipboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <vector>

#include "ui/Clipboard.h"
#include "Pump.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Tray.h"
#include "ui/Window.h"

using namespace ui;

namespace {

using uitest::Drain;

WNDPROC Filler(gdi::COLORREF color, std::vector<MSG>* log = nullptr, int* paints = nullptr) {
  return [color, log, paints](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (log && m != WM_PAINT && m != WM_ERASEBKGND && m != WM_NCCREATE && m != WM_CREATE)
      log->push_back(MSG{h, m, w, l, 0, {}});
    if (m == WM_PAINT) {
      if (paints) ++*paints;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      dc->FillSolidRect(rc, color);
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProc(h, m, w, l);
  };
}

uint32_t ScreenPixel(int x, int y) { return CaptureScreen().GetPixel(x, y) & 0xFFFFFF; }

// A pixel of the surface last shown for a top-level window, in its client
// coordinates.
uint32_t SurfacePixel(HWND top, int x, int y) {
  auto surface = CaptureWindowSurface(top);
  EXPECT_TRUE(surface.has_value());
  return surface ? surface->GetPixel(x, y) & 0xFFFFFF : 0xDEADBEEFu;
}

}  // namespace

TEST(Paint, ChildrenPaintIntoTheirTopLevelSurfaceClippedAndInOrder) {
  HWND top = CreateWindowEx(0, "", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 200,
                            100, nullptr, 0, nullptr, Filler(gdi::RGB(0, 0, 255)));
  HWND child = CreateWindowEx(0, "", "child", WS_CHILD | WS_VISIBLE, 20, 20, 50, 30, top, 7,
                              nullptr, Filler(gdi::RGB(255, 0, 0)));
  // A grandchild partly outside its parent is cut at the parent's edge.
  HWND inner = CreateWindowEx(0, "", "inner", WS_CHILD | WS_VISIBLE, 40, 10, 40, 10, child, 0,
                              nullptr, Filler(gdi::RGB(0, 255, 0)));
  Drain();
  EXPECT_EQ(ScreenPixel(105, 105), 0x0000FFu);
  EXPECT_EQ(ScreenPixel(125, 125), 0xFF0000u);
  EXPECT_EQ(ScreenPixel(165, 135), 0x00FF00u);
  EXPECT_EQ(ScreenPixel(175, 135), 0x0000FFu);  // beyond the child's right edge
  EXPECT_EQ(GetDlgItem(top, 7), child);
  // Repainting the parent leaves the children alone (it clips them).
  InvalidateRect(top, nullptr, 1);
  Drain();
  EXPECT_EQ(ScreenPixel(125, 125), 0xFF0000u);
  // Hiding the child shows the parent there again.
  ShowWindow(child, SW_HIDE);
  Drain();
  EXPECT_EQ(ScreenPixel(125, 125), 0x0000FFu);
  // A window region cuts the top-level window on screen.
  gdi::Region left(gdi::RECT{0, 0, 100, 100});
  SetWindowRgn(top, &left, 1);
  Drain();
  EXPECT_EQ(ScreenPixel(150, 150), 0x0000FFu);
  EXPECT_EQ(ScreenPixel(250, 150), 0x000000u);
  (void)inner;
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(inner));
  EXPECT_EQ(ScreenPixel(150, 150), 0x000000u);
}

// A window hidden (itself or through an ancestor) while its paint is still
// queued gets no WM_PAINT and leaves its parent's pixels alone; shown again,
// it is painted.
TEST(Paint, HiddenWindowsGetNoPaintAndLeaveTheirParentsPixels) {
  constexpr uint32_t kBlue = 0x0000FF, kGreen = 0x00FF00, kRed = 0xFF0000;
  struct Case {
    const char* name;
    bool hidePanel;  // else the leaf itself is hidden
    uint32_t under;  // what shows at the leaf while it is hidden
  };
  for (const Case& c : {Case{"leaf hidden", false, kGreen}, Case{"panel hidden", true, kBlue}}) {
    SCOPED_TRACE(c.name);
    int topPaints = 0, panelPaints = 0, leafPaints = 0;
    // top (blue) > panel (green, at 20,20) > leaf (red, at 10,10 in the panel).
    HWND top =
        CreateWindowEx(0, "", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 200, 100,
                       nullptr, 0, nullptr, Filler(gdi::RGB(0, 0, 255), nullptr, &topPaints));
    HWND panel =
        CreateWindowEx(0, "", "panel", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, 120, 60,
                       top, 0, nullptr, Filler(gdi::RGB(0, 255, 0), nullptr, &panelPaints));
    Drain();
    ASSERT_EQ(SurfacePixel(top, 35, 35), kGreen);
    // The leaf is created visible, so its first paint is queued; the hide
    // comes before the loop runs.
    HWND leaf = CreateWindowEx(0, "", "leaf", WS_CHILD | WS_VISIBLE, 10, 10, 40, 20, panel, 0,
                               nullptr, Filler(gdi::RGB(255, 0, 0), nullptr, &leafPaints));
    ShowWindow(c.hidePanel ? panel : leaf, SW_HIDE);
    Drain();
    EXPECT_EQ(leafPaints, 0);
    EXPECT_EQ(SurfacePixel(top, 35, 35), c.under);
    EXPECT_EQ(ScreenPixel(135, 135), c.under);
    // Invalidating it again, or forcing an update, still paints nothing;
    // neither does drawing through its own DC.
    const int panelBefore = panelPaints;
    InvalidateRect(leaf, nullptr, 1);
    UpdateWindow(leaf);
    Drain();
    HDC dc = GetDC(leaf);
    ASSERT_NE(dc, nullptr);
    dc->FillSolidRect(RECT{0, 0, 40, 20}, gdi::RGB(255, 0, 0));
    ReleaseDC(leaf, dc);
    EXPECT_EQ(leafPaints, 0);
    if (c.hidePanel) {
      EXPECT_EQ(panelPaints, panelBefore);
    }
    EXPECT_EQ(SurfacePixel(top, 35, 35), c.under);
    EXPECT_EQ(ScreenPixel(135, 135), c.under);
    EXPECT_TRUE(IsWindowVisible(top));
    // Shown again, it is painted, and so is everything inside it.
    ShowWindow(c.hidePanel ? panel : leaf, SW_SHOW);
    Drain();
    EXPECT_EQ(leafPaints, 1);
    if (c.hidePanel) {
      EXPECT_GT(panelPaints, panelBefore);
    }
    EXPECT_EQ(SurfacePixel(top, 35, 35), kRed);
    EXPECT_EQ(ScreenPixel(135, 135), kRed);
    EXPECT_EQ(SurfacePixel(top, 25, 25), kGreen);
    EXPECT_EQ(SurfacePixel(top, 5, 5), kBlue);
    EXPECT_GT(topPaints, 0);
    DestroyWindow(top);
  }
}

// A top-level window built hidden with visible children paints nothing until
// it is shown, then paints itself and every child.
TEST(Paint, ChildrenOfAHiddenTopLevelWindowPaintWhenItIsShown) {
  int topPaints = 0, childPaints = 0;
  HWND top = CreateWindowEx(0, "", "top", WS_POPUP | WS_CLIPCHILDREN, 100, 100, 200, 100, nullptr,
                            0, nullptr, Filler(gdi::RGB(0, 0, 255), nullptr, &topPaints));
  HWND child = CreateWindowEx(0, "", "child", WS_CHILD | WS_VISIBLE, 20, 20, 50, 30, top, 0,
                              nullptr, Filler(gdi::RGB(255, 0, 0), nullptr, &childPaints));
  (void)child;
  Drain();
  EXPECT_EQ(topPaints, 0);
  EXPECT_EQ(childPaints, 0);
  ShowWindow(top, SW_SHOW);
  Drain();
  EXPECT_EQ(topPaints, 1);
  EXPECT_EQ(childPaints, 1);
  EXPECT_EQ(ScreenPixel(105, 105), 0x0000FFu);
  EXPECT_EQ(ScreenPixel(125, 125), 0xFF0000u);
  DestroyWindow(top);
}

// A panel that does not clip its children paints over them when it paints
// again; what it covered comes back, down to a grandchild whose own parent
// clips it (the panel's paint reached the grandchild's pixels too), also
// when the grandchild was brought up to date before the panel painted.
TEST(Paint, APanelPaintingOverItsChildrenRepaintsTheirChildrenToo) {
  int leafPaints = 0;
  // top (blue) > panel (green, no clipping, at 10,10) > host (white,
  // clipping, at 10,10 in the panel) > leaf (red, at 5,5 in the host).
  HWND top = CreateWindowEx(0, "", "top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 200,
                            100, nullptr, 0, nullptr, Filler(gdi::RGB(0, 0, 255)));
  HWND panel = CreateWindowEx(0, "", "panel", WS_CHILD | WS_VISIBLE, 10, 10, 150, 80, top, 0,
                              nullptr, Filler(gdi::RGB(0, 255, 0)));
  HWND host = CreateWindowEx(0, "", "host", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 100,
                             50, panel, 0, nullptr, Filler(gdi::RGB(255, 255, 255)));
  HWND leaf = CreateWindowEx(0, "", "leaf", WS_CHILD | WS_VISIBLE, 5, 5, 40, 20, host, 0, nullptr,
                             Filler(gdi::RGB(255, 0, 0), nullptr, &leafPaints));
  Drain();
  ASSERT_EQ(SurfacePixel(top, 30, 30), 0xFF0000u);
  ASSERT_EQ(SurfacePixel(top, 22, 22), 0xFFFFFFu);
  const int before = leafPaints;
  InvalidateRect(panel, nullptr, 1);
  Drain();
  EXPECT_GT(leafPaints, before);
  EXPECT_EQ(SurfacePixel(top, 30, 30), 0xFF0000u);
  EXPECT_EQ(SurfacePixel(top, 22, 22), 0xFFFFFFu);
  EXPECT_EQ(SurfacePixel(top, 15, 15), 0x00FF00u);
  EXPECT_EQ(ScreenPixel(130, 130), 0xFF0000u);
  // The grandchild brought up to date at once while the panel still waits
  // for its paint: the panel paints first, so it does not cover it after.
  InvalidateRect(panel, nullptr, 1);
  InvalidateRect(leaf, nullptr, 1);
  UpdateWindow(leaf);
  Drain();
  EXPECT_EQ(SurfacePixel(top, 30, 30), 0xFF0000u);
  EXPECT_EQ(SurfacePixel(top, 22, 22), 0xFFFFFFu);
  EXPECT_EQ(ScreenPixel(130, 130), 0xFF0000u);
  DestroyWindow(top);
}

TEST(Input, MouseGoesToTheWindowUnderThePointInClientCoordinates) {
  std::vector<MSG> topLog, childLog;
  HWND top = CreateWindowEx(0, "", "top", WS_POPUP | WS_VISIBLE, 300, 300, 200, 100, nullptr, 0,
                            nullptr, Filler(gdi::RGB(1, 1, 1), &topLog));
  HWND child = CreateWindowEx(0, "", "child", WS_CHILD | WS_VISIBLE, 50, 40, 60, 30, top, 0,
                              nullptr, Filler(gdi::RGB(2, 2, 2), &childLog));
  Drain();
  topLog.clear();
  childLog.clear();
  InjectMouseButton(MouseButton::Left, true, POINT{360, 350});
  InjectMouseButton(MouseButton::Left, false, POINT{360, 350});
  Drain();
  ASSERT_GE(childLog.size(), 2u);
  EXPECT_EQ(childLog[0].message, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(GET_X_LPARAM(childLog[0].lParam), 10);
  EXPECT_EQ(GET_Y_LPARAM(childLog[0].lParam), 10);
  EXPECT_EQ(childLog[0].wParam & MK_LBUTTON, WPARAM(MK_LBUTTON));
  EXPECT_EQ(childLog[1].message, UINT(WM_LBUTTONUP));
  EXPECT_EQ(GetForegroundWindow(), top);

  // A disabled child passes the click to its parent; a disabled top-level
  // window gets nothing.
  EnableWindow(child, 0);
  topLog.clear();
  InjectMouseButton(MouseButton::Right, true, POINT{360, 350});
  Drain();
  ASSERT_FALSE(topLog.empty());
  EXPECT_EQ(topLog.back().message, UINT(WM_RBUTTONDOWN));
  EXPECT_EQ(GET_X_LPARAM(topLog.back().lParam), 60);
  EnableWindow(top, 0);
  topLog.clear();
  InjectMouseButton(MouseButton::Right, false, POINT{360, 350});
  Drain();
  EXPECT_TRUE(topLog.empty());
  EnableWindow(top, 1);
  EnableWindow(child, 1);

  // Capture: moves outside the window still reach it.
  SetCapture(child);
  childLog.clear();
  InjectMouseMove(POINT{10, 10});
  Drain();
  ASSERT_FALSE(childLog.empty());
  EXPECT_EQ(childLog.back().message, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(childLog.back().lParam), 10 - 350);
  ReleaseCapture();
  DestroyWindow(top);
}

TEST(Input, KeysGoToTheFocusAndTranslateToCharacters) {
  std::vector<MSG> log;
  HWND top = CreateWindowEx(0, "", "top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0,
                            nullptr, Filler(gdi::RGB(0, 0, 0)));
  HWND edit = CreateWindowEx(0, "", "edit", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, 0, nullptr,
                             Filler(gdi::RGB(0, 0, 0), &log));
  SetForegroundWindow(top);
  SetFocus(edit);
  Drain();
  log.clear();
  InjectKey('A', true, U'a');
  InjectKey('A', false);
  Drain();
  std::vector<UINT> kinds;
  for (auto& m : log) kinds.push_back(m.message);
  EXPECT_EQ(kinds, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
  EXPECT_EQ(log[1].wParam, WPARAM('a'));
  EXPECT_EQ(GetKeyState('A'), 0);

  // Ctrl+F5 through an accelerator table gives WM_COMMAND.
  HACCEL table = CreateAcceleratorTable({ACCEL{FVIRTKEY | FCONTROL, VK_F5, 5001}});
  log.clear();
  InjectKey(VK_CONTROL, true);
  InjectKey(VK_F5, true);
  MSG msg;
  int translated = 0;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (TranslateAccelerator(top, table, &msg)) {
      ++translated;
      continue;
    }
    DispatchMessage(&msg);
  }
  InjectKey(VK_F5, false);
  InjectKey(VK_CONTROL, false);
  Drain();
  EXPECT_EQ(translated, 1);
  DestroyAcceleratorTable(table);
  DestroyWindow(top);
}

TEST(Input, DroppedFilesReachTheWindowThatAcceptsThem) {
  std::vector<std::string> got;
  POINT where{};
  HWND top = CreateWindowEx(0, "", "drop", WS_POPUP | WS_VISIBLE, 500, 500, 100, 100, nullptr, 0,
                            nullptr, [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                              if (m == WM_DROPFILES) {
                                auto drop = reinterpret_cast<HDROP>(w);
                                UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr);
                                for (UINT i = 0; i < n; ++i) {
                                  std::string p;
                                  DragQueryFile(drop, i, &p);
                                  got.push_back(p);
                                }
                                DragQueryPoint(drop, &where);
                                DragFinish(drop);
                                return 0;
                              }
                              return DefWindowProc(h, m, w, l);
                            });
  InjectDropFiles(POINT{510, 520}, {"/tmp/a.png", "/tmp/照片.jpg"});
  Drain();
  EXPECT_TRUE(got.empty());  // not accepting yet
  DragAcceptFiles(top, 1);
  InjectDropFiles(POINT{510, 520}, {"/tmp/a.png", "/tmp/照片.jpg"});
  Drain();
  EXPECT_EQ(got, (std::vector<std::string>{"/tmp/a.png", "/tmp/照片.jpg"}));
  EXPECT_EQ(where, (POINT{10, 20}));
  DestroyWindow(top);
}

TEST(Clipboard, FormatsOpenByOneThreadAtATime) {
  UINT board = RegisterClipboardFormat("WB_PLN_FORMAT");
  EXPECT_GE(board, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormat("WB_PLN_FORMAT"), board);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(SetClipboardData(CF_TEXT, {'h', 'i', 0}));
  EXPECT_TRUE(SetClipboardData(board, {1, 2, 3}));
  std::thread([] { EXPECT_FALSE(OpenClipboard(nullptr)); }).join();
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(board));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  std::thread([&] {
    ASSERT_TRUE(OpenClipboard(nullptr));
    auto data = GetClipboardData(board);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, (std::vector<uint8_t>{1, 2, 3}));
    CloseClipboard();
  }).join();
  EXPECT_FALSE(GetClipboardData(CF_TEXT));  // not open on this thread
}

TEST(Screen, HeadlessMetrics) {
  EXPECT_EQ(DisplayName(), "headless");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  EXPECT_EQ(GetWorkArea(), (RECT{0, 0, 1920, 1040}));
  EXPECT_EQ(UINT(RegisterWindowMessage("QuorvaneSetupClose")),
            UINT(RegisterWindowMessage("QuorvaneSetupClose")));
}

TEST(Input, MouseLeaveAndHoverNotices) {
  ManualClock clock;
  SetClock(&clock);
  std::vector<UINT> events;
  HWND a = CreateWindowEx(0, "", "a", WS_POPUP | WS_VISIBLE, 700, 700, 50, 50, nullptr, 0, nullptr,
                          [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                            if (m == WM_MOUSELEAVE || m == WM_MOUSEHOVER) events.push_back(m);
                            return DefWindowProc(h, m, w, l);
                          });
  InjectMouseMove(POINT{710, 710});
  Drain();
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE | TME_HOVER;
  tme.hwndTrack = a;
  tme.dwHoverTime = 100;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  clock.Advance(99);
  Drain();
  EXPECT_TRUE(events.empty());
  clock.Advance(1);
  Drain();
  EXPECT_EQ(events, (std::vector<UINT>{WM_MOUSEHOVER}));
  InjectMouseMove(POINT{900, 900});  // off the window
  Drain();
  EXPECT_EQ(events, (std::vector<UINT>{WM_MOUSEHOVER, WM_MOUSELEAVE}));
  InjectMouseMove(POINT{720, 720});
  Drain();
  EXPECT_EQ(events.size(), 2u);  // one notice per request
  // Asking while the pointer is elsewhere gives the leave notice at once.
  InjectMouseMove(POINT{900, 900});
  tme.dwFlags = TME_LEAVE;
  TrackMouseEvent(&tme);
  Drain();
  EXPECT_EQ(events.back(), UINT(WM_MOUSELEAVE));
  EXPECT_EQ(events.size(), 3u);
  DestroyWindow(a);
  SetClock(nullptr);
}

TEST(Tray, IconsFromAnyThreadWithTipsCutAtACharacter) {
  std::vector<std::pair<WPARAM, LPARAM>> clicks;
  HWND hwnd = CreateWindowEx(0, "", "tray", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr,
                             [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                               if (m == WM_USER + 3233) clicks.emplace_back(w, l);
                               return DefWindowProc(h, m, w, l);
                             });
  NOTIFYICONDATA nid;
  nid.hWnd = hwnd;
  nid.uID = 128;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = WM_USER + 3233;
  nid.hIcon = std::make_shared<gdi::Bitmap>(16, 16);
  for (int i = 0; i < 130; ++i) nid.szTip += "汉";
  std::thread([&] { EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, nid)); }).join();
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nid));
  auto icons = GetTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip.size(), 127u * 3);  // 127 characters of three bytes
  nid.uFlags = NIF_ICON;
  nid.hIcon = nullptr;  // the empty slot of a blink
  EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, nid));
  EXPECT_EQ(GetTrayIcons()[0].icon, nullptr);
  EXPECT_TRUE(InjectTrayMouse(hwnd, 128, WM_LBUTTONDBLCLK));
  Drain();
  EXPECT_EQ(clicks, (std::vector<std::pair<WPARAM, LPARAM>>{{128, WM_LBUTTONDBLCLK}}));
  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, nid));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, nid));
  EXPECT_TRUE(GetTrayIcons().empty());
  DestroyWindow(hwnd);
}

TEST(Input, TheClassCursorIsSetAsThePointerMoves) {
  WNDCLASS wc;
  wc.lpszClassName = "HandCursorClass";
  wc.hCursor = LoadCursor(IDC_HAND);
  wc.lpfnWndProc = DefWindowProc;
  ASSERT_TRUE(RegisterClass(wc));
  EXPECT_FALSE(RegisterClass(wc));
  HWND hwnd = CreateWindowEx(0, "HandCursorClass", "", WS_POPUP | WS_VISIBLE, 1500, 900, 40, 40,
                             nullptr, 0, nullptr);
  ASSERT_TRUE(hwnd);
  SetCursor(LoadCursor(IDC_ARROW));
  InjectMouseMove(POINT{1510, 910});
  Drain();
  EXPECT_EQ(GetCursor(), LoadCursor(IDC_HAND));
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClass("HandCursorClass"));
}

TEST(Input, CaptionDragMovesTheWindowAndRightClicksAskForAContextMenu) {
  std::vector<POINT> menus;
  HWND top =
      CreateWindowEx(0, "", "drag", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, 0, nullptr,
                     [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                       if (m == WM_LBUTTONDOWN) {  // drag anywhere, as the skinned windows do
                         ReleaseCapture();
                         SendMessage(h, WM_NCLBUTTONDOWN, 2 /* HTCAPTION */, 0);
                         return 0;
                       }
                       if (m == WM_CONTEXTMENU)
                         menus.push_back(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
                       return DefWindowProc(h, m, w, l);
                     });
  HWND child = CreateWindowEx(0, "", "child", WS_CHILD | WS_VISIBLE, 150, 50, 40, 40, top, 0,
                              nullptr, DefWindowProc);
  InjectMouseButton(MouseButton::Left, true, POINT{110, 110});
  InjectMouseMove(POINT{160, 130});
  InjectMouseButton(MouseButton::Left, false, POINT{160, 130});
  Drain();
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r, (RECT{150, 120, 350, 220}));
  EXPECT_EQ(GetCapture(), nullptr);
  // A right click on the child: the child's default passes WM_CONTEXTMENU up.
  InjectMouseButton(MouseButton::Right, true, POINT{310, 180});
  InjectMouseButton(MouseButton::Right, false, POINT{310, 180});
  Drain();
  EXPECT_EQ(menus, (std::vector<POINT>{{310, 180}}));
  (void)child;
  DestroyWindow(top);
}

// A layered window shown from a bitmap with per-pixel alpha: the screen
// blends each pixel by its own alpha (and the constant one), and the window
// keeps those pixels rather than painting over them.
TEST(Paint, UpdateLayeredWindowBlendsPerPixelAlphaOnTheScreen) {
  HWND below = CreateWindowEx(0, "", "below", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr,
                              0, nullptr, Filler(gdi::RGB(255, 255, 255)));
  HWND layered = CreateWindowEx(WS_EX_LAYERED, "", "layered", WS_POPUP | WS_VISIBLE, 110, 110, 30,
                                30, nullptr, 0, nullptr, Filler(gdi::RGB(0, 255, 0)));
  Drain();
  // Opaque blue with a half-transparent red square in its corner.
  gdi::Bitmap picture(40, 20);
  picture.Fill(0xFF0000FF);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) picture.SetPixel(x, y, 0x80FF0000);
  gdi::DC memory(&picture);
  POINT at{120, 120}, from{0, 0};
  SIZE size{40, 20};
  gdi::BLENDFUNCTION blend{0, 0, 255, gdi::AC_SRC_ALPHA};
  ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &at, &size, &memory, &from, 0, &blend,
                                  ULW_ALPHA));
  Drain();
  RECT r;
  GetWindowRect(layered, &r);
  EXPECT_EQ(r, (RECT{120, 120, 160, 140}));
  auto near = [](uint32_t got, uint32_t want) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 2) return false;
    return true;
  };
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  auto check = [&](const char* what, std::initializer_list<Probe> probes) {
    gdi::Bitmap screen = CaptureScreen();
    for (const Probe& p : probes)
      EXPECT_PRED2(near, screen.GetPixel(p.x, p.y) & 0xFFFFFF, p.rgb)
          << what << " at " << p.x << "," << p.y;
  };
  check("per-pixel alpha", {{125, 125, 0xFF7F7F},    // half red over white
                            {150, 130, 0x0000FF},    // opaque blue
                            {115, 115, 0xFFFFFF}});  // where the window was
  // Asked to paint, it keeps the given pixels.
  InvalidateRect(layered, nullptr, 1);
  UpdateWindow(layered);
  Drain();
  check("after a repaint request", {{125, 125, 0xFF7F7F}, {150, 130, 0x0000FF}});
  // The constant alpha applies on top of each pixel's own.
  blend.SourceConstantAlpha = 128;
  ASSERT_TRUE(
      UpdateLayeredWindow(layered, nullptr, nullptr, nullptr, &memory, nullptr, 0, &blend, ULW_ALPHA));
  Drain();
  check("constant alpha", {{150, 130, 0x7F7FFF}, {125, 125, 0xFFBFBF}});
  // Not layered, or a source smaller than the window: refused.
  SIZE tooBig{41, 20};
  EXPECT_FALSE(UpdateLayeredWindow(below, nullptr, nullptr, nullptr, &memory, nullptr, 0, &blend,
                                   ULW_ALPHA));
  EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, nullptr, &tooBig, &memory, nullptr, 0, &blend,
                                   ULW_ALPHA));
  DestroyWindow(layered);
  DestroyWindow(below);
}
