// The send box's font panel against a real rich-edit control: what each
// command applies, the size and face rules, and the colour dialog.
#include <cstring>

#include "WidgetTestSupport.h"
#include "richedit/RichEdit.h"
#include "ui/Display.h"
#include "widgets/ColorDialog.h"
#include "widgets/FontSettingWnd.h"

namespace {

using richedit::CHARFORMAT2A;
using richedit::CHARFORMATA;

// The rich edit, counting the formats set on it.
class CountingEdit : public CWnd {
 public:
  int sets = 0;

 protected:
  // Each message still goes on to the real control, so a test can count the formats set and also
  // read back their effect.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == richedit::EM_SETCHARFORMAT) ++sets;
    return CWnd::WindowProc(msg, wParam, lParam);
  }
};

class FontSettingWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ASSERT_TRUE(richedit::RegisterRichEditClass());
    top = ui::CreateWindowEx(
        0, "", "send box", ui::WS_POPUP | ui::WS_VISIBLE, 100, 300, 400, 120, nullptr, 0, nullptr,
        [](HWND h, UINT m, WPARAM w, LPARAM l) { return ui::DefWindowProc(h, m, w, l); });
    HWND e = ui::CreateWindowEx(0, richedit::kRichEditClass, "",
                                ui::WS_CHILD | ui::WS_VISIBLE | richedit::ES_MULTILINE, 0, 0, 400,
                                120, top, 1419, nullptr);
    ASSERT_TRUE(e);
    // Subclassing puts WindowProc above in front of the existing control; without it sets would
    // stay 0.
    ASSERT_TRUE(edit.SubclassWindow(e));
  }
  void TearDown() override {
    // The edit is a child of top and is destroyed with it, so the wrapper is detached while the
    // handle is still valid.
    edit.UnsubclassWindow();
    if (top) ui::DestroyWindow(top);
  }

  void Create(CUIFontSettingWnd& panel) {
    ASSERT_TRUE(panel.CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "", ui::WS_POPUP,
                               gdi::RECT{100, 230, 400, 294}, nullptr, 0));
  }
  CHARFORMAT2A EditFormat() {
    CHARFORMAT2A f{};
    // The control reads cbSize to learn which version of the structure it is given, so the size is
    // set before the message is sent.
    f.cbSize = sizeof f;
    edit.SendMessage(richedit::EM_GETCHARFORMAT, richedit::SCF_DEFAULT,
                     reinterpret_cast<LPARAM>(&f));
    return f;
  }
  static CHARFORMATA Built(const CUIFontSettingWnd& panel) {
    CHARFORMATA f;
    panel.BuildCharFormat(&f);
    return f;
  }
  static std::string Selected(CUIFontSettingWnd& panel, int id) {
    auto* list = panel.GetSkinControl<LibUIDK::CSkinList>(id);
    // The "?" for a missing list matches no expected entry, so a wrong control id fails the
    // comparison instead of crashing.
    return list ? list->GetText(list->GetCurSel()) : "?";
  }
  static void Command(CUIFontSettingWnd& panel, int id) {
    panel.SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(id), 0);
  }

  HWND top = nullptr;
  CountingEdit edit;
};

TEST_F(FontSettingWndTest, ListsAndDefaults) {
  CUIFontSettingWnd panel(edit.m_hWnd);
  Create(panel);
  auto* sizes = panel.GetSkinControl<LibUIDK::CSkinList>(CUIFontSettingWnd::kSizeList);
  auto* faces = panel.GetSkinControl<LibUIDK::CSkinList>(CUIFontSettingWnd::kFaceList);
  ASSERT_TRUE(sizes && faces);
  // Sizes 13 to 30 make 18 rows, so row r holds size 13 + r.
  ASSERT_EQ(sizes->GetCount(), 18);
  EXPECT_EQ(sizes->GetText(0), "13");
  EXPECT_EQ(sizes->GetText(17), "30");
  ASSERT_EQ(faces->GetCount(), 11);
  EXPECT_EQ(faces->GetText(0), "宋体");
  EXPECT_EQ(faces->GetText(10), "Arial");
  const CHARFORMATA f = Built(panel);
  EXPECT_EQ(f.cbSize, 60u);
  EXPECT_STREQ(f.szFaceName, "宋体");
  // Heights are in twips, 15 to one unit of size, so the default is size 10. The list starts at 13
  // and has no row for it.
  EXPECT_EQ(f.yHeight, 150);
  // A COLORREF keeps red in its lowest byte, so the default colour is pure red.
  EXPECT_EQ(f.crTextColor, 0x000000FFu);
  EXPECT_EQ(f.dwEffects, 0u);
  // The mask names bold, italic and underline even when they are off; an effect left out of the
  // mask would keep its old state in the edit.
  EXPECT_EQ(f.dwMask, richedit::CFM_FACE | richedit::CFM_SIZE | richedit::CFM_COLOR |
                          richedit::CFM_BOLD | richedit::CFM_ITALIC | richedit::CFM_UNDERLINE);
  EXPECT_EQ(edit.sets, 0);  // creating the panel applies nothing
}

TEST_F(FontSettingWndTest, SizeAndFaceRules) {
  CUIFontSettingWnd panel(edit.m_hWnd);
  Create(panel);
  panel.SetFontStyle("黑体", 16, false, false, false, 0);
  EXPECT_EQ(Selected(panel, CUIFontSettingWnd::kFaceList), "黑体");
  EXPECT_EQ(Selected(panel, CUIFontSettingWnd::kSizeList), "16");
  // A size the list lacks keeps its selection; the format still follows
  // the value.
  panel.SetFontStyle("黑体", 10, false, false, false, 0);
  EXPECT_EQ(Selected(panel, CUIFontSettingWnd::kSizeList), "16");
  EXPECT_EQ(Built(panel).yHeight, 150);
  // An empty face keeps the list's selection and gives "Arial".
  panel.SetFontStyle("", 30, false, false, false, 0);
  EXPECT_EQ(Selected(panel, CUIFontSettingWnd::kFaceList), "黑体");
  EXPECT_STREQ(Built(panel).szFaceName, "Arial");
  EXPECT_EQ(Built(panel).yHeight, 450);
  // Case does not matter, and a prefix picks the first entry it starts.
  panel.SetFontStyle("arial", 13, false, false, false, 0);
  // Only the list shows "Arial"; the panel keeps the face as it was given, which is why the first
  // case below expects "arial".
  EXPECT_EQ(Selected(panel, CUIFontSettingWnd::kFaceList), "Arial");
  // From a format: height 200 twips is size 13; an empty face keeps the
  // face; effects and colour come along.
  struct Case {
    const char* face;
    int height;
    uint32_t effects;
    std::string face_after;
    int size_after;
  };
  // The size is the height divided by 15 and rounded down: 200 gives 13 with 5 left over, 450
  // gives 30 and 14 gives 0. The first row relies on the face set just above, since its own is
  // empty.
  const Case cases[] = {{"", 200, richedit::CFE_BOLD, "arial", 13},
                        {"楷体", 450, richedit::CFE_ITALIC | richedit::CFE_UNDERLINE, "楷体", 30},
                        {"Arial", 14, 0, "Arial", 0}};
  for (const Case& c : cases) {
    CHARFORMATA f{};
    f.cbSize = sizeof f;
    // The copy stops one byte short of the field, and the zeroed structure supplies the end mark.
    std::strncpy(f.szFaceName, c.face, sizeof f.szFaceName - 1);
    f.yHeight = c.height;
    f.dwEffects = c.effects;
    f.crTextColor = 0x00123456;
    panel.SetFromCharFormat(f);
    EXPECT_EQ(panel.Face(), c.face_after) << c.height;
    EXPECT_EQ(panel.Size(), c.size_after) << c.height;
    EXPECT_EQ(panel.Bold(), (c.effects & richedit::CFE_BOLD) != 0);
    EXPECT_EQ(panel.Italic(), (c.effects & richedit::CFE_ITALIC) != 0);
    EXPECT_EQ(panel.Underline(), (c.effects & richedit::CFE_UNDERLINE) != 0);
    EXPECT_EQ(panel.Color(), 0x00123456u);
  }
  // The last case has no effects, so the boxes must have been cleared again after the bold and
  // italic cases before it.
  EXPECT_EQ(panel.GetSkinControl<LibUIDK::CSkinButton>(CUIFontSettingWnd::kBold)->GetCheck(), 0);
  EXPECT_EQ(panel.GetSkinControl<LibUIDK::CSkinButton>(CUIFontSettingWnd::kItalic)->GetCheck(), 0);
  EXPECT_EQ(edit.sets, 0);  // none of this touches the edit
}

TEST_F(FontSettingWndTest, EachCommandAppliesTheFormatToTheEdit) {
  CUIFontSettingWnd panel(edit.m_hWnd);
  Create(panel);
  panel.SetFontStyle("宋体", 13, false, false, false, gdi::RGB(0, 0, 0));
  // Ticking the box itself (as a click does) and telling the panel.
  auto tick = [&](int id) {
    auto* b = panel.GetSkinControl<LibUIDK::CSkinButton>(id);
    // The panel reads the box's state when the command arrives, so the box has to change first.
    b->SetCheck(!b->GetCheck());
    Command(panel, id);
  };
  tick(CUIFontSettingWnd::kBold);
  EXPECT_EQ(edit.sets, 1);
  EXPECT_EQ(EditFormat().dwEffects & richedit::CFE_BOLD, richedit::CFE_BOLD);
  EXPECT_EQ(EditFormat().yHeight, 13 * 15);
  tick(CUIFontSettingWnd::kItalic);
  tick(CUIFontSettingWnd::kUnderline);
  tick(CUIFontSettingWnd::kBold);
  // Four ticks apply four formats. Bold was ticked twice and is off again, while italic and
  // underline stay.
  EXPECT_EQ(edit.sets, 4);
  EXPECT_EQ(EditFormat().dwEffects &
                (richedit::CFE_BOLD | richedit::CFE_ITALIC | richedit::CFE_UNDERLINE),
            richedit::CFE_ITALIC | richedit::CFE_UNDERLINE);
  // Lists: a selection applies it; no selection applies nothing.
  auto* sizes = panel.GetSkinControl<LibUIDK::CSkinList>(CUIFontSettingWnd::kSizeList);
  // Row 7 is size 13 + 7 = 20, which gives a height of 20 × 15 = 300.
  sizes->SetCurSel(7);  // "20"
  Command(panel, CUIFontSettingWnd::kSizeList);
  EXPECT_EQ(EditFormat().yHeight, 300);
  sizes->SetCurSel(-1);
  Command(panel, CUIFontSettingWnd::kSizeList);
  // Five is the four ticks plus the one size that was selected; the command without a selection
  // added nothing and left the size at 20.
  EXPECT_EQ(edit.sets, 5);
  EXPECT_EQ(panel.Size(), 20);
  auto* faces = panel.GetSkinControl<LibUIDK::CSkinList>(CUIFontSettingWnd::kFaceList);
  faces->SetCurSel(8);
  Command(panel, CUIFontSettingWnd::kFaceList);
  EXPECT_STREQ(EditFormat().szFaceName, "微软雅黑");
  EXPECT_EQ(edit.sets, 6);
}

TEST_F(FontSettingWndTest, FaceListOpensAndPicksWithTheMouse) {
  CUIFontSettingWnd panel(edit.m_hWnd);
  Create(panel);
  panel.ShowWindow(ui::SW_SHOW);
  auto* faces = panel.GetSkinControl<LibUIDK::CSkinCombo>(CUIFontSettingWnd::kFaceList);
  ASSERT_NE(faces, nullptr);
  gdi::RECT box = faces->GetWindowRect();
  ui::InjectMouseButton(ui::MouseButton::Left, true, gdi::POINT{box.left + 10, box.top + 5});
  ui::InjectMouseButton(ui::MouseButton::Left, false, gdi::POINT{box.left + 10, box.top + 5});
  // Injected input takes effect only once messages are handled, so the test pumps until the list
  // is open before it clicks a row.
  ASSERT_TRUE(wtest::PumpUntil([&] { return faces->IsDroppedDown(); }));
  // Row 10 ("Arial") of the list below the box.
  const gdi::POINT row{box.left + 10, box.bottom + 10 * LibUIDK::CSkinList::kRowHeight + 5};
  ui::InjectMouseButton(ui::MouseButton::Left, true, row);
  ui::InjectMouseButton(ui::MouseButton::Left, false, row);
  ASSERT_TRUE(wtest::PumpUntil([&] { return edit.sets == 1; }));
  EXPECT_FALSE(faces->IsDroppedDown());
  EXPECT_EQ(panel.Face(), "Arial");
  EXPECT_STREQ(EditFormat().szFaceName, "Arial");
}

TEST_F(FontSettingWndTest, WithoutATargetCommandsOnlyKeepTheValues) {
  CUIFontSettingWnd panel(nullptr);
  Create(panel);
  panel.GetSkinControl<LibUIDK::CSkinButton>(CUIFontSettingWnd::kUnderline)->SetCheck(1);
  Command(panel, CUIFontSettingWnd::kUnderline);
  EXPECT_TRUE(panel.Underline());
  EXPECT_EQ(edit.sets, 0);
}

// The colour button opens the colour dialog: a swatch confirms, Cancel
// and Escape change nothing and apply nothing.
TEST_F(FontSettingWndTest, ColourDialogConfirmsOrCancels) {
  CUIFontSettingWnd panel(edit.m_hWnd);
  Create(panel);
  // Finds the open colour dialog among the top-level windows, or gives null. The cast on the last
  // return gives both returns the same type, which the lambda needs.
  auto dialog = [] {
    for (HWND h : ui::GetTopLevelWindows())
      if (auto* d = dynamic_cast<CColorDialog*>(CWnd::FromHandle(h))) return d;
    return static_cast<CColorDialog*>(nullptr);
  };
  struct Case {
    const char* name;
    std::function<void(CColorDialog*)> act;
    bool applied;
    gdi::COLORREF colour;
  };
  // The swatch comes last because it changes the panel's colour; both cancelling cases expect the
  // default 0x000000FF to be untouched.
  const Case cases[] = {
      {"cancel button", [](CColorDialog* d) { d->SendMessage(ui::WM_COMMAND, 1169, 0); }, false,
       0x000000FF},
      {"escape", [](CColorDialog*) { ui::InjectKey(ui::VK_ESCAPE, true); }, false, 0x000000FF},
      {"a swatch",
       [](CColorDialog* d) { d->SendMessage(ui::WM_COMMAND, CColorDialog::kFirstSwatch + 6, 0); },
       true, CColorDialog::SwatchColor(6)},
  };
  int sets = 0;
  for (const Case& c : cases) {
    bool seen = false;
    // The steps are set up before the command is sent, because Command returns only after the
    // dialog has closed.
    wtest::InsideLoop([&] {
      CColorDialog* d = dialog();
      // Noted outside the lambda, so a dialog that did not open fails the test below instead of
      // passing unnoticed.
      seen = d != nullptr;
      if (!d) return;
      // The dialog starts from the panel's colour and belongs to it.
      EXPECT_EQ(d->GetColor(), panel.Color()) << c.name;
      // Injected keys go to the active window, so the dialog is brought to the front before the
      // Escape case.
      ui::SetForegroundWindow(d->m_hWnd);
      c.act(d);
    });
    Command(panel, CUIFontSettingWnd::kColor);
    EXPECT_TRUE(seen) << c.name;
    // A running total of the formats expected so far; applied adds 0 for a cancelled dialog and 1
    // for the swatch.
    sets += c.applied;
    EXPECT_EQ(edit.sets, sets) << c.name;
    EXPECT_EQ(panel.Color(), c.colour) << c.name;
  }
  EXPECT_EQ(EditFormat().crTextColor, CColorDialog::SwatchColor(6));
}

}  // namespace
