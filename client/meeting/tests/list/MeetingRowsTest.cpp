// The meeting list rows: column texts, order, the row store's pages and the
// pager of the meetings tab.
#include <gtest/gtest.h>

#include "meetinglist/MeetingForm.h"
#include "meetinglist/MeetingRows.h"

namespace meetinglist {
namespace {

// Checks how meeting records become list rows and how those rows are ordered, paged and shown in
// the pager. Meeting makes a record that MakeListRow turns into a row; MeetingRowList keeps such
// rows sorted, refuses duplicates and hands out the visible page. ComputePager is tested apart
// from the store, as it needs only the row count, page size, page and reset flag.
meeting::MeetingInfo Meeting(int64_t mid, int32_t status, int64_t begin) {
  meeting::MeetingInfo info{meeting::MID(mid)};
  info.owner = im::UID("alice@localhost");
  info.subject = u"Plan & <b>";
  info.summary = u"sum";
  info.agenda = u"agenda";
  info.status = status;
  info.beginTime = begin;
  return info;
}

TEST(MeetingRowsTest, RowTextsStateTextsAndTheShortTime) {
  // The unpadded date is parsed first and comes back from the row as 2014-03-05, so the test
  // covers both directions.
  const int64_t begin = *ParseBeginTime("2014-3-5 10:00");
  // Any id but the owner's gives a question mark, so a lookup with the wrong id would show in the
  // texts.
  const ConferenceListRow row = MakeListRow(Meeting(7, 1, begin), [](const std::string& id) {
    return id == "alice@localhost" ? std::string("Alice") : std::string("?");
  });
  // The owner's name fills both column 2 and column 6, and the subject keeps its markup characters
  // unescaped.
  const std::array<std::string, 7> texts = {
      "Plan & <b>", "2014-03-05 10:00", "Alice", "进行中", "agenda", "sum", "Alice"};
  EXPECT_EQ(row.texts, texts);
  EXPECT_EQ(row.mid, 7);
  EXPECT_EQ(row.state, 1);
  ASSERT_TRUE(row.record.has_value());
  EXPECT_EQ(TimeWithoutYear(row.texts[1]), "03-05 10:00");
  // Without a contact cache the owner columns stay empty.
  EXPECT_EQ(MakeListRow(Meeting(7, 1, begin), nullptr).texts[2], "");

  // Only -1 has the text for unknown; other values outside 0 to 3 give an empty text.
  const std::pair<int32_t, const char*> states[] = {
      {-1, "未知"}, {0, "未开始"}, {1, "进行中"}, {2, "已结束"}, {3, "已取消"}, {4, ""}, {-2, ""}};
  for (const auto& [state, text] : states) EXPECT_EQ(MeetingStateText(state), text) << state;
}

TEST(MeetingRowsTest, RunningFirstThenTheLatestBeginAndRowsWithoutRecordsStay) {
  MeetingRowList rows(4);
  ASSERT_TRUE(rows.Add(MakeListRow(Meeting(1, 0, 1000), nullptr)));
  ASSERT_TRUE(rows.Add(MakeListRow(Meeting(2, 0, 3000), nullptr)));
  ASSERT_TRUE(rows.Add(MakeListRow(Meeting(3, 1, 500), nullptr)));
  ASSERT_TRUE(rows.Add(MakeListRow(Meeting(4, 2, 2000), nullptr)));
  // A second row for a listed meeting is refused and changes nothing.
  EXPECT_FALSE(rows.Add(MakeListRow(Meeting(2, 1, 9000), nullptr)));
  std::vector<int64_t> order;
  for (const ConferenceListRow& row : rows.Rows()) order.push_back(row.mid);
  // Meeting 3 leads because it runs, although it begins first. The others follow by begin time,
  // 3000, 2000, 1000, and the finished meeting 4 is not moved to the end. Had the refused row
  // replaced meeting 2, that one would now lead with state 1 and begin 9000.
  EXPECT_EQ(order, (std::vector<int64_t>{3, 2, 4, 1}));

  ConferenceListRow bare;
  bare.mid = 9;
  // Neither row comes before the other, so the comparison gives a sort no reason to swap them.
  EXPECT_FALSE(ListRowBefore(bare, rows.Rows()[0]));
  EXPECT_FALSE(ListRowBefore(rows.Rows()[0], bare));
}

TEST(MeetingRowsTest, PagesRefuseOutOfRangeAndARemovalPastTheEndStepsBack) {
  MeetingRowList rows(4);
  EXPECT_TRUE(rows.ShowPage(7));  // no rows: any page
  rows.Clear();
  // Nine rows at four a page make pages of 4, 4 and 1, so page 3 holds a single row.
  for (int i = 1; i <= 9; ++i) rows.Add(MakeListRow(Meeting(i, 0, i), nullptr));
  EXPECT_EQ(rows.PageCount(), 3);
  EXPECT_FALSE(rows.ShowPage(4));
  EXPECT_FALSE(rows.ShowPage(0));
  ASSERT_TRUE(rows.ShowPage(3));
  ASSERT_EQ(rows.VisibleRows().size(), 1u);
  const int64_t last = rows.VisibleRows()[0]->mid;
  ASSERT_TRUE(rows.Remove(last));
  // Eight rows are left, which is two pages, so page 3 no longer exists. The page is brought back
  // by this separate call, and page 2 is full again.
  rows.KeepPageInRange();
  EXPECT_EQ(rows.CurrentPage(), 2);
  EXPECT_EQ(rows.VisibleRows().size(), 4u);
}

TEST(MeetingRowsTest, PagerTable) {
  struct Case {
    int rows, page;
    bool reset;
    const char* label;
    std::array<const char*, 5> captions;
    std::array<bool, 5> enabled;
    bool previous, next, first, last;
  };
  // Thirty rows make 8 pages. The five numbers centre on the page where they can: page 4 shows 2
  // to 6, while pages 6 and 8 both show 4 to 8. With fewer than five pages the captions stay 1 to
  // 5 and the surplus is disabled. A reset shows one page whatever the rows and page say, and with
  // no rows it is what enables number 1.
  const Case cases[] = {
      {0,
       1,
       false,
       "1 / 1 页",
       {"1", "2", "3", "4", "5"},
       {false, false, false, false, false},
       false,
       false,
       false,
       false},
      {0,
       1,
       true,
       "1 / 1 页",
       {"1", "2", "3", "4", "5"},
       {true, false, false, false, false},
       false,
       false,
       false,
       false},
      {30,
       6,
       true,
       "1 / 1 页",
       {"1", "2", "3", "4", "5"},
       {true, false, false, false, false},
       false,
       false,
       false,
       false},
      {4,
       1,
       false,
       "1 / 1 页",
       {"1", "2", "3", "4", "5"},
       {true, false, false, false, false},
       false,
       false,
       false,
       false},
      {9,
       2,
       false,
       "2 / 3 页",
       {"1", "2", "3", "4", "5"},
       {true, true, true, false, false},
       true,
       true,
       true,
       true},
      {30,
       1,
       false,
       "1 / 8 页",
       {"1", "2", "3", "4", "5"},
       {true, true, true, true, true},
       false,
       true,
       false,
       true},
      {30,
       4,
       false,
       "4 / 8 页",
       {"2", "3", "4", "5", "6"},
       {true, true, true, true, true},
       true,
       true,
       true,
       true},
      {30,
       6,
       false,
       "6 / 8 页",
       {"4", "5", "6", "7", "8"},
       {true, true, true, true, true},
       true,
       true,
       true,
       true},
      {30,
       8,
       false,
       "8 / 8 页",
       {"4", "5", "6", "7", "8"},
       {true, true, true, true, true},
       true,
       false,
       true,
       false},
      {20,
       5,
       false,
       "5 / 5 页",
       {"1", "2", "3", "4", "5"},
       {true, true, true, true, true},
       true,
       false,
       true,
       false},
  };
  for (const Case& c : cases) {
    const PagerView view = ComputePager(c.rows, 4, c.page, c.reset);
    SCOPED_TRACE(std::to_string(c.rows) + " rows, page " + std::to_string(c.page) +
                 (c.reset ? " reset" : ""));
    EXPECT_EQ(view.label, c.label);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(view.captions[i], c.captions[i]) << i;
      EXPECT_EQ(view.numberEnabled[i], c.enabled[i]) << i;
    }
    EXPECT_EQ(view.previous, c.previous);
    EXPECT_EQ(view.next, c.next);
    EXPECT_EQ(view.first, c.first);
    EXPECT_EQ(view.last, c.last);
  }
}

}  // namespace
}  // namespace meetinglist
