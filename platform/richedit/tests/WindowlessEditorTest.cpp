// The windowless editor in its sizable window on the headless screen: keys
// and characters under the limit, the dialog code, input-method text, grow
// requests, the right button, the focus leaving, and what it paints.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Pump.h"
#include "richedit/Windowless.h"
#include "ui/Display.h"
#include "ui/Ime.h"
#include "ui/Message.h"

namespace richedit {
namespace {

using uitest::Drain;

// Makes the editor's focus hook countable. The destructor takes the window down itself, while this
// class's OnFocusLost is still in force; in a base destructor the override would no longer be
// reached.
class Editor : public CSizedRichEdit {
 public:
  Editor() : CSizedRichEdit(5) {}
  ~Editor() override { DestroyOwnWindow(); }
  void OnFocusLost() override { ++focusLost; }
  // The flag and the event mask have to change together: the flag lets the window grow, and the
  // mask makes the text report that it needs more room. The repaint is for the corner grips, which
  // show only while the editor is growable.
  void Grow(bool on) {
    SetGrowableFlag(on);
    Text().SetEventMask(on ? ENM_REQUESTRESIZE : 0);
    ui::InvalidateRect(GetHWND(), nullptr, 0);
  }
  int focusLost = 0;
};

// Places a 200 by 40 pixel editor on a 600 by 400 page whose corner is at (100, 100) on the
// screen. The editor is a member and outlives TearDown, so the page's window is already gone when
// its destructor runs.
class WindowlessEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top = ui::CreateWindowEx(0, "", "page", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                             100, 100, 600, 400, nullptr, 0, nullptr,
                             [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                               return ui::DefWindowProc(h, m, w, l);
                             });
    ASSERT_TRUE(editor.Create(top, "", ui::WS_CHILD | ui::WS_VISIBLE, 0, {20, 20, 220, 60}));
    doc = editor.Text().Document();
    ASSERT_NE(doc, nullptr);
    ui::SetForegroundWindow(top);
    ui::SetFocus(editor.GetHWND());
    Drain();
  }
  void TearDown() override { ui::DestroyWindow(top); }

  // Enter and Tab send both a key code and a character, while Backspace sends the key alone.
  // Draining after each character lets a resize it causes happen before the next one is typed.
  void Type(const std::u32string& text) {
    for (char32_t c : text) {
      const int vk = c >= 'a' && c <= 'z' ? int(c - 'a' + 'A')
                     : c == U'\r'         ? int(ui::VK_RETURN)
                     : c == U'\t'         ? int(ui::VK_TAB)
                     : c == U'\b'         ? int(ui::VK_BACK)
                                          : 0;
      ui::InjectKey(vk, true, c == U'\b' ? 0 : c);
      ui::InjectKey(vk, false);
      Drain();
    }
  }
  // In screen coordinates, so positions compare directly with the page's rectangle and with
  // injected mouse points.
  ui::RECT Placed() {
    ui::RECT r{};
    ui::GetWindowRect(editor.GetHWND(), &r);
    return r;
  }

  ui::HWND top = nullptr;
  Editor editor;
  TextDocument* doc = nullptr;
};

TEST_F(WindowlessEditorTest, KeysTypeUpToTheLimitAndBackspaceTabAndEnterStayInTheEditor) {
  editor.Text().SetTextLimit(10);
  // "ab", the tab, "c" and the paragraph end make 5 positions. The "d" is typed and taken back,
  // "xyzuv" fills the document to 10, and "wqrst" is refused.
  Type(U"ab\tc\rd\bxyzuvwqrst");
  EXPECT_EQ(editor.Text().ReadText(), "ab\tc\r\nxyzuv");
  EXPECT_EQ(doc->Length(), 10);
}

// The two codes differ in one bit, 4. A multi-line editor sets it in every row here, a single-line
// one only when the query carries Backspace, so Enter remains with the dialog.
TEST_F(WindowlessEditorTest, TheDialogCodeAsksForEveryKeyOfAMultiLineEditor) {
  struct Case {
    ui::DWORD style;
    ui::WPARAM key;  // of the WM_KEYDOWN the query carries; 0: none
    ui::LRESULT code;
  };
  const Case cases[] = {
      {ES_MULTILINE | ES_AUTOVSCROLL, 0, 0x87},
      {ES_MULTILINE | ES_AUTOVSCROLL, ui::VK_BACK, 0x87},
      {ES_AUTOVSCROLL, 0, 0x83},
      {ES_AUTOVSCROLL, ui::VK_BACK, 0x87},
      {ES_AUTOVSCROLL, ui::VK_RETURN, 0x83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style << " key " << c.key);
    editor.Text().SetStyle(c.style);
    ui::MSG asked;
    asked.message = ui::WM_KEYDOWN;
    asked.wParam = c.key;
    // The query points to a local message, which is fine because SendMessage returns only after it
    // was answered. An lParam of 0 stands for a query without a message.
    EXPECT_EQ(ui::SendMessage(editor.GetHWND(), WM_GETDLGCODE, 0,
                              c.key ? reinterpret_cast<ui::LPARAM>(&asked) : 0),
              c.code);
  }
}

TEST_F(WindowlessEditorTest, ChineseFromTheInputMethodShowsWhileComposedAndBecomesText) {
  Type(U"a");
  ui::InjectImeComposition("ni hao", 6);
  Drain();
  EXPECT_EQ(doc->Composition(), "ni hao");
  EXPECT_EQ(editor.Text().ReadText(), "a");
  ui::InjectImeResult("你好");
  // The empty composition after the result ends the composing; it must not take the committed text
  // away again.
  ui::InjectImeComposition("", 0);
  Drain();
  EXPECT_EQ(editor.Text().ReadText(), "a你好");
  EXPECT_TRUE(doc->Composition().empty());
  ASSERT_TRUE(doc->Undo());  // the chosen text is one step
  EXPECT_EQ(editor.Text().ReadText(), "a");
}

TEST_F(WindowlessEditorTest, AGrowableEditorWidensAndHeightensWithItsTextAndNeverShrinks) {
  editor.Grow(true);
  const ui::RECT before = Placed();
  // While there is room on the page, a long line widens the editor to the right instead of
  // wrapping, so its height and its top left corner stay.
  Type(U"a line much longer than the editor is wide");
  const ui::RECT wide = Placed();
  EXPECT_GT(wide.Width(), before.Width());
  EXPECT_EQ(wide.left, before.left);
  EXPECT_EQ(wide.top, before.top);
  EXPECT_EQ(wide.Height(), before.Height());
  Type(U"\rnext\rand more");
  const ui::RECT tall = Placed();
  EXPECT_GT(tall.Height(), wide.Height());
  EXPECT_EQ(tall.Width(), wide.Width());
  EXPECT_EQ(tall.left, before.left);
  // The text holds 56 positions (42, then 14 with the two paragraph ends), so the last four
  // Backspaces meet an empty document. The window keeps its largest size all the same.
  Type(std::u32string(60, U'\b'));
  EXPECT_EQ(editor.Text().ReadText(), "");
  EXPECT_EQ(Placed(), tall);
  // Without the flag the text wraps inside the editor instead.
  editor.Grow(false);
  const ui::RECT fixed = Placed();
  Type(U"another line much longer than the editor is wide\r\r\r\r");
  EXPECT_EQ(Placed(), fixed);
}

TEST_F(WindowlessEditorTest, GrowingStopsAtThePagesRightEdgeWhereTheTextWraps) {
  editor.Grow(true);
  // The run has no spaces, so it has to break inside a word once the editor reaches the page's
  // edge.
  Type(std::u32string(120, U'w'));
  const ui::RECT placed = Placed();
  ui::RECT page{};
  ui::GetWindowRect(top, &page);
  EXPECT_LE(placed.right, page.right);
  EXPECT_GT(placed.Height(), 40);  // wrapped onto more lines
}

TEST_F(WindowlessEditorTest, ARightClickDoesNothing) {
  Type(U"kept");
  // Sent directly and not injected, because the returned 1 is part of what is checked.
  EXPECT_EQ(ui::SendMessage(editor.GetHWND(), ui::WM_RBUTTONDOWN, 0, ui::MAKELPARAM(30, 10)), 1);
  EXPECT_EQ(ui::SendMessage(editor.GetHWND(), ui::WM_RBUTTONUP, 0, ui::MAKELPARAM(30, 10)), 1);
  Drain();
  EXPECT_EQ(editor.Text().ReadText(), "kept");
  EXPECT_EQ(ui::GetFocus(), editor.GetHWND());
}

TEST_F(WindowlessEditorTest, TheFocusLeavingIsToldOnceAndEndsTheComposition) {
  ui::InjectImeComposition("zhong", 5);
  Drain();
  ui::SetFocus(top);
  Drain();
  // Counted by the test's override: one loss of focus gives one call, and the unfinished
  // composition is dropped with it.
  EXPECT_EQ(editor.focusLost, 1);
  EXPECT_FALSE(editor.Text().Focused());
  EXPECT_TRUE(doc->Composition().empty());
  // The page has the focus already, so asking again must not report a second loss.
  ui::SetFocus(top);
  EXPECT_EQ(editor.focusLost, 1);
}

TEST_F(WindowlessEditorTest, AClickPlacesTheCaretInTheText) {
  Type(U"abcdef");
  ui::RECT at{};
  ui::GetWindowRect(editor.GetHWND(), &at);
  // Left of the first character, inside the text rectangle.
  ui::InjectMouseButton(ui::MouseButton::Left, true, {at.left + 6, at.top + 8});
  ui::InjectMouseButton(ui::MouseButton::Left, false, {at.left + 6, at.top + 8});
  Drain();
  EXPECT_EQ(doc->Caret(), 0);
  // Typing shows that the click moved the real insertion point: the "x" lands in front of the
  // text.
  Type(U"x");
  EXPECT_EQ(editor.Text().ReadText(), "xabcdef");
}

// What the editor paints: white inside a dotted black frame, grips in the
// corners while it is growable, and its text in the text colour.
TEST_F(WindowlessEditorTest, PaintsItsTextInsideADottedFrameWithCornerGrips) {
  editor.Grow(true);
  editor.Text().SetTextColor(gdi::RGB(200, 0, 0));
  Type(U"Hi");
  ui::UpdateWindow(top);
  const auto shot = ui::CaptureWindowSurface(top);
  ASSERT_TRUE(shot);
  const ui::RECT r = Placed();
  // The capture starts at the page's corner, (100, 100) on the screen, so that much is taken off
  // to get from screen to picture coordinates.
  const int x0 = r.left - 100, y0 = r.top - 100, w = r.Width(), h = r.Height();
  auto rgb = [&](int x, int y) { return shot->GetPixel(x0 + x, y0 + y) & 0xFFFFFF; };
  // Each grip is a solid black square of 3 by 3 pixels, so the last one on an edge starts at w - 3
  // or h - 3.
  for (const ui::POINT corner :
       {ui::POINT{0, 0}, ui::POINT{w - 3, 0}, ui::POINT{0, h - 3}, ui::POINT{w - 3, h - 3}}) {
    for (int dy = 0; dy < 3; ++dy)
      for (int dx = 0; dx < 3; ++dx)
        EXPECT_EQ(rgb(corner.x + dx, corner.y + dy), 0u) << corner.x << "," << corner.y;
  }
  // The frame is dotted: along each edge both black and white pixels.
  auto dotted = [&](auto at, int length) {
    int black = 0, white = 0;
    // Four pixels at either end are skipped to keep the grips out of the count. On an edge of 200
    // pixels the other 192 must all be pure black or pure white, with some of each.
    for (int i = 4; i < length - 4; ++i) {
      const uint32_t c = at(i);
      black += c == 0;
      white += c == 0xFFFFFF;
    }
    return black > 0 && white > 0 && black + white == length - 8;
  };
  EXPECT_TRUE(dotted([&](int i) { return rgb(i, 0); }, w));
  EXPECT_TRUE(dotted([&](int i) { return rgb(i, h - 1); }, w));
  EXPECT_TRUE(dotted([&](int i) { return rgb(0, i); }, h));
  EXPECT_TRUE(dotted([&](int i) { return rgb(w - 1, i); }, h));
  // The text's ink is red.
  int red = 0;
  // Starting five pixels in keeps the frame and the grips out of the count.
  for (int y = 5; y < h - 5; ++y) {
    for (int x = 5; x < w - 5; ++x) {
      const uint32_t c = rgb(x, y);
      const int R = (c >> 16) & 0xFF, G = (c >> 8) & 0xFF, B = c & 0xFF;
      // Red has to exceed both other channels by more than 40. That accepts the softened edges of
      // the letters too, while white, black and grey never count.
      red += R > std::max(G, B) + 40;
    }
  }
  EXPECT_GT(red, 20);
}

}  // namespace
}  // namespace richedit
