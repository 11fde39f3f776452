// Drawing on a confirmed capture: the bars' layout, strokes and their undo
// states, the right button, saving through the host's dialog, the size
// label and the overlay's look with a figure and the pen bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Golden.h"
#include "Windows.h"
#include "gdi/Codec.h"
#include "grabmoor/CaptureBars.h"
#include "grabmoor/CaptureSelection.h"
#include "grabmoor/CaptureStrokes.h"
#include "grabmoor/Grabmoor.h"
#include "testsupport/TempDir.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace fs = std::filesystem;

namespace {

using grabmoortest::Drain;
using grabmoortest::Filler;

constexpr gdi::COLORREF kBlue = gdi::RGB(0, 128, 255);

uint32_t Rgb(gdi::COLORREF c) {
  return (gdi::GetRValue(c) << 16) | (gdi::GetGValue(c) << 8) | gdi::GetBValue(c);
}

TEST(CaptureBarsTest, ButtonsAndChoicesLieWhereTheyAreDrawn) {
  grabmoor::CCaptureActions bar;
  bar.Build("/nowhere");  // without pictures the buttons still react
  bar.MoveTo({0, 0});
  EXPECT_EQ(bar.Bounds().right, grabmoor::CCaptureActions::kWidth);
  EXPECT_EQ(bar.Bounds().bottom, grabmoor::CCaptureActions::kHeight);
  const std::pair<int, int> buttons[] = {{25, 9},  {55, 8},  {85, 7},  {115, 0}, {140, 0}, {165, 4},
                                         {195, 3}, {220, 0}, {245, 2}, {300, 1}, {320, 0}, {5, 0}};
  for (const auto& [x, id] : buttons) EXPECT_EQ(bar.ButtonAt({x, 15}), id) << x;
  EXPECT_TRUE(bar.ItemAt({115, 15}));  // a gap is an item, not a button

  grabmoor::CPenBar pen;
  pen.Build(gdi::RGB(255, 0, 0), 3);
  pen.MoveTo({100, 200});
  const std::pair<gdi::POINT, int> widths[] = {
      {{116, 216}, 1}, {{160, 230}, 2}, {{279, 239}, 5}, {{112, 216}, -1}};
  for (const auto& [p, w] : widths) EXPECT_EQ(pen.WidthAt(p), w) << p.x;
  const std::pair<gdi::POINT, long> colours[] = {{{356, 211}, gdi::RGB(255, 0, 0)},
                                                 {{449, 244}, gdi::RGB(128, 128, 128)},
                                                 {{376, 231}, gdi::RGB(0, 255, 255)},
                                                 {{310, 220}, -1}};
  for (const auto& [p, c] : colours) EXPECT_EQ(pen.ColorAt(p), c) << p.x << "," << p.y;
}

TEST(CaptureBarsTest, TheSizeLabelGoesAboveElseBesideTheSelection) {
  const gdi::SIZE text{40, 12};  // box 45 × 17
  const std::pair<gdi::RECT, gdi::RECT> cases[] = {
      {{100, 100, 200, 200}, {102, 81, 147, 98}},  // room above
      {{100, 5, 200, 50}, {53, 7, 98, 24}},        // at the top: to the left
      {{10, 5, 200, 50}, {202, 7, 247, 24}},       // no room left: to the right
      {{10, 5, 990, 50}, {12, 7, 57, 24}},         // no room either side: inside
  };
  for (const auto& [selection, label] : cases) {
    const gdi::RECT r = grabmoor::SizeLabelRect(selection, text, 1000);
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}),
              std::vector<int>({label.left, label.top, label.right, label.bottom}))
        << selection.left << "," << selection.top;
  }
  EXPECT_EQ(grabmoor::DefaultCaptureFileName(1766000000), "Quorvane截图1766000000");
}

TEST(CaptureBarsTest, ThePenBarGoesOnTheToolBarsFarSide) {
  const gdi::SIZE tb{330, 30}, pb{365, 55};
  // selection → tool bar, pen bar (screen 1000 × 1000)
  const std::tuple<gdi::RECT, gdi::POINT, gdi::POINT> cases[] = {
      {{150, 120, 350, 220}, {20, 225}, {20, 260}},    // below, pen bar below it
      {{150, 900, 350, 990}, {20, 865}, {20, 805}},    // above, pen bar above it
      {{600, 300, 990, 400}, {660, 405}, {635, 440}},  // pen bar kept on the screen
  };
  for (const auto& [rect, tool, pen] : cases) {
    grabmoor::CaptureSelection sel({1000, 1000});
    sel.SetRect(rect);
    const gdi::POINT at = sel.ToolBarPosition(tb);
    EXPECT_EQ(at.x, tool.x);
    EXPECT_EQ(at.y, tool.y);
    const gdi::POINT p = sel.PenBarPosition(at, tb, pb);
    EXPECT_EQ(p.x, pen.x) << rect.top;
    EXPECT_EQ(p.y, pen.y) << rect.top;
  }
}

TEST(CaptureStrokesTest, StatesGrowPerStrokeAndShrinkByUndoAndByStrokesThatReturn) {
  gdi::Bitmap screen(100, 100);
  screen.Fill(0xFFFFFFFF);
  const gdi::RECT sel{10, 10, 60, 60};
  grabmoor::CaptureStrokes s;
  s.pen = {gdi::PS_SOLID, 1, gdi::RGB(255, 0, 0)};

  // A rectangle: drawn on release, at its corners.
  s.Begin(grabmoor::kRectangleTool, screen, sel, {20, 20});
  EXPECT_TRUE(s.Continue(grabmoor::kRectangleTool, sel, {40, 30}));
  EXPECT_EQ(s.Newest()->GetPixel(30, 10) & 0xFFFFFF, 0xFFFFFFu);  // only previewed
  EXPECT_EQ(s.Preview(grabmoor::kRectangleTool, sel, {40, 30}).GetPixel(20, 10) & 0xFFFFFF,
            0xFF0000u);
  s.End(grabmoor::kRectangleTool, sel, {40, 30});
  ASSERT_EQ(s.StateCount(), 1u);
  EXPECT_EQ(s.Newest()->GetPixel(10, 15) & 0xFFFFFF, 0xFF0000u);  // left edge
  EXPECT_EQ(s.Newest()->GetPixel(20, 10) & 0xFFFFFF, 0xFF0000u);  // top edge

  // Outside the selection nothing is drawn.
  s.Begin(grabmoor::kBrushTool, screen, sel, {30, 40});
  EXPECT_FALSE(s.Continue(grabmoor::kBrushTool, sel, {80, 40}));
  // A brush line that returns to its start is dropped as a whole.
  EXPECT_TRUE(s.Continue(grabmoor::kBrushTool, sel, {50, 40}));
  EXPECT_EQ(s.Newest()->GetPixel(30, 30) & 0xFFFFFF, 0xFF0000u);
  EXPECT_TRUE(s.Continue(grabmoor::kBrushTool, sel, {30, 40}));
  s.End(grabmoor::kBrushTool, sel, {30, 40});
  EXPECT_EQ(s.StateCount(), 1u);
  EXPECT_EQ(s.Newest()->GetPixel(30, 30) & 0xFFFFFF, 0xFFFFFFu);

  // A press without a move keeps its state; Undo drops states one by one.
  s.Begin(grabmoor::kEllipseTool, screen, sel, {25, 25});
  EXPECT_EQ(s.StateCount(), 2u);
  EXPECT_TRUE(s.Undo());
  EXPECT_TRUE(s.Undo());
  EXPECT_FALSE(s.Undo());
}

TEST(CaptureStrokesTest, EllipsesReachTheirBoxAndFlatOnesAreALine) {
  for (const gdi::RECT box :
       {gdi::RECT{10, 10, 50, 30}, gdi::RECT{50, 30, 10, 10}, gdi::RECT{5, 40, 45, 41}}) {
    gdi::Bitmap b(60, 60);
    b.Fill(0xFFFFFFFF);
    gdi::DC dc(&b);
    dc.SelectPen(gdi::Pen{gdi::PS_SOLID, 1, gdi::RGB(0, 0, 0)});
    grabmoor::DrawEllipseOutline(dc, box);
    const int l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    const int t = std::min(box.top, box.bottom), bottom = std::max(box.top, box.bottom);
    const int cx = l + (r - l) / 2, e = (bottom - t) / 2;
    // Ink within a pixel of the point (line ends are left out, as lines draw).
    const auto inked = [&b](int x, int y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((b.GetPixel(x + dx, y + dy) & 0xFF) < 128) return true;
      return false;
    };
    EXPECT_TRUE(inked(cx, t)) << l;  // top centre
    if (e > 0) {
      EXPECT_TRUE(inked(cx, t + 2 * e)) << l;  // bottom centre
      EXPECT_TRUE(inked(l, t + e)) << l;       // left end
      EXPECT_TRUE(inked(r, t + e)) << l;       // right end
      EXPECT_FALSE(inked(cx, t + e)) << l;     // an outline only
    } else {
      EXPECT_TRUE(inked(l + 2, t));  // the line
    }
  }
}

struct Recorder : IGrabmoorEvent {
  void OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void*) override {
    log.push_back("finished");
    kept = bitmap;
  }
  void OnCaptureCanceled(void*) override { log.push_back("canceled"); }
  std::vector<std::string> log;
  std::shared_ptr<gdi::Bitmap> kept;
};

class CaptureAnnotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = ui::CreateWindowEx(0, "", "page", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 400, 300,
                                 nullptr, 0, nullptr, Filler(kBlue));
    Drain();
    ASSERT_TRUE(grab_.Init(nullptr));
    grab_.AddEventListener(&events_);
    grab_.SetSaveDialog([this](ui::HWND, const std::string& name, const std::string& filter) {
      offered_ = name;
      filter_ = filter;
      return chosen_;
    });
    ASSERT_TRUE(grab_.DoGrabmoor(this));
    overlay_ = grab_.Window();
    Drain();
    // A confirmed region: 200 × 100 at (150, 120); the tool bar goes below it,
    // right-aligned: x 20..350, y 225..255.
    Mouse(ui::WM_LBUTTONDOWN, {150, 120}, ui::MK_LBUTTON);
    Mouse(ui::WM_MOUSEMOVE, {350, 220}, ui::MK_LBUTTON);
    Mouse(ui::WM_LBUTTONUP, {350, 220});
  }
  void TearDown() override {
    grab_.UnInit();
    ui::DestroyWindow(window_);
    Drain();
  }
  void Mouse(ui::UINT m, gdi::POINT p, ui::WPARAM keys = 0) {
    ui::SendMessage(overlay_, m, keys, ui::MAKELPARAM(p.x, p.y));
  }
  void Click(gdi::POINT p) {
    Mouse(ui::WM_LBUTTONDOWN, p, ui::MK_LBUTTON);
    Mouse(ui::WM_LBUTTONUP, p);
  }
  // A tool-bar button by id, from the bar's place.
  gdi::POINT Button(int id) {
    const std::map<int, int> x{{9, 25}, {8, 55}, {7, 85}, {4, 165}, {3, 195}, {2, 245}, {1, 300}};
    return {20 + x.at(id), 240};
  }
  gdi::Bitmap Shown() {
    Drain();
    ui::UpdateWindow(overlay_);
    return *ui::CaptureWindowSurface(overlay_);
  }
  void DrawRectangle(gdi::POINT from, gdi::POINT to) {
    Mouse(ui::WM_LBUTTONDOWN, from, ui::MK_LBUTTON);
    Mouse(ui::WM_MOUSEMOVE, to, ui::MK_LBUTTON);
    Mouse(ui::WM_LBUTTONUP, to);
  }

  ui::HWND window_ = nullptr;
  ui::HWND overlay_ = nullptr;
  CGrabmoor grab_;
  Recorder events_;
  std::string offered_, filter_, chosen_;
  testsupport::TempDir dir_;
};

TEST_F(CaptureAnnotationTest, AFigureInTheChosenColourGoesOutWithTheRegion) {
  // A colour chosen while no tool is chosen still counts (the pen bar's
  // cells keep their place).
  Click(Button(9));
  Click(Button(9));                                            // the brush again: no tool
  const gdi::RECT pen = {20, 260, 385, 315};                   // below the tool bar
  EXPECT_NE(Shown().GetPixel(30, 270) & 0xFFFFFF, 0xD6F3D2u);  // pen bar hidden
  Click({pen.left + 255 + 7, pen.top + 30 + 7});               // blue RGB(0, 0, 255)
  Click(Button(7));
  EXPECT_EQ(Shown().GetPixel(pen.left + 2, pen.top + 2) & 0xFFFFFF, 0xD6F3D2u);  // pen bar shown
  DrawRectangle({170, 140}, {250, 190});
  const gdi::Bitmap shown = Shown();
  EXPECT_EQ(shown.GetPixel(170, 160) & 0xFFFFFF, 0x0000FFu);
  // Once drawn on, the selection no longer moves.
  Click(Button(7));  // no tool
  Mouse(ui::WM_LBUTTONDOWN, {300, 200}, ui::MK_LBUTTON);
  Mouse(ui::WM_MOUSEMOVE, {320, 210}, ui::MK_LBUTTON);
  Mouse(ui::WM_LBUTTONUP, {320, 210});
  Click(Button(1));
  EXPECT_EQ(events_.log, (std::vector<std::string>{"finished", "canceled"}));
  ASSERT_TRUE(events_.kept);
  EXPECT_EQ(events_.kept->Width(), 200);
  EXPECT_EQ(events_.kept->GetPixel(20, 20) & 0xFFFFFF, 0x0000FFu);   // the figure's corner
  EXPECT_EQ(events_.kept->GetPixel(50, 30) & 0xFFFFFF, Rgb(kBlue));  // inside: the screen
  EXPECT_FALSE(ui::IsWindowVisible(overlay_));
}

TEST_F(CaptureAnnotationTest, UndoAndTheRightButtonStepBack) {
  Click(Button(7));
  Click({200, 150});  // a press without a move: a state, no mark
  Click(Button(4));   // undo: the state goes, no tool
  Click(Button(4));   // nothing left: back to choosing a region
  // Choosing again: the pointer picks the window under it.
  Mouse(ui::WM_MOUSEMOVE, {200, 200});
  Click({200, 200});
  Click(Button(8));
  DrawRectangle({150, 150}, {250, 250});
  // Right button: back to choosing, the drawing gone; a second one cancels.
  Mouse(ui::WM_RBUTTONDOWN, {200, 200});
  EXPECT_TRUE(events_.log.empty());
  EXPECT_TRUE(ui::IsWindowVisible(overlay_));
  Mouse(ui::WM_RBUTTONDOWN, {200, 200});
  EXPECT_EQ(events_.log, std::vector<std::string>{"canceled"});
}

TEST_F(CaptureAnnotationTest, SavingWritesByTheChosenExtensionAndEndsWhenConfirmed) {
  Click(Button(3));  // cancelled: the overlay stays
  EXPECT_TRUE(ui::IsWindowVisible(overlay_));
  EXPECT_EQ(offered_.rfind("Quorvane截图", 0), 0u);
  EXPECT_TRUE(std::all_of(offered_.begin() + std::string("Quorvane截图").size(), offered_.end(),
                          ::isdigit));
  EXPECT_EQ(filter_, CGrabmoor::kSaveFilter);
  const std::pair<std::string, bool> cases[] = {
      {"shot.GIF ", true}, {"shot.tiff", false}, {"shot.png", true}};
  for (const auto& [name, written] : cases) {
    ASSERT_TRUE(grab_.DoGrabmoor(this));
    Drain();
    Click({200, 200});  // the window under the pointer
    chosen_ = (dir_.path() / name).string();
    Click(
        {170 + 195, 405 + 15});  // Save: the tool bar lies below the window's region, right-aligned
    EXPECT_FALSE(ui::IsWindowVisible(overlay_)) << name;
    EXPECT_EQ(fs::exists(chosen_), written) << name;
  }
  gdi::DecodedImage gif;
  std::ifstream in(dir_.path() / "shot.GIF ", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  ASSERT_EQ(gdi::DecodeImage(bytes, gif), gdi::CodecError::None);
  EXPECT_EQ(gif.format, gdi::ImageFormat::Gif);
  EXPECT_EQ(gif.frames[0].bitmap.Width(), 400);
}

TEST_F(CaptureAnnotationTest, LooksAsDrawn) {
  Click(Button(8));
  Click({20 + 50 + 12, 260 + 27});  // width 2
  DrawRectangle({170, 135}, {330, 205});
  Mouse(ui::WM_MOUSEMOVE, Button(8));
  const gdi::Bitmap shown = Shown();
  gditest::ExpectMatchesGolden(shown.CloneRect({0, 60, 420, 330}),
                               fs::path(GRABMOOR_GOLDEN_DIR) / "overlay.png");
}

}  // namespace
