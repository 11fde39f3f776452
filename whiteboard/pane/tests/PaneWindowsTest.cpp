// The pane's windows as the user sees them: the pane with its tool bar,
// page and page strip, and the colour panel opened from the fill row.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "../../../client/shell/widgets/tests/WidgetTestSupport.h"
#include "TestPane.h"
#include "gdi/Codec.h"
#include "testsupport/TempDir.h"
#include "ui/Display.h"
#include "ui/Menu.h"
#include "ui/Message.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/pane/PaneCanvas.h"
#include "whiteboard/pane/PaneWindows.h"
#include "whiteboard/pane/Pickers.h"

namespace whiteboard::pane {
namespace {

using testing::TestPane;

std::unique_ptr<XToolBackground> Picture(int w, int h, uint32_t argb) {
  gdi::Bitmap bitmap(w, h);
  bitmap.Fill(argb);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) bitmap.SetPixel(x, y, 0xFFFFCC00);
  std::vector<uint8_t> png;
  gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 0, png);
  return std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size()));
}

class PaneWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ResetCurrentToolButton();
    pane.OnCreate();
    pane.OnBtnNew();
    pane.OnBtnNew();
    pane.Own()->AddImagePage(1, Picture(400, 300, 0xFF3060C0));
    auto line = std::make_unique<XToolLine>(gdi::plus::Pen(gdi::plus::Color(0xFFE02020), 6),
                                            pane.GetUserID());
    line->SetPoints(PointF(40, 250), PointF(360, 40));
    pane.Own()->Content(0).Objects().AddTool(std::move(line));
    pane.Own()->SelectPage(0);
    ASSERT_TRUE(window.Create({0, 0, 800, 600}));
    window.ShowWindow(ui::SW_SHOW);
    window.Refresh();
  }
  void Click(HWND target, int id) {
    ui::SendMessage(target, ui::WM_COMMAND, ui::MAKEWPARAM(id, mfc::BN_CLICKED), 0);
    wtest::PumpAll();
  }

  testsupport::TempDir dir;
  TestPane pane{dir.path()};
  PaneWindow window{pane};
};

TEST_F(PaneWindowsTest, ThePaneWithItsToolBarPageAndPageStrip) {
  Click(window.ToolBox().m_hWnd, 1111);  // the pen
  EXPECT_EQ(pane.GetToolType(), network::session::TOOL_PEN);
  EXPECT_EQ(window.ToolBox().GetSkinControl<LibUIDK::CSkinButton>(1111)->GetCheck(), 1);
  EXPECT_EQ(window.ToolBox().GetSkinControl<LibUIDK::CSkinButton>(1110)->GetCheck(), 0);
  Click(window.PageBar().m_hWnd, 1405);  // zoom out: 95%
  EXPECT_EQ(ui::GetWindowText(window.PageBar().GetDlgItem(1406)), "95%");
  auto shot = wtest::ShootWindow(window.m_hWnd);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "whiteboard_pane.png"));

  // The host refuses: the selection tool is checked again.
  pane.canOperate = false;
  Click(window.ToolBox().m_hWnd, 1120);
  EXPECT_EQ(window.ToolBox().GetSkinControl<LibUIDK::CSkinButton>(1110)->GetCheck(), 1);
  EXPECT_EQ(window.ToolBox().GetSkinControl<LibUIDK::CSkinButton>(1120)->GetCheck(), 0);
}

// Ctrl+wheel zooms the shown canvas and the zoom stays when the pane
// repaints; each canvas keeps its own zoom, the zoom bar shows the shown
// one's.
TEST_F(PaneWindowsTest, EachCanvasKeepsItsZoomThroughRepaints) {
  // A click on the page, then the wheel with Ctrl held, as the user gives
  // them.
  ui::RECT view{};
  ui::GetWindowRect(window.PageView()->m_hWnd, &view);
  const ui::POINT at{view.left + 100, view.top + 100};
  ui::InjectMouseMove(at);
  ui::InjectMouseButton(ui::MouseButton::Left, true, at);
  ui::InjectMouseButton(ui::MouseButton::Left, false, at);
  wtest::PumpAll();
  ui::InjectKey(ui::VK_CONTROL, true);
  for (int notch = 0; notch < 3; ++notch) ui::InjectMouseWheel(at, 120);
  ui::InjectKey(ui::VK_CONTROL, false);
  wtest::PumpAll();
  EXPECT_FLOAT_EQ(pane.Own()->Canvas().GetZoom(), 103);
  EXPECT_EQ(ui::GetWindowText(window.PageBar().GetDlgItem(1406)), "103%");
  window.Refresh();
  ui::UpdateWindow(window.m_hWnd);
  wtest::PumpAll();
  EXPECT_FLOAT_EQ(pane.Own()->Canvas().GetZoom(), 103);
  // Another member's canvas comes with its own zoom.
  auto other = std::make_unique<PaneCanvas>(&pane, "bob", os::NewGuid(), false);
  testing::ReceivePage(*other);
  PaneCanvas* bobs = other.get();
  pane.AddCanvas(std::move(other));
  pane.SelectCanvas(1);
  window.Refresh();
  wtest::PumpAll();
  EXPECT_EQ(ui::GetWindowText(window.PageBar().GetDlgItem(1406)), "100%");
  Click(window.PageBar().m_hWnd, 1407);  // zoom in: bob's canvas only
  EXPECT_FLOAT_EQ(bobs->Canvas().GetZoom(), 105);
  EXPECT_FLOAT_EQ(pane.Own()->Canvas().GetZoom(), 103);
  pane.SelectCanvas(0);
  window.Refresh();
  wtest::PumpAll();
  EXPECT_EQ(ui::GetWindowText(window.PageBar().GetDlgItem(1406)), "103%");
}

// On a document page the zoom menu offers fitting the page to the
// window; choosing it fits the canvas, and any zoom step ends the fit.
TEST_F(PaneWindowsTest, TheZoomMenuFitsADocumentPage) {
  pane.menuChoice = kZoomFitCommand;
  Click(window.PageBar().m_hWnd, 1406);
  ASSERT_FALSE(pane.lastMenu.empty());
  EXPECT_EQ(pane.lastMenu[0].command, kZoomFitCommand);  // page 1 holds a picture
  EXPECT_TRUE(pane.Own()->Canvas().IsFitDocument());
  Click(window.PageBar().m_hWnd, 1407);
  EXPECT_FALSE(pane.Own()->Canvas().IsFitDocument());
  // A page without a picture has no fit item.
  pane.Own()->SelectPage(1);
  window.Refresh();
  pane.menuChoice = 0;
  Click(window.PageBar().m_hWnd, 1406);
  ASSERT_FALSE(pane.lastMenu.empty());
  EXPECT_NE(pane.lastMenu[0].command, kZoomFitCommand);
}

TEST_F(PaneWindowsTest, ABusyNoteWhileADocumentOpens) {
  ASSERT_EQ(pane.PrepareToOpenDocument(), 1);
  window.Refresh();
  auto busy = wtest::ShootWindow(window.m_hWnd);
  ASSERT_TRUE(busy);
  // The note sits centred at the top of the drawing area, over the page.
  const uint32_t note = busy->GetPixel(60 + 740 / 2 - 115, 26 + 22) & 0xFFFFFF;
  EXPECT_EQ(note, 0x2D2D30u);
  pane.OpenDocumentFinished();
  window.Refresh();
  auto after = wtest::ShootWindow(window.m_hWnd);
  ASSERT_TRUE(after);
  EXPECT_NE(after->GetPixel(60 + 740 / 2 - 115, 26 + 22) & 0xFFFFFF, 0x2D2D30u);
}

TEST_F(PaneWindowsTest, TheColourPanelOpenedFromTheFillRow) {
  Click(window.ToolBox().m_hWnd, 1133);
  ColorPanelWindow& panel = window.ColorPanel();
  ASSERT_TRUE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(ui::GetWindowText(panel.GetDlgItem(1082)), "Color Setting");
  EXPECT_EQ(ui::GetWindowText(panel.GetDlgItem(1074)), "128");  // the fill's alpha
  EXPECT_EQ(ui::GetWindowText(panel.GetDlgItem(1080)), "255");
  auto shot = wtest::ShootWindow(panel.m_hWnd);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "whiteboard_color_panel.png"));

  // A drag over the field picks as it goes; the brightness slider takes
  // its keys once clicked (Home: full, End: none).
  const HWND field = panel.Part(1012);
  ui::SendMessage(field, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(10, 10));
  const ARGB picked = pane.ToolBox().ColorPanel().Color();
  ui::SendMessage(field, ui::WM_MOUSEMOVE, ui::MK_LBUTTON, ui::MAKELPARAM(100, 60));
  EXPECT_NE(pane.ToolBox().ColorPanel().Color(), picked);
  ui::SendMessage(field, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(100, 60));
  const ARGB dragged = pane.ToolBox().ColorPanel().Color();
  ui::SendMessage(field, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(20, 20));
  EXPECT_EQ(pane.ToolBox().ColorPanel().Color(), dragged) << "no button, no pick";
  const HWND slider = panel.Part(1013);
  ui::SendMessage(slider, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(5, 60));
  ui::SendMessage(slider, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(5, 60));
  ui::SendMessage(slider, ui::WM_KEYDOWN, 0x23, 0);  // End
  EXPECT_EQ(pane.ToolBox().ColorPanel().Color() & 0xFFFFFF, 0u);
  ui::SendMessage(slider, ui::WM_KEYDOWN, 0x24, 0);  // Home
  EXPECT_EQ(pane.ToolBox().ColorPanel().Slider().Component(), 1000);
  EXPECT_NE(pane.ToolBox().ColorPanel().Color() & 0xFFFFFF, 0u);

  // A swatch takes its colour, closes the panel and becomes the fill.
  Click(panel.m_hWnd, 1017);
  EXPECT_FALSE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(pane.Styles().fill, 0xFFFF0000u);
  EXPECT_EQ(pane.ToolBox().FillWell(), 0xFFFF0000u);
}

// The line panel from the line-style row: a dash button and the width
// slider change the pen, Enter takes them; Escape leaves the pen as it was.
TEST_F(PaneWindowsTest, TheLinePanelSetsThePensWidthAndDash) {
  Click(window.ToolBox().m_hWnd, 1130);
  LinePanelWindow& panel = window.LinePanel();
  ASSERT_TRUE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(ui::GetActiveWindow(), panel.m_hWnd);
  Click(panel.m_hWnd, 1088);  // dash
  const HWND slider = panel.Slider();
  ASSERT_NE(slider, nullptr);
  ui::RECT bar{};
  ui::GetClientRect(slider, &bar);
  ui::SendMessage(slider, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(bar.right / 2, 5));
  ui::SendMessage(slider, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(bar.right / 2, 5));
  const int width = pane.ToolBox().LinePanel().SliderPosition();
  EXPECT_GT(width, 30);
  EXPECT_LT(width, 50);
  EXPECT_EQ(ui::GetWindowText(panel.GetDlgItem(1091)), std::to_string(width));
  ui::SendMessage(panel.m_hWnd, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(pane.Styles().pen.dashStyle, 1);
  EXPECT_FLOAT_EQ(pane.Styles().pen.width, static_cast<float>(width));

  // Escape: the dot chosen meanwhile is dropped.
  Click(window.ToolBox().m_hWnd, 1130);
  ASSERT_TRUE(ui::IsWindowVisible(panel.m_hWnd));
  Click(panel.m_hWnd, 1087);
  ui::SendMessage(panel.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(pane.Styles().pen.dashStyle, 1);
}

// The shape panel from the shape row shows the shapes; a click picks one,
// Enter makes it the balloon tool's shape.
TEST_F(PaneWindowsTest, TheShapePanelPicksTheBalloonsShape) {
  Click(window.ToolBox().m_hWnd, 1136);
  ShapePanelWindow& panel = window.ShapePanel();
  ASSERT_TRUE(ui::IsWindowVisible(panel.m_hWnd));
  const gdi::RECT cell = panel.CellOf(6);
  const int x = (cell.left + cell.right) / 2, y = (cell.top + cell.bottom) / 2;
  ui::SendMessage(panel.Grid(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(x, y));
  ui::SendMessage(panel.Grid(), ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(x, y));
  EXPECT_EQ(pane.ToolBox().ShapePanel().ShapeType(), 6);
  auto shot = wtest::ShootWindow(panel.m_hWnd);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "whiteboard_shape_panel.png"));
  ui::SendMessage(panel.m_hWnd, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(pane.Styles().shapeType, 6);
}

// A double click on a shape in the panel takes it and closes the panel.
TEST_F(PaneWindowsTest, ADoubleClickOnAShapeTakesItAndClosesThePanel) {
  Click(window.ToolBox().m_hWnd, 1136);
  ShapePanelWindow& panel = window.ShapePanel();
  ASSERT_TRUE(ui::IsWindowVisible(panel.m_hWnd));
  const gdi::RECT cell = panel.CellOf(3);
  ui::RECT grid{};
  ui::GetWindowRect(panel.Grid(), &grid);
  const ui::POINT at{grid.left + (cell.left + cell.right) / 2,
                     grid.top + (cell.top + cell.bottom) / 2};
  ui::InjectMouseMove(at);
  for (int i = 0; i < 2; ++i) {
    ui::InjectMouseButton(ui::MouseButton::Left, true, at);
    ui::InjectMouseButton(ui::MouseButton::Left, false, at);
  }
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(pane.Styles().shapeType, 3);
}

// The full-screen tool bar: dragged by its background, Escape goes on to
// the pane, and the style rows that do not fit a short bar are hidden.
TEST_F(PaneWindowsTest, TheFloatingToolBarDragsPassesEscapeOnAndHidesShortRows) {
  ToolBoxWindow& bar = window.FloatingToolBox();
  ASSERT_NE(bar.m_hWnd, nullptr);
  ui::RECT at{};
  ui::GetWindowRect(bar.m_hWnd, &at);
  EXPECT_EQ(ui::SendMessage(bar.m_hWnd, ui::WM_NCHITTEST, 0, ui::MAKELPARAM(at.left + 30, at.top + 250)),
            static_cast<ui::LRESULT>(mfc::HTCAPTION));
  EXPECT_NE(ui::SendMessage(window.ToolBox().m_hWnd, ui::WM_NCHITTEST, 0,
                            ui::MAKELPARAM(10, 300)),
            static_cast<ui::LRESULT>(mfc::HTCAPTION));
  ui::SendMessage(bar.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  ASSERT_FALSE(pane.keysSeen.empty());
  EXPECT_EQ(pane.keysSeen.back(), static_cast<unsigned>(ui::VK_ESCAPE));
  // 330 pixels: the rows whose opener ends below are hidden.
  bar.MoveWindow(gdi::RECT{at.left, at.top, at.left + 60, at.top + 330});
  wtest::PumpAll();
  const std::array<bool, 6> rows = bar.ShownRows();
  EXPECT_TRUE(rows[0]);   // line colour, opener at 255..273
  EXPECT_TRUE(rows[1]);   // line style, 291..309
  EXPECT_FALSE(rows[2]);  // fill colour, 327..345
  EXPECT_FALSE(rows[5]);
  EXPECT_FALSE(ui::IsWindowVisible(bar.GetDlgItem(1133)) && ui::IsWindowVisible(bar.m_hWnd));
  bar.MoveWindow(gdi::RECT{at.left, at.top, at.left + 60, at.top + 490});
  wtest::PumpAll();
  EXPECT_TRUE(bar.ShownRows()[5]);
}

// Each row's panel opens touching its opener, as large as its window, and
// inside the work area; the floating bar's openers open the same panels.
TEST_F(PaneWindowsTest, EachStylePanelOpensTouchingItsOpener) {
  window.MoveWindow({0, 300, 723, 300 + 487});
  wtest::PumpAll();
  const ui::RECT work = ui::GetWorkArea();
  auto rectOf = [](HWND w) {
    ui::RECT r{};
    ui::GetWindowRect(w, &r);
    return r;
  };
  auto touches = [](const ui::RECT& a, const ui::RECT& b) {
    const bool sideBySide = a.right == b.left || b.right == a.left;
    const bool overlapY = a.top < b.bottom && b.top < a.bottom;
    return sideBySide && overlapY;
  };
  const std::pair<unsigned, HWND> rows[] = {
      {1128, window.ColorPanel().m_hWnd}, {1130, window.LinePanel().m_hWnd},
      {1133, window.ColorPanel().m_hWnd}, {1136, window.ShapePanel().m_hWnd},
      {1138, window.FontPanel().m_hWnd},  {1141, window.ColorPanel().m_hWnd}};
  for (ToolBoxWindow* bar : {&window.ToolBox(), &window.FloatingToolBox()}) {
    if (bar == &window.FloatingToolBox()) {
      bar->ShowWindow(ui::SW_SHOW);
      wtest::PumpAll();
    }
    for (const auto& [opener, panel] : rows) {
      SCOPED_TRACE(opener);
      Click(bar->m_hWnd, static_cast<int>(opener));
      ASSERT_TRUE(ui::IsWindowVisible(panel));
      const ui::RECT shown = rectOf(panel);
      EXPECT_TRUE(touches(shown, rectOf(bar->GetDlgItem(static_cast<int>(opener)))))
          << shown.left << "," << shown.top << " " << shown.right << "," << shown.bottom;
      EXPECT_LE(shown.bottom, work.bottom);
      EXPECT_LE(shown.right, work.right);
      ui::SendMessage(panel, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
      wtest::PumpAll();
      ASSERT_FALSE(ui::IsWindowVisible(panel));
    }
  }
  window.FloatingToolBox().ShowWindow(ui::SW_HIDE);
}

// A style panel closes when the user clicks elsewhere (it loses
// activation), with its value taken; Escape closes the colour panel too.
TEST_F(PaneWindowsTest, StylePanelsCloseOnAClickElsewhereAndOnEscape) {
  Click(window.ToolBox().m_hWnd, 1133);
  ColorPanelWindow& colour = window.ColorPanel();
  ASSERT_TRUE(ui::IsWindowVisible(colour.m_hWnd));
  ui::SetActiveWindow(window.m_hWnd);
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(colour.m_hWnd));
  EXPECT_FALSE(pane.ToolBox().ColorPanel().IsShown());
  Click(window.ToolBox().m_hWnd, 1133);
  ASSERT_TRUE(ui::IsWindowVisible(colour.m_hWnd));
  ui::SendMessage(colour.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(colour.m_hWnd));
  EXPECT_TRUE(pane.ToolBox().ColorPanel().IsCancelled());
}

// A right click on the page with the pen shows the line panel, with the
// text tool the font panel; with the selection tool the page's menu.
TEST_F(PaneWindowsTest, ARightClickOnThePageShowsTheToolsPanelOrThePageMenu) {
  const HWND view = window.PageView()->m_hWnd;
  const std::pair<int, HWND> tools[] = {{1111, window.LinePanel().m_hWnd},
                                        {1115, window.FontPanel().m_hWnd}};
  for (const auto& [tool, panel] : tools) {
    SCOPED_TRACE(tool);
    Click(window.ToolBox().m_hWnd, tool);
    pane.lastMenu.clear();
    ui::SendMessage(view, ui::WM_RBUTTONUP, 0, ui::MAKELPARAM(200, 150));
    wtest::PumpAll();
    EXPECT_TRUE(ui::IsWindowVisible(panel));
    EXPECT_TRUE(pane.lastMenu.empty());
    ui::SendMessage(panel, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
    wtest::PumpAll();
    EXPECT_FALSE(ui::IsWindowVisible(panel));
  }
  Click(window.ToolBox().m_hWnd, 1110);  // selection
  ui::SendMessage(view, ui::WM_RBUTTONUP, 0, ui::MAKELPARAM(200, 150));
  wtest::PumpAll();
  EXPECT_FALSE(pane.lastMenu.empty());
}

// The font panel from the font row: a family from the list, bold and a
// size, Enter: the text tool's font.
TEST_F(PaneWindowsTest, TheFontPanelSetsTheTextsFont) {
  Click(window.ToolBox().m_hWnd, 1138);
  FontPanelWindow& panel = window.FontPanel();
  ASSERT_TRUE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(ui::GetWindowText(panel.GetDlgItem(1082)), "Font Setting");
  const auto& families = pane.ToolBox().FontPanel().Families();
  ASSERT_GE(families.size(), 2u);
  const int row = 1 - panel.FirstShown() >= 0 ? 1 - panel.FirstShown() : 0;
  const int y = row * FontPanelWindow::kRowHeight + 5;
  ui::SendMessage(panel.List(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(20, y));
  ui::SendMessage(panel.List(), ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(20, y));
  const int chosen = pane.ToolBox().FontPanel().SelectedEntry();
  ASSERT_GE(chosen, 0);
  Click(panel.m_hWnd, CFontWnd::kBold);
  ui::RECT bar{};
  ui::GetClientRect(panel.SizeSlider(), &bar);
  ui::SendMessage(panel.SizeSlider(), ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(bar.right, 5));
  ui::SendMessage(panel.SizeSlider(), ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(bar.right, 5));
  EXPECT_EQ(ui::GetWindowText(panel.GetDlgItem(1100)), "96");
  ui::SendMessage(panel.m_hWnd, ui::WM_KEYDOWN, ui::VK_RETURN, 0);
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(panel.m_hWnd));
  EXPECT_EQ(pane.Styles().font.family, families[static_cast<size_t>(chosen)]);
  EXPECT_EQ(pane.Styles().font.style & 1, 1);
  EXPECT_FLOAT_EQ(pane.Styles().font.size, 96);
}

TEST_F(PaneWindowsTest, ThePrintPreviewPagesAndCloses) {
  pane.Own()->AddImagePage(2, Picture(200, 300, 0xFF20A040));
  pane.menuChoice = 2;  // the current document
  pane.Print();
  ASSERT_EQ(pane.PrintList().size(), 2u);
  bool asked = false;
  PrintPreviewWindow preview(pane, [&] {
    asked = true;
    return PrintTarget{};
  });
  ASSERT_TRUE(preview.Open(window.m_hWnd));
  EXPECT_EQ(ui::GetWindowText(preview.GetDlgItem(1711)), "1 / 2");
  auto shot = wtest::ShootWindow(preview.m_hWnd);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "whiteboard_print_preview.png"));
  Click(preview.m_hWnd, 1713);
  EXPECT_EQ(preview.ShownPage(), 2);
  Click(preview.m_hWnd, 1713);  // no page beyond the last
  EXPECT_EQ(preview.ShownPage(), 2);

  // Print, then the print dialog cancelled: nothing printed, the preview ended.
  Click(preview.m_hWnd, PrintPreviewWindow::kPrintButton);
  EXPECT_TRUE(asked);
  EXPECT_EQ(preview.LastJob(), 0);
  EXPECT_TRUE(preview.Frame().IsDestroyed());
  EXPECT_FALSE(ui::IsWindowVisible(preview.m_hWnd));
  EXPECT_FALSE(pane.IsPreviewOpen());
}

TEST_F(PaneWindowsTest, ACaptureFromTheOverlayLandsOnTheShownPage) {
  const size_t before = pane.Own()->Content(0).Objects().GetCount();
  pane.sent.clear();
  ASSERT_TRUE(pane.DoGrabmoor());
  const HWND overlay = pane.CaptureWindow();
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(ui::IsWindowVisible(overlay));
  EXPECT_EQ(pane.grabBegins, 1);
  // The user drags a region over the frozen screen and confirms it.
  ui::SendMessage(overlay, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(100, 100));
  ui::SendMessage(overlay, ui::WM_MOUSEMOVE, ui::MK_LBUTTON, ui::MAKELPARAM(300, 200));
  ui::SendMessage(overlay, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(300, 200));
  wtest::PumpAll();
  ui::SendMessage(overlay, ui::WM_KEYDOWN, 13, 0);
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(overlay));
  PageContent& page = pane.Own()->Content(0);
  ASSERT_EQ(page.Objects().GetCount(), before + 1);
  const XToolDraw* picture = page.Objects().GetAt(before);
  EXPECT_EQ(picture->GetType(), network::session::TOOL_PICTURE);
  RectF bounds;
  picture->GetBounds(bounds, true);
  EXPECT_NEAR(bounds.Width, 200, 1);
  EXPECT_NEAR(bounds.Height, 100, 1);
  ASSERT_FALSE(pane.sent.empty());
  EXPECT_EQ(pane.sent.back().op, network::session::DRAW_PIC);
}

// The tool bar's capture button starts a capture into the shown page; a
// pane that may not be operated now starts none.
TEST_F(PaneWindowsTest, TheToolBarsCaptureButtonStartsACaptureOfTheShownPage) {
  pane.fakeCapture = true;
  Click(window.ToolBox().m_hWnd, 1142);
  ASSERT_EQ(pane.capturePages.size(), 1u);
  EXPECT_EQ(pane.capturePages[0], static_cast<void*>(pane.Own()->Page(0)));
  EXPECT_EQ(pane.grabBegins, 1);
  pane.canOperate = false;
  Click(window.ToolBox().m_hWnd, 1142);
  EXPECT_EQ(pane.capturePages.size(), 1u);
}

// A click with the picture tool asks for the file in the picture dialog,
// modal over the pane and centred on it; the chosen picture lands on the
// page where the click was.
TEST_F(PaneWindowsTest, ThePictureToolAsksForItsFileInThePictureDialog) {
  pane.realPictureDialog = true;
  gdi::Bitmap bitmap(40, 30);
  bitmap.Fill(0xFF20A040);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(bitmap, gdi::ImageFormat::Png, 0, png), gdi::CodecError::None);
  const std::filesystem::path file = dir.path() / "green.png";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  Click(window.ToolBox().m_hWnd, 1118);
  ASSERT_EQ(pane.GetToolType(), network::session::TOOL_PICTURE);
  const size_t before = pane.Own()->Content(0).Objects().GetCount();
  HWND dialog = nullptr;
  ui::RECT dialogRect{};
  bool ownerEnabled = true;
  ui::PostToThread(ui::GetCurrentThreadId(), [&] {
    dialog = ui::GetActiveWindow();
    ui::GetWindowRect(dialog, &dialogRect);
    ownerEnabled = ui::IsWindowEnabled(window.m_hWnd);
    for (char c : file.string()) {
      ui::InjectKey(0, true, static_cast<unsigned char>(c));
      ui::InjectKey(0, false);
    }
    ui::InjectKey(ui::VK_RETURN, true);
    ui::InjectKey(ui::VK_RETURN, false);
  });
  const HWND page = window.PageView()->m_hWnd;
  ui::SendMessage(page, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(100, 80));
  ui::SendMessage(page, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(100, 80));
  wtest::PumpAll();

  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(dialog, window.m_hWnd);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(ui::IsWindowEnabled(window.m_hWnd));
  ui::RECT paneRect{};
  ui::GetWindowRect(window.m_hWnd, &paneRect);
  EXPECT_NEAR((dialogRect.left + dialogRect.right) / 2, (paneRect.left + paneRect.right) / 2, 1);
  EXPECT_NEAR((dialogRect.top + dialogRect.bottom) / 2, (paneRect.top + paneRect.bottom) / 2, 1);
  PageContent& content = pane.Own()->Content(0);
  ASSERT_EQ(content.Objects().GetCount(), before + 1);
  const XToolDraw* picture = content.Objects().GetAt(before);
  EXPECT_EQ(picture->GetType(), network::session::TOOL_PICTURE);
  RectF bounds;
  picture->GetBounds(bounds, true);
  EXPECT_NEAR(bounds.Width, 40, 1);
  EXPECT_NEAR(bounds.Height, 30, 1);
}

TEST_F(PaneWindowsTest, ThePartsFollowTheWindowsSizeAndFullScreen) {
  window.MoveWindow({0, 0, 1024, 700});
  wtest::PumpAll();
  auto rectOf = [&](HWND child) {
    ui::RECT r{};
    ui::GetWindowRect(child, &r);
    ui::RECT origin{};
    ui::GetWindowRect(window.m_hWnd, &origin);
    return gdi::RECT{r.left - origin.left, r.top - origin.top, r.right - origin.left,
                     r.bottom - origin.top};
  };
  // The drawing area is the client less the tool box and the menu bar.
  EXPECT_EQ(rectOf(window.PageView()->m_hWnd), (gdi::RECT{60, 26, 1024, 676}));
  EXPECT_EQ(rectOf(window.PageBar().m_hWnd), (gdi::RECT{60, 676, 1024, 700}));
  EXPECT_EQ(rectOf(window.ToolBox().m_hWnd), (gdi::RECT{0, 26, 60, 516}));
  const PanePlaces full = PlacePaneParts(1024, 700, true, {8, 0, 1928, 1080});
  EXPECT_EQ(full.drawingArea, (gdi::RECT{8, 26, 1032, 726}));

  // Full screen: the floating tool box stands in for the docked one, and
  // Escape over the page leaves full screen.
  ASSERT_TRUE(ui::IsWindowVisible(window.ToolBox().m_hWnd));
  EXPECT_FALSE(ui::IsWindowVisible(window.FloatingToolBox().m_hWnd));
  pane.SetFullScreen(1, {0, 0, 1024, 700});
  window.Refresh();
  EXPECT_FALSE(ui::IsWindowVisible(window.ToolBox().m_hWnd));
  EXPECT_TRUE(ui::IsWindowVisible(window.FloatingToolBox().m_hWnd));
  // The pane given the focus (as the full-screen frame does) hands it to
  // the page: the first Escape leaves.
  ui::SetFocus(window.m_hWnd);
  ASSERT_EQ(ui::GetFocus(), window.PageView()->m_hWnd);
  ui::SendMessage(ui::GetFocus(), ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  EXPECT_EQ(pane.fullScreenModes, std::vector<int>{0});
  pane.SetFullScreen(0, {});
  window.Refresh();
  EXPECT_TRUE(ui::IsWindowVisible(window.ToolBox().m_hWnd));
  EXPECT_FALSE(ui::IsWindowVisible(window.FloatingToolBox().m_hWnd));
}

// The meeting repaints its board every 30 ms, more often than a resized
// page waits for its size to settle (50 ms): the page is still laid out for
// the larger area.
TEST_F(PaneWindowsTest, APageFollowsALargerWindowWhileTheHostKeepsRepainting) {
  PaneCanvas* own = pane.Own();
  ASSERT_NE(own, nullptr);
  window.MoveWindow({0, 0, 1400, 1000});
  window.Refresh();
  ASSERT_TRUE(own->Canvas().ResizePending());
  pane.now += 1000;  // the size has stood still long enough
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (own->Canvas().ResizePending() && std::chrono::steady_clock::now() < deadline) {
    window.Refresh();
    ui::UpdateWindow(window.PageView()->m_hWnd);
    wtest::PumpAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(own->Canvas().ResizePending()) << "the page was never laid out for its new size";
  // Laid out, a paint asks for no other paint: the page waits, idle.
  for (int i = 0; i < 3; ++i) {
    ui::UpdateWindow(window.PageView()->m_hWnd);
    wtest::PumpAll();
  }
  EXPECT_FALSE(ui::GetUpdateRect(window.PageView()->m_hWnd, nullptr, 0))
      << "each paint of the page asks for the next one";
}

// In the meeting window at its default size (980 x 730) the pane is 723 x
// 487: the whole tool box shows, down to the text-colour row, whose opener
// a click reaches and opens the colour panel with. A shorter pane hides the
// rows that no longer fit whole.
TEST_F(PaneWindowsTest, TheWholeToolBoxFitsThePaneOfTheDefaultMeetingWindow) {
  window.MoveWindow({0, 0, 723, 487});
  wtest::PumpAll();
  ToolBoxWindow& bar = window.ToolBox();
  ui::RECT box{};
  ui::GetWindowRect(bar.m_hWnd, &box);
  ui::RECT pane{};
  ui::GetWindowRect(window.m_hWnd, &pane);
  EXPECT_EQ(box.bottom, pane.bottom);
  for (bool shown : bar.ShownRows()) EXPECT_TRUE(shown);
  // The zoom buttons keep inside the narrower page bar, the zoom-in one
  // last; the page strip ends before them.
  ui::RECT pageBar{};
  ui::GetWindowRect(window.PageBar().m_hWnd, &pageBar);
  ui::RECT zoomIn{}, zoomText{};
  ui::GetWindowRect(window.PageBar().GetDlgItem(1407), &zoomIn);
  ui::GetWindowRect(window.PageBar().GetDlgItem(1406), &zoomText);
  EXPECT_LE(zoomIn.right, pageBar.right);
  EXPECT_LE(zoomIn.right, pane.right);
  EXPECT_LE(zoomText.right, zoomIn.left);
  EXPECT_EQ(zoomIn.right - zoomIn.left, 20);
  const HWND opener = bar.GetDlgItem(1141);
  ASSERT_NE(opener, nullptr);
  ASSERT_TRUE(ui::IsWindowVisible(opener));
  ui::RECT at{};
  ui::GetWindowRect(opener, &at);
  EXPECT_GE(at.top, box.top);
  EXPECT_LE(at.bottom, box.bottom);
  const ui::POINT centre{(at.left + at.right) / 2, (at.top + at.bottom) / 2};
  ui::InjectMouseMove(centre);
  ui::InjectMouseButton(ui::MouseButton::Left, true, centre);
  ui::InjectMouseButton(ui::MouseButton::Left, false, centre);
  wtest::PumpAll();
  EXPECT_TRUE(ui::IsWindowVisible(window.ColorPanel().m_hWnd));
  ui::SendMessage(window.ColorPanel().m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  wtest::PumpAll();

  // 375 pixels of pane: the tool box ends with it (349 pixels), the fill
  // row (its opener down to 345) is the last one shown.
  window.MoveWindow({0, 0, 723, 375});
  wtest::PumpAll();
  ui::GetWindowRect(bar.m_hWnd, &box);
  ui::GetWindowRect(window.m_hWnd, &pane);
  EXPECT_EQ(box.bottom, pane.bottom);
  const std::array<bool, 6> rows = bar.ShownRows();
  EXPECT_TRUE(rows[2]);
  EXPECT_FALSE(rows[3]);
  EXPECT_FALSE(ui::IsWindowVisible(bar.GetDlgItem(1141)));
}

// A page larger than the page area gets scroll bars along its right and
// bottom edges; a press on a bar's groove scrolls the page by a page, and
// the bars go once the page fits again.
TEST_F(PaneWindowsTest, ScrollBarsReachAPageLargerThanTheArea) {
  auto rectOf = [&](HWND child) {
    ui::RECT r{};
    ui::GetWindowRect(child, &r);
    ui::RECT origin{};
    ui::GetWindowRect(window.m_hWnd, &origin);
    return gdi::RECT{r.left - origin.left, r.top - origin.top, r.right - origin.left,
                     r.bottom - origin.top};
  };
  const gdi::RECT area = rectOf(window.PageView()->m_hWnd);
  EXPECT_FALSE(ui::IsWindowVisible(window.VerticalBar().m_hWnd));
  EXPECT_FALSE(ui::IsWindowVisible(window.HorizontalBar().m_hWnd));
  CDrawView* page = pane.Own()->Canvas().CurrentView();
  ASSERT_NE(page, nullptr);

  // At 300% the 400 x 300 page is 1200 x 900 pixels: both bars.
  pane.Own()->Canvas().SetZoom(300);
  window.Refresh();
  wtest::PumpAll();
  ASSERT_TRUE(ui::IsWindowVisible(window.VerticalBar().m_hWnd));
  ASSERT_TRUE(ui::IsWindowVisible(window.HorizontalBar().m_hWnd));
  const int thickness = window.VerticalBar().GetThickness();
  EXPECT_EQ(rectOf(window.PageView()->m_hWnd),
            (gdi::RECT{area.left, area.top, area.right - thickness, area.bottom - thickness}));
  EXPECT_EQ(rectOf(window.VerticalBar().m_hWnd),
            (gdi::RECT{area.right - thickness, area.top, area.right, area.bottom - thickness}));
  EXPECT_EQ(page->ClientWidth(), area.Width() - thickness);
  EXPECT_EQ(page->ScrollY(), 0);

  // A press on the lower groove: a page down; the bar shows where it is.
  const gdi::RECT groove = window.VerticalBar().PartRect(LibUIDK::CSkinScrollBar::kSecondGroove);
  ui::RECT bar{};
  ui::GetWindowRect(window.VerticalBar().m_hWnd, &bar);
  const ui::POINT at{bar.left + (groove.left + groove.right) / 2, bar.top + groove.bottom - 4};
  ui::InjectMouseMove(at);
  ui::InjectMouseButton(ui::MouseButton::Left, true, at);
  ui::InjectMouseButton(ui::MouseButton::Left, false, at);
  wtest::PumpAll();
  // (900 pixels in a 533 high area: at most 367 down.)
  EXPECT_EQ(page->ScrollY(),
            std::min(page->ClientHeight(), page->GetScrollSizes().cy - page->ClientHeight()));
  EXPECT_GT(page->ScrollY(), 0);
  EXPECT_EQ(window.VerticalBar().GetScrollPos(), page->ScrollY());
  // The horizontal bar's right arrow: a line to the right.
  const gdi::RECT arrow = window.HorizontalBar().PartRect(LibUIDK::CSkinScrollBar::kSecondArrow);
  ui::GetWindowRect(window.HorizontalBar().m_hWnd, &bar);
  const ui::POINT right{bar.left + (arrow.left + arrow.right) / 2, bar.top + arrow.bottom / 2};
  ui::InjectMouseMove(right);
  ui::InjectMouseButton(ui::MouseButton::Left, true, right);
  ui::InjectMouseButton(ui::MouseButton::Left, false, right);
  wtest::PumpAll();
  EXPECT_GT(page->ScrollX(), 0);
  EXPECT_EQ(window.HorizontalBar().GetScrollPos(), page->ScrollX());

  // Back at 100% the page fits: no bars, the whole area again.
  pane.Own()->Canvas().SetZoom(100);
  window.Refresh();
  wtest::PumpAll();
  EXPECT_FALSE(ui::IsWindowVisible(window.VerticalBar().m_hWnd));
  EXPECT_FALSE(ui::IsWindowVisible(window.HorizontalBar().m_hWnd));
  EXPECT_EQ(rectOf(window.PageView()->m_hWnd), area);
}

// The text box of a shape object runs modally over the pane's window: the
// field starts with the text and has the focus, Tab types a tab, Escape
// anywhere cancels, and OK counts only a changed text.
TEST_F(PaneWindowsTest, TheTextBoxIsModalOverThePane) {
  pane.realInputBox = true;
  struct Case {
    const char* name;
    std::vector<ui::UINT> keys;  // WM_KEYDOWN (VK_TAB, VK_ESCAPE) or WM_CHAR ('x')
    int button;                  // clicked at the end (0: none)
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"typed and confirmed", {ui::VK_TAB, 'x'}, CInputBox::kOkButton, "Hello\tx"},
      {"confirmed unchanged", {}, CInputBox::kOkButton, std::nullopt},
      {"cancelled", {'x'}, CInputBox::kCancelButton, std::nullopt},
      {"escaped in the field", {'x', ui::VK_ESCAPE}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    HWND field = nullptr, box = nullptr, fieldParent = nullptr;
    std::string shownText;
    bool ownerEnabled = true;
    bool closedByTest = false;
    int height = 0;
    auto post = [](std::function<void()> work) {
      ui::PostToThread(ui::GetCurrentThreadId(), std::move(work));
    };
    post([&] {
      box = ui::GetActiveWindow();
      field = ui::GetFocus();
      fieldParent = ui::GetParent(field);
      shownText = ui::GetWindowText(field);
      ownerEnabled = ui::IsWindowEnabled(window.m_hWnd);
      ui::RECT r{};
      ui::GetWindowRect(box, &r);
      height = r.bottom - r.top;
      // Keys come through the box's loop as typed keys do.
      for (ui::UINT key : c.keys) {
        if (key == ui::VK_TAB || key == ui::VK_ESCAPE)
          ui::PostMessage(field, ui::WM_KEYDOWN, key, 0);
        else
          ui::PostMessage(field, ui::WM_CHAR, key, 0);
      }
      post([&, button = c.button] {
        if (button != 0)
          ui::SendMessage(box, ui::WM_COMMAND, ui::MAKEWPARAM(button, mfc::BN_CLICKED), 0);
        // A box still open here failed the case; closing it ends the run.
        post([&] {
          if (!ui::IsWindow(box) || box == window.m_hWnd) return;
          closedByTest = true;
          ui::SendMessage(box, ui::WM_CLOSE, 0, 0);
        });
      });
    });
    EXPECT_EQ(pane.AskText("Hello"), c.answer) << c.name;
    EXPECT_FALSE(closedByTest) << c.name;
    ASSERT_NE(box, nullptr) << c.name;
    EXPECT_NE(box, window.m_hWnd) << c.name;
    EXPECT_EQ(fieldParent, box) << c.name;
    EXPECT_EQ(shownText, "Hello") << c.name;
    EXPECT_FALSE(ownerEnabled) << c.name;
    EXPECT_EQ(height, 110 + CInputBox::kExtraHeight) << c.name;
    EXPECT_FALSE(ui::IsWindow(box)) << c.name;
    EXPECT_TRUE(ui::IsWindowEnabled(window.m_hWnd)) << c.name;
  }
}

// Print asks which pages in the system's pop-up menu over the pane's
// window: the keys choose the current document; Escape prints nothing.
TEST_F(PaneWindowsTest, PrintAsksWhatToPrintInAPopUpMenu) {
  pane.realMenu = true;
  ui::SetForegroundWindow(window.m_hWnd);
  auto whileTracking = [](std::vector<int> keys) {
    ui::PostToThread(ui::GetCurrentThreadId(), [keys] {
      for (int key : keys) {
        ui::InjectKey(key, true);
        ui::InjectKey(key, false);
      }
    });
  };
  whileTracking({ui::VK_ESCAPE});
  pane.Print();
  EXPECT_EQ(pane.lastMenu.size(), 3u);
  EXPECT_EQ(pane.previewsOpened, 0);
  EXPECT_TRUE(pane.PrintList().empty());
  EXPECT_EQ(ui::GetTrackedMenuWindow(), nullptr);

  // Down twice: the second item, the shown document (both of its pages).
  auto line = std::make_unique<XToolLine>(gdi::plus::Pen(gdi::plus::Color(0xFF2020E0), 4),
                                          pane.GetUserID());
  line->SetPoints(PointF(10, 10), PointF(90, 60));
  pane.Own()->Content(1).Objects().AddTool(std::move(line));
  whileTracking({ui::VK_DOWN, ui::VK_DOWN, ui::VK_RETURN});
  pane.Print();
  EXPECT_EQ(pane.previewsOpened, 1);
  EXPECT_EQ(pane.PrintList().size(), 2u);
  EXPECT_EQ(ui::GetTrackedMenuWindow(), nullptr);
}

}  // namespace
}  // namespace whiteboard::pane
