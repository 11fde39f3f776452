// The program's windows under each window manager people run (openbox,
// xfwm4, mutter) on a private X server, driven by X input (xdotool) and
// read back from the server and the manager: hidden windows are gone,
// activation asked by a click brings the window up with the keyboard, a
// flash shows once another program is in front, maximise and restore keep
// the window's rectangle, a caption drag moves it, dialogs stay above a
// shown window, and a window the user opens takes the keys.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PrivateDesktop.h"
#include "Pump.h"
#include "WindowManagers.h"
#include "ui/Display.h"
#include "ui/Flash.h"
#include "ui/Window.h"

namespace {

using uitest::Tool;
using uitest::WindowManagerKind;

// The test's own X connection: what the server and the manager say.
class Server {
 public:
  Server() : conn_(xcb_connect(nullptr, nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~Server() { xcb_disconnect(conn_); }
  bool ok() const { return !xcb_connection_has_error(conn_); }
  xcb_connection_t* conn() const { return conn_; }
  xcb_window_t root() const { return root_; }

  xcb_atom_t Atom(const char* name) const {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  }
  std::vector<uint32_t> List(xcb_window_t w, const char* name) const {
    auto* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    std::vector<uint32_t> v;
    if (r && r->format == 32) {
      const auto* p = static_cast<const uint32_t*>(xcb_get_property_value(r));
      v.assign(p, p + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return v;
  }
  bool HasState(xcb_window_t w, const char* state) const {
    const auto states = List(w, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), Atom(state)) != states.end();
  }
  // ICCCM WM_STATE: 1 normal, 3 iconic (0: none, withdrawn).
  uint32_t WmState(xcb_window_t w) const {
    const auto v = List(w, "WM_STATE");
    return v.empty() ? 0 : v[0];
  }
  xcb_window_t ActiveWindow() const {
    const auto v = List(root_, "_NET_ACTIVE_WINDOW");
    return v.empty() ? 0 : v[0];
  }
  xcb_window_t Focus() const {
    auto* r = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    const xcb_window_t f = r ? r->focus : 0;
    free(r);
    return f;
  }
  bool Viewable(xcb_window_t w) const {
    auto* a = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
    const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return v;
  }
  // Managed by the window manager: in its list of client windows.
  bool Managed(xcb_window_t w) const {
    const auto clients = List(root_, "_NET_CLIENT_LIST");
    return std::find(clients.begin(), clients.end(), w) != clients.end();
  }
  // The window's rectangle on the screen.
  ui::RECT Rect(xcb_window_t w) const {
    auto* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(
        conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr);
    ui::RECT r{};
    if (g && t) r = ui::RECT{t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
    free(g);
    free(t);
    return r;
  }
  // A window of another program, mapped at the rectangle.
  xcb_window_t Foreign(const ui::RECT& r, const char* title) {
    const xcb_window_t w = xcb_generate_id(conn_);
    const uint32_t white[] = {0xFFFFFF};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, root_, static_cast<int16_t>(r.left),
                      static_cast<int16_t>(r.top), static_cast<uint16_t>(r.Width()),
                      static_cast<uint16_t>(r.Height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, white);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(title)), title);
    // Placed where asked (a program-given place).
    uint32_t hints[18] = {};
    hints[0] = 1u | 4u;  // USPosition, PPosition
    hints[1] = static_cast<uint32_t>(r.left);
    hints[2] = static_cast<uint32_t>(r.top);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(conn_, w);
    xcb_flush(conn_);
    return w;
  }

 private:
  xcb_connection_t* conn_;
  xcb_window_t root_ = 0;
};

xcb_window_t XIdOf(const std::string& title) {
  auto r = Tool({"xdotool", "search", "--name", "^" + title + "$"});
  return r.exit_code == 0 ? static_cast<xcb_window_t>(std::stoul(r.output)) : 0;
}

void Click(int x, int y) {
  Tool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

std::string Show(const ui::RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) +
         "x" + std::to_string(r.Height());
}

class WindowManagers : public ::testing::TestWithParam<WindowManagerKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wm_.WaitReady()) << uitest::NameOf(GetParam()) << " did not come up:\n"
                                 << wm_.Log();
    ASSERT_TRUE(server_.ok());
  }

  // One of ours is shown and managed.
  xcb_window_t WaitManaged(const char* title) {
    xcb_window_t id = 0;
    EXPECT_TRUE(uitest::PumpUntil([&] {
      ui::GetBackend().Flush();
      id = XIdOf(title);
      return id && server_.Managed(id) && server_.Viewable(id);
    })) << title
        << "\n"
        << wm_.Log();
    return id;
  }

  // Our window with this procedure, a popup the program draws itself.
  static ui::HWND Top(const char* title, const ui::RECT& r, ui::WNDPROC proc, ui::DWORD exStyle = 0,
                      ui::HWND owner = nullptr) {
    return ui::CreateWindowEx(exStyle, "", title, ui::WS_POPUP | ui::WS_CAPTION, r.left, r.top,
                              r.Width(), r.Height(), owner, 0, nullptr,
                              proc ? proc : ui::DefWindowProc);
  }

  uitest::PrivateDesktop desktop_;
  uitest::RealWindowManager wm_{desktop_.display(), GetParam()};
  Server server_;
};

// Shown and hidden again at once, before the window manager has mapped it,
// and shown and hidden once managed: hidden, it is gone, and shown again it
// comes back.
TEST_P(WindowManagers, AHiddenWindowIsGoneAndComesBackWhenShown) {
  ui::HWND main = Top("Main", {50, 50, 350, 250}, nullptr);
  ui::ShowWindow(main, ui::SW_SHOW);
  WaitManaged("Main");
  ui::HWND box = Top("Wait", {100, 100, 300, 180}, nullptr, 0, main);
  for (int round = 0; round < 10; ++round) {
    ui::ShowWindow(box, ui::SW_SHOW);
    if (round % 2) WaitManaged("Wait");
    ui::ShowWindow(box, ui::SW_HIDE);
    ui::GetBackend().Flush();
  }
  const xcb_window_t id = XIdOf("Wait");
  ASSERT_NE(id, 0u);
  // The manager has dealt with all of it once a window of the test's own,
  // mapped after, is managed.
  const xcb_window_t later = server_.Foreign({600, 400, 700, 500}, "Later");
  ASSERT_TRUE(uitest::PumpUntil([&] { return server_.Managed(later); })) << wm_.Log();
  EXPECT_FALSE(server_.Viewable(id));
  EXPECT_FALSE(server_.Managed(id));
  ui::ShowWindow(box, ui::SW_SHOW);
  EXPECT_NE(WaitManaged("Wait"), 0u);
  ui::DestroyWindow(box);
  ui::DestroyWindow(main);
}

// A click on the program (a tray icon, an override-redirect window the
// manager leaves alone) that brings its main window up, while another
// program's window is active: the main window becomes active with the
// keyboard; once the other program is active again a flash shows; a
// minimised main window comes back.
TEST_P(WindowManagers, AClickThatBringsTheMainWindowUpGivesItTheKeyboard) {
  ui::HWND main = Top("Main", {50, 50, 350, 250}, nullptr);
  static ui::HWND sMain;
  sMain = main;
  ui::HWND icon =
      ui::CreateWindowEx(ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE, "",
                         "Icon", ui::WS_POPUP, 1200, 980, 30, 30, nullptr, 0, nullptr,
                         [](ui::HWND h, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
                           if (m == ui::WM_LBUTTONDOWN) ui::SetForegroundWindow(sMain);
                           return ui::DefWindowProc(h, m, wp, lp);
                         });
  ui::ShowWindow(main, ui::SW_SHOW);
  ui::ShowWindow(icon, ui::SW_SHOWNA);
  const xcb_window_t mainId = WaitManaged("Main");
  ASSERT_NE(mainId, 0u);
  // Over part of the main window (a window in full view needs no flash).
  const xcb_window_t other = server_.Foreign({300, 200, 900, 700}, "Other");
  ASSERT_TRUE(uitest::PumpUntil([&] { return server_.Managed(other); }));

  auto otherInFront = [&] {
    Click(700, 500);
    return uitest::PumpUntil(
        [&] { return server_.ActiveWindow() == other && ui::GetForegroundWindow() == nullptr; });
  };
  auto mainInFront = [&] {
    return uitest::PumpUntil([&] {
      return server_.ActiveWindow() == mainId && server_.Focus() == mainId &&
             ui::GetForegroundWindow() == main;
    });
  };
  ASSERT_TRUE(otherInFront()) << wm_.Log();
  Click(1215, 995);
  EXPECT_TRUE(mainInFront()) << "active " << server_.ActiveWindow() << " focus " << server_.Focus()
                             << "\n"
                             << wm_.Log();

  // The other program in front again: the flash shows on the main window.
  ASSERT_TRUE(otherInFront()) << wm_.Log();
  ui::FlashWindow(main, 1);
  ui::GetBackend().Flush();
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return server_.HasState(mainId, "_NET_WM_STATE_DEMANDS_ATTENTION"); }));

  // Minimised, it is restored as it comes up.
  ui::ShowWindow(main, ui::SW_MINIMIZE);
  ui::GetBackend().Flush();
  ASSERT_TRUE(uitest::PumpUntil([&] { return server_.WmState(mainId) == 3; }));
  Click(1215, 995);
  EXPECT_TRUE(mainInFront()) << wm_.Log();
  EXPECT_FALSE(ui::IsIconic(main));
  EXPECT_EQ(server_.WmState(mainId), 1u);
  ui::DestroyWindow(icon);
  ui::DestroyWindow(main);
}

// Maximised and restored: the window manager sizes the window to the work
// area (never to a full screen), gives back its rectangle, and clicks land
// where the window is drawn.
TEST_P(WindowManagers, MaximiseAndRestoreKeepTheRectangleAndClicksLandWhereDrawn) {
  static ui::POINT sPressed;
  sPressed = ui::POINT{-1, -1};
  ui::HWND main = Top("Main", {200, 150, 600, 450},
                      [](ui::HWND h, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
                        if (m == ui::WM_LBUTTONDOWN)
                          sPressed = ui::POINT{ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)};
                        return ui::DefWindowProc(h, m, wp, lp);
                      });
  ui::ShowWindow(main, ui::SW_SHOW);
  const xcb_window_t id = WaitManaged("Main");
  ASSERT_NE(id, 0u);
  const ui::RECT restored{200, 150, 600, 450};
  auto clickLands = [&](const ui::RECT& at) {
    sPressed = ui::POINT{-1, -1};
    Click(at.left + 37, at.top + 23);
    return uitest::PumpUntil([&] { return sPressed.x == 37 && sPressed.y == 23; });
  };
  auto settledAt = [&](const ui::RECT& want) {
    ui::RECT layer{}, shown{};
    const bool ok = uitest::PumpUntil([&] {
      ui::GetWindowRect(main, &layer);
      shown = server_.Rect(id);
      return layer == want && shown == want;
    });
    EXPECT_TRUE(ok) << "layer " << Show(layer) << " shown " << Show(shown) << " want " << Show(want)
                    << "\n"
                    << wm_.Log();
    return ok;
  };
  ASSERT_TRUE(settledAt(restored));

  ui::ShowWindow(main, ui::SW_SHOWMAXIMIZED);
  EXPECT_TRUE(settledAt(ui::GetWorkArea()));
  EXPECT_TRUE(uitest::PumpUntil([&] {
    return server_.HasState(id, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           server_.HasState(id, "_NET_WM_STATE_MAXIMIZED_HORZ");
  }));
  EXPECT_FALSE(server_.HasState(id, "_NET_WM_STATE_FULLSCREEN"));
  EXPECT_TRUE(clickLands(ui::GetWorkArea()));

  ui::ShowWindow(main, ui::SW_RESTORE);
  EXPECT_TRUE(settledAt(restored));
  EXPECT_FALSE(server_.HasState(id, "_NET_WM_STATE_FULLSCREEN"));
  EXPECT_TRUE(uitest::PumpUntil([&] {
    return !server_.HasState(id, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           !server_.HasState(id, "_NET_WM_STATE_MAXIMIZED_HORZ");
  }));
  EXPECT_FALSE(ui::IsZoomed(main));
  EXPECT_TRUE(clickLands(restored));
  ui::DestroyWindow(main);
}

// A press on the caption, a move and a release by X input move the window:
// the window manager moves it, and the window layer follows.
TEST_P(WindowManagers, ACaptionDragMovesTheWindow) {
  static bool sPressed;
  sPressed = false;
  ui::HWND main = Top("Main", {200, 150, 600, 450},
                      [](ui::HWND h, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
                        if (m == ui::WM_LBUTTONDOWN && ui::GET_Y_LPARAM(lp) < 30) {
                          sPressed = true;
                          ui::POINT p{ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)};
                          ui::ClientToScreen(h, &p);
                          return ui::SendMessage(h, ui::WM_NCLBUTTONDOWN, 2 /* HTCAPTION */,
                                                 ui::MAKELPARAM(p.x, p.y));
                        }
                        return ui::DefWindowProc(h, m, wp, lp);
                      });
  ui::ShowWindow(main, ui::SW_SHOW);
  const xcb_window_t id = WaitManaged("Main");
  ASSERT_NE(id, 0u);
  Tool({"xdotool", "mousemove", "--sync", "300", "160", "mousedown", "1"});
  ASSERT_TRUE(uitest::PumpUntil([] { return sPressed; }));
  ui::GetBackend().Flush();
  for (int step = 0; step < 8; ++step) Tool({"xdotool", "mousemove_relative", "--", "10", "6"});
  const ui::RECT want{280, 198, 680, 498};
  // However soon the manager took the pointer, a move after that places
  // the window: the pointer wiggles until it is there.
  ui::RECT shown{};
  const bool moved = uitest::PumpUntil([&] {
    Tool({"xdotool", "mousemove_relative", "--", "1", "0", "mousemove_relative", "--", "-1", "0"});
    shown = server_.Rect(id);
    return shown == want;
  });
  Tool({"xdotool", "mouseup", "1"});
  EXPECT_TRUE(moved) << Show(shown) << "\n" << wm_.Log();
  ui::RECT layer{};
  EXPECT_TRUE(uitest::PumpUntil([&] {
    ui::GetWindowRect(main, &layer);
    return layer == want;
  })) << Show(layer);
  ui::DestroyWindow(main);
}

// A dialog owned by a window that hid itself as it opened the dialog stays
// above the shown main window and has a taskbar entry; one owned by the
// shown main window stays above it and has none.
TEST_P(WindowManagers, ADialogWhoseOwnerIsHiddenStaysAboveTheMainWindow) {
  ui::HWND main = Top("Main", {50, 50, 650, 550}, nullptr);
  ui::ShowWindow(main, ui::SW_SHOW);
  const xcb_window_t mainId = WaitManaged("Main");
  ui::HWND request = Top("Request", {100, 100, 400, 300}, nullptr, 0, main);
  ui::ShowWindow(request, ui::SW_SHOW);
  WaitManaged("Request");
  ui::ShowWindow(request, ui::SW_HIDE);
  ui::HWND reply = Top("Reply", {150, 150, 450, 350}, nullptr, ui::WS_EX_TOOLWINDOW, request);
  ui::HWND owned = Top("Owned", {200, 200, 500, 400}, nullptr, ui::WS_EX_TOOLWINDOW, main);
  ui::ShowWindow(reply, ui::SW_SHOW);
  ui::ShowWindow(owned, ui::SW_SHOW);
  const xcb_window_t replyId = WaitManaged("Reply"), ownedId = WaitManaged("Owned");
  ASSERT_NE(replyId, 0u);
  ASSERT_NE(ownedId, 0u);
  EXPECT_EQ(server_.List(replyId, "WM_TRANSIENT_FOR"), std::vector<uint32_t>{mainId});
  EXPECT_FALSE(server_.HasState(replyId, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_EQ(server_.List(ownedId, "WM_TRANSIENT_FOR"), std::vector<uint32_t>{mainId});
  EXPECT_TRUE(server_.HasState(ownedId, "_NET_WM_STATE_SKIP_TASKBAR"));
  // A click on the main window leaves the reply above it.
  Click(600, 500);
  ASSERT_TRUE(uitest::PumpUntil([&] { return server_.ActiveWindow() == mainId; })) << wm_.Log();
  auto above = [&] {
    const auto stack = server_.List(server_.root(), "_NET_CLIENT_LIST_STACKING");  // bottom first
    const auto m = std::find(stack.begin(), stack.end(), mainId);
    const auto r = std::find(stack.begin(), stack.end(), replyId);
    return m != stack.end() && r != stack.end() && r > m;
  };
  EXPECT_TRUE(uitest::PumpUntil(above)) << wm_.Log();
  for (ui::HWND h : {owned, reply, request, main}) ui::DestroyWindow(h);
}

// A window the user opens by a click takes the keyboard: Esc reaches it
// without another click, also after a wait box of its own came and went.
TEST_P(WindowManagers, AWindowTheUserOpensTakesTheKeys) {
  static ui::HWND sView, sWait;
  static int sEscapes;
  sEscapes = 0;
  ui::WNDPROC viewProc = [](ui::HWND h, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
    if (m == ui::WM_KEYDOWN && wp == ui::VK_ESCAPE) ++sEscapes;
    return ui::DefWindowProc(h, m, wp, lp);
  };
  ui::HWND main = Top("Main", {50, 50, 450, 350},
                      [](ui::HWND h, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
                        if (m == ui::WM_LBUTTONDOWN) ui::ShowWindow(sView, ui::SW_SHOW);
                        return ui::DefWindowProc(h, m, wp, lp);
                      });
  sView = Top("View", {500, 100, 800, 400}, viewProc, ui::WS_EX_TOOLWINDOW, main);
  sWait = Top("Busy", {550, 200, 750, 260}, nullptr, ui::WS_EX_TOOLWINDOW, sView);
  ui::ShowWindow(main, ui::SW_SHOW);
  const xcb_window_t mainId = WaitManaged("Main");
  Click(200, 200);
  const xcb_window_t viewId = WaitManaged("View");
  ASSERT_NE(viewId, 0u);
  EXPECT_TRUE(uitest::PumpUntil([&] { return server_.Focus() == viewId; }))
      << "focus " << server_.Focus() << " main " << mainId << "\n"
      << wm_.Log();
  Tool({"xdotool", "key", "Escape"});
  EXPECT_TRUE(uitest::PumpUntil([] { return sEscapes == 1; }));

  // Its wait box comes and goes: the keys are the view's again.
  ui::ShowWindow(sWait, ui::SW_SHOW);
  WaitManaged("Busy");
  ui::ShowWindow(sWait, ui::SW_HIDE);
  ui::GetBackend().Flush();
  EXPECT_TRUE(uitest::PumpUntil([&] { return server_.Focus() == viewId; }))
      << "focus " << server_.Focus() << " active " << server_.ActiveWindow() << " view " << viewId
      << " main " << mainId << " busy " << XIdOf("Busy") << "\n"
      << wm_.Log();
  Tool({"xdotool", "key", "Escape"});
  EXPECT_TRUE(uitest::PumpUntil([] { return sEscapes == 2; }));
  for (ui::HWND h : {sWait, sView, main}) ui::DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowManagers,
                         ::testing::Values(WindowManagerKind::Openbox, WindowManagerKind::Xfwm4,
                                           WindowManagerKind::Mutter),
                         [](const ::testing::TestParamInfo<WindowManagerKind>& info) {
                           return uitest::NameOf(info.param);
                         });

}  // namespace
