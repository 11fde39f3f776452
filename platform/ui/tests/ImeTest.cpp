// The input method's messages on any backend: injected compositions reach
// the focus as the system's composition messages, the strings are readable
// while each message is handled, and the candidate window follows the caret.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pump.h"
#include "ui/Display.h"
#include "ui/Ime.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace ui;

namespace {

using uitest::Drain;

struct Seen {
  UINT msg;
  std::string text;  // the composition or result string announced
  int caret;
};

}  // namespace

TEST(Ime, InjectedCompositionBecomesCompositionMessagesThenCharacters) {
  std::vector<Seen> seen;
  std::u32string chars;
  HWND top = CreateWindowEx(0, "", "ime", WS_POPUP | WS_VISIBLE, 300, 200, 200, 100, nullptr, 0,
                            nullptr, DefWindowProc);
  HWND edit = CreateWindowEx(
      0, "", "edit", WS_CHILD | WS_VISIBLE, 10, 20, 150, 30, top, 0, nullptr,
      [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        std::string text;
        HIMC himc = ImmGetContext(h);
        switch (m) {
          case WM_IME_STARTCOMPOSITION:
          case WM_IME_ENDCOMPOSITION:
            seen.push_back({m, {}, 0});
            break;
          case WM_IME_COMPOSITION:
            ImmGetCompositionString(himc, (l & GCS_RESULTSTR) ? GCS_RESULTSTR : GCS_COMPSTR,
                                    &text);
            seen.push_back({m, text, ImmGetCompositionString(himc, GCS_CURSORPOS)});
            break;
          case WM_CHAR:
            chars.push_back(static_cast<char32_t>(w));
            break;
        }
        ImmReleaseContext(h, himc);
        return DefWindowProc(h, m, w, l);
      });
  SetForegroundWindow(top);
  SetFocus(edit);
  Drain();
  // Two updates queued before the window looks: each message still shows
  // its own string.
  InjectImeComposition("ni", 2);
  InjectImeComposition("ni hao", 6);
  InjectImeResult("你好");
  InjectImeComposition("", 0);  // the server's own end, after the result: nothing more
  Drain();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].msg, UINT(WM_IME_STARTCOMPOSITION));
  EXPECT_EQ(seen[1].text, "ni");
  EXPECT_EQ(seen[1].caret, 2);
  EXPECT_EQ(seen[2].text, "ni hao");
  EXPECT_EQ(seen[3].msg, UINT(WM_IME_COMPOSITION));
  EXPECT_EQ(seen[3].text, "你好");
  EXPECT_EQ(seen[4].msg, UINT(WM_IME_ENDCOMPOSITION));
  EXPECT_EQ(chars, U"你好");
  // A composition given up (empty before any result) ends without text.
  seen.clear();
  InjectImeComposition("x", 1);
  InjectImeComposition("", 0);
  Drain();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].text, "");
  EXPECT_EQ(seen[3].msg, UINT(WM_IME_ENDCOMPOSITION));
  EXPECT_EQ(chars, U"你好");
  DestroyWindow(top);
}

TEST(Ime, CandidateWindowFollowsTheCaretUnlessPlaced) {
  HWND top = CreateWindowEx(0, "", "ime", WS_POPUP | WS_VISIBLE, 300, 200, 200, 100, nullptr, 0,
                            nullptr, DefWindowProc);
  HWND edit = CreateWindowEx(0, "", "edit", WS_CHILD | WS_VISIBLE, 10, 20, 150, 30, top, 0,
                             nullptr, DefWindowProc);
  POINT pt;
  EXPECT_FALSE(ImmGetCandidatePos(edit, &pt));  // no caret, no place
  ASSERT_TRUE(CreateCaret(edit, 1, 16));
  SetCaretPos(40, 5);
  ASSERT_TRUE(ImmGetCandidatePos(edit, &pt));
  EXPECT_EQ(pt, (POINT{300 + 10 + 40, 200 + 20 + 5 + 16}));  // below the caret
  HIMC himc = ImmGetContext(edit);
  CANDIDATEFORM form;
  form.dwStyle = CFS_CANDIDATEPOS;
  form.ptCurrentPos = POINT{0, 30};
  ASSERT_TRUE(ImmSetCandidateWindow(himc, &form));
  SetCaretPos(60, 5);
  ASSERT_TRUE(ImmGetCandidatePos(edit, &pt));
  EXPECT_EQ(pt, (POINT{310, 250}));
  ImmReleaseContext(edit, himc);
  DestroyCaret();
  DestroyWindow(top);
}

// The caret is drawn inverted over what the window painted, blinks on the
// owner thread's clock, and survives the window repainting under it.
TEST(Caret, IsDrawnBlinksAndOutlivesARepaint) {
  ManualClock clock;
  SetClock(&clock);
  HWND top = CreateWindowEx(0, "", "caret", WS_POPUP | WS_VISIBLE, 300, 400, 100, 50, nullptr, 0,
                            nullptr, [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                              if (m == WM_PAINT) {
                                PAINTSTRUCT ps;
                                HDC dc = BeginPaint(h, &ps);
                                dc->FillSolidRect(RECT{0, 0, 100, 50}, gdi::RGB(255, 255, 255));
                                EndPaint(h, &ps);
                                return 0;
                              }
                              return DefWindowProc(h, m, w, l);
                            });
  UpdateWindow(top);
  Drain();
  auto pixel = [&](int x, int y) {
    auto s = CaptureWindowSurface(top);
    return s ? s->GetPixel(x, y) & 0xFFFFFF : 0xDEADBEEFu;
  };
  ASSERT_TRUE(CreateCaret(top, 2, 12));
  SetCaretPos(10, 5);
  EXPECT_EQ(pixel(10, 5), 0xFFFFFFu);  // hidden until shown
  ShowCaret(top);
  Drain();
  EXPECT_EQ(pixel(10, 5), 0u);
  EXPECT_EQ(pixel(11, 16), 0u);
  EXPECT_EQ(pixel(12, 5), 0xFFFFFFu);  // two pixels wide
  clock.Advance(GetCaretBlinkTime());
  Drain();
  EXPECT_EQ(pixel(10, 5), 0xFFFFFFu);
  clock.Advance(GetCaretBlinkTime());
  Drain();
  EXPECT_EQ(pixel(10, 5), 0u);
  InvalidateRect(top, nullptr, 1);
  UpdateWindow(top);
  Drain();
  EXPECT_EQ(pixel(10, 5), 0u);  // painted over, drawn again
  SetCaretPos(30, 5);
  Drain();
  EXPECT_EQ(pixel(10, 5), 0xFFFFFFu);
  EXPECT_EQ(pixel(30, 5), 0u);
  HideCaret(top);
  Drain();
  EXPECT_EQ(pixel(30, 5), 0xFFFFFFu);
  DestroyCaret();
  DestroyWindow(top);
  SetClock(nullptr);
}
