// A top-level window activated again gives the keyboard focus back to the
// child that had it when the window was deactivated (or disabled under a
// modal dialog), as the system's default activation handling does.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Modal.h"
#include "ui/Window.h"

using namespace ui;

namespace {

HWND Make(const char* name, DWORD style, int x, int y, int w, int h, HWND parent, UINT_PTR id) {
  return CreateWindowEx(0, "", name, style, x, y, w, h, parent, id, nullptr, DefWindowProc);
}

void Drain() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

struct Frame {
  HWND top = nullptr;
  HWND first = nullptr;  // a child that is not the focused one
  HWND input = nullptr;  // a grandchild, focused before the deactivation
  HWND other = nullptr;  // another top-level window of the program
};

struct Case {
  std::string name;
  // Moves the activation away from f.top, and back.
  std::function<void(Frame&)> awayAndBack;
  // Which window has the focus afterwards.
  std::function<HWND(const Frame&)> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ActivationFocus : public ::testing::TestWithParam<Case> {};

TEST_P(ActivationFocus, GivesTheFocusBack) {
  Frame f;
  f.top = Make("frame", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, 0);
  f.first = Make("first", WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, f.top, 1);
  HWND panel = Make("panel", WS_CHILD | WS_VISIBLE, 10, 40, 200, 100, f.top, 2);
  f.input = Make("input", WS_CHILD | WS_VISIBLE, 5, 5, 150, 40, panel, 3);
  f.other = Make("other", WS_POPUP | WS_VISIBLE, 400, 0, 100, 100, nullptr, 0);
  for (HWND h : {f.top, f.first, panel, f.input, f.other}) ASSERT_NE(h, nullptr);
  SetActiveWindow(f.top);
  SetFocus(f.input);
  ASSERT_EQ(GetFocus(), f.input);
  GetParam().awayAndBack(f);
  Drain();
  EXPECT_EQ(GetActiveWindow(), f.top);
  EXPECT_EQ(GetFocus(), GetParam().expected(f));
  for (HWND h : {f.top, f.other})
    if (IsWindow(h)) DestroyWindow(h);
  Drain();
}

HWND TheInput(const Frame& f) { return f.input; }
HWND TheFrame(const Frame& f) { return f.top; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ActivationFocus,
    ::testing::Values(
        // A modal dialog over the frame, as the file dialog makes it: the
        // frame is disabled first, the dialog shown and focused, then hidden
        // and destroyed, and the frame enabled again.
        Case{"ModalDialogClosed",
             [](Frame& f) {
               {
                 ModalLoop loop(f.top);
                 HWND dialog = Make("dialog", WS_POPUP, 50, 50, 200, 100, f.top, 0);
                 HWND name = Make("name", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, dialog, 1);
                 ShowWindow(dialog, SW_SHOW);
                 SetFocus(name);
                 EXPECT_EQ(GetActiveWindow(), dialog);
                 loop.End(IDOK);
                 loop.Run();
                 ShowWindow(dialog, SW_HIDE);
                 DestroyWindow(dialog);
               }
               Drain();
             },
             TheInput},
        Case{"AnotherWindowActivated",
             [](Frame& f) {
               SetActiveWindow(f.other);
               EXPECT_EQ(GetFocus(), f.other);
               SetActiveWindow(f.top);
             },
             TheInput},
        Case{"AnotherProgramActivated",
             [](Frame& f) {
               InjectActivation(nullptr);
               Drain();
               EXPECT_EQ(GetFocus(), nullptr);
               InjectActivation(f.top);
             },
             TheInput},
        // The child that had the focus is gone, or cannot take it now: the
        // frame itself takes it.
        Case{"ChildDestroyedMeanwhile",
             [](Frame& f) {
               SetActiveWindow(f.other);
               DestroyWindow(f.input);
               SetActiveWindow(f.top);
             },
             TheFrame},
        Case{"ChildDisabledMeanwhile",
             [](Frame& f) {
               SetActiveWindow(f.other);
               EnableWindow(f.input, 0);
               SetActiveWindow(f.top);
             },
             TheFrame},
        // The frame had the focus itself when it was deactivated: it keeps it,
        // whatever child had it before.
        Case{"FrameFocusedItself",
             [](Frame& f) {
               SetFocus(f.top);
               SetActiveWindow(f.other);
               SetActiveWindow(f.top);
             },
             TheFrame},
        // A child focused while the frame is active stays focused when the
        // frame is activated again through a click on it.
        Case{"FocusStillInside",
             [](Frame& f) {
               SetFocus(f.first);
               SetActiveWindow(f.top);
             },
             [](const Frame& f) { return f.first; }}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
