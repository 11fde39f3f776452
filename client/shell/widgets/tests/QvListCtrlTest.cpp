// The paged list: pages, lookups, removal and replacement by key, the
// right-click event, check mode, and how rows are drawn.
#include <filesystem>
#include <fstream>

#include "WidgetTestSupport.h"
#include "testsupport/TempDir.h"
#include "widgets/QvListCtrl.h"

namespace {

constexpr gdi::COLORREF kWhite = gdi::RGB(255, 255, 255);

// Returns a record made with new. The tests hand it to the list through Records() or UpdateItem()
// and don't delete it themselves. As the drawing test shows, status 1 gives red title text and 2
// grey; the default -1 is neither.
CUIQvListRecord* Record(int64_t key, const std::string& title, const std::string& time = "",
                        int status = -1) {
  auto* r = new CUIQvListRecord;
  r->fieldCount = 2;
  r->fields[0] = title;
  r->fields[1] = time;
  r->key = key;
  r->status = status;
  return r;
}

// The owner: counts the right-click events and keeps their keys.
class Owner : public CWnd {
 public:
  std::vector<std::optional<int64_t>> clicks;

 protected:
  // The message carries its key with it: wParam points to an int64_t on the heap, or is null when
  // the click hit no row. The key is copied and then deleted here, because the message is posted
  // and the sender has moved on by then.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg != WM_QV_LIST_RCLICK) return CWnd::WindowProc(msg, wParam, lParam);
    auto* key = reinterpret_cast<int64_t*>(wParam);
    clicks.push_back(key ? std::optional<int64_t>(*key) : std::nullopt);
    delete key;
    return 0;
  }
};

class QvListCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, kWhite), "owner",
                               ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{100, 100, 400, 400},
                               nullptr, 0));
  }
  // A list of n records with keys 1..n, 10 rows per page.
  void Make(CUIQvListCtrl& list, int n) {
    // Columns, and the mode fields a test sets, come before Create(). The widths add up to 260,
    // the width of the list and of the bitmap that Paint() draws into.
    list.AddColumn("会议主题", 140);
    list.AddColumn("会议时间", 120);
    ASSERT_TRUE(list.Create(gdi::RECT{0, 0, 260, 260}, owner.m_hWnd, 1001));
    for (int i = 1; i <= n; ++i)
      list.Records()->push_back(Record(i, "会议 " + std::to_string(i), "2013-05-07 14:30"));
    // Appending to Records() doesn't touch the rows; the forced ShowPage() builds them.
    list.ShowPage(1, true);
  }
  static std::vector<std::string> Titles(const CUIQvListCtrl& list) {
    std::vector<std::string> t;
    for (int r = 0; r < list.GetItemCount(); ++r) t.push_back(list.GetItemText(r, 0));
    return t;
  }
  // Sends any mouse message, moves included; SendMessage() returns after the list has handled it.
  // Rows are 22 high, so row r starts at y = r * 22, and y = 27 is 5 into row 1.
  void Click(CUIQvListCtrl& list, UINT msg, gdi::POINT p) {
    list.SendMessage(msg, 0, ui::MAKELPARAM(p.x, p.y));
  }
  gdi::Bitmap Paint(CUIQvListCtrl& list) {
    gdi::Bitmap b(260, 260);
    gdi::DC dc(&b);
    list.PaintRows(dc);
    return b;
  }
  // Picks red, green and blue out of a 0xAARRGGBB pixel so that it can be compared with gdi::RGB
  // values: 0xFFFF0000 becomes RGB(255, 0, 0).
  static gdi::COLORREF At(const gdi::Bitmap& b, int x, int y) {
    const uint32_t p = b.GetPixel(x, y);
    return gdi::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }

  Owner owner;
};

TEST_F(QvListCtrlTest, PagesOfTenAndRefusedPages) {
  CUIQvListCtrl list(&owner);
  Make(list, 21);
  EXPECT_EQ(list.PageCount(), 3);
  struct Case {
    int page;
    int current;
    int rows;
    const char* first;
  };
  // The cases run in order and build on each other: 21 records make pages of 10, 10 and 1, and the
  // refused pages 0 and 4 are asked for while page 3 is showing, so page 3 must stay.
  const Case cases[] = {{1, 1, 10, "会议 1"}, {2, 2, 10, "会议 11"}, {3, 3, 1, "会议 21"},
                        {0, 3, 1, "会议 21"}, {4, 3, 1, "会议 21"},  {2, 2, 10, "会议 11"}};
  for (const Case& c : cases) {
    list.ShowPage(c.page, false);
    EXPECT_EQ(list.CurrentPage(), c.current) << c.page;
    ASSERT_EQ(list.GetItemCount(), c.rows) << c.page;
    EXPECT_EQ(list.GetItemText(0, 0), c.first) << c.page;
    EXPECT_EQ(list.GetItemDataAt(0)->fields[0], c.first) << c.page;
  }
  list.ShowPage(3, false);
  EXPECT_EQ(list.GetItemDataAt(1), nullptr);
  // Lookups by key.
  EXPECT_EQ(list.FindItem(21).second, 21);
  EXPECT_EQ(list.FindItem(99).second, -1);
  EXPECT_EQ(list.GetItemData(5)->fields[0], "会议 5");
  EXPECT_EQ(list.GetItemData(0), nullptr);
  list.DeleteAllItems();
}

TEST_F(QvListCtrlTest, ShowingTheCurrentPageAgainNeedsForce) {
  CUIQvListCtrl list(&owner);
  Make(list, 3);
  // The new record is first in the list and belongs on page 1, but page 1 is already current, so
  // the unforced call leaves the old rows.
  list.Records()->push_front(Record(100, "新会议"));
  list.ShowPage(1, false);
  EXPECT_EQ(list.GetItemText(0, 0), "会议 1");
  list.ShowPage(1, true);
  EXPECT_EQ(list.GetItemText(0, 0), "新会议");
  EXPECT_EQ(list.GetItemCount(), 4);
  list.DeleteAllItems();
}

TEST_F(QvListCtrlTest, RemovalAndReplacementByKey) {
  CUIQvListCtrl list(&owner);
  Make(list, 21);
  list.ShowPage(3, false);
  // The only record of the last page: its row stays (its record retired,
  // still valid) until the owner shows another page.
  list.RemoveItem(21);
  EXPECT_EQ(list.PageCount(), 2);
  EXPECT_EQ(list.CurrentPage(), 3);
  ASSERT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemText(0, 0), "会议 21");
  EXPECT_EQ(Paint(list).Width(), 260);  // draws the retired record safely
  list.ShowPage(2, false);
  EXPECT_EQ(list.GetItemCount(), 10);
  // Replacing a record of another page changes the list, not the rows.
  list.UpdateItem(3, Record(3, "改过的会议"));
  EXPECT_EQ(list.GetItemData(3)->fields[0], "改过的会议");
  EXPECT_EQ(Titles(list).front(), "会议 11");
  // One of the current page: shown at once.
  list.UpdateItem(12, Record(12, "第二页改过"));
  EXPECT_EQ(list.GetItemText(1, 0), "第二页改过");
  // Row 1 moves up to row 0. The page held keys 11 to 20 and no page follows it, so it shrinks to
  // 9 rows.
  list.RemoveItem(11);
  EXPECT_EQ(list.GetItemText(0, 0), "第二页改过");
  EXPECT_EQ(list.GetItemCount(), 9);
  list.RemoveItem(999);  // nothing
  EXPECT_EQ(list.GetItemCount(), 9);
  list.RemoveAll();
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.PageCount(), 0);
  EXPECT_EQ(list.FindItem(12).second, -1);
  list.DetachRecords();
}

TEST_F(QvListCtrlTest, RightClickPostsTheKeyOrZeroAndKeepsTheSelection) {
  CUIQvListCtrl list(&owner);
  Make(list, 3);
  // Selects row 0 first, so the right click on row 1 can show that it leaves the selection alone.
  Click(list, ui::WM_LBUTTONDOWN, {10, 5});
  Click(list, ui::WM_RBUTTONDOWN, {10, 22 + 5});  // row 1
  Click(list, ui::WM_RBUTTONDOWN, {10, 200});     // below the rows
  Click(list, ui::WM_RBUTTONDOWN, {270, 5});      // right of the columns
  // Right clicks reach the owner as posted messages, so clicks stays empty until the loop is
  // pumped. The order is kept: key 2 for row 1, then two clicks without a key.
  ASSERT_TRUE(wtest::PumpUntil([&] { return owner.clicks.size() == 3; }));
  EXPECT_EQ(owner.clicks[0], std::optional<int64_t>(2));
  EXPECT_EQ(owner.clicks[1], std::nullopt);
  EXPECT_EQ(owner.clicks[2], std::nullopt);
  EXPECT_TRUE(list.IsSelected(0));
  EXPECT_FALSE(list.IsSelected(1));
  EXPECT_EQ(list.GetSelectedItemData()->key, 1);
  // Outside check mode the selected row is what GetCheckedCount() counts.
  EXPECT_EQ(list.GetCheckedCount(), 1);
  // Selection is single.
  Click(list, ui::WM_LBUTTONDOWN, {10, 2 * 22 + 5});
  EXPECT_FALSE(list.IsSelected(0));
  EXPECT_EQ(list.GetSelectedItemData()->key, 3);
  list.DeleteAllItems();
}

TEST_F(QvListCtrlTest, TooltipModeOwnsATooltipHiddenWhenTheHoverRowChanges) {
  {
    CUIQvListCtrl plain(&owner);  // off: no tooltip window at all
    Make(plain, 2);
    EXPECT_EQ(plain.Tooltip(), nullptr);
    plain.DeleteAllItems();
  }
  // Declared before the list, so it is destroyed after it and the list's pointer stays valid.
  CWnd content;
  CUIQvListCtrl list(&owner);
  list.tooltipMode = 1;
  list.tooltipContent = &content;
  Make(list, 3);
  // One field more than the tooltip text holds: f6 must be missing below.
  list.Records()->front()->fieldCount = 7;
  for (int i = 0; i < 7; ++i)
    list.Records()->front()->fields[static_cast<size_t>(i)] = "f" + std::to_string(i);
  list.ShowPage(1, true);
  ASSERT_NE(list.Tooltip(), nullptr);
  EXPECT_NE(content.m_hWnd, nullptr);                        // the pane lives in the tooltip
  EXPECT_EQ(list.TooltipText(0), "f0#@f1#@f2#@f3#@f4#@f5");  // six fields
  // Missing fields still get their place: two filled and four empty ones are joined by five
  // separators.
  EXPECT_EQ(list.TooltipText(1), "会议 2#@2013-05-07 14:30#@#@#@#@");
  EXPECT_EQ(list.TooltipText(9), "");  // no record there
  struct Move {
    gdi::POINT at;
    int hover;
  };
  for (const Move& m : {Move{{10, 5}, 0}, Move{{10, 27}, 1}, Move{{10, 200}, -1}}) {
    // The tooltip is shown by hand before each move, so its being hidden afterwards is the move's
    // doing. The hover row has to differ each time: none to 0, 0 to 1, 1 to none.
    list.Tooltip()->ShowWindow(ui::SW_SHOWNOACTIVATE);
    Click(list, ui::WM_MOUSEMOVE, m.at);
    EXPECT_EQ(list.HoverRow(), m.hover);
    EXPECT_FALSE(list.Tooltip()->IsWindowVisible()) << m.hover;
  }
  list.DeleteAllItems();
}

// The rows are the tools of the list's hover registry: resting on one
// (the registry's show timer) fills and shows the tooltip with that row's
// text; a key, moving off the rows or leaving the list hides it.
TEST_F(QvListCtrlTest, ARowThePointerRestsOnShowsItsTooltipThroughTheHoverRegistry) {
  CWnd content;
  CUIQvListCtrl list(&owner);
  list.tooltipMode = 1;
  list.tooltipContent = &content;
  std::vector<std::string> filled;
  list.tooltipFill = [&](const std::string& text) { filled.push_back(text); };
  Make(list, 3);
  ASSERT_NE(list.Tooltip(), nullptr);
  // Sends the show timer's message directly instead of waiting for the timer to run out.
  auto rest = [&] { list.SendMessage(ui::WM_TIMER, CHoverToolRegistry::kShowTimer, 0); };

  Click(list, ui::WM_MOUSEMOVE, {10, 27});  // row 1
  EXPECT_EQ(list.HoverRegistry().CurrentTool(), 1);
  EXPECT_EQ(list.HoverRegistry().Tools().size(), 3u);
  rest();
  EXPECT_TRUE(list.Tooltip()->IsWindowVisible());
  EXPECT_EQ(filled, std::vector<std::string>{list.TooltipText(1)});

  list.SendMessage(ui::WM_KEYDOWN, ui::VK_DOWN, 0);
  EXPECT_FALSE(list.Tooltip()->IsWindowVisible());

  Click(list, ui::WM_MOUSEMOVE, {12, 5});  // row 0
  rest();
  EXPECT_TRUE(list.Tooltip()->IsWindowVisible());
  Click(list, ui::WM_MOUSEMOVE, {10, 200});  // below the rows
  EXPECT_FALSE(list.Tooltip()->IsWindowVisible());

  Click(list, ui::WM_MOUSEMOVE, {14, 5});
  rest();
  EXPECT_TRUE(list.Tooltip()->IsWindowVisible());
  list.SendMessage(ui::WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(list.Tooltip()->IsWindowVisible());
  list.DeleteAllItems();
}

TEST_F(QvListCtrlTest, CheckModeTogglesOnlyInsideTheSquare) {
  CUIQvListCtrl list(&owner);
  list.checkMode = true;
  Make(list, 3);
  struct Case {
    gdi::POINT at;
    bool checked;
  };
  // The square: 15 x 15 at (7, 5) of the row.
  const Case cases[] = {{{60, 22 + 10}, false},
                        {{6, 22 + 10}, false},
                        {{7, 22 + 5}, true},
                        {{22, 22 + 19}, false},
                        {{8, 22 + 6}, true}};
  // Row 1 starts at y = 22, and its square covers x 7 to 21 and y 5 to 19 of the row. (7, 5) is
  // the first point inside, x = 6 and x = 22 just miss, and the second hit at (8, 6) takes the
  // check off again.
  bool expected = false;
  for (const Case& c : cases) {
    Click(list, ui::WM_LBUTTONDOWN, c.at);
    expected = c.checked ? !expected : expected;
    EXPECT_EQ(list.IsChecked(1), expected) << c.at.x << "," << c.at.y;
    EXPECT_FALSE(list.IsSelected(1));
  }
  EXPECT_EQ(list.GetSelectedItemData(), nullptr);
  Click(list, ui::WM_LBUTTONDOWN, {10, 2 * 22 + 10});
  // In check mode GetSelectedItemData() gives the checked record; row 1 ended unchecked, so it is
  // key 3.
  EXPECT_EQ(list.GetSelectedItemData()->key, 3);
  EXPECT_EQ(list.GetCheckedCount(), 1);
  // With one of three checked, the first call checks the rest; with all checked, the second clears
  // them.
  list.ToggleCheckAll();
  EXPECT_EQ(list.GetCheckedCount(), 3);
  list.ToggleCheckAll();
  EXPECT_EQ(list.GetCheckedCount(), 0);
  list.DeleteAllItems();
}

TEST_F(QvListCtrlTest, RowsDrawnWithTheDefaultFillsAndStatusColours) {
  CUIQvListCtrl list(&owner);
  list.SetSkinImage("");
  list.shortTimeColumn = true;
  Make(list, 3);
  list.UpdateItem(2, Record(2, "██████", "2013-05-07 14:30", 1));
  list.UpdateItem(3, Record(3, "██████", "2013-05-07 14:30", 2));
  Click(list, ui::WM_LBUTTONDOWN, {200, 5});                           // row 0 selected
  list.SendMessage(ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(200, 22 + 5));  // row 1 hover
  const gdi::Bitmap shot = Paint(list);
  EXPECT_EQ(At(shot, 250, 2), gdi::RGB(120, 150, 120));
  EXPECT_EQ(At(shot, 250, 22 + 2), gdi::RGB(190, 210, 170));
  EXPECT_EQ(At(shot, 250, 2 * 22 + 2), kWhite);  // no row images: the background
  // The first column's text colour by status: count the clearly red and
  // grey pixels of the first cell of rows 1 and 2.
  auto count = [&](int row, gdi::COLORREF colour) {
    int n = 0;
    for (int y = row * 22; y < row * 22 + 22; ++y)
      for (int x = 0; x < 140; ++x) n += At(shot, x, y) == colour;
    return n;
  };
  EXPECT_GT(count(1, gdi::RGB(200, 0, 0)), 20);
  EXPECT_GT(count(2, gdi::RGB(125, 125, 125)), 20);
  EXPECT_EQ(count(2, gdi::RGB(200, 0, 0)), 0);
  // The time column shows the text after the first "-".
  gdi::Bitmap expected(120, 22), drawn(120, 22);
  for (gdi::Bitmap* b : {&expected, &drawn}) b->Fill(0xFFFFFFFF);
  {
    gdi::DC dc(&drawn);
    // Cuts the time cell of row 2 out of the picture: the second column starts at x = 140, the row
    // at y = 44.
    dc.BitBlt(0, 0, 120, 22, gdi::DC(const_cast<gdi::Bitmap*>(&shot)), 140, 2 * 22, gdi::SRCCOPY);
    gdi::DC ref(&expected);
    // Font, rectangle and flags have to match the way the list draws the cell, since the
    // comparison below allows no differing pixel.
    gdi::LOGFONT lf;
    lf.lfFaceName = "Tahoma";
    lf.lfHeight = -12;
    lf.lfWeight = gdi::FW_THIN;
    ref.SelectFont(gdi::Font(lf));
    ref.SetBkMode(gdi::TRANSPARENT);
    gdi::RECT r{2, 0, 115, 22};
    ref.DrawText("05-07 14:30", r, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
  }
  int differing = 0;
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 120; ++x) differing += expected.GetPixel(x, y) != drawn.GetPixel(x, y);
  EXPECT_EQ(differing, 0);
  // Shortening happens while drawing; the item text keeps its year.
  EXPECT_EQ(list.GetItemText(2, 1), "2013-05-07 14:30");
  list.DeleteAllItems();
}

// Row pictures from the skin folder: alternate rows, selection over hover.
TEST_F(QvListCtrlTest, RowPicturesAlternateAndSelectionWins) {
  testsupport::TempDir dir;
  std::filesystem::copy_file(wtest::SkinFile(), dir.path() / "the.ui");
  const std::pair<const char*, uint32_t> pictures[] = {{"bg.bmp", 0xFF101010},
                                                       {"odd.bmp", 0xFFFF0000},
                                                       {"even.bmp", 0xFF00FF00},
                                                       {"sel.bmp", 0xFF0000FF},
                                                       {"hov.bmp", 0xFFFFFF00}};
  for (auto [name, colour] : pictures) {
    gdi::Bitmap b(300, 300);
    b.Fill(colour);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(gdi::EncodeImage(b, gdi::ImageFormat::Bmp, 100, bytes), gdi::CodecError::None);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // list is told to use it.
    std::ofstream(dir.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath((dir.path() / "the.ui").string()));
  CUIQvListCtrl list(&owner);
  list.SetSkinImage("bg.bmp");
  list.SetSkinImages("odd.bmp", "even.bmp", "sel.bmp", "hov.bmp");
  Make(list, 4);
  const gdi::Bitmap plain = Paint(list);
  // The pictures count rows from one: row 0 gets odd.bmp (red) and row 1 even.bmp (green).
  const gdi::COLORREF rows[] = {gdi::RGB(255, 0, 0), gdi::RGB(0, 255, 0), gdi::RGB(255, 0, 0),
                                gdi::RGB(0, 255, 0)};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(At(plain, 250, r * 22 + 2), rows[r]) << r;
  EXPECT_EQ(At(plain, 250, 4 * 22 + 5), gdi::RGB(16, 16, 16));  // below the rows
  Click(list, ui::WM_LBUTTONDOWN, {200, 22 + 5});
  list.SendMessage(ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(200, 22 + 5));
  list.SendMessage(ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(200, 2 * 22 + 5));
  EXPECT_EQ(list.HoverRow(), 2);
  const gdi::Bitmap marked = Paint(list);
  EXPECT_EQ(At(marked, 250, 22 + 2), gdi::RGB(0, 0, 255));
  EXPECT_EQ(At(marked, 250, 2 * 22 + 2), gdi::RGB(255, 255, 0));
  list.SendMessage(ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(200, 22 + 5));
  EXPECT_EQ(At(Paint(list), 250, 22 + 2), gdi::RGB(0, 0, 255));  // selected over hover
  list.DeleteAllItems();
}

}  // namespace
