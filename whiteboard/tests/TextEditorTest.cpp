// The in-place text editor of a page shown in a window of the headless
// screen: where it opens, what typing into it (keys and the input method)
// places and sends when the edit ends, the style it takes, and dragging its
// border.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "CanvasFixture.h"
#include "ui/Display.h"
#include "ui/Ime.h"
#include "ui/Message.h"
#include "whiteboard/Compression.h"
#include "whiteboard/FrameObjects.h"

namespace {

using namespace whiteboard;
using namespace network::session;

void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

// Serves the queue until done() holds (the deadline only bounds a hang).
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Drain();
    ui::WaitMessageFor(std::chrono::milliseconds(20));
  }
  return true;
}

std::string StringRecordText(const std::vector<uint8_t>& record) {
  std::string text;
  if (!DecompressText(wb::Load<int32_t>(record.data(), wb::kStringLength), &text,
                      record.data() + wb::kStringText))
    return "<unpacked>";
  return text;
}

// The page in a window at (0, 0) of the screen: the window paints it, and
// the page puts its editor into it.
struct TextEditorTest : wbtest::ShownPageTest {
  void SetUp() override {
    window = ui::CreateWindowEx(0, "", "page", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                                0, 0, 600, 400, nullptr, 0, nullptr,
                                [this](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
                                  if (m != ui::WM_PAINT || !page)
                                    return ui::DefWindowProc(h, m, w, l);
                                  ui::PAINTSTRUCT ps;
                                  ui::HDC dc = ui::BeginPaint(h, &ps);
                                  gdi::Bitmap pixels(600, 400);
                                  page->Paint(pixels);
                                  dc->DrawBitmap(pixels, 0, 0, 600, 400, nullptr);
                                  ui::EndPaint(h, &ps);
                                  return ui::LRESULT{0};
                                });
    ASSERT_TRUE(window);
    ui::SetForegroundWindow(window);
    canvas.SetPageWindow(window);
    ShowPage(600, 400);
    host.toolType = TOOL_TEXT;
  }
  void TearDown() override {
    ui::DestroyWindow(window);
    Drain();
  }

  void Click(int x, int y) {
    host.now += 250;
    page->OnLButtonDown(kLeftButton, x, y);
    page->OnLButtonUp(0, x, y);
    Drain();
  }
  void Type(const std::string& ascii) {
    for (char c : ascii) {
      const int vk = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c == '\r' ? ui::VK_RETURN : 0;
      ui::InjectKey(vk, true, static_cast<char32_t>(c));
      ui::InjectKey(vk, false);
      Drain();
    }
  }
  CWhiteBoardRichEditCtrl* Editor() { return page->TextEditor(); }
  ui::RECT EditorRect() {
    ui::RECT r{};
    ui::GetWindowRect(Editor()->GetHWND(), &r);
    return r;
  }
  XToolCustom* Box(size_t i = 0) { return static_cast<XToolCustom*>(page->Objects().GetAt(i)); }
  // The bounds of the ink of colour-ish pixels inside r (screen pixels).
  struct Ink {
    int top = 1 << 20, bottom = -1, count = 0;
    uint32_t sample = 0;
  };
  Ink InkIn(const gdi::Bitmap& shot, const ui::RECT& r) {
    Ink ink;
    for (int y = r.top + 6; y < r.bottom - 6; ++y) {
      for (int x = r.left + 6; x < r.right - 6; ++x) {
        const uint32_t c = shot.GetPixel(x, y) & 0xFFFFFF;
        const int R = (c >> 16) & 0xFF, G = (c >> 8) & 0xFF, B = c & 0xFF;
        if (std::max({R, G, B}) - std::min({R, G, B}) < 60) continue;  // white, greys, caret
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        if (ink.count++ == 0 || std::max({R, G, B}) - std::min({R, G, B}) > 150) ink.sample = c;
      }
    }
    return ink;
  }

  ui::HWND window = nullptr;
};

TEST_F(TextEditorTest, AClickOpensTheEditorOverANewBoxAndWhatIsTypedIsPlacedWhenTheFocusLeaves) {
  Click(100, 80);
  ASSERT_NE(Editor(), nullptr);
  ASSERT_TRUE(Editor()->IsShown());
  EXPECT_EQ(ui::GetFocus(), Editor()->GetHWND());
  const ui::RECT at = EditorRect();
  EXPECT_EQ(at.left, 100);
  EXPECT_EQ(at.top, 80);
  EXPECT_EQ(at.Width(), CWhiteBoardRichEditCtrl::kMinWidth);
  EXPECT_TRUE(host.sent.empty());

  Type("hello\rboard");
  // A click elsewhere with the text tool ends the edit and opens nothing.
  Click(400, 300);
  EXPECT_FALSE(Editor()->IsShown());
  EXPECT_EQ(page->EditTool(), nullptr);
  ASSERT_EQ(page->Objects().GetCount(), 1u);
  EXPECT_EQ(Box()->GetText(), "hello\r\nboard");
  ASSERT_EQ(host.SentOps(), (std::vector<int>{DRAW_SHAPE, DRAW_STRING}));
  EXPECT_EQ(StringRecordText(host.sent[1].bytes), "hello\r\nboard");
  // The box fits the two lines typed.
  RectF bounds;
  Box()->GetBounds(bounds, false);
  EXPECT_GT(bounds.Height, 30);
  EXPECT_LT(bounds.Width, CWhiteBoardRichEditCtrl::kMinWidth);

  // The next click opens a new box.
  Click(400, 300);
  EXPECT_TRUE(Editor()->IsShown());
  EXPECT_NE(page->EditTool(), nullptr);
}

TEST_F(TextEditorTest, EveryWayAnEditEndsHandsTheTextOverOnce) {
  struct Case {
    const char* how;
    std::function<void(TextEditorTest&, XToolCustom* other)> end;
  };
  const Case cases[] = {
      {"the focus goes to the page",
       [](TextEditorTest& t, XToolCustom*) { ui::SetFocus(t.window); }},
      {"another page is shown", [](TextEditorTest& t, XToolCustom*) { t.page->OnLeave(); }},
      {"another box opens",
       [](TextEditorTest& t, XToolCustom* other) { t.page->BeginTextEdit(other); }},
      {"the desktop takes the keyboard",
       [](TextEditorTest&, XToolCustom*) { ui::InjectActivation(nullptr); }},
  };
  auto typed = [&] {
    int count = 0;
    for (const auto& record : host.sent)
      count += record.op == DRAW_STRING && StringRecordText(record.bytes) == "abc";
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    page->OnEnter();
    ui::SetForegroundWindow(window);
    auto placed = std::make_unique<XToolCustom>(0, gdi::plus::Font("Tahoma", 12), 0xFFFFFFFF,
                                                0xFF000000, gdi::plus::Pen(gdi::plus::Color(0)),
                                                host.user, PointF(300, 200));
    placed->SetText("placed");
    XToolCustom* other = placed.get();
    page->InsertTool(std::move(placed), true, false, false);
    Click(60, 60);
    ASSERT_TRUE(Editor() && Editor()->IsShown());
    host.sent.clear();
    Type("abc");
    c.end(*this, other);
    Drain();
    EXPECT_EQ(typed(), 1);
    EXPECT_TRUE(!Editor()->IsShown() || page->EditTool() == other);
    // Later focus changes hand nothing more.
    ui::SetForegroundWindow(window);
    ui::SetFocus(window);
    ui::SetFocus(nullptr);
    Drain();
    EXPECT_EQ(typed(), 1);
    EXPECT_EQ(page->EditTool(), nullptr);
    page->Objects().DeleteContents();
    host.sent.clear();
  }
}

TEST_F(TextEditorTest, EditingAPlacedBoxStartsFromItsTextAndEmptyingItDeletesIt) {
  auto placed =
      std::make_unique<XToolCustom>(0, gdi::plus::Font("Tahoma", 12), 0xFFFFFFFF, 0xFF000000,
                                    gdi::plus::Pen(gdi::plus::Color(0)), host.user, PointF(50, 50));
  placed->MoveResize(SizeF{120, 30}, 0, 0);
  placed->SetText("\xC4\xE3\xBA\xC3");  // 你好 in the record's GBK
  XToolCustom* box = placed.get();
  page->InsertTool(std::move(placed), true, false, false);
  host.sent.clear();

  page->BeginTextEdit(box);
  ASSERT_TRUE(Editor()->IsShown());
  EXPECT_EQ(Editor()->ReadEditorText(), "你好");
  Type("!");  // the caret stands at the end
  ui::SetFocus(window);
  Drain();
  EXPECT_EQ(box->GetText(), "\xC4\xE3\xBA\xC3!");
  EXPECT_EQ(host.SentOps(), (std::vector<int>{DRAW_MOVENODE, DRAW_STRING}));

  host.sent.clear();
  page->BeginTextEdit(box);
  for (int i = 0; i < 3; ++i) {
    ui::InjectKey(ui::VK_BACK, true);
    ui::InjectKey(ui::VK_BACK, false);
  }
  Drain();
  EXPECT_EQ(Editor()->ReadEditorText(), "");
  ui::SetFocus(window);
  Drain();
  EXPECT_EQ(host.SentOps(), std::vector<int>{DRAW_DEL});
  EXPECT_TRUE(page->Objects().IsEmpty());
}

TEST_F(TextEditorTest, ChineseTypedThroughTheInputMethodIsSentAsTheRecordsText) {
  Click(100, 80);
  ASSERT_TRUE(Editor()->IsShown());
  ui::InjectImeComposition("ni hao", 6);
  Drain();
  EXPECT_EQ(Editor()->ReadEditorText(), "");
  ui::InjectImeResult("你好");
  ui::InjectImeComposition("", 0);
  Drain();
  Type(", board");
  ui::SetFocus(window);
  Drain();
  ASSERT_EQ(host.SentOps(), (std::vector<int>{DRAW_SHAPE, DRAW_STRING}));
  EXPECT_EQ(StringRecordText(host.sent[1].bytes), "\xC4\xE3\xBA\xC3, board");
}

TEST_F(TextEditorTest, AnEditCutTo500CharactersIsToldOnceItHasEnded) {
  Click(100, 80);
  // The editor refuses typing past 500; a paragraph end counts as two in
  // the record's text, so 499 letters and an Enter leave 501 there.
  Editor()->Text().ReplaceAllText(std::string(499, 'a') + "\rb");
  EXPECT_EQ(Editor()->Text().Document()->Length(), 500);
  ui::SetFocus(window);
  ASSERT_TRUE(PumpUntil([&] { return !host.messages.empty(); }));
  EXPECT_EQ(host.messages, std::vector<std::string>{CDrawView::kTextCutMessage});
  EXPECT_EQ(Box()->GetText().size(), 500u);
}

TEST_F(TextEditorTest, TheShownEditorCountsInThePagesExtent) {
  Click(450, 360);
  ASSERT_TRUE(Editor()->IsShown());
  const ui::RECT shown = EditorRect();
  page->OnEditSizeChanged();
  EXPECT_GE(page->Origin().X + page->PageSize().Width, static_cast<float>(shown.right));
  EXPECT_GE(page->Origin().Y + page->PageSize().Height, static_cast<float>(shown.bottom));
  ui::SetFocus(window);  // ends empty: nothing stays
  Drain();
  page->UpdatePageExtent(false);
  EXPECT_LT(page->Origin().X + page->PageSize().Width, static_cast<float>(shown.right));
}

// An editor that grows while it shows takes the page's extent with it.
TEST_F(TextEditorTest, AGrowingEditorGrowsThePagesExtent) {
  Click(450, 360);
  ASSERT_TRUE(Editor()->IsShown());
  const ui::RECT shown = EditorRect();
  ui::SetWindowPos(Editor()->GetHWND(), nullptr, 0, 0, shown.Width() + 400, shown.Height() + 300,
                   ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  Drain();
  const ui::RECT grown = EditorRect();
  ASSERT_GT(grown.right, shown.right);
  EXPECT_GE(page->Origin().X + page->PageSize().Width, static_cast<float>(grown.right));
  EXPECT_GE(page->Origin().Y + page->PageSize().Height, static_cast<float>(grown.bottom));
}

// A text longer than the editor's 500 (pasted, up to 3000) survives being
// opened and closed in the editor.
TEST_F(TextEditorTest, EditingALongerPastedTextKeepsAllOfIt) {
  auto placed = std::make_unique<XToolCustom>(0, gdi::plus::Font("Tahoma", 12), 0xFFFFFFFF,
                                              0xFF000000, gdi::plus::Pen(gdi::plus::Color(0)),
                                              host.user, PointF(50, 50));
  placed->MoveResize(SizeF{300, 200}, 0, 0);
  const std::string pasted = std::string(1200, 'x');
  placed->SetText(pasted);
  XToolCustom* box = placed.get();
  page->InsertTool(std::move(placed), true, false, false);
  page->BeginTextEdit(box);
  ASSERT_TRUE(Editor()->IsShown());
  EXPECT_EQ(Editor()->ReadEditorText(), pasted);
  ui::InjectKey(ui::VK_BACK, true);
  ui::InjectKey(ui::VK_BACK, false);
  Drain();
  ui::SetFocus(window);
  Drain();
  EXPECT_EQ(box->GetText(), std::string(1199, 'x'));
  EXPECT_TRUE(host.messages.empty());
}

// The editor shows the text in the style's colour and in the style's font
// at the page's zoom.
// The editor open over its box follows a zoom change: at half the zoom it
// stands half as far from the page's origin and half as large.
TEST_F(TextEditorTest, TheOpenEditorFollowsTheZoom) {
  canvas.SetZoom(100);
  Click(200, 160);
  ASSERT_TRUE(Editor()->IsShown());
  Type("Qv");
  ui::RECT before = EditorRect();
  ui::POINT origin{0, 0};
  ui::ClientToScreen(window, &origin);
  canvas.SetZoom(50);
  Drain();
  ASSERT_TRUE(Editor()->IsShown());
  const ui::RECT after = EditorRect();
  EXPECT_NEAR(after.left - origin.x, (before.left - origin.x) / 2.0, 3);
  EXPECT_NEAR(after.top - origin.y, (before.top - origin.y) / 2.0, 3);
  EXPECT_NEAR(after.right - after.left, (before.right - before.left) / 2.0, 3);
}

TEST_F(TextEditorTest, TheEditorTakesTheStylesColourAndFontAtTheZoom) {
  struct Case {
    float zoom;
    ARGB color;
    uint32_t hue;  // the channel that must lead in the ink
  };
  const Case cases[] = {{100, 0xFFD02020, 0xFF0000}, {200, 0xFF2020D0, 0x0000FF}};
  int inkHeights[2] = {};
  for (size_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.zoom);
    host.style.text = c.color;
    host.style.font = gdi::plus::Font("Tahoma", 14);
    canvas.SetZoom(c.zoom);
    Click(20, 20);
    ASSERT_TRUE(Editor()->IsShown());
    Type("HHH");
    ui::UpdateWindow(window);
    const auto shot = ui::CaptureWindowSurface(window);
    ASSERT_TRUE(shot);
    const Ink ink = InkIn(*shot, EditorRect());
    ASSERT_GT(ink.count, 20);
    const uint32_t s = ink.sample;
    const int channels[3] = {int(s >> 16) & 0xFF, int(s >> 8) & 0xFF, int(s) & 0xFF};
    const int lead = c.hue == 0xFF0000 ? 0 : 2;
    EXPECT_GT(channels[lead], channels[1] + 80) << std::hex << s;
    inkHeights[i] = ink.bottom - ink.top + 1;
    ui::SetFocus(window);
    Drain();
    page->Objects().DeleteContents();
  }
  // Capitals at twice the zoom stand twice as tall (a pixel of rounding).
  EXPECT_NEAR(inkHeights[1], 2 * inkHeights[0], 2);
}

TEST_F(TextEditorTest, DraggingTheCornerFollowsThePointerOutwardAndStopsAtTheLeastSizeInward) {
  Click(100, 80);
  ASSERT_TRUE(Editor()->Growable());
  Type("ab");
  auto drag = [](ui::POINT from, ui::POINT to) {
    ui::InjectMouseMove(from);
    ui::InjectMouseButton(ui::MouseButton::Left, true, from);
    Drain();
    for (int step = 1; step <= 5; ++step) {
      ui::InjectMouseMove(
          {from.x + (to.x - from.x) * step / 5, from.y + (to.y - from.y) * step / 5});
      Drain();
    }
    ui::InjectMouseButton(ui::MouseButton::Left, false, to);
    Drain();
  };
  const ui::RECT at = EditorRect();
  drag({at.right - 2, at.bottom - 2}, {at.right + 58, at.bottom + 28});
  const ui::RECT wide = EditorRect();
  EXPECT_EQ(wide.left, at.left);
  EXPECT_EQ(wide.top, at.top);
  // The dragged edges go to the pointer (pressed 2 pixels inside them).
  EXPECT_EQ(wide.Width(), at.Width() - 2 + 60);
  EXPECT_EQ(wide.Height(), at.Height() - 2 + 30);

  drag({wide.right - 2, wide.bottom - 2}, {wide.right - 250, wide.bottom - 80});
  const ui::RECT least = EditorRect();
  EXPECT_EQ(least.left, at.left);
  EXPECT_EQ(least.top, at.top);
  EXPECT_EQ(least.Width(), CWhiteBoardRichEditCtrl::kMinWidth);
  EXPECT_EQ(least.Height(),
            std::max(CWhiteBoardRichEditCtrl::kMinHeight, Editor()->Text().MeasureText().cy + 10));
  EXPECT_EQ(Editor()->ReadEditorText(), "ab");
}

}  // namespace
