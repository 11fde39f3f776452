// Touch contacts on the headless screen: WM_TOUCH to the windows registered
// for it (each contact staying with the window it first touched), the
// inputs behind the handle, and the first finger working the mouse on
// windows that take no touch.
#include <gtest/gtest.h>

#include <vector>

#include "Pump.h"
#include "ui/Touch.h"
#include "ui/Window.h"

namespace {

using uitest::Drain;

// Injected contacts are checked by what two kinds of window receive. Recording makes a 200 by 200
// window whose procedure appends touch records and left-button or move messages to a Seen, and
// each test injects contacts, drains, then compares those lists in order of arrival. The window
// holds its Seen by reference, so the Seen must outlive the window. A window registered for touch
// is expected to fill only the touch list, an unregistered one only the mouse list.
struct Seen {
  std::vector<ui::TOUCHINPUT> touches;
  std::vector<ui::UINT> mouse;
  ui::HTOUCHINPUT lastHandle = nullptr;
};

ui::HWND Recording(Seen& seen, int x, int y, bool touch) {
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "touch", ui::WS_POPUP | ui::WS_VISIBLE, x, y, 200, 200, nullptr, 0, nullptr,
      [&seen](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == ui::WM_TOUCH) {
          // The low word of the first parameter is the number of contacts in the message, so it
          // sizes the buffer before the handle is read.
          std::vector<ui::TOUCHINPUT> inputs(ui::LOWORD(w));
          const auto handle = reinterpret_cast<ui::HTOUCHINPUT>(l);
          EXPECT_TRUE(ui::GetTouchInputInfo(handle, static_cast<ui::UINT>(inputs.size()),
                                            inputs.data(), sizeof(ui::TOUCHINPUT)));
          seen.touches.insert(seen.touches.end(), inputs.begin(), inputs.end());
          // Kept past the close below, so that a test can show the closed handle no longer reads.
          seen.lastHandle = handle;
          ui::CloseTouchInputHandle(handle);
          return 0;
        }
        if (m == ui::WM_LBUTTONDOWN || m == ui::WM_LBUTTONUP || m == ui::WM_MOUSEMOVE)
          seen.mouse.push_back(m);
        return ui::DefWindowProc(h, m, w, l);
      });
  if (touch) {
    EXPECT_TRUE(ui::RegisterTouchWindow(hwnd, ui::TWF_FINETOUCH));
  }
  return hwnd;
}

TEST(Touch, ContactsReachTheWindowTheyFirstTouchedInHundredthsOfAPixel) {
  Seen left, right;
  ui::HWND a = Recording(left, 0, 0, true);
  ui::HWND b = Recording(right, 200, 0, true);
  uint32_t flags = 0;
  EXPECT_TRUE(ui::IsTouchWindow(a, &flags));
  EXPECT_EQ(flags, ui::TWF_FINETOUCH);

  ui::InjectTouch(7, ui::TOUCHEVENTF_DOWN, {150, 120});
  // Contact 7 is still down here, so 8 is a second finger and its records are expected without the
  // primary flag.
  ui::InjectTouch(8, ui::TOUCHEVENTF_DOWN, {50, 60});
  ui::InjectTouch(7, ui::TOUCHEVENTF_MOVE, {260, 130});  // over the other window
  ui::InjectTouch(7, ui::TOUCHEVENTF_UP, {270, 140});
  ui::InjectTouch(8, ui::TOUCHEVENTF_UP, {55, 65});
  ui::InjectTouch(9, ui::TOUCHEVENTF_MOVE, {10, 10});  // never came down: nothing
  Drain();

  struct Expected {
    uint32_t id;
    int32_t x, y;
    uint32_t flags;
  };
  // Positions are pixels times 100: x 150 becomes 15000. The move to x 260 lies over the right
  // window, yet is expected here as 26000. An up record drops the in-range flag, and 8 does not
  // become primary after 7 lifts.
  const Expected expected[] = {
      {7, 15000, 12000, ui::TOUCHEVENTF_DOWN | ui::TOUCHEVENTF_INRANGE | ui::TOUCHEVENTF_PRIMARY},
      {8, 5000, 6000, ui::TOUCHEVENTF_DOWN | ui::TOUCHEVENTF_INRANGE},
      {7, 26000, 13000, ui::TOUCHEVENTF_MOVE | ui::TOUCHEVENTF_INRANGE | ui::TOUCHEVENTF_PRIMARY},
      {7, 27000, 14000, ui::TOUCHEVENTF_UP | ui::TOUCHEVENTF_PRIMARY},
      {8, 5500, 6500, ui::TOUCHEVENTF_UP},
  };
  // Stops the test on a mismatch, since the loop indexes by the expected count. Five records also
  // mean that contact 9 added none.
  ASSERT_EQ(left.touches.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(left.touches[i].dwID, expected[i].id);
    EXPECT_EQ(left.touches[i].x, expected[i].x);
    EXPECT_EQ(left.touches[i].y, expected[i].y);
    EXPECT_EQ(left.touches[i].dwFlags, expected[i].flags);
  }
  EXPECT_TRUE(right.touches.empty());
  EXPECT_TRUE(left.mouse.empty());
  // A closed handle and a record of the wrong size read nothing.
  ui::TOUCHINPUT input;
  EXPECT_FALSE(ui::GetTouchInputInfo(left.lastHandle, 1, &input, sizeof(input)));
  EXPECT_FALSE(ui::GetTouchInputInfo(left.lastHandle, 1, &input, sizeof(input) - 4));
  EXPECT_FALSE(ui::CloseTouchInputHandle(left.lastHandle));

  // Unregistered, the window gets none.
  EXPECT_TRUE(ui::UnregisterTouchWindow(b));
  // Both points lie in the right window, which spans x 200 to 399, so an empty list comes from the
  // unregistering and not from a miss.
  ui::InjectTouch(3, ui::TOUCHEVENTF_DOWN, {300, 100});
  ui::InjectTouch(4, ui::TOUCHEVENTF_DOWN, {320, 100});
  ui::InjectTouch(4, ui::TOUCHEVENTF_UP, {320, 100});
  ui::InjectTouch(3, ui::TOUCHEVENTF_UP, {300, 100});
  Drain();
  EXPECT_TRUE(right.touches.empty());
  ui::DestroyWindow(a);
  ui::DestroyWindow(b);
}

TEST(Touch, TheFirstFingerWorksTheMouseOnAWindowThatTakesNoTouch) {
  Seen seen;
  ui::HWND plain = Recording(seen, 0, 0, false);
  ui::InjectTouch(1, ui::TOUCHEVENTF_DOWN, {40, 40});
  ui::InjectTouch(2, ui::TOUCHEVENTF_DOWN, {90, 90});  // a second finger: nothing
  ui::InjectTouch(1, ui::TOUCHEVENTF_MOVE, {60, 50});
  ui::InjectTouch(2, ui::TOUCHEVENTF_UP, {90, 90});
  ui::InjectTouch(1, ui::TOUCHEVENTF_UP, {60, 50});
  Drain();
  EXPECT_TRUE(seen.touches.empty());
  std::vector<ui::UINT> buttons;
  // The number of moves is not fixed, so they are left out; a click from the second finger would
  // still show as an extra entry.
  for (ui::UINT m : seen.mouse)
    if (m != ui::WM_MOUSEMOVE) buttons.push_back(m);
  EXPECT_EQ(buttons, (std::vector<ui::UINT>{ui::WM_LBUTTONDOWN, ui::WM_LBUTTONUP}));
  // The two button messages leave at least one move to make three.
  EXPECT_GE(seen.mouse.size(), 3u);  // moves to the finger as well
  ui::DestroyWindow(plain);
}

}  // namespace
