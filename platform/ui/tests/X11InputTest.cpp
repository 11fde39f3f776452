// Pointer and focus on a real X server: leaving the program's windows,
// capture that follows the pointer outside, and activation by focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrivateDesktop.h"
#include "ui/Window.h"

namespace {

struct Log {
  std::vector<ui::MSG> msgs;
  bool Has(ui::HWND h, ui::UINT m) const {
    for (const auto& x : msgs)
      if (x.hwnd == h && x.message == m) return true;
    return false;
  }
};

ui::HWND LoggedWindow(Log& log, const char* title, int x, int y) {
  ui::HWND h = ui::CreateWindowEx(
      0, "", title, ui::WS_POPUP | ui::WS_VISIBLE, x, y, 200, 150, nullptr, 0, nullptr,
      [&log](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        log.msgs.push_back(ui::MSG{h, m, w, l, 0, {}});
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::UpdateWindow(h);
  return h;
}

// Moves the pointer onto the window (at 100,100) and waits for it to see it.
bool PointerInto(const Log& log, ui::HWND h) {
  ui::GetBackend().Flush();
  return uitest::Tool({"xdotool", "mousemove", "150", "150"}).exit_code == 0 &&
         uitest::PumpUntil([&] { return log.Has(h, ui::WM_MOUSEMOVE); });
}

std::string XIdOf(const char* title) {
  auto r = uitest::Tool({"xdotool", "search", "--name", std::string("^") + title + "$"});
  return r.exit_code == 0 ? r.output.substr(0, r.output.find('\n')) : std::string();
}

}  // namespace

// A hover highlight must clear when the pointer leaves for the desktop.
TEST(X11Input, LeavingTheProgramSendsMouseLeave) {
  uitest::PrivateDesktop desktop;
  Log log;
  ui::HWND h = LoggedWindow(log, "hover", 100, 100);
  ASSERT_TRUE(PointerInto(log, h));
  ui::TRACKMOUSEEVENT tme;
  tme.dwFlags = ui::TME_LEAVE;
  tme.hwndTrack = h;
  ASSERT_TRUE(ui::TrackMouseEvent(&tme));
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "700", "700"}).exit_code, 0);
  EXPECT_TRUE(uitest::PumpUntil([&] { return log.Has(h, ui::WM_MOUSELEAVE); }));
  ui::DestroyWindow(h);
}

// With capture the window keeps getting the pointer outside itself.
TEST(X11Input, CaptureFollowsThePointerOutsideTheWindow) {
  uitest::PrivateDesktop desktop;
  Log log;
  ui::HWND h = LoggedWindow(log, "capture", 100, 100);
  ASSERT_TRUE(PointerInto(log, h));
  ui::SetCapture(h);
  ui::GetBackend().Flush();
  log.msgs.clear();
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "600", "500"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] {
    for (const auto& m : log.msgs)
      if (m.message == ui::WM_MOUSEMOVE && ui::GET_X_LPARAM(m.lParam) == 500) return true;
    return false;
  }));
  ui::ReleaseCapture();
  ui::DestroyWindow(h);
}

// Focus given by the desktop activates the window; focus on another
// program's window deactivates the program.
TEST(X11Input, FocusFromTheDesktopActivates) {
  uitest::PrivateDesktop desktop;
  Log log;
  ui::HWND a = LoggedWindow(log, "first", 100, 100);
  ui::HWND b = LoggedWindow(log, "second", 400, 100);
  ui::SetForegroundWindow(a);
  ui::GetBackend().Flush();
  const std::string bId = XIdOf("second");
  ASSERT_FALSE(bId.empty());
  ASSERT_EQ(uitest::Tool({"xdotool", "windowfocus", "--sync", bId}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetForegroundWindow() == b; }));
  EXPECT_TRUE(log.Has(b, ui::WM_SETFOCUS));
  // The root window stands for another program's window.
  log.msgs.clear();
  auto root = uitest::Tool({"xdotool", "search", "--maxdepth", "0", "--name", ""});
  ASSERT_EQ(root.exit_code, 0);
  ASSERT_EQ(uitest::Tool({"xdotool", "windowfocus", root.output.substr(0, root.output.find('\n'))})
                .exit_code,
            0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return log.Has(b, ui::WM_KILLFOCUS); }));
  EXPECT_TRUE(log.Has(b, ui::WM_ACTIVATEAPP));
  EXPECT_EQ(ui::GetForegroundWindow(), nullptr);
  ui::DestroyWindow(a);
  ui::DestroyWindow(b);
}
