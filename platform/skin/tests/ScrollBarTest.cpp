// The skinned scroll bar on its own (geometry, requests to its parent, the
// dragged thumb, pictures by state) and inside the skinned tree (shown only
// while the items overflow, scrolling the tree, leaving its width free).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "skin/SkinScrollBar.h"
#include "skin/SkinTreeCtrl.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using LibUIDK::CSkinScrollBar;

// Dispatches what is queued and returns once the queue is empty, so it never waits for a message
// still to come.
void Pump() {
  ui::MSG m;
  while (ui::PeekMessage(&m)) {
    ui::TranslateMessage(&m);
    ui::DispatchMessage(&m);
  }
}

struct Request {
  UINT code;
  int pos;
  // The defaulted comparison lets the tests compare a whole vector of requests at once, order
  // included.
  bool operator==(const Request&) const = default;
};

// A top-level window that records the scroll requests its children make.
class Owner : public CWnd {
 public:
  bool Make(int width, int height) {
    return CreateEx(0, RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), "",
                    ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{10, 10, 10 + width, 10 + height},
                    nullptr, 0);
  }
  std::vector<Request> requests;

 protected:
  // Scroll messages stop here and move nothing. The bar's position therefore changes only when a
  // test calls SetScrollInfo itself, in the role of the parent.
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == ui::WM_VSCROLL || msg == ui::WM_HSCROLL) {
      // The code sits in the low word and the position in the high word, so a recorded position is
      // cut to 16 bits.
      requests.push_back({static_cast<UINT>(ui::LOWORD(w)), static_cast<int>(ui::HIWORD(w))});
      return 0;
    }
    return CWnd::WindowProc(msg, w, l);
  }
};

// Each coordinate gets 16 bits. Tests also pass negative ones, such as y = -300, which the
// receiver has to read back as signed.
LPARAM At(int x, int y) { return ui::MAKELPARAM(x, y); }

std::shared_ptr<const gdi::Bitmap> Solid(int w, int h, gdi::COLORREF c) {
  auto b = std::make_shared<gdi::Bitmap>(w, h);
  gdi::DC dc(b.get());
  dc.FillSolidRect(gdi::RECT{0, 0, w, h}, c);
  return b;
}

// Gives the centre in the bar's own coordinates. For the 19-pixel first arrow of a bar 17 wide
// that is (8, 9).
gdi::POINT Middle(const CSkinScrollBar& bar, CSkinScrollBar::Part part) {
  gdi::RECT r = bar.PartRect(part);
  return gdi::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Sends the colour through a one-pixel bitmap, so that it comes back in the bitmap's own channel
// order. The top byte is masked off because only the colour is compared.
uint32_t Pixel(gdi::COLORREF c) { return Solid(1, 1, c)->GetPixel(0, 0) & 0xFFFFFF; }

// A 17 x 200 vertical bar with arrows of 19 pixels: the groove is 19..181.
class ScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.Make(60, 220));
    // The bar sits at the owner's origin, so a point in the bar is the same point in the owner's
    // surface. The picture test relies on this. The owner is wider than the bar, which leaves room
    // beside it for a pointer that has left.
    ASSERT_TRUE(bar_.Create(gdi::RECT{0, 0, 17, 200}, owner_.m_hWnd, 7));
    bar_.ShowWindow(ui::SW_SHOW);
    bar_.SetButtonSizes(19, 19);
  }
  gdi::POINT Middle(CSkinScrollBar::Part p) { return ::Middle(bar_, p); }
  void Send(UINT msg, gdi::POINT p) {
    // Only moves carry the held-button flag. Presses and releases go without key flags.
    WPARAM keys = msg == ui::WM_MOUSEMOVE ? WPARAM{ui::MK_LBUTTON} : 0;
    bar_.SendMessage(msg, keys, At(p.x, p.y));
  }

  Owner owner_;
  // Declared after owner_, so it is destroyed first, while its parent window still exists.
  CSkinScrollBar bar_{true};
};

TEST_F(ScrollBarTest, TheThumbStandsForThePageAndThePosition) {
  struct Case {
    // For 0..999 with a page of 162 the last position is 999 - 162 + 1 = 838. The thumb is 162 *
    // 162 / 1000 = 26 pixels long and can travel 162 - 26 = 136, so at the end its top is 19 + 136
    // = 155.
    int min, max, page, pos;
    int thumbTop, thumbLength;  // -1: no thumb (nothing to scroll)
    int scrollPos;
  } cases[] = {
      {0, 999, 162, 0, 19, 26, 0},
      {0, 999, 162, 838, 155, 26, 838},      // the last position: thumb at the groove's end
      {0, 999, 162, 5000, 155, 26, 838},     // a position past the end is clamped
      {0, 999, 162, -4, 19, 26, 0},
      {0, 99999, 100, 0, 19, 8, 0},          // a long range keeps a thumb one can grab
      {100, 199, 50, 125, 19 + 81 * 25 / 50, 81, 125},
      {0, 99, 100, 0, -1, 0, 0},             // the page covers the range
      {0, 99, 500, 30, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " page " << c.page << " pos " << c.pos);
    bar_.SetScrollInfo(c.min, c.max, c.page, c.pos);
    EXPECT_EQ(bar_.GetScrollPos(), c.scrollPos);
    gdi::RECT thumb = bar_.PartRect(CSkinScrollBar::kThumb);
    // Without a thumb there is nothing to divide the groove, so a point in its middle counts as
    // the first groove part. The remaining checks need a thumb and are skipped.
    if (c.thumbTop < 0) {
      EXPECT_TRUE(bar_.IsDisabledLook());
      EXPECT_TRUE(thumb.IsEmpty());
      EXPECT_EQ(bar_.PartAt(gdi::POINT{8, 100}), CSkinScrollBar::kFirstGroove);
      continue;
    }
    EXPECT_EQ(thumb, (gdi::RECT{0, c.thumbTop, 17, c.thumbTop + c.thumbLength}));
    EXPECT_EQ(bar_.PartAt(gdi::POINT{8, 3}), CSkinScrollBar::kFirstArrow);
    EXPECT_EQ(bar_.PartAt(gdi::POINT{8, 196}), CSkinScrollBar::kSecondArrow);
  }
}

TEST_F(ScrollBarTest, PressesAskTheParentAndRepeatWhileHeldOnTheirPart) {
  bar_.SetScrollInfo(0, 999, 162, 400);
  using R = Request;
  Send(ui::WM_LBUTTONDOWN, Middle(CSkinScrollBar::kFirstArrow));
  // The timer message is sent by hand, so the number of repeats does not depend on how long the
  // test takes.
  bar_.SendMessage(ui::WM_TIMER, CSkinScrollBar::kRepeatTimer, 0);
  Send(ui::WM_LBUTTONUP, Middle(CSkinScrollBar::kFirstArrow));
  EXPECT_EQ(owner_.requests, (std::vector<R>{{mfc::SB_LINEUP, 0}, {mfc::SB_LINEUP, 0}, {mfc::SB_ENDSCROLL, 0}}));

  // Held on the second arrow, then moved off it: the repeat stops asking.
  owner_.requests.clear();
  Send(ui::WM_LBUTTONDOWN, Middle(CSkinScrollBar::kSecondArrow));
  Send(ui::WM_MOUSEMOVE, gdi::POINT{8, 100});
  bar_.SendMessage(ui::WM_TIMER, CSkinScrollBar::kRepeatTimer, 0);
  Send(ui::WM_LBUTTONUP, gdi::POINT{8, 100});
  EXPECT_EQ(owner_.requests, (std::vector<R>{{mfc::SB_LINEDOWN, 0}, {mfc::SB_ENDSCROLL, 0}}));

  // The groove below the thumb pages down until the thumb reaches the pointer.
  owner_.requests.clear();
  gdi::POINT low{8, 175};
  Send(ui::WM_LBUTTONDOWN, low);
  // At 600 the thumb covers about 116 to 142, still above the pointer at 175, so the next tick
  // asks for another page. At 838 it covers 155 to 181 and the tick after that asks for nothing.
  bar_.SetScrollInfo(0, 999, 162, 600);  // the parent's answer
  bar_.SendMessage(ui::WM_TIMER, CSkinScrollBar::kRepeatTimer, 0);
  bar_.SetScrollInfo(0, 999, 162, 838);  // the thumb now covers the pointer
  bar_.SendMessage(ui::WM_TIMER, CSkinScrollBar::kRepeatTimer, 0);
  Send(ui::WM_LBUTTONUP, low);
  EXPECT_EQ(owner_.requests,
            (std::vector<R>{{mfc::SB_PAGEDOWN, 0}, {mfc::SB_PAGEDOWN, 0}, {mfc::SB_ENDSCROLL, 0}}));

  // Nothing to scroll: presses ask nothing.
  owner_.requests.clear();
  // A page of 100 covers all of 0..99. Not even the closing SB_ENDSCROLL may be sent in this
  // state.
  bar_.SetScrollInfo(0, 99, 100, 0);
  Send(ui::WM_LBUTTONDOWN, Middle(CSkinScrollBar::kFirstArrow));
  Send(ui::WM_LBUTTONUP, Middle(CSkinScrollBar::kFirstArrow));
  EXPECT_TRUE(owner_.requests.empty());
}

TEST_F(ScrollBarTest, TheDraggedThumbTracksAndEndsWhereItWasLeft) {
  // 200,000 positions: more than the 16 bits a request carries.
  bar_.SetScrollInfo(0, 199999, 1000, 0);
  gdi::RECT thumb = bar_.PartRect(CSkinScrollBar::kThumb);
  // The groove is 162 pixels long. What the thumb leaves free is the distance it can be dragged.
  int travel = 162 - thumb.Height();
  // Grabbed two pixels below its top edge. That offset must hold during the drag, or the thumb
  // would jump under the pointer.
  gdi::POINT grab{8, thumb.top + 2};
  Send(ui::WM_LBUTTONDOWN, grab);
  Send(ui::WM_MOUSEMOVE, gdi::POINT{8, grab.y + travel / 2});
  int half = bar_.GetTrackPos();
  // One pixel of travel stands for 199000 / travel positions, so the result may be off by about
  // that much through rounding.
  EXPECT_NEAR(half, 199000 / 2, 199000 / travel + 1);
  // The parent's answers while dragging do not pull the thumb away.
  bar_.SetScrollInfo(0, 199999, 1000, 0);
  EXPECT_EQ(bar_.PartRect(CSkinScrollBar::kThumb).top, thumb.top + travel / 2);
  Send(ui::WM_MOUSEMOVE, gdi::POINT{8, 400});  // far below the bar: the end
  EXPECT_EQ(bar_.GetTrackPos(), 199000);
  Send(ui::WM_MOUSEMOVE, gdi::POINT{8, -300});  // far above: the start
  EXPECT_EQ(bar_.GetTrackPos(), 0);
  Send(ui::WM_MOUSEMOVE, gdi::POINT{8, grab.y + travel});
  Send(ui::WM_LBUTTONUP, gdi::POINT{8, grab.y + travel});
  EXPECT_FALSE(bar_.IsDragging());
  // Guards the indexing from both ends below.
  ASSERT_GE(owner_.requests.size(), 5u);
  EXPECT_EQ(owner_.requests[0], (Request{mfc::SB_THUMBTRACK, static_cast<uint16_t>(half)}));
  // 199000 does not fit in 16 bits: 199000 - 3 * 65536 = 2392 is what arrives. A parent with a
  // long range has to read the full position from GetTrackPos.
  EXPECT_EQ(owner_.requests.end()[-2], (Request{mfc::SB_THUMBPOSITION, static_cast<uint16_t>(199000)}));
  EXPECT_EQ(owner_.requests.back().code, static_cast<UINT>(mfc::SB_ENDSCROLL));
}

TEST_F(ScrollBarTest, EachPartTakesThePictureOfItsState) {
  const gdi::COLORREF button[4] = {gdi::RGB(10, 20, 30), gdi::RGB(40, 50, 60), gdi::RGB(70, 80, 90),
                                   gdi::RGB(100, 110, 120)};
  const gdi::COLORREF thumb[4] = {gdi::RGB(130, 10, 10), gdi::RGB(10, 130, 10), gdi::RGB(10, 10, 130),
                                  gdi::RGB(130, 130, 10)};
  CSkinScrollBar::Pictures b, t;
  // The index is the state: 0 normal, 1 hovered, 2 pressed, 3 nothing to scroll. Every picture has
  // a colour of its own, so one pixel tells both the part and the state.
  for (int i = 0; i < 4; ++i) {
    b[i] = Solid(17, 60, button[i]);
    t[i] = Solid(17, 12, thumb[i]);
  }
  bar_.SetButtonBitmaps(b);
  bar_.SetThumbBitmaps(t);
  EXPECT_EQ(bar_.GetThickness(), 17);
  // The pointer moved on the screen, as the user moves it.
  auto hover = [&](gdi::POINT p) {
    gdi::RECT r = bar_.GetWindowRect();
    ui::InjectMouseMove(gdi::POINT{r.left + p.x, r.top + p.y});
    Pump();
  };
  // Delivers pending messages, then paints owner and bar before reading the owner's surface, so
  // that the pixel shows the latest state.
  auto shown = [&](gdi::POINT p) {
    Pump();
    ui::UpdateWindow(owner_.m_hWnd);
    ui::UpdateWindow(bar_.m_hWnd);
    std::optional<gdi::Bitmap> shot = ui::CaptureWindowSurface(owner_.m_hWnd);
    // A failed capture returns a value with its top byte set. No masked colour can equal it, so
    // the check fails.
    return shot ? shot->GetPixel(p.x, p.y) & 0xFFFFFF : 0xDEADBEEFu;
  };
  bar_.SetScrollInfo(0, 999, 162, 400);
  gdi::POINT up = Middle(CSkinScrollBar::kFirstArrow), down = Middle(CSkinScrollBar::kSecondArrow);
  // The thumb's middle is taken at position 400 and kept. The last row probes the same point after
  // the thumb has gone and finds groove there.
  gdi::POINT knob = Middle(CSkinScrollBar::kThumb), groove{8, 22};
  // The rows build on each other and must run in this order. Presses are sent straight to the bar
  // while the real pointer stays at (40, 100) beside it, which is why a released part returns to
  // its normal picture and not to the hovered one.
  struct Case {
    const char* what;
    std::function<void()> act;
    gdi::POINT probe;
    gdi::COLORREF expected;
  } cases[] = {
      {"normal arrow", [] {}, up, button[0]},
      {"normal thumb", [] {}, knob, thumb[0]},
      {"groove", [] {}, groove, button[0]},
      {"hovered arrow", [&] { hover(down); }, down, button[1]},
      {"other arrow stays", [] {}, up, button[0]},
      {"hovered thumb", [&] { hover(knob); }, knob, thumb[1]},
      {"left", [&] { hover(gdi::POINT{40, 100}); }, knob, thumb[0]},
      {"pressed arrow", [&] { Send(ui::WM_LBUTTONDOWN, up); }, up, button[2]},
      {"released", [&] { Send(ui::WM_LBUTTONUP, up); }, up, button[0]},
      {"pressed thumb", [&] { Send(ui::WM_LBUTTONDOWN, knob); }, knob, thumb[2]},
      {"thumb released", [&] { Send(ui::WM_LBUTTONUP, knob); }, knob, thumb[0]},
      {"nothing to scroll", [&] { bar_.SetScrollInfo(0, 9, 100, 0); }, up, button[3]},
      {"no thumb then", [] {}, knob, button[3]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(shown(c.probe), Pixel(c.expected));
  }
}

// A tree of 200 x 100 with rows of 20 pixels and a 17-pixel bar.
class TreeScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.Make(200, 100));
    ASSERT_TRUE(tree_.Create(ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{0, 0, 200, 100}, owner_.m_hWnd, 1111));
    tree_.SetItemHeight(20);
    tree_.EnableSkinScrollBar(true);
    // A fatal failure here keeps the test body from running, so the tests may dereference the bar
    // without checking it again.
    ASSERT_NE(tree_.GetSkinScrollBar(), nullptr);
    tree_.GetSkinScrollBar()->SetButtonSizes(19, 19);
  }
  // Pumps once more after painting, for messages the painting itself may have posted.
  void Settle() {
    Pump();
    ui::UpdateWindow(tree_.m_hWnd);
    Pump();
  }
  int ItemWidth(LibUIDK::HTREEITEM item) {
    gdi::RECT r{};
    EXPECT_TRUE(tree_.GetItemRect(item, &r));
    return r.Width();
  }
  // Takes a point in the bar's coordinates. The release follows the press at once, so one click
  // makes one step and no repeats.
  void Click(gdi::POINT p) {
    CSkinScrollBar& bar = *tree_.GetSkinScrollBar();
    bar.SendMessage(ui::WM_LBUTTONDOWN, 0, At(p.x, p.y));
    bar.SendMessage(ui::WM_LBUTTONUP, 0, At(p.x, p.y));
    Settle();
  }

  Owner owner_;
  LibUIDK::CSkinTreeCtrl tree_;
};

TEST_F(TreeScrollBarTest, TheBarShowsWhileTheItemsOverflowAndScrollsTheTree) {
  CSkinScrollBar& bar = *tree_.GetSkinScrollBar();
  LibUIDK::HTREEITEM group = tree_.InsertItem("group", nullptr, 0);
  tree_.InsertItem("a", nullptr, 0);
  Settle();
  EXPECT_FALSE(bar.IsWindowVisible());
  EXPECT_EQ(ItemWidth(group), 200);

  for (int i = 0; i < 10; ++i) tree_.InsertItem("m" + std::to_string(i), group, 0);
  tree_.Expand(group, LibUIDK::TVE_EXPAND);  // 12 rows: 240 pixels in 100
  Settle();
  ASSERT_TRUE(bar.IsWindowVisible());
  gdi::RECT placed = bar.GetWindowRect();
  gdi::RECT tree = tree_.GetWindowRect();
  EXPECT_EQ(placed.left - tree.left, 200 - 17);
  EXPECT_EQ(placed.Height(), 100);
  EXPECT_EQ(ItemWidth(group), 200 - 17);
  // The content is 240 pixels high and the view 100, which leaves 140 to scroll.
  EXPECT_EQ(bar.GetMaxPos(), 140);

  // Each step starts from the offset the one before it left. An arrow moves one row of 20, the
  // groove a page of 100 and the wheel notch three rows: 0, 20, 120, 140, 120, 60, 0.
  struct Step {
    const char* what;
    std::function<void()> act;
    int offset;
  } steps[] = {
      {"down arrow", [&] { Click(Middle(bar, CSkinScrollBar::kSecondArrow)); }, 20},
      {"groove below the thumb", [&] { Click(gdi::POINT{8, 75}); }, 120},
      {"down arrow at the end", [&] { Click(Middle(bar, CSkinScrollBar::kSecondArrow)); }, 140},
      {"up arrow", [&] { Click(Middle(bar, CSkinScrollBar::kFirstArrow)); }, 120},
      {"wheel up", [&] { tree_.SendMessage(ui::WM_MOUSEWHEEL, ui::MAKEWPARAM(0, 120), 0); Settle(); }, 60},
      {"thumb dragged to the top", [&] {
         gdi::POINT k = Middle(bar, CSkinScrollBar::kThumb);
         bar.SendMessage(ui::WM_LBUTTONDOWN, 0, At(k.x, k.y));
         bar.SendMessage(ui::WM_MOUSEMOVE, ui::MK_LBUTTON, At(k.x, -100));
         EXPECT_EQ(tree_.GetScrollOffset(), 0);  // the tree follows while dragging
         bar.SendMessage(ui::WM_LBUTTONUP, 0, At(k.x, -100));
         Settle();
       }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(tree_.GetScrollOffset(), s.offset);
    EXPECT_EQ(bar.GetScrollPos(), s.offset);  // the bar follows the tree
  }

  // Scrolled to the end first, so that collapsing has an offset to bring back to 0.
  tree_.SetScrollOffset(140);
  tree_.Expand(group, LibUIDK::TVE_COLLAPSE);  // two rows again
  Settle();
  EXPECT_FALSE(bar.IsWindowVisible());
  EXPECT_EQ(tree_.GetScrollOffset(), 0);
  EXPECT_EQ(ItemWidth(group), 200);
}

}  // namespace
