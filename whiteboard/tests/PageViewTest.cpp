// The page view: extent and scroll sizes, coordinates, zoom, grid, the
// waiting texts, rendering through the canvas buffer and export.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "CanvasFixture.h"
#include "Golden.h"
#include "TestObjects.h"
#include "gdi/Codec.h"
#include "whiteboard/CurveObjects.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/PointerTools.h"

namespace {

using namespace whiteboard;
using namespace network::session;
using wbtest::FakeCanvasHost;
using wbtest::StylePen;

std::unique_ptr<XToolLine> Line(PointF a, PointF b, ARGB argb = 0xFF000000, float width = 2) {
  auto line = std::make_unique<XToolLine>(StylePen(argb, width, gdi::plus::DashStyleSolid), Guid{});
  line->SetPoints(a, b);
  return line;
}

struct PageViewTest : wbtest::ShownPageTest {

  void SetUp() override {
    ShowPage(400, 300);
  }

  gdi::Bitmap Painted() {
    gdi::Bitmap target(page->ClientWidth(), page->ClientHeight());
    page->Paint(target);
    return target;
  }
};

TEST_F(PageViewTest, ExtentFollowsTheContentAndScrollBarsOnlyWhenNeeded) {
  // A new empty page has a zero extent and no scroll bars.
  EXPECT_EQ(page->PageSize().Width, 0);
  EXPECT_EQ(page->PageSize().Height, 0);
  EXPECT_FALSE(page->HasHorizontalBar());
  EXPECT_FALSE(page->HasVerticalBar());
  // Content larger than the window brings both bars; the new object is
  // scrolled into view.
  page->InsertTool(Line(PointF(100, 100), PointF(900, 700)), true, true, true);
  EXPECT_TRUE(page->HasHorizontalBar());
  EXPECT_TRUE(page->HasVerticalBar());
  EXPECT_GT(page->ScrollX(), 0);
  EXPECT_GT(page->ScrollY(), 0);
  EXPECT_LE(page->ScrollX(), page->GetScrollSizes().cx - page->ClientWidth());
  // Deleting it shrinks the extent back and the bars go.
  page->DeleteObject(page->Objects().GetAt(0)->GetId());
  EXPECT_FALSE(page->HasHorizontalBar());
  EXPECT_EQ(page->ScrollX(), 0);
  EXPECT_EQ(host.SentOps().back(), DRAW_DEL);
}

TEST_F(PageViewTest, ScrollSizesAvoidASecondBarForContentJustNarrower) {
  struct Case {
    float width, height;
    ScrollSize expected;
  };
  // Client 400 x 300 at 100 %.
  const Case cases[] = {
      {300, 200, {300, 200}},  // fits: no bars
      {390, 500, {381, 500}},  // vertical bar, content within 18 px of the width
      {350, 500, {350, 500}},  // vertical bar, plenty of room across
      {600, 290, {600, 281}},  // horizontal bar, content within 18 px of the height
      {600, 500, {600, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    page->ResetPage();
    page->InsertTool(Line(PointF(0, 0), PointF(c.width, c.height), 0xFF000000, 0.001f), true,
                     false, false);
    // Bounds include half a pen; the extent is what the objects cover.
    RectF bounds;
    page->Objects().GetBound(bounds);
    EXPECT_NEAR(page->PageSize().Width, bounds.Width, 0.01);
    EXPECT_EQ(page->GetScrollSizes(), c.expected);
  }
}

TEST_F(PageViewTest, CoordinatesZoomAndGrid) {
  page->InsertTool(Line(PointF(0, 0), PointF(2000, 2000)), true, false, false);
  canvas.SetZoom(200);
  page->ScrollTo(100, 60);
  const PointF p = page->DeviceToPage(50, 40);
  EXPECT_FLOAT_EQ(p.X, (50 + 100) / 2.0f + page->Origin().X);
  EXPECT_FLOAT_EQ(p.Y, (40 + 60) / 2.0f + page->Origin().Y);
  int x = 0, y = 0;
  page->PageToDevice(p.X, p.Y, x, y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 40);

  struct Zoom {
    float from;
    short delta;
    bool shift;
    float to;
  };
  const Zoom steps[] = {{5, -120, false, 5}, {6, -120, true, 5}, {100, 120, false, 101},
                        {498, 120, true, 500}, {500, 120, false, 500}, {100, -120, true, 95}};
  for (const Zoom& s : steps) {
    canvas.SetZoom(s.from);
    page->OnMouseWheel(s.delta, true, false, s.shift);
    EXPECT_FLOAT_EQ(canvas.GetZoom(), s.to) << s.from;
  }
  // Without Ctrl the wheel scrolls; fitted documents always scroll.
  canvas.SetZoom(100);
  page->ScrollTo(0, 0);
  page->OnMouseWheel(-120, false, false, false);
  EXPECT_GT(page->ScrollY(), 0);
  EXPECT_FLOAT_EQ(canvas.GetZoom(), 100);
  canvas.SetFitDocument(true);
  page->OnMouseWheel(120, true, false, false);
  EXPECT_FLOAT_EQ(canvas.GetZoom(), 100);
  canvas.SetFitDocument(false);

  const std::pair<float, int> grid[] = {{10, 10}, {19, 10}, {25, 13}, {100, 50}, {300, 150}};
  for (auto [zoom, spacing] : grid) {
    canvas.SetZoom(zoom);
    EXPECT_EQ(page->GridSpacing(), spacing) << zoom;
  }
  // The grid is drawn every spacing pixels, shifted by the scroll position.
  canvas.SetZoom(100);
  host.grid = true;
  page->ResetPage();
  page->UpdatePageExtent(true);
  page->RedrawCanvasBuffer();
  const gdi::Bitmap painted = Painted();
  auto columnDrawn = [&](int x) {
    for (int y = 0; y < 4; ++y)
      if (painted.GetPixel(x, y) != 0xFFFFFFFFu) return true;
    return false;
  };
  EXPECT_TRUE(columnDrawn(50));
  EXPECT_TRUE(columnDrawn(100));
  EXPECT_FALSE(columnDrawn(48));
  EXPECT_EQ(painted.GetPixel(25, 25), 0xFFFFFFFFu);
}

TEST_F(PageViewTest, FittedDocumentPagesTakeTheWindow) {
  struct Case {
    int width, height;
    float zoom;
  };
  // Window 400 x 300: portrait pictures fit the width, landscape ones fit
  // entirely.
  const Case cases[] = {{200, 800, 200}, {800, 200, 50}, {800, 1200, 50}, {1600, 600, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    FakeCanvasHost pane;
    CDrawCanvas board(&pane, pane.user, "me", true);
    board.SetPageArea(400, 300);
    CDrawView* view = board.NewPage();
    board.Activate();
    const auto png = wbtest::MakePng(c.width, c.height);
    board.AddImagePage(std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size())), 1);
    board.ApplyFitToDocument();
    EXPECT_FLOAT_EQ(board.GetZoom(), c.zoom);
    EXPECT_FLOAT_EQ(view->GetScale(), c.zoom / 100);
  }
}

TEST_F(PageViewTest, WaitingAndOpeningTexts) {
  page->SetOpening(true);
  EXPECT_TRUE(page->IsOpening());
  std::vector<int> dots;
  for (int i = 0; i < 5; ++i) {
    page->OnDotsTimer();
    dots.push_back(page->Dots());
  }
  EXPECT_EQ(dots, (std::vector<int>{1, 2, 3, 0, 1}));
  page->InsertTool(Line(PointF(10, 10), PointF(300, 10)), true, false, false);
  const gdi::Bitmap opening = Painted();
  // The text, in its green, replaces the page.
  bool green = false;
  for (int x = 0; x < opening.Width() && !green; ++x)
    for (int y = 0; y < opening.Height() && !green; ++y)
      green = opening.GetPixel(x, y) != 0xFFFFFFFFu;
  EXPECT_TRUE(green);
  EXPECT_EQ(opening.GetPixel(100, 10), 0xFFFFFFFFu);
  // Opening ends waiting; waiting alone leaves opening as it is.
  page->SetWaiting(true);
  page->SetOpening(true);
  EXPECT_FALSE(page->IsWaiting());
  page->SetWaiting(true);
  EXPECT_TRUE(page->IsOpening());
  page->SetWaiting(false);
  page->SetOpening(false);
  EXPECT_NE(Painted().GetPixel(100, 10), 0xFFFFFFFFu);
}

// A page with every kind of object, scrolled and zoomed, with a selection
// and a member's pointer, as the window shows it.
TEST_F(PageViewTest, PageWithEveryKindOfObject) {
  const auto png = wbtest::MakePng(120, 80);
  auto background = std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size()));
  page->InsertTool(std::move(background), true, false, false);
  page->InsertTool(Line(PointF(10, 10), PointF(200, 60), 0xFF2040C0, 4), true, false, false);
  auto arrow = std::make_unique<XToolArrow>(StylePen(0xFFD02020, 2, gdi::plus::DashStyleSolid), Guid{});
  arrow->SetPoints(PointF(20, 120), PointF(220, 140));
  page->InsertTool(std::move(arrow), true, false, false);
  auto poly = std::make_unique<XToolPoly>(StylePen(0xFF008000, 3, gdi::plus::DashStyleSolid), Guid{});
  poly->SetPoints({{-40, 20}, {0, -30}, {40, 20}});
  poly->SetPosition(PointF(300, 80));
  page->InsertTool(std::move(poly), true, false, false);
  auto pen = std::make_unique<XToolPen>(StylePen(0xFF8000FF, 5, gdi::plus::DashStyleSolid), Guid{});
  pen->SetPoints({{-40, 0}, {-30, -30}, {-10, -30}, {0, 0}, {10, 30}, {30, 30}, {40, 0}});
  pen->SetPosition(PointF(120, 220));
  page->InsertTool(std::move(pen), true, false, false);
  auto bezier = std::make_unique<XToolBezier>(StylePen(0xFF000000, 2, gdi::plus::DashStyleSolid), Guid{});
  bezier->SetPoints({{-60, 0}, {-60, -50}, {0, -50}, {0, 0}, {0, 50}, {60, 50}, {60, 0}});
  bezier->SetPosition(PointF(300, 220));
  page->InsertTool(std::move(bezier), true, false, false);
  auto text = std::make_unique<XToolCustom>(1, gdi::plus::Font("Noto Sans", 12), 0xFFFFFFC0, 0xFF000080,
                                            StylePen(0xFF000000, 1, gdi::plus::DashStyleSolid), Guid{},
                                            PointF(0, 0));
  text->SetCorners(PointF(-70, -30), PointF(70, 30));
  text->SetText("Board page");
  text->SetPosition(PointF(460, 60));
  page->InsertTool(std::move(text), true, false, false);
  auto picture = std::make_unique<XToolPicture>();
  picture->Image().MakeFromByte(png.data(), static_cast<uint32_t>(png.size()));
  picture->SetCorners(PointF(-40, -30), PointF(40, 30));
  picture->SetPosition(PointF(470, 200));
  picture->SetRotation(10);
  page->InsertTool(std::move(picture), true, false, false);
  // The mark lies on top: a mark under opaque objects draws very slowly.
  auto sign = std::make_unique<XToolSign>(0xFFFF6000, Guid{});
  sign->SetPoints({{20, 300}, {380, 300}});
  page->InsertTool(std::move(sign), true, false, false);
  page->Selection().AddTool(page->Objects().GetAt(0)->Clone(false));
  const Guid member = os::NewGuid();
  page->Content().MoveHandPoint(true, "bob", PointF(250, 180), member);
  canvas.SetZoom(80);
  page->ScrollTo(0, 0);
  page->RedrawCanvasBuffer();
  gditest::ExpectMatchesGolden(Painted(), std::string(WHITEBOARD_GOLDEN_DIR) + "/page_every_kind.png");
}

TEST_F(PageViewTest, ExportKeepsTransparencyOnlyInPng) {
  // Removed however the test ends.
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("wb-export-" + os::GuidToString(os::NewGuid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
  } scratch;
  const std::filesystem::path& folder = scratch.path;
  page->InsertTool(Line(PointF(10, 10), PointF(110, 60), 0xFFFF0000, 6), true, false, false);
  struct Case {
    const char* name;
    int written;
    uint32_t corner;  // the pixel where nothing was drawn
  };
  const Case cases[] = {{"page.png", 1, 0x00000000}, {"page.PNG", 1, 0x00000000},
                        {"page.jpg", 1, 0xFFFFFFFF}, {"page.bmp", 1, 0xFFFFFFFF},
                        {"page.tif", 0, 0}, {"page", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder / c.name;
    ASSERT_EQ(page->ExportImage(path), c.written);
    if (!c.written) {
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    auto image = gdi::plus::Image::FromFile(path);
    ASSERT_EQ(image->GetLastStatus(), gdi::plus::Ok);
    EXPECT_NEAR(image->GetWidth(), 110, 3);
    EXPECT_NEAR(image->GetHeight(), 60, 3);
    const gdi::Bitmap* frame = image->ActiveFrame();
    const uint32_t corner = frame->GetPixel(100, 5);
    if (c.corner == 0)
      EXPECT_EQ(corner >> 24, 0u);
    else
      EXPECT_GE(corner & 0xFFFFFF, 0xF0F0F0u);
    const uint32_t red = frame->GetPixel(60, 35);
    EXPECT_GT((red >> 16) & 0xFF, 0xC0u);
    EXPECT_LT(red & 0xFF, 0x40u);
  }
  // Every page, named by its number.
  canvas.NewPage();
  canvas.NewPage()->InsertTool(Line(PointF(0, 0), PointF(20, 20)), true, false, false);
  canvas.CurrentView()->InsertTool(Line(PointF(0, 0), PointF(20, 20)), true, false, false);
  canvas.GetView(1)->InsertTool(Line(PointF(0, 0), PointF(20, 20)), true, false, false);
  EXPECT_EQ(canvas.ExportImages(folder, false), 3);
  for (const char* name : {"第1页.png", "第2页.png", "第3页.png"})
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

}  // namespace

namespace {

TEST_F(PageViewTest, PrintLayoutAndPicture) {
  page->InsertTool(Line(PointF(100, 50), PointF(500, 350), 0xFFFF0000, 0.001f), true, false, false);
  struct Case {
    const char* what;
    bool scale;
    int areaWidth, areaHeight;
    RectF dst;
  };
  // Printer 600 dpi on a 96 dpi screen: 6.25 times.
  const Case cases[] = {
      {"scaled, fits", true, 5000, 5000, RectF(625, 312.5f, 2500, 1875)},
      {"scaled, too wide: to the corner and shrunk", true, 2000, 5000, RectF(0, 0, 2000, 1500)},
      {"as it is, fits", false, 5000, 5000, RectF(100, 50, 400, 300)},
      {"as it is, too high for the area", false, 5000, 1250, RectF(0, 0, 266.67f, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RectF src, dst;
    page->CalcPrintLayout({600, 600, 96, 96, c.areaWidth, c.areaHeight}, c.scale, src, dst);
    EXPECT_NEAR(src.X, 100, 0.01);
    EXPECT_NEAR(src.Width, 400, 0.01);
    EXPECT_NEAR(dst.X, c.dst.X, 0.5);
    EXPECT_NEAR(dst.Y, c.dst.Y, 0.5);
    EXPECT_NEAR(dst.Width, c.dst.Width, 0.5);
    EXPECT_NEAR(dst.Height, c.dst.Height, 0.5);
  }
  const auto picture = page->PrintImage();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Width(), 400);
  EXPECT_EQ(picture->Height(), 300);
  EXPECT_EQ(picture->GetPixel(399, 0), 0xFFFFFFFFu);
  page->ResetPage();
  EXPECT_EQ(page->PrintImage(), nullptr);
}

}  // namespace

namespace {

// The page keeps its objects' hit boxes between probes; every way an object
// changes in place makes it forget them.
TEST_F(PageViewTest, HitsFollowObjectsThatChange) {
  auto line = Line(PointF(100, 100), PointF(200, 100), 0xFF000000, 2);
  line->SetOwnerId(host.user);
  const Guid id = line->GetId();
  page->InsertTool(std::move(line), true, false, false);
  auto moveRecord = [&](float dx, float dy) {
    std::vector<uint8_t> record(wb::kMoveGuids + 16, 0);
    record[wb::kVersion] = 2;
    StoreGuid(record.data(), wb::kViewGuid, page->GetGuid());
    StoreGuid(record.data(), wb::kCanvasGuid, host.user);
    wb::Store<float>(record.data(), wb::kMovePos, dx);
    wb::Store<float>(record.data(), wb::kMovePos + 4, dy);
    wb::Store<int32_t>(record.data(), wb::kMoveCount, 1);
    StoreGuid(record.data(), wb::kMoveGuids, id);
    return record;
  };
  // hit: where the object lies only after the change; miss: where it lay
  // only before.
  const struct {
    const char* what;
    std::function<void()> change;
    PointF hit;
    bool hasMiss;
    PointF miss;
  } cases[] = {
      {"a received move", [&] { canvas.processWB(moveRecord(0, 100), DRAW_MOVE, true); },
       PointF(150, 200), true, PointF(150, 100)},
      {"arrow keys", [&] {
         page->Selection().AddTool(page->Objects().FindTool(id)->Clone(false));
         for (int i = 0; i < 3; ++i) page->OnKeyDown(0x27, false);
         page->OnKeyUp(0x27, false);
         page->Selection().DeleteContents();
       },
       PointF(218, 200), true, PointF(102, 200)},
      {"a wider pen from a style panel", [&] {
         page->Selection().AddTool(page->Objects().FindTool(id)->Clone(false));
         GraphicsStyle wide;
         wide.kind = GraphicsStyle::kLineStyle;
         wide.width = 40;
         canvas.ApplyGraphicsStyle(wide, false, false);
         page->Selection().DeleteContents();
       },
       PointF(150, 215), false, PointF()},
      {"fingers on the selection", [&] {
         host.toolType = TOOL_SELECT;
         page->OnTouchInput(150, 200, 1, CDrawView::kTouchDown);
         page->OnTouchInput(150, 300, 1, CDrawView::kTouchMove);
         page->OnTouchInput(150, 300, 1, CDrawView::kTouchUp);
       },
       PointF(150, 300), true, PointF(150, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page->Objects().ToolFromPoint(c.hit), nullptr);
    if (c.hasMiss) {
      EXPECT_NE(page->Objects().ToolFromPoint(c.miss), nullptr);
    }
    c.change();
    EXPECT_EQ(page->Objects().ToolFromPoint(c.hit), page->Objects().FindTool(id));
    if (c.hasMiss) {
      EXPECT_EQ(page->Objects().ToolFromPoint(c.miss), nullptr);
    }
  }
}

// Dragging the window's edge resizes the shown page many times a second:
// it keeps its last pixels and is laid out and drawn once, when the size
// has stood still for 50 ms of the host's clock.
TEST_F(PageViewTest, AResizeIsLaidOutOnceTheSizeHasSettledFor50Ms) {
  page->InsertTool(Line(PointF(20, 20), PointF(380, 280), 0xFFFF0000, 6), true, false, false);
  ASSERT_NE(canvas.GetBuffer(), nullptr);
  ASSERT_EQ(canvas.GetBuffer()->Width(), 400);
  struct Step {
    uint32_t after;  // ms since the last step
    int width;       // the page area's new width, or 0 for a timer tick
    bool laidOut;    // the tick laid the page out
  };
  const Step steps[] = {
      {0, 420, false}, {10, 0, false}, {10, 460, false},  // a drag: the wait starts again
      {30, 0, false},  {19, 0, false}, {1, 0, true},      // 50 ms after the last size
      {5, 0, false},                                      // nothing waits any more
  };
  for (const Step& step : steps) {
    host.now += step.after;
    if (step.width) {
      canvas.SetPageArea(step.width, 300);
      EXPECT_EQ(page->ClientWidth(), step.width);  // scrolling follows at once
      EXPECT_TRUE(canvas.ResizePending());
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "tick at " << host.now);
    EXPECT_EQ(canvas.OnResizeTimer(), step.laidOut);
    // Until then the page shows the pixels it had.
    EXPECT_EQ(canvas.GetBuffer()->Width(), step.laidOut || !canvas.ResizePending() ? 460 : 400);
  }
  // Paints while waiting copy what fits of the old pixels.
  canvas.SetPageArea(500, 300);
  EXPECT_EQ(Painted().GetPixel(200, 150) >> 24, 0xFFu);
  host.now += 50;
  EXPECT_TRUE(canvas.OnResizeTimer());
  EXPECT_EQ(canvas.GetBuffer()->Width(), 500);
}

}  // namespace
