/*
 * Runs CUIVideoList against a recording media side and a fake host, and checks the calls,
 * rectangles and cell orders it produces. The fixture owns a parent window, a grid filling it and
 * a hand-driven clock, so the three-second hold and the animation are tested without waiting. A
 * test changes the grid or the fake host's flags, drains the queue so that posted work runs, then
 * reads what was recorded or what the grid reports. Strip, speaker view and grid view have
 * separate cell orders, so a test names a layout when it asks for one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "Pump.h"
#include "VideoGridFakes.h"
#include "meetingui/video/GridMeetingEvents.h"
#include "meetingui/video/VideoGrid.h"
#include "ui/Window.h"

using gridtest::FakeHost;
using gridtest::RecordingMedia;

namespace {

class VideoGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = ui::CreateWindowEx(0, "", "meeting", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 1920, 1080,
                                 nullptr, 0, nullptr, ui::DefWindowProc);
    // Time stands still until a test adds to now_, and a pause counts itself in pauses_ instead of
    // sleeping. The lambdas capture this, so the grid must not outlive the fixture.
    CUIVideoList::Clock clock{[this] { return now_; }, [this] { ++pauses_; }};
    grid_ = std::make_unique<CUIVideoList>(&host_, &media_, clock);
    ASSERT_TRUE(grid_->Create(parent_));
    Resize(1920, 1080);
    grid_->OnMeetingStarted();
  }
  // The grid goes before its parent window, and the drain handles messages still queued, so that
  // none are left for the next test.
  void TearDown() override {
    grid_.reset();
    ui::DestroyWindow(parent_);
    uitest::Drain();
  }
  void Resize(int cx, int cy) {
    grid_->MoveWindow(gdi::RECT{0, 0, cx, cy});
    uitest::Drain();
  }
  void Fill(int count) {
    // Accounts go by letter: cell 1 gets a, cell 2 gets b and so on. The drain lets posted layout
    // work finish before a test looks at the result.
    for (int c = 1; c <= count; ++c) grid_->AssignVideo(c, std::string(1, char('a' + c - 1)));
    uitest::Drain();
  }
  // Lent to the full-screen frame: big mode, then the frame's size.
  void EnterBig() {
    grid_->SetBigMode(true);
    grid_->Layout(0);
    uitest::Drain();
  }
  void Clear() {
    media_.calls.clear();
    media_.rects.clear();
    host_.calls.clear();
  }
  // The last rectangle the media side received for a cell, in pixels.
  gdi::RECT LastRect(int cell, int cx, int cy, int* layer = nullptr) {
    // Searches from the newest record back, since an animated cell is placed many times. The
    // fractions are scaled and rounded rather than cut, because 226/800 held in floating point may
    // come back slightly under 226.
    for (auto it = media_.rects.rbegin(); it != media_.rects.rend(); ++it)
      if (it->cell == cell) {
        if (layer) *layer = it->region.flag;
        return gdi::RECT{
            int(std::lround(it->region.left * cx)), int(std::lround(it->region.top * cy)),
            int(std::lround(it->region.right * cx)), int(std::lround(it->region.bottom * cy))};
      }
    // No record for the cell: the -1 corners match none of the expected rectangles, and layer
    // keeps the caller's value.
    return gdi::RECT{-1, -1, -1, -1};
  }

  ui::HWND parent_ = nullptr;
  FakeHost host_;
  RecordingMedia media_;
  uint64_t now_ = 100000;
  int pauses_ = 0;
  std::unique_ptr<CUIVideoList> grid_;
};

std::string Text(const gdi::RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

}  // namespace

TEST_F(VideoGridTest, TheStripPlacesEachVideoWindowWithItsFractionsLabelRotationAndActivity) {
  // Four windows of 156 by 120 and five gaps of 35 use 799 of the 800 pixels. The height is 140
  // less 10 above and below, and 156 is 1.3 times 120.
  Resize(800, 140);
  // The words for b and c arrive before either has a cell. The grid has to keep them by account
  // and pass them on once Fill gives the accounts cells 2 and 3; a, without words, gets rotation 0
  // and active 1.
  grid_->SetRotationWord("b", "cmd_video_rotate_angle_90");
  grid_->SetActivityWord("c", "cmd_video_inactive");
  Clear();
  Fill(3);
  const char* expected[] = {"(35,10)-(191,130)", "(226,10)-(382,130)", "(417,10)-(573,130)",
                            "(608,10)-(764,130)"};
  // Cell 4 has no account after Fill(3) but is placed like the others.
  for (int c = 1; c <= 4; ++c) {
    int layer = -1;
    EXPECT_EQ(Text(LastRect(c, 800, 140, &layer)), expected[c - 1]);
    EXPECT_EQ(layer, 1);
  }
  auto has = [&](const std::string& call) {
    return std::find(media_.calls.begin(), media_.calls.end(), call) != media_.calls.end();
  };
  EXPECT_TRUE(has("Name 1 a 12"));
  EXPECT_TRUE(has("Rotation 2 90"));
  EXPECT_TRUE(has("Rotation 1 0"));
  EXPECT_TRUE(has("Active 3 0"));
  EXPECT_TRUE(has("Active 1 1"));
  EXPECT_EQ(pauses_, 0) << "the strip never animates";
  // The join request carries the same places with layer 1.
  ui::HWND window = nullptr;
  std::map<int, meeting::VideoRegion> rects;
  grid_->FillJoinVideoWindows(&window, rects);
  EXPECT_EQ(window, grid_->m_hWnd);
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_FLOAT_EQ(rects[2].left, 226.0f / 800.0f);
  EXPECT_EQ(rects[4].flag, 1);
}

TEST_F(VideoGridTest, CellsCountedAndNumbersOutsideOneToFourIgnored) {
  Fill(3);
  EXPECT_EQ(grid_->CountOccupiedCells(), 3);
  // There is no cell 5, so this call is dropped: the count goes from 3 to 4 through cell 4 alone,
  // and asking for the account of cell 5 gives an empty string.
  grid_->AssignVideo(5, "e");
  grid_->AssignVideo(4, "d");
  EXPECT_EQ(grid_->CountOccupiedCells(), 4);
  EXPECT_EQ(grid_->CellAccount(5), "");
  grid_->ClearNames();
  EXPECT_EQ(grid_->CountOccupiedCells(), 0);
  grid_->PostSelectCell("x3");  // not a number: nothing queued
  uitest::Drain();
}

TEST_F(VideoGridTest, TheSpokesmansArrangements) {
  struct Case {
    const char* what;
    bool follow;
    meeting::VideoLayoutType layout;
    std::list<int> cells;
    std::array<int, 4> strip, speaker, grid;
    int layoutAfter;
  };
  // The cells start in the order 1, 2, 3, 4. A layout1 list of four replaces the strip and grid
  // orders but not the speaker order. Layout2 swaps the named cell with the front one, so 3 gives
  // 3, 2, 1, 4 and not 3, 1, 2, 4. layoutAfter is 3 for the grid view.
  const Case cases[] = {
      {"layout1 reorders strip and grid view",
       false,
       meeting::VideoLayout1,
       {3, 1, 4, 2},
       {3, 1, 4, 2},
       {1, 2, 3, 4},
       {3, 1, 4, 2},
       1},
      {"layout1 with a short list changes nothing",
       false,
       meeting::VideoLayout1,
       {3, 1},
       {1, 2, 3, 4},
       {1, 2, 3, 4},
       {1, 2, 3, 4},
       1},
      {"layout4 without a spokesman to follow is ignored",
       false,
       meeting::VideoLayout4,
       {2},
       {1, 2, 3, 4},
       {1, 2, 3, 4},
       {1, 2, 3, 4},
       1},
      {"layout2 while following: the named cell in front",
       true,
       meeting::VideoLayout2,
       {3},
       {1, 2, 3, 4},
       {3, 2, 1, 4},
       {1, 2, 3, 4},
       1},
      {"layout4 while following: the grid view in strip order",
       true,
       meeting::VideoLayout4,
       {},
       {1, 2, 3, 4},
       {1, 2, 3, 4},
       {1, 2, 3, 4},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh grid for every case, so that an order applied in one is not the start of the next.
    // host_ and media_ are not rebuilt, so follow has to be assigned each time.
    SetUp();
    host_.follow = c.follow;
    Fill(4);
    grid_->ApplyVideoLayout(c.layout, c.cells);
    EXPECT_EQ(grid_->Order(meeting::VideoLayout1), c.strip);
    EXPECT_EQ(grid_->Order(meeting::VideoLayout2), c.speaker);
    EXPECT_EQ(grid_->Order(meeting::VideoLayout4), c.grid);
    EXPECT_EQ(grid_->CurrentLayout(), c.layoutAfter);
    TearDown();
  }
}

TEST_F(VideoGridTest, EmptyingTheLargeVideoPromotesTheNextAndTheLastLeavesFullScreen) {
  host_.selfSpokesman = true;
  Fill(3);
  grid_->SetBigMode(true);
  uitest::Drain();
  EXPECT_EQ(host_.calls, std::vector<std::string>{});
  EXPECT_EQ(media_.calls.back(), "Position 1 a 1");
  Clear();
  // Cell 1 was in front of the speaker view, so cell 2 moves up and the media side is asked to put
  // b in position 1. CellRect(2) is then the large place, 698 by 537, centred with 611 pixels on
  // either side.
  grid_->AssignVideo(1, "");
  uitest::Drain();
  EXPECT_EQ(grid_->Order(meeting::VideoLayout2)[0], 2);
  EXPECT_NE(std::find(media_.calls.begin(), media_.calls.end(), "Position 1 b 1"),
            media_.calls.end());
  EXPECT_EQ(grid_->Spotlight(), "b");
  // The large video fills the speaker view's large place.
  EXPECT_EQ(Text(grid_->CellRect(2)), "(611,135)-(1309,672)");
  grid_->AssignVideo(2, "");
  grid_->AssignVideo(3, "");
  uitest::Drain();
  EXPECT_EQ(host_.calls, std::vector<std::string>{"ExitFullScreen"});
}

TEST_F(VideoGridTest, AnAnimatedPassClearsLabelsFirstAndNamesAtTheLastOf91Steps) {
  Fill(2);
  grid_->SetBigMode(true);
  // Entering big mode has to finish before the counting starts, or its own steps and labels would
  // be added to those of the third video.
  uitest::Drain();
  Clear();
  pauses_ = 0;
  grid_->AssignVideo(3, "c");
  uitest::Drain();
  EXPECT_EQ(pauses_, 91);
  size_t rectsOfCell3 = std::count_if(media_.rects.begin(), media_.rects.end(),
                                      [](const auto& r) { return r.cell == 3; });
  EXPECT_EQ(rectsOfCell3, 92u);  // 91 steps and the final place
  std::vector<std::string> names;
  for (const auto& call : media_.calls)
    if (call.rfind("Name 3", 0) == 0) names.push_back(call);
  // The subtraction below is unsigned, so fewer than three names must stop the test here. An empty
  // label still leaves its separating space, hence the two spaces in the blank form.
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[names.size() - 3].substr(0, 8), "Name 3  ");  // first step: no label
  EXPECT_EQ(names.back().substr(0, 8), "Name 3 c");
  // Without a running meeting nothing is called and nothing animates.
  media_.running = false;
  Clear();
  pauses_ = 0;
  grid_->AssignVideo(4, "d");
  uitest::Drain();
  EXPECT_TRUE(media_.rects.empty());
  EXPECT_EQ(pauses_, 0);
}

TEST_F(VideoGridTest, TheSpotlightFollowsTheSpeakerAtMostOnceInThreeSeconds) {
  Fill(3);
  EnterBig();
  ASSERT_EQ(grid_->Spotlight(), "a");
  // advanceMs adds to the running clock, so the steps build on one another: from 100000 it goes to
  // 100100, 103000, 103001, 106501 and 109502. The hold counts from the placing of a at 100000, so
  // b is refused at 103000 and taken at 103001.
  struct Step {
    uint64_t advanceMs;
    const char* speaker;
    const char* large;  // the speaker view's large member afterwards
  };
  const Step steps[] = {
      {100, "b", "a"},   // within 3 s of the last change: ignored
      {2900, "b", "a"},  // exactly 3 s after the last change: still ignored
      {1, "b", "b"},     // past 3 s: b comes in front
      {3500, "b", "b"},  // the same account changes nothing
      {3001, "c", "c"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.speaker);
    now_ += s.advanceMs;
    grid_->SetActiveSpeaker(s.speaker);
    uitest::Drain();
    EXPECT_EQ(grid_->CellAccount(grid_->Order(meeting::VideoLayout2)[0]), s.large);
  }
  // Outside big mode the speaker is not followed.
  grid_->SetBigMode(false);
  uitest::Drain();
  // Ten seconds rule out the hold as the reason for refusing a; what stops it is big mode being
  // off.
  now_ += 10000;
  grid_->SetActiveSpeaker("a");
  uitest::Drain();
  EXPECT_EQ(grid_->Spotlight(), "c");
}

TEST_F(VideoGridTest, KeysAndClicksInFullScreen) {
  Fill(3);
  EnterBig();
  // Both places are taken before anything moves: the click further down needs the thumbnail's
  // position, and the shrunk video must return to the large one.
  const gdi::RECT small = grid_->CellRect(2), large = grid_->CellRect(1);
  auto centre = [](const gdi::RECT& r) {
    return gdi::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  // A double click on a thumbnail does nothing; on the large video enlarges it.
  grid_->DoubleClickAt(centre(small));
  EXPECT_EQ(grid_->EnlargedCellNumber(), 0);
  grid_->DoubleClickAt(centre(large));
  EXPECT_EQ(grid_->EnlargedCellNumber(), 1);
  EXPECT_EQ(Text(grid_->CellRect(1)), "(0,0)-(1920,1080)");
  // Escape shrinks it; a second Escape leaves full screen.
  EXPECT_TRUE(grid_->HandleKey(ui::VK_ESCAPE, false));
  EXPECT_EQ(grid_->EnlargedCellNumber(), 0);
  EXPECT_EQ(Text(grid_->CellRect(1)), Text(large));
  EXPECT_TRUE(host_.calls.empty());
  // The fake host records the request and the grid stays in big mode, which lets the test go on
  // with clicks and Enter.
  EXPECT_TRUE(grid_->HandleKey(ui::VK_ESCAPE, false));
  EXPECT_EQ(host_.calls, std::vector<std::string>{"ExitFullScreen"});
  // A click on a thumbnail makes it the large one; Enter enlarges that.
  grid_->ClickAt(centre(small));
  EXPECT_EQ(grid_->Order(meeting::VideoLayout2)[0], 2);
  EXPECT_TRUE(grid_->HandleKey(ui::VK_RETURN, false));
  EXPECT_EQ(grid_->EnlargedCellNumber(), 2);
  // A double click on empty space leaves full screen.
  host_.calls.clear();
  // This Escape has to come first: an enlarged video covers the whole 1920 by 1080, so the point
  // (2,2) would lie on it.
  grid_->HandleKey(ui::VK_ESCAPE, false);
  grid_->DoubleClickAt(gdi::POINT{2, 2});
  EXPECT_EQ(host_.calls, std::vector<std::string>{"ExitFullScreen"});
  // The grid view: the toolbar's command lays the four cells out.
  grid_->OnLayoutCommand(CUIVideoList::kGridViewCommand);
  EXPECT_EQ(grid_->CurrentLayout(), 3);
  EXPECT_EQ(Text(grid_->CellRect(1)), "(266,5)-(956,536)");
}

TEST_F(VideoGridTest, WhileAnotherSpokesmanArrangesOnlyTheOwnerMayLeave) {
  Fill(2);
  EnterBig();
  host_.follow = true;
  struct Case {
    bool owner;
    UINT key;
    bool alt;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {false, ui::VK_ESCAPE, false, {}},
      {false, ui::VK_F4, true, {}},
      {true, ui::VK_ESCAPE, false, {"ExitFullScreen"}},
      {true, ui::VK_F4, true, {"ExitFullScreen"}},
  };
  // HandleKey returns true in all four cases, so a key that may not act is still used up. After
  // the loop owner is true, and the clicks below show that the owner's clicks are ignored as well.
  for (const Case& c : cases) {
    host_.owner = c.owner;
    host_.calls.clear();
    EXPECT_TRUE(grid_->HandleKey(c.key, c.alt));
    EXPECT_EQ(host_.calls, c.calls);
  }
  const gdi::RECT large = grid_->CellRect(1);
  grid_->DoubleClickAt(gdi::POINT{large.left + 5, large.top + 5});
  grid_->ClickAt(gdi::POINT{grid_->CellRect(2).left + 5, grid_->CellRect(2).top + 5});
  EXPECT_EQ(grid_->EnlargedCellNumber(), 0);
  EXPECT_EQ(grid_->Order(meeting::VideoLayout2)[0], 1);
}

TEST_F(VideoGridTest, TheContextMenusStates) {
  Resize(800, 140);
  host_.owner = true;
  host_.members = {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"z", 0}};
  Fill(4);
  const gdi::POINT outside{2, 2};
  const gdi::POINT onCell2{grid_->CellRect(2).left + 3, grid_->CellRect(2).top + 3};
  // Flattens the menu, a heading followed by its items. A line with nothing but id and text means
  // enabled, unchecked and uncoloured.
  auto describe = [](const std::vector<CUIVideoList::MenuItem>& menu) {
    std::vector<std::string> out;
    for (const auto& top : menu) {
      std::vector<const CUIVideoList::MenuItem*> items{&top};
      for (const auto& i : top.items) items.push_back(&i);
      for (const auto* i : items) {
        std::string line = std::to_string(i->id) + " " + i->text;
        if (!i->enabled) line += " disabled";
        if (i->checked) line += " checked";
        if (i->coloured) line += " coloured";
        out.push_back(line);
      }
    }
    return out;
  };
  // Starts at -1 so that the 0 read below has to come from BuildContextMenu, which writes 0 for a
  // point outside the cells.
  int clicked = -1;
  EXPECT_EQ(describe(grid_->BuildContextMenu(outside, &clicked)),
            (std::vector<std::string>{
                "0 打开视频", "1000 e disabled", "1001 a (已开) disabled coloured",
                "1002 b (已开) disabled coloured", "1003 c (已开) disabled coloured",
                "1004 d (已开) disabled coloured", "1005 z disabled", "999 关闭视频 disabled", "0 ",
                "100 全屏", "0 ", "101 隐藏名称"}));
  EXPECT_EQ(clicked, 0);
  auto menu = grid_->BuildContextMenu(outside, &clicked);
  ASSERT_EQ(menu.front().items.size(), 6u);
  EXPECT_EQ(menu.front().items[0].account, "e");
  EXPECT_FALSE(menu.front().items[0].enabled) << "four videos open and no cell clicked";
  EXPECT_FALSE(menu.front().items[1].enabled);
  EXPECT_TRUE(menu.front().items[1].coloured);
  EXPECT_FALSE(menu.front().items[5].enabled) << "a member not in the meeting";
  EXPECT_FALSE(menu[1].enabled) << "close video without a clicked cell";
  EXPECT_EQ(menu[1].id, CUIVideoList::kMenuCloseVideo);

  // With cell 2 clicked, b moves from index 2 to index 4. Ids follow the position in the list, so
  // an id is good for the menu it came from, and RunMenuCommand is given that menu along with it.
  menu = grid_->BuildContextMenu(onCell2, &clicked);
  EXPECT_EQ(clicked, 2);
  ASSERT_EQ(menu.front().items.size(), 6u);
  EXPECT_TRUE(menu.front().items[0].enabled);     // e can be put in the clicked cell
  EXPECT_TRUE(menu.front().items[1].enabled);     // a (已开)
  EXPECT_EQ(menu.front().items[4].account, "b");  // the clicked cell's member last of the open ones
  EXPECT_TRUE(menu.front().items[4].checked);
  EXPECT_FALSE(menu.front().items[4].enabled);
  EXPECT_TRUE(menu[1].enabled);
  // Choosing e puts e at the clicked cell's position of the strip order.
  grid_->RunMenuCommand(menu.front().items[0].id, clicked, menu);
  EXPECT_EQ(media_.calls.back(), "Position 0 e 2");
  // The recording media side reports no change back, so cell 2 still holds b after e was asked
  // for, and closing names b.
  grid_->RunMenuCommand(CUIVideoList::kMenuCloseVideo, clicked, menu);
  EXPECT_EQ(media_.calls.back(), "Enable b 0");
  media_.enableResult = 5;
  grid_->RunMenuCommand(CUIVideoList::kMenuCloseVideo, clicked, menu);
  EXPECT_EQ(host_.calls.back(), "Message 关闭视频失败.");
  // Names off: every label is cleared.
  grid_->RunMenuCommand(CUIVideoList::kMenuNames, clicked, menu);
  EXPECT_FALSE(grid_->ShowNames());
  EXPECT_EQ(media_.calls.back(), "Name 4  12");

  // Not the owner: only full screen and names; with no video both disabled.
  host_.owner = false;
  grid_->ClearNames();
  menu = grid_->BuildContextMenu(outside, &clicked);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].id, CUIVideoList::kMenuFullScreen);
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_FALSE(menu[2].enabled);
  EXPECT_EQ(menu[2].text, "显示名称");  // names were hidden above
}

TEST_F(VideoGridTest, ChoosingAMemberWithoutAClickedCellUsesTheFirstEmptyPosition) {
  Resize(800, 140);
  host_.owner = true;
  host_.members = {{"a", 1}, {"e", 1}};
  grid_->AssignVideo(1, "a");
  grid_->AssignVideo(3, "c");
  uitest::Drain();
  // Read in the new order the cells hold c, a, nothing, nothing, so e has room even without a
  // clicked cell.
  grid_->ApplyVideoLayout(meeting::VideoLayout1, {3, 1, 2, 4});
  int clicked = -1;
  auto menu = grid_->BuildContextMenu(gdi::POINT{1, 1}, &clicked);
  ASSERT_EQ(menu.front().items[0].account, "e");
  EXPECT_TRUE(menu.front().items[0].enabled);
  grid_->RunMenuCommand(menu.front().items[0].id, clicked, menu);
  // Strip order 3, 1, 2, 4: the first empty cell is 2, at position 3.
  EXPECT_EQ(media_.calls.back(), "Position 0 e 3");
  media_.positionResult = 1;
  grid_->RunMenuCommand(menu.front().items[0].id, clicked, menu);
  EXPECT_EQ(host_.calls.back(), "Message 打开视频失败.");
  // Full screen from the menu with no spokesman: the speaker view.
  grid_->RunMenuCommand(CUIVideoList::kMenuFullScreen, clicked, menu);
  EXPECT_EQ(host_.calls.back(), "EnterFullScreen");
  // Cell 3 leads the strip order set above and is also in front when the speaker view opens.
  EXPECT_EQ(grid_->Order(meeting::VideoLayout2)[0], 3);
}

TEST_F(VideoGridTest, TheMeetingsEventsFromLibraryThreadsReachTheGridOnItsThread) {
  ActiveSpeakerScores scores;
  // events is given a plain pointer to the grid. As a local of the test body it is gone before
  // TearDown resets the grid.
  GridMeetingEvents events(grid_.get(), &scores);
  std::thread library([&] {
    events.MemberVideoChanged("a", meeting::VideoStatusOpened, 1);
    events.MemberVideoChanged("b", meeting::VideoStatusOpened, 2);
    events.MemberVideoChanged("c", meeting::VideoStatusOpened, 3);
    events.MemberVideoChanged("x", meeting::VideoStatusOpened, 7);     // no such window
    events.MemberVideoChanged("b", meeting::VideoStatusAvailable, 3);  // not b's window
  });
  library.join();
  // After the join the events have been raised, but the grid may not have seen them; PumpUntil
  // runs this thread's messages until it has.
  ASSERT_TRUE(uitest::PumpUntil([&] { return grid_->CountOccupiedCells() == 3; }));
  EXPECT_EQ(grid_->CellAccount(3), "c");
  std::thread closing([&] {
    events.MemberVideoChanged("c", meeting::VideoStatusAvailable, 3);
    events.VideoLayoutChanged(meeting::VideoLayout1, {2, 1, 3, 4});
  });
  closing.join();
  // Waits for the layout, which was raised after c was closed. The count is checked without
  // another wait, so it relies on events arriving in the order they were raised.
  ASSERT_TRUE(uitest::PumpUntil([&] {
    return grid_->Order(meeting::VideoLayout1) == std::array<int, 4>{2, 1, 3, 4};
  }));
  EXPECT_EQ(grid_->CountOccupiedCells(), 2);
  // Three heard passes elect b, who comes in front of the speaker view once
  // the spotlight's hold has passed.
  EnterBig();
  now_ += CUIVideoList::kSpotlightHoldMs + 1;
  // Written on the library thread and read after its join, so the two accesses cannot overlap.
  std::string speaker;
  std::thread levels([&] {
    for (int pass = 0; pass < 3; ++pass) speaker = events.SpeechLevels({{"a", 0}, {"b", 30}});
  });
  levels.join();
  EXPECT_EQ(speaker, "b");
  ASSERT_TRUE(uitest::PumpUntil([&] { return grid_->Order(meeting::VideoLayout2)[0] == 2; }));
  EXPECT_EQ(grid_->Spotlight(), "b");
}
