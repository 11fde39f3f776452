// The line-style, font and balloon-shape panels, the shape text box and the
// picture file filter.
#include <gtest/gtest.h>

#include <fstream>

#include "TestPane.h"
#include "testsupport/TempDir.h"
#include "whiteboard/pane/Pickers.h"

namespace whiteboard::pane {
namespace {

using testing::TestPane;

// Puts the line, font and shape panels, the text box and the picture filter through their handlers
// and reads the results back. The panel tests look first at the panel's own working value; the
// font and shape tests then check when it reaches pane.Styles(): closing hands it over, cancelling
// does not. Panels taken from the tool box are used after OnCreate, while the font panels are
// built by hand with a given family list, so the expected indexes do not depend on the installed
// fonts.
TEST(LinePanel, WidthSliderAndDashButtons) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnCreate();
  CLineWnd& line = pane.ToolBox().LinePanel();
  line.SetCurrentPen({0xFF000000, 2.6f, 0});
  EXPECT_EQ(line.SliderPosition(), 2);  // the slider drops the fraction
  EXPECT_EQ(line.WidthText(), "3");     // the text rounds
  struct Case {
    int position, width;
  };
  // Positions are held to 1..80: 0 becomes 1 and 81 becomes 80.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{40, 40}, Case{80, 80}, Case{81, 80}}) {
    line.ApplyWidth(c.position);
    EXPECT_EQ(line.Pen().width, c.width) << c.position;
    EXPECT_EQ(line.WidthText(), std::to_string(c.width)) << c.position;
  }
  // Styles by offset from the first dash button. They do not follow button order: offset 1 gives
  // style 2 and offset 2 gives style 1.
  const int dash[] = {0, 2, 1, 3, 4};
  for (int id = CLineWnd::kFirstDashButton; id <= CLineWnd::kLastDashButton; ++id) {
    ASSERT_TRUE(line.OnDashButton(id));
    EXPECT_EQ(line.Pen().dashStyle, dash[id - CLineWnd::kFirstDashButton]) << id;
    EXPECT_EQ(line.CheckedDashButton(), id);  // checked again when reopened
  }
  EXPECT_FALSE(line.OnDashButton(1091));
}

TEST(FontPanel, FamiliesSizesAndStyles) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  const std::vector<std::string> families = {"Arial", "DejaVu Sans", "Tahoma", "Times"};
  CFontWnd font(&pane, {}, families);
  EXPECT_EQ(font.SelectedEntry(), 2);  // Tahoma
  font.SetCurrentFont({"Not Installed", 20.7f, 0});
  EXPECT_EQ(font.SelectedEntry(), 2);  // a missing family leaves the selection
  EXPECT_EQ(font.SizeSlider(), 20);
  EXPECT_EQ(font.SizeText(), "21");
  // Style 9 is 1 + 8, the bold and strikeout bits.
  font.SetCurrentFont({"dejavu", 12, 9});
  EXPECT_EQ(font.SelectedEntry(), 1);  // by prefix, case ignored
  EXPECT_TRUE(font.IsChecked(CFontWnd::kBold));
  EXPECT_TRUE(font.IsChecked(CFontWnd::kStrikeout));
  EXPECT_FALSE(font.IsChecked(CFontWnd::kItalic));

  // Without Tahoma in the list, the first entry is the starting selection.
  CFontWnd noTahoma(&pane, {}, {"Arial", "Times"});
  EXPECT_EQ(noTahoma.SelectedEntry(), 0);

  // Each button changes its own bit: 9 loses 8 and gains 4, which leaves 5.
  font.SetStyleButton(CFontWnd::kStrikeout, false);
  font.SetStyleButton(CFontWnd::kUnderline, true);
  EXPECT_EQ(font.Font().style, 5);  // bold and underline
  for (int id : {CFontWnd::kBold, CFontWnd::kUnderline}) font.SetStyleButton(id, false);
  EXPECT_EQ(font.Font().style, 0);
  font.MoveSizeSlider(96);
  EXPECT_EQ(font.SizeText(), "96");
  font.MoveSizeSlider(200);
  EXPECT_EQ(font.Font().size, 96);
  font.SelectEntry(3);
  EXPECT_EQ(font.Font().family, "Times");
  // Nothing reaches the pane's default until the panel closes.
  EXPECT_EQ(pane.Styles().font.family, "Tahoma");
  font.Show();
  font.Cancel();
  EXPECT_EQ(pane.Styles().font.family, "Tahoma");
  // The cancelled panel kept its working font: nothing is chosen again here, yet closing commits
  // Times at size 96.
  font.Show();
  font.Close();
  EXPECT_EQ(pane.Styles().font.family, "Times");
  EXPECT_EQ(pane.Styles().font.size, 96);
}

TEST(ShapePanel, DoubleClickCommitsEscapeWithdraws) {
  testsupport::TempDir dir;
  TestPane pane(dir.path());
  pane.OnCreate();
  CShapeWnd& shapes = pane.ToolBox().ShapePanel();
  shapes.Show();
  shapes.SelectEntry(7);
  shapes.Cancel();
  EXPECT_EQ(pane.Styles().shapeType, 2);
  shapes.Show();
  shapes.DoubleClickEntry(13);  // outside the 13 entries: nothing
  EXPECT_TRUE(shapes.IsShown());
  // A double click commits and hides the panel by itself, with no Close call.
  shapes.DoubleClickEntry(3);  // the oval speech bubble
  EXPECT_FALSE(shapes.IsShown());
  EXPECT_EQ(pane.Styles().shapeType, 3);
  EXPECT_EQ(shapes.Title(), "Shape");
}

TEST(InputBox, OkCountsOnlyAChangedText) {
  struct Case {
    const char* name;
    std::string typed;
    int result;
  };
  // OK on an unchanged text reports kCancel, so the caller sees no edit. The comparison is exact,
  // and an emptied text counts as a change.
  const Case cases[] = {
      {"unchanged", "Hello", CInputBox::kCancel},
      {"letter case changed", "hello", CInputBox::kOk},
      {"emptied", "", CInputBox::kOk},
  };
  for (const Case& c : cases) {
    CInputBox box("Hello");
    box.SetField(c.typed);
    EXPECT_EQ(box.PressOk(), c.result) << c.name;
    EXPECT_EQ(box.Text(), c.result == CInputBox::kOk ? c.typed : "Hello") << c.name;
  }
  CInputBox box("a");
  box.PressTab();
  EXPECT_EQ(box.Field(), "a\t");
  EXPECT_EQ(box.PressEscape(), CInputBox::kCancel);

  // At most 3000 characters, never half of one.
  std::string long_text;
  for (int i = 0; i < 3001; ++i) long_text += "字";
  // The character takes three bytes in UTF-8, so 9003 bytes go in and 9000 stay: the limit counts
  // characters, not bytes.
  box.SetField(long_text);
  EXPECT_EQ(box.Field().size(), 3000u * 3);
  box.Type("x");
  EXPECT_EQ(box.Field().size(), 3000u * 3);
}

TEST(PictureDialog, AcceptsExistingBitmapsPngJpegAndGif) {
  testsupport::TempDir dir;
  // The files hold just the byte x, so acceptance cannot depend on picture content: the extension,
  // in either letter case, and the file's existence decide.
  for (const char* name : {"a.bmp", "b.PNG", "c.jpg", "d.jpeg", "e.gif", "f.tif", "g.txt"}) {
    std::ofstream(dir.path() / name) << "x";
  }
  struct Case {
    const char* name;
    bool accepted;
  };
  for (const Case c : {Case{"a.bmp", true}, Case{"b.PNG", true}, Case{"c.jpg", true},
                       Case{"d.jpeg", true}, Case{"e.gif", true}, Case{"f.tif", false},
                       Case{"g.txt", false}, Case{"missing.png", false}}) {
    EXPECT_EQ(IsInsertablePicture(dir.path() / c.name), c.accepted) << c.name;
  }
  EXPECT_FALSE(IsInsertablePicture(dir.path()));
  EXPECT_FALSE(InstalledFontFamilies().empty());
}

}  // namespace
}  // namespace whiteboard::pane
