// The tool bar and its style panels: tool buttons with the host's and the
// page's refusals, rows shown by height, panel placement, preview versus
// apply-on-close, Escape versus Enter, the colour panel's boxes and swatches.
#include <gtest/gtest.h>

#include "TestPane.h"
#include "testsupport/TempDir.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/LineObjects.h"

namespace whiteboard::pane {
namespace {

using network::session::TOOL_TYPE;
using testing::TestPane;

// Drives the tool bar and its style panels on a pane with one selected line and checks where a
// change lands: in the panel, the selection, the stored object, the pane's default styles or the
// colour wells. A typical test opens a row by its button id, edits the panel that appears, then
// closes or cancels it. The page holds the line and the selection holds its clone, so a preview on
// the clone can be told apart from a commit to the line. The remembered tool button is shared
// between tool bars and outlives a pane, so the fixture resets it before OnCreate.
struct PaneWithSelection {
  // Declared before the pane, which is built from its path: members are destroyed in reverse
  // order, so the pane goes before its directory.
  testsupport::TempDir dir;
  TestPane pane{dir.path()};
  // Not owned. The page's object list owns the line and the selection owns the ghost, so both
  // pointers last only while those keep their tools.
  XToolLine* line = nullptr;
  XToolDraw* ghost = nullptr;

  PaneWithSelection() {
    ResetCurrentToolButton();
    pane.OnCreate();
    pane.OnBtnNew();
    auto made = std::make_unique<XToolLine>();
    made->SetPoints(PointF(0, 0), PointF(50, 50));
    made->SetLineColor(0xFF000000);
    // The raw pointers and the clone are taken before the moves below, which leave both
    // unique_ptrs empty.
    line = made.get();
    auto clone = made->Clone(false);
    ghost = clone.get();
    pane.Own()->Content(0).Objects().AddTool(std::move(made));
    pane.Own()->Content(0).Selection().AddTool(std::move(clone));
  }
  // Yields 0 if GetLineColor leaves its argument untouched.
  ARGB LineColor(const XToolDraw* tool) const {
    ARGB argb = 0;
    tool->GetLineColor(argb);
    return argb;
  }
};

TEST(ToolBox, ToolButtonsFallBackWhenRefused) {
  PaneWithSelection s;
  CDrawToolBox& box = s.pane.ToolBox();

  box.SelectToolButton(false, 1111);  // pen
  EXPECT_EQ(box.CheckedButton(), 1111u);
  EXPECT_EQ(s.pane.GetToolType(), network::session::TOOL_PEN);
  EXPECT_EQ(box.ToolTip(1111), "Pen Tool");

  // The host refuses: the selection tool becomes active and checked.
  s.pane.canOperate = false;
  // The pen chosen before is not kept: a host refusal replaces the current tool as well, unlike
  // the busy page below.
  box.SelectToolButton(false, 1120);
  EXPECT_EQ(box.CheckedButton(), 1110u);
  EXPECT_EQ(s.pane.GetToolType(), network::session::TOOL_SELECT);
  s.pane.canOperate = true;

  // The page cannot leave its operation: the last accepted button stays,
  // also when it is one of the shape buttons.
  box.SelectToolButton(false, 1122);  // rectangle
  ASSERT_EQ(s.pane.GetToolType(), network::session::TOOL_RECT);
  s.pane.Own()->SetBusy(true);
  box.SelectToolButton(false, 1111);
  EXPECT_EQ(box.CheckedButton(), 1122u);
  EXPECT_EQ(s.pane.GetToolType(), network::session::TOOL_RECT);
  EXPECT_EQ(CurrentToolButton(), 1122u);
  s.pane.Own()->SetBusy(false);

  // Ids outside the table select nothing and put the check back.
  box.SelectToolButton(false, 1200);
  // The page is no longer busy here, so the id alone causes the refusal.
  EXPECT_EQ(box.CheckedButton(), 1122u);

  // The floating tool bar shares the remembered button.
  s.pane.FullScreenToolBox().SelectToolButton(false, 1111);
  EXPECT_EQ(CurrentToolButton(), 1111u);
  EXPECT_EQ(s.pane.GetToolType(), network::session::TOOL_PEN);
  EXPECT_EQ(box.CheckedButton(), 1122u);  // its own check mark is unchanged
}

TEST(ToolBox, EveryButtonSelectsItsTool) {
  using namespace network::session;
  // Indexed by id minus kFirstToolButton, so the order must follow the button ids: 1122 is offset
  // 12, TOOL_RECT.
  const TOOL_TYPE expected[] = {TOOL_SELECT,  TOOL_PEN,  TOOL_SIGN,    TOOL_DEL,
                                TOOL_CUSTOM,  TOOL_TEXT, TOOL_HAND,    TOOL_ARROW,
                                TOOL_PICTURE, TOOL_LINE, TOOL_ELLIPSE, TOOL_ROUNDRECT,
                                TOOL_RECT,    TOOL_POLY, TOOL_BEZIER};
  PaneWithSelection s;
  for (unsigned id = kFirstToolButton; id <= kLastToolButton; ++id) {
    s.pane.ToolBox().SelectToolButton(false, id);
    EXPECT_EQ(s.pane.GetToolType(), expected[id - kFirstToolButton]) << id;
    const bool hasObject = id == 1110 || id == 1113;  // selection and delete tools
    EXPECT_EQ(s.pane.CurrentToolObject() != nullptr, hasObject) << id;
  }
  EXPECT_FALSE(ToolOfButton(1109));
  EXPECT_FALSE(ToolOfButton(1125));
}

TEST(ToolBox, StyleRowsShowFromTheTopWhileTheyFit) {
  // Bottom edges of the six rows. A row shows once the height reaches its bottom, equality
  // included: 399 shows none, 400 the first, 520 the first four.
  const std::array<int, 6> bottoms = {400, 440, 480, 520, 560, 600};
  struct Case {
    int height;
    std::array<bool, 6> rows;
  };
  const Case cases[] = {
      {399, {false, false, false, false, false, false}},
      {400, {true, false, false, false, false, false}},
      {439, {true, false, false, false, false, false}},
      {520, {true, true, true, true, false, false}},
      {2000, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CDrawToolBox::VisibleRows(c.height, bottoms), c.rows) << c.height;
}

TEST(ToolBox, GridTipAlternatesWithEachClick) {
  PaneWithSelection s;
  CDrawToolBox& box = s.pane.ToolBox();
  // OnShowGrid returns the new state, while the tip names what the next click will do.
  EXPECT_TRUE(box.OnShowGrid());
  EXPECT_EQ(box.ToolTip(kGridButton), "Hide Grid");
  EXPECT_FALSE(box.OnShowGrid());
  EXPECT_EQ(box.ToolTip(kGridButton), "Show Grid");
  box.OnShowGrid();
  EXPECT_TRUE(s.pane.IsShowGrid());
  EXPECT_TRUE(s.pane.FullScreenToolBox().IsGridChecked());  // copied to the other
}

TEST(StylePanels, PlacementAtTheScreenEdges) {
  const gdi::SIZE work{1000, 800};
  const gdi::SIZE panel{200, 300};
  struct Case {
    const char* name;
    gdi::RECT anchor;
    bool pullLeft;
    gdi::POINT expected;
  };
  // A panel starts at the opener's right and top. If it would pass the right edge and may be
  // pulled, its left becomes 1000 - 200 = 800. If it would pass the bottom, its bottom meets the
  // opener's: 600 + 300 exceeds 800, so the top is 630 - 300 = 330.
  const Case cases[] = {
      {"room to the right", {100, 100, 130, 130}, true, {130, 100}},
      {"fill pulled left", {900, 100, 930, 130}, true, {800, 100}},
      {"line colour not pulled", {900, 100, 930, 130}, false, {930, 100}},
      {"lifted to the opener's bottom", {100, 600, 130, 630}, true, {130, 330}},
      {"from a page: bottom at the mouse", {500, 700, 500, 700}, true, {500, 400}},
  };
  for (const Case& c : cases) {
    const gdi::POINT at = PlacePanel(c.anchor, panel, work, c.pullLeft);
    EXPECT_EQ(at.x, c.expected.x) << c.name;
    EXPECT_EQ(at.y, c.expected.y) << c.name;
  }

  PaneWithSelection s;
  CDrawToolBox& box = s.pane.ToolBox();
  box.SetWorkArea(work);
  box.SetPanelSize(kFillColor, panel);
  box.SetPanelSize(kLineColor, panel);
  // The same opener for both rows: only the fill colour panel is pulled back inside the work area.
  box.OpenRow(1133, {900, 100, 930, 130});
  EXPECT_EQ(box.ShownAt().x, 800);
  box.ShownPanel()->Close();
  box.OpenRow(1128, {900, 100, 930, 130});
  EXPECT_EQ(box.ShownAt().x, 930);
}

TEST(StylePanels, RightClickPanelByTool) {
  using namespace network::session;
  struct Case {
    TOOL_TYPE tool;
    int shown;
    int kind;
  };
  // The kind is not checked where nothing is shown; -1 just fills the field.
  const Case cases[] = {
      {TOOL_LINE, 0, -1},          {TOOL_SELECT, 0, -1},          {TOOL_CUSTOM, 0, -1},
      {TOOL_RECT, 1, kFillColor},  {TOOL_ELLIPSE, 1, kFillColor}, {TOOL_SIGN, 1, kFillColor},
      {TOOL_ARROW, 1, kLineColor}, {TOOL_PEN, 1, kLineStyle},     {TOOL_TEXT, 1, kFontStyle},
  };
  for (const Case& c : cases) {
    // A new pane for each tool, so a panel left open by one case cannot answer for the next.
    PaneWithSelection s;
    s.pane.SetTool(c.tool);
    EXPECT_EQ(s.pane.ShowSelectorByPosition({300, 300}), c.shown) << c.tool;
    if (c.shown) {
      EXPECT_EQ(s.pane.ToolBox().ShownPanel()->GetKind(), c.kind) << c.tool;
    }
  }
}

TEST(StylePanels, LineColourPreviewsFillColourWaitsForClose) {
  PaneWithSelection s;
  CDrawToolBox& box = s.pane.ToolBox();

  box.OpenRow(1128, {0, 0, 10, 10});  // line colour, bound to the selection
  EXPECT_EQ(box.ColorPanel().CanvasId(), s.pane.Own()->CanvasGuid());
  // Only the top byte changes: 0xFF000000 becomes 0x80000000.
  box.ColorPanel().OnAlphaChanged(0x80);
  EXPECT_EQ(s.LineColor(s.ghost), 0x80000000u);  // shown at once
  EXPECT_EQ(s.LineColor(s.line), 0xFF000000u);   // not yet the object itself
  // Closing carries the colour to three places: the selected object, the default pen and the tool
  // bar's well.
  box.ColorPanel().Close();
  EXPECT_EQ(s.LineColor(s.line), 0x80000000u);
  EXPECT_EQ(s.pane.Styles().pen.color, 0x80000000u);
  EXPECT_EQ(box.LineWell(), 0x80000000u);

  box.OpenRow(1133, {0, 0, 10, 10});  // fill colour
  const ARGB fillBefore = s.pane.Styles().fill;
  // The field supplies red, green and blue only; the alpha of the earlier fill stays, hence the
  // mask below.
  box.ColorPanel().OnFieldChanged(0x00FF00);
  EXPECT_EQ(s.pane.Styles().fill, fillBefore);
  box.ColorPanel().Close();
  EXPECT_EQ(s.pane.Styles().fill, (fillBefore & 0xFF000000) | 0x00FF00);
}

TEST(StylePanels, EscapeCancelsEnterCommits) {
  PaneWithSelection s;
  CDrawToolBox& box = s.pane.ToolBox();
  const float widthBefore = s.pane.Styles().pen.width;

  box.OpenRow(1130, {0, 0, 10, 10});
  box.LinePanel().SetPen({0xFF000000, 9, 2});
  EXPECT_EQ(s.ghost->GetPen().GetWidth(), 9);  // previewed on the selection
  box.LinePanel().Cancel();
  EXPECT_TRUE(box.LinePanel().IsCancelled());
  EXPECT_EQ(s.pane.Styles().pen.width, widthBefore);
  // The preview touched only the clone, so the stored line never had width 9.
  EXPECT_NE(s.line->GetPen().GetWidth(), 9);

  box.OpenRow(1130, {0, 0, 10, 10});
  EXPECT_FALSE(box.LinePanel().IsCancelled());  // cleared when shown again
  box.LinePanel().SetPen({0xFF000000, 9, 2});
  box.LinePanel().Close();
  EXPECT_EQ(s.pane.Styles().pen.width, 9);
  EXPECT_EQ(s.pane.Styles().pen.dashStyle, 2);
  EXPECT_EQ(s.line->GetPen().GetWidth(), 9);

  // Out-of-range widths are held to 1..80.
  box.OpenRow(1130, {0, 0, 10, 10});
  // The dash style is limited as well: 9 ends up as 4.
  box.LinePanel().SetPen({0xFF000000, 500, 9});
  box.LinePanel().Close();
  EXPECT_EQ(s.pane.Styles().pen.width, kMaxLineWidth);
  EXPECT_EQ(s.pane.Styles().pen.dashStyle, 4);
}

TEST(StylePanels, AClosedFontPanelRestylesSelectedTextShapes) {
  PaneWithSelection s;
  auto shape = std::make_unique<XToolCustom>();
  shape->SetText("x");
  shape->SetCorners(PointF(0, 0), PointF(80, 40));
  XToolCustom* placed = shape.get();
  // The clone must be added first: the next line moves the shape away, and shape would then be
  // null.
  s.pane.Own()->Content(0).Selection().AddTool(shape->Clone(false));
  s.pane.Own()->Content(0).Objects().AddTool(std::move(shape));
  CFontWnd& font = s.pane.ToolBox().FontPanel();
  s.pane.ToolBox().OpenRow(1138, {0, 0, 10, 10});
  ASSERT_EQ(s.pane.ToolBox().ShownPanel(), &font);
  // Unlike the line panel's width, a font size is not previewed on the stored shape or the
  // default; Close applies it to both.
  font.MoveSizeSlider(30);
  EXPECT_NE(placed->GetFont().GetSize(), 30);  // fonts wait for the close
  font.Close();
  EXPECT_EQ(placed->GetFont().GetSize(), 30);
  EXPECT_EQ(s.pane.Styles().font.size, 30);
}

TEST(StylePanels, RowsDoNothingWhenTheHostRefuses) {
  PaneWithSelection s;
  s.pane.canOperate = false;
  s.pane.ToolBox().OpenRow(1133, {0, 0, 10, 10});
  EXPECT_EQ(s.pane.ToolBox().ShownPanel(), nullptr);
}

TEST(StylePanels, TheFloatingWellKeepsItsColour) {
  PaneWithSelection s;
  s.pane.SetFullScreen(1, {0, 0, 1920, 1080});
  const ARGB before = s.pane.FullScreenToolBox().FillWell();
  CDrawToolBox& floating = s.pane.FullScreenToolBox();
  // Opened from the floating bar, yet on close the main bar's well takes the new colour.
  floating.OpenRow(1133, {0, 0, 10, 10});
  floating.ColorPanel().OnFieldChanged(0x123456);
  floating.ColorPanel().Close();
  EXPECT_EQ(s.pane.FullScreenToolBox().FillWell(), before);
  EXPECT_EQ(s.pane.ToolBox().FillWell() & 0xFFFFFF, 0x123456u);
}

TEST(ColorPanel, EditBoxesReadTheLowEightBits) {
  PaneWithSelection s;
  CColorWnd& panel = s.pane.ToolBox().ColorPanel();
  // The panel is given its kind directly, without opening a row.
  panel.SetKind(kFillColor);
  panel.SetColor(0xFF102030);
  EXPECT_EQ(panel.EditText(1076), "16");
  struct Case {
    const char* alpha;
    const char* red;
    const char* green;
    const char* blue;
    ARGB expected;
  };
  // The boxes hold decimal numbers: 12 is 0x0C, 7x reads as its leading 7, and -1 has all low
  // eight bits set, giving 0xFF.
  const Case cases[] = {
      {"255", "300", "0", "0", 0xFF2C0000},    // 300 keeps its low 8 bits: 44
      {"255", "", "1", "2", 0xFF000102},       // an empty box counts as 0
      {"12", "abc", "7x", "255", 0x0C0007FF},  // text that is no number reads as 0
      {"-1", "0", "0", "0", 0xFF000000},
  };
  for (const Case& c : cases) {
    panel.SetEditText(1074, c.alpha);
    panel.SetEditText(1076, c.red);
    panel.SetEditText(1078, c.green);
    panel.SetEditText(1080, c.blue);
    // One notification rereads all four boxes, so reporting the red box alone is enough.
    panel.OnEditChanged(1076, true);
    EXPECT_EQ(panel.Color(), c.expected) << c.red;
  }
  // A change not typed into the focused box (SetColor's own) is ignored.
  panel.SetEditText(1076, "1");
  // Had the change counted, red would be 1 and the colour 0xFF010000; instead the last case's
  // value stays.
  panel.OnEditChanged(1076, false);
  EXPECT_EQ(panel.Color(), 0xFF000000u);
}

TEST(ColorPanel, SwatchesAndTheTransparentButton) {
  PaneWithSelection s;
  CColorWnd& panel = s.pane.ToolBox().ColorPanel();
  s.pane.ToolBox().OpenRow(1133, {0, 0, 10, 10});
  panel.SetColor(0xFF336699);
  // The colour passed in is ignored: the panel keeps its own 336699 and only the alpha drops to 0.
  EXPECT_TRUE(panel.OnSwatch(CColorWnd::kTransparentSwatch, 0xFFFFFFFF));
  EXPECT_EQ(panel.Color(), 0x00336699u);
  EXPECT_FALSE(panel.IsShown());  // a swatch closes the panel, which applies it
  EXPECT_EQ(s.pane.Styles().fill, 0x00336699u);

  s.pane.ToolBox().OpenRow(1133, {0, 0, 10, 10});
  // An ordinary swatch comes out opaque: the alpha of 0 passed in is replaced by 0xFF.
  EXPECT_TRUE(panel.OnSwatch(1020, 0x00ABCDEF));
  EXPECT_EQ(panel.Color(), 0xFFABCDEFu);
  // 1074 is the alpha edit box, not a swatch, so the call is not handled.
  EXPECT_FALSE(panel.OnSwatch(1074, 0));
}

TEST(ColorPanel, TheCurrentValueChangesNothing) {
  PaneWithSelection s;
  CColorWnd& panel = s.pane.ToolBox().ColorPanel();
  s.pane.ToolBox().OpenRow(1128, {0, 0, 10, 10});
  // The odd text and the green line are markers: a refresh would overwrite the first, a preview
  // the second. Setting the colour the panel already has must leave both alone.
  panel.SetEditText(1076, "typed");
  s.ghost->SetLineColor(0xFF00FF00);
  panel.SetColor(panel.Color());
  EXPECT_EQ(panel.EditText(1076), "typed");
  EXPECT_EQ(s.LineColor(s.ghost), 0xFF00FF00u);  // no preview either
}

}  // namespace
}  // namespace whiteboard::pane
