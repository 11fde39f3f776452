// Input as the system gives it: queued mouse moves merge, capture notices
// come at once, the move loop of a caption drag ends only on its own
// capture's loss, and activation by the desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "Pump.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace ui;

namespace {

using uitest::Drain;

WNDPROC Logger(std::vector<MSG>* log, std::vector<UINT> wanted) {
  return [log, wanted](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    for (UINT x : wanted)
      if (x == m) log->push_back(MSG{h, m, w, l, 0, {}});
    return DefWindowProc(h, m, w, l);
  };
}

}  // namespace

TEST(InputSemantics, QueuedMouseMovesMergeIntoTheLatest) {
  std::vector<MSG> log;
  HWND a = CreateWindowEx(0, "", "a", WS_POPUP | WS_VISIBLE, 500, 500, 300, 300, nullptr, 0,
                          nullptr, Logger(&log, {WM_MOUSEMOVE, WM_LBUTTONDOWN}));
  Drain();
  for (int i = 0; i < 1000; ++i) InjectMouseMove(POINT{500 + i % 200, 600});
  InjectMouseButton(MouseButton::Left, true, POINT{510, 610});
  InjectMouseMove(POINT{520, 620});
  InjectMouseMove(POINT{530, 630});
  Drain();
  // One move for the run before the click, one after it: a click is never
  // merged away, and moves do not jump over it.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].message, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(log[0].lParam), 199);
  EXPECT_EQ(log[1].message, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(log[2].message, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(log[2].lParam), 30);
  InjectMouseButton(MouseButton::Left, false, POINT{530, 630});
  Drain();
  DestroyWindow(a);
}

// The wheel goes to the window under the pointer, as the system does by
// default; a child that does not take it passes it to its parent. The X
// event thread injects it from a thread that has no queue of its own yet.
TEST(InputSemantics, TheWheelGoesUnderThePointerAndUpToAParentThatTakesIt) {
  std::vector<MSG> log;
  HWND a = CreateWindowEx(0, "", "a", WS_POPUP | WS_VISIBLE, 500, 500, 300, 300, nullptr, 0,
                          nullptr, Logger(&log, {WM_MOUSEWHEEL}));
  HWND child = CreateWindowEx(0, "", "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, a, 7,
                              nullptr, DefWindowProc);
  HWND b = CreateWindowEx(0, "", "b", WS_POPUP | WS_VISIBLE, 900, 500, 100, 100, nullptr, 0,
                          nullptr, DefWindowProc);
  ASSERT_TRUE(child && b);
  SetFocus(b);
  Drain();
  InjectKey(VK_CONTROL, true);
  std::thread injector([] { InjectMouseWheel(POINT{530, 530}, -120); });
  injector.join();
  InjectKey(VK_CONTROL, false);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !log.empty(); }));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].hwnd, a);
  EXPECT_EQ(static_cast<short>(HIWORD(log[0].wParam)), -120);
  EXPECT_TRUE(LOWORD(log[0].wParam) & MK_CONTROL);
  DestroyWindow(b);
  DestroyWindow(a);
  Drain();
}

TEST(InputSemantics, CaptureChangedComesBeforeSetCaptureReturns) {
  std::vector<MSG> log;
  HWND a = CreateWindowEx(0, "", "a", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, 0, nullptr,
                          Logger(&log, {WM_CAPTURECHANGED}));
  HWND b = CreateWindowEx(0, "", "b", WS_POPUP | WS_VISIBLE, 60, 0, 50, 50, nullptr, 0, nullptr,
                          Logger(&log, {WM_CAPTURECHANGED}));
  SetCapture(a);
  SetCapture(b);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].hwnd, a);
  EXPECT_EQ(log[0].lParam, reinterpret_cast<LPARAM>(b));
  ReleaseCapture();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].hwnd, b);
  EXPECT_EQ(log[1].lParam, 0);
  DestroyWindow(a);
  DestroyWindow(b);
}

// A child that holds capture starts a caption drag (as a skinned title bar
// does): taking capture from the child must not end the drag.
TEST(InputSemantics, DragStartedByAChildHoldingCaptureMovesTheWindow) {
  HWND top = CreateWindowEx(0, "", "drag", WS_POPUP | WS_VISIBLE, 100, 300, 200, 100, nullptr, 0,
                            nullptr, DefWindowProc);
  HWND bar = CreateWindowEx(0, "", "bar", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, top, 0, nullptr,
                            [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                              if (m == WM_LBUTTONDOWN) {
                                SetCapture(h);
                                SendMessage(top, WM_NCLBUTTONDOWN, 2 /* HTCAPTION */, 0);
                                return 0;
                              }
                              return DefWindowProc(h, m, w, l);
                            });
  InjectMouseButton(MouseButton::Left, true, POINT{110, 305});
  InjectMouseMove(POINT{140, 345});
  InjectMouseButton(MouseButton::Left, false, POINT{140, 345});
  Drain();
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r, (RECT{130, 340, 330, 440}));
  EXPECT_EQ(GetCapture(), nullptr);
  (void)bar;
  DestroyWindow(top);
}

TEST(InputSemantics, DesktopActivationAndDeactivation) {
  std::vector<MSG> log;
  const std::vector<UINT> kinds{WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS};
  HWND a = CreateWindowEx(0, "", "a", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, 0, nullptr,
                          Logger(&log, kinds));
  HWND b = CreateWindowEx(0, "", "b", WS_POPUP | WS_VISIBLE, 60, 0, 50, 50, nullptr, 0, nullptr,
                          Logger(&log, kinds));
  SetForegroundWindow(a);
  Drain();
  log.clear();
  // Another program's window takes the focus.
  InjectActivation(nullptr);
  Drain();
  std::vector<std::pair<HWND, UINT>> got;
  for (auto& m : log) got.push_back({m.hwnd, m.message});
  EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{a, WM_ACTIVATE},
                                                      {a, WM_ACTIVATEAPP},
                                                      {b, WM_ACTIVATEAPP},
                                                      {a, WM_KILLFOCUS}}));
  EXPECT_EQ(log[0].wParam, WPARAM(WA_INACTIVE));
  EXPECT_EQ(log[1].wParam, 0u);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  // The user clicks b's frame on the desktop.
  log.clear();
  InjectActivation(b);
  Drain();
  got.clear();
  for (auto& m : log) got.push_back({m.hwnd, m.message});
  if (got.size() >= 2) std::sort(got.begin(), got.begin() + 2);  // any window order
  EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{a, WM_ACTIVATEAPP},
                                                      {b, WM_ACTIVATEAPP},
                                                      {b, WM_ACTIVATE},
                                                      {b, WM_SETFOCUS}}));
  EXPECT_EQ(log[0].wParam, 1u);
  EXPECT_EQ(GetForegroundWindow(), b);
  EXPECT_EQ(GetFocus(), b);
  DestroyWindow(a);
  DestroyWindow(b);
}

// The desktop's notice that a window is active may come after one of the
// window's own popups took the activation (the notice echoes the window's
// own earlier activation): the popup stays active and in front.
TEST(InputSemantics, DesktopActivationOfAnOwnerLeavesItsActivePopupInFront) {
  HWND owner = CreateWindowEx(0, "", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, 0,
                              nullptr, DefWindowProc);
  HWND host = CreateWindowEx(0, "", "host", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, owner, 0,
                             nullptr, DefWindowProc);
  SetForegroundWindow(owner);
  Drain();
  // A dialog owned through a child of the window, as a pane opens one.
  HWND dialog = CreateWindowEx(0, "", "dialog", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, host, 0,
                               nullptr, DefWindowProc);
  SetActiveWindow(dialog);
  Drain();
  ASSERT_EQ(GetForegroundWindow(), dialog);
  InjectActivation(owner);
  Drain();
  EXPECT_EQ(GetForegroundWindow(), dialog);
  EXPECT_EQ(WindowFromPoint(POINT{100, 100}), dialog);
  // Another window's activation by the desktop still takes effect.
  HWND other = CreateWindowEx(0, "", "other", WS_POPUP | WS_VISIBLE, 400, 0, 50, 50, nullptr, 0,
                              nullptr, DefWindowProc);
  InjectActivation(other);
  Drain();
  EXPECT_EQ(GetForegroundWindow(), other);
  // ...and so does the owner's once its popup is gone.
  DestroyWindow(dialog);
  InjectActivation(owner);
  Drain();
  EXPECT_EQ(GetForegroundWindow(), owner);
  DestroyWindow(other);
  DestroyWindow(owner);
}

// A press on a window disabled by its modal box brings the box up and
// active again, also from under another window.
TEST(InputSemantics, APressOnADisabledOwnerBringsUpItsBox) {
  HWND owner = CreateWindowEx(0, "", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, 0,
                              nullptr, DefWindowProc);
  HWND host = CreateWindowEx(0, "", "host", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, owner, 0,
                             nullptr, DefWindowProc);
  HWND box = CreateWindowEx(0, "", "box", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, host, 0, nullptr,
                            DefWindowProc);
  EnableWindow(owner, 0);
  HWND other = CreateWindowEx(0, "", "other", WS_POPUP | WS_VISIBLE, 40, 40, 200, 200, nullptr, 0,
                              nullptr, DefWindowProc);
  SetActiveWindow(other);
  Drain();
  ASSERT_EQ(WindowFromPoint(POINT{100, 100}), other);
  InjectMouseButton(MouseButton::Left, true, POINT{280, 280});
  InjectMouseButton(MouseButton::Left, false, POINT{280, 280});
  Drain();
  EXPECT_EQ(GetForegroundWindow(), box);
  EXPECT_EQ(WindowFromPoint(POINT{100, 100}), box);
  // Raising the owner keeps its box above it.
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Drain();
  EXPECT_EQ(WindowFromPoint(POINT{100, 100}), box);
  // A press on an enabled window brings up nothing else.
  EnableWindow(owner, 1);
  InjectMouseButton(MouseButton::Left, true, POINT{280, 280});
  InjectMouseButton(MouseButton::Left, false, POINT{280, 280});
  Drain();
  EXPECT_EQ(GetForegroundWindow(), owner);
  DestroyWindow(other);
  DestroyWindow(box);
  DestroyWindow(owner);
}

// A dead key announces its accent with WM_DEADCHAR (WM_SYSDEADCHAR with Alt)
// and types nothing itself; a key the input method took arrives as
// VK_PROCESSKEY and types nothing either. Each row: what is injected, then
// the key and character messages the window sees.
TEST(InputSemantics, DeadKeysAndKeysTheInputMethodTook) {
  std::vector<MSG> log;
  HWND a = CreateWindowEx(0, "", "a", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, 0, nullptr,
                          Logger(&log, {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR,
                                        WM_SYSCHAR, WM_DEADCHAR, WM_SYSDEADCHAR}));
  SetFocus(a);
  Drain();
  struct Seen {
    UINT message;
    WPARAM wParam;
  };
  struct Case {
    const char* name;
    std::function<void()> inject;
    std::vector<Seen> seen;
  };
  const Case cases[] = {
      {"dead acute then e",
       [] {
         InjectDeadKey(VK_OEM_7, true, U'\u00B4');
         InjectDeadKey(VK_OEM_7, false, U'\u00B4');
         InjectKey('E', true, U'\u00E9');
         InjectKey('E', false);
       },
       {{WM_KEYDOWN, VK_OEM_7},
        {WM_DEADCHAR, 0xB4},
        {WM_KEYUP, VK_OEM_7},
        {WM_KEYDOWN, 'E'},
        {WM_CHAR, 0xE9},
        {WM_KEYUP, 'E'}}},
      {"dead key with Alt down",
       [] {
         InjectKey(VK_MENU, true);
         InjectDeadKey(VK_OEM_3, true, U'`');
         InjectDeadKey(VK_OEM_3, false, U'`');
         InjectKey(VK_MENU, false);
       },
       {{WM_SYSKEYDOWN, VK_MENU},
        {WM_SYSKEYDOWN, VK_OEM_3},
        {WM_SYSDEADCHAR, '`'},
        {WM_SYSKEYUP, VK_OEM_3},
        {WM_SYSKEYUP, VK_MENU}}},
      {"keys the input method took",
       [] {
         InjectImeKey('N', true);
         InjectImeKey('N', false);
         InjectImeKey('I', true);
         InjectKey('X', true, U'x');  // one it handed back
       },
       {{WM_KEYDOWN, VK_PROCESSKEY},
        {WM_KEYUP, 'N'},
        {WM_KEYDOWN, VK_PROCESSKEY},
        {WM_KEYDOWN, 'X'},
        {WM_CHAR, 'x'}}},
  };
  for (const Case& c : cases) {
    log.clear();
    c.inject();
    Drain();
    ASSERT_EQ(log.size(), c.seen.size()) << c.name;
    for (size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].message, c.seen[i].message) << c.name << " #" << i;
      EXPECT_EQ(log[i].wParam, c.seen[i].wParam) << c.name << " #" << i;
    }
  }
  InjectKey('X', false);
  InjectKey('I', false);
  Drain();
  DestroyWindow(a);
}

// A confined cursor stays inside its rectangle whether the program or the
// device moves it, and clicks land inside it too; a hidden cursor counts
// its hides and shows as the system does.
TEST(InputSemantics, ConfinedAndHiddenCursor) {
  std::vector<MSG> log;
  HWND a = CreateWindowEx(0, "", "a", WS_POPUP | WS_VISIBLE, 500, 500, 300, 300, nullptr, 0,
                          nullptr, Logger(&log, {WM_MOUSEMOVE, WM_LBUTTONDOWN}));
  Drain();
  const SIZE screen = GetBackend().ScreenSize();
  const RECT box{500, 500, 800, 800};
  ASSERT_TRUE(ClipCursor(&box));
  RECT got{};
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.left, 500);
  EXPECT_EQ(got.bottom, 800);

  struct Case {
    POINT asked, landed;
  };
  const Case cases[] = {{{10, 10}, {500, 500}},
                        {{650, 2000}, {650, 799}},
                        {{900, 600}, {799, 600}},
                        {{600, 600}, {600, 600}}};
  for (const Case& c : cases) {
    SetCursorPos(c.asked.x, c.asked.y);
    POINT at{};
    GetCursorPos(&at);
    EXPECT_EQ(at.x, c.landed.x);
    EXPECT_EQ(at.y, c.landed.y);
    InjectMouseMove(c.asked);
    GetCursorPos(&at);
    EXPECT_EQ(at.x, c.landed.x);
    EXPECT_EQ(at.y, c.landed.y);
  }
  InjectMouseButton(MouseButton::Left, true, POINT{0, 0});
  InjectMouseButton(MouseButton::Left, false, POINT{0, 0});
  Drain();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().message, UINT(WM_LBUTTONDOWN));
  EXPECT_EQ(GET_X_LPARAM(log.back().lParam), 0);  // the window's own corner
  EXPECT_EQ(GET_Y_LPARAM(log.back().lParam), 0);

  // Off the screen: refused, the confinement stays; past its edge: cut to it.
  const RECT off{screen.cx + 10, 0, screen.cx + 100, 100};
  EXPECT_FALSE(ClipCursor(&off));
  const RECT wide{-50, -50, screen.cx + 50, 100};
  ASSERT_TRUE(ClipCursor(&wide));
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.left, 0);
  EXPECT_EQ(got.top, 0);
  EXPECT_EQ(got.right, screen.cx);
  EXPECT_EQ(got.bottom, 100);
  ASSERT_TRUE(ClipCursor(nullptr));
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.right, screen.cx);
  EXPECT_EQ(got.bottom, screen.cy);
  SetCursorPos(10, 900);
  POINT at{};
  GetCursorPos(&at);
  EXPECT_EQ(at.y, 900);

  auto showing = [] {
    CURSORINFO info;
    EXPECT_TRUE(GetCursorInfo(&info));
    return (info.flags & CURSOR_SHOWING) != 0;
  };
  EXPECT_TRUE(showing());
  EXPECT_EQ(ShowCursor(0), -1);
  EXPECT_FALSE(showing());
  EXPECT_EQ(ShowCursor(0), -2);
  EXPECT_EQ(ShowCursor(1), -1);
  EXPECT_FALSE(showing());  // hidden until every hide is undone
  EXPECT_EQ(ShowCursor(1), 0);
  EXPECT_TRUE(showing());
  CURSORINFO wrongSize;
  wrongSize.cbSize = 0;
  EXPECT_FALSE(GetCursorInfo(&wrongSize));

  // A confinement over a window ends when that window is destroyed; one
  // over no window of the program stays while windows come and go.
  HWND b = CreateWindowEx(0, "", "b", WS_POPUP | WS_VISIBLE, 100, 100, 50, 50, nullptr, 0,
                          nullptr, DefWindowProc);
  const RECT bare{1000, 100, 1100, 200};
  ASSERT_TRUE(ClipCursor(&bare));
  DestroyWindow(b);
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.left, 1000);
  EXPECT_EQ(got.bottom, 200);
  ASSERT_TRUE(ClipCursor(&box));
  DestroyWindow(a);
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(got.left, 0);
  EXPECT_EQ(got.right, screen.cx);
  EXPECT_EQ(got.bottom, screen.cy);
  SetCursorPos(10, 900);
  GetCursorPos(&at);
  EXPECT_EQ(at.x, 10);
}

// A click into another field followed at once by keys: the keys go where
// the click put the focus, even when none of it was handled before they
// were typed.
TEST(InputSemantics, KeysTypedRightAfterAClickGoToTheClickedField) {
  std::vector<MSG> log;
  WNDPROC field = [&log](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_LBUTTONDOWN) SetFocus(h);
    if (m == WM_KEYDOWN || m == WM_CHAR) log.push_back(MSG{h, m, w, l, 0, {}});
    return DefWindowProc(h, m, w, l);
  };
  HWND top = CreateWindowEx(0, "", "dialog", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, 0,
                            nullptr, DefWindowProc);
  HWND first = CreateWindowEx(0, "", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 30, top, 1, nullptr, field);
  HWND second = CreateWindowEx(0, "", "", WS_CHILD | WS_VISIBLE, 10, 60, 200, 30, top, 2, nullptr, field);
  SetActiveWindow(top);
  SetFocus(first);
  Drain();
  const POINT inSecond{100 + 50, 100 + 70};
  InjectMouseMove(inSecond);
  InjectMouseButton(MouseButton::Left, true, inSecond);
  InjectMouseButton(MouseButton::Left, false, inSecond);
  InjectKey('B', true, U'b');
  InjectKey('B', false);
  InjectKey('C', true, U'c');
  InjectKey('C', false);
  Drain();
  EXPECT_EQ(GetFocus(), second);
  std::vector<std::pair<HWND, UINT>> got;
  for (const MSG& m : log) got.push_back({m.hwnd, m.message});
  const std::vector<std::pair<HWND, UINT>> expected = {
      {second, UINT(WM_KEYDOWN)}, {second, UINT(WM_CHAR)}, {second, UINT(WM_KEYDOWN)}, {second, UINT(WM_CHAR)}};
  EXPECT_EQ(got, expected);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1].wParam, WPARAM(U'b'));
  EXPECT_EQ(log[3].wParam, WPARAM(U'c'));
  DestroyWindow(top);
}

// GetKeyState answers as the key message being handled left the keys, not
// as they are now: a Ctrl+V whose keys all came and went before the window's
// thread got to them is still a Ctrl+V; once handled, the keys are as they are.
TEST(InputSemantics, AKeyHandledLateSeesTheKeysAsItLeftThem) {
  std::vector<std::pair<WPARAM, bool>> seen;  // key pressed, Ctrl down then
  HWND a = CreateWindowEx(0, "", "a", WS_POPUP | WS_VISIBLE, 500, 500, 300, 300, nullptr, 0, nullptr,
                          [&seen](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                            if (m == WM_KEYDOWN) seen.emplace_back(w, GetKeyState(VK_CONTROL) < 0);
                            return DefWindowProc(h, m, w, l);
                          });
  SetForegroundWindow(a);
  SetFocus(a);
  Drain();
  InjectKey(VK_CONTROL, true);
  InjectKey('V', true);
  InjectKey('V', false);
  InjectKey(VK_CONTROL, false);
  InjectKey('A', true);
  InjectKey('A', false);
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);  // as it is now: nothing handled
  Drain();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(WPARAM(VK_CONTROL), true));
  EXPECT_EQ(seen[1], std::make_pair(WPARAM('V'), true));
  EXPECT_EQ(seen[2], std::make_pair(WPARAM('A'), false));
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  InjectKey(VK_CONTROL, true);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);  // no key message handled: as it is now
  InjectKey(VK_CONTROL, false);
  Drain();
  DestroyWindow(a);
}
