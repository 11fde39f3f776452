// The meeting window as a user meets it while the meeting runs: alice
// arranges a meeting with her friends group, bob enters from his card.
//
// - Alice makes bob the spokesman while the meeting service is held (its
//   process stopped for a moment): her window keeps answering (its thread
//   never waits longer than 100 ms, as the program's stall recorder
//   measures), and the mark comes once the service answers.
// - In carol's meeting (her client driver owns it, joins and sends her
//   camera) alice and bob show the three cards; no history box stays once
//   the board is synchronised; after alice's full screen in and out no black
//   area is left over her strip; twice more in, Escape leaves each time
//   (the second time with the pointer on the grid's tool bar);
//   the grid's menu floats it into a window of its own and that window's
//   close button gives it back; when carol leaves, her card goes from both
//   grids within 2 s; once the meeting ended no box remains.
// - Bob's "确定离开会议吗?" stands centred on his main window and above it;
//   covered by alice's window, a press on his (disabled) main window brings
//   it back above, and it takes the click: bob leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ProgramMeetingRoad.h"

namespace {

using namespace meetingroad;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A child process of `parent` with that command name, or 0.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadText(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    std::string comm = ReadText(entry.path() / "comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (ppid == parent && comm == name) return static_cast<pid_t>(std::stoi(pid));
  }
  return 0;
}

// The program's stall records: (handed over at, waited) in steady ms.
std::vector<std::pair<int64_t, int64_t>> Stalls(const fs::path& file, bool* started) {
  std::vector<std::pair<int64_t, int64_t>> stalls;
  std::istringstream in(ReadText(file));
  *started = false;
  for (std::string first, second; in >> first >> second;) {
    if (first == "start") {
      *started = true;
      continue;
    }
    stalls.emplace_back(std::stoll(first), std::stoll(second));
  }
  return stalls;
}

// The meeting window's video strip in the main window, its full-screen
// button, and the busy box (skin 1275, 200 x 100) that tells of the
// whiteboard's history.
constexpr gdi::RECT kStrip{kMeetingWindow.left + kMeetingVideo.left, kMeetingWindow.top + kMeetingVideo.top,
                           kMeetingWindow.left + kMeetingVideo.right, kMeetingWindow.top + kMeetingVideo.bottom};
constexpr gdi::RECT kFullScreenButtonArea{kFullScreenButton.x - 14, kFullScreenButton.y - 12,
                                          kFullScreenButton.x + 14, kFullScreenButton.y + 12};
constexpr int kBusyBoxWidth = 200, kBusyBoxHeight = 100;
// The grid's floating window (skin 1543) and its "×".
constexpr int kFloatWidth = 500, kFloatHeight = 400;
constexpr gdi::POINT kFloatClose{482, 14};

// Black pixels of the strip outside its cells and its button.
int BlackAroundTheCells(const gdi::Bitmap& picture) {
  int n = 0;
  for (int y = kStrip.top; y < kStrip.bottom; ++y)
    for (int x = kStrip.left; x < kStrip.right; ++x) {
      const gdi::POINT p{x, y};
      bool inCell = kFullScreenButtonArea.Contains(p);
      for (const gdi::RECT& cell : kCells) inCell = inCell || cell.Contains(p);
      const uint32_t c = picture.GetPixel(x, y);
      if (!inCell && std::max({Red(c), Green(c), Blue(c)}) < 12) ++n;
    }
  return n;
}

// The cells showing a test card's bars.
int CellsWithCards(const gdi::Bitmap& picture) {
  int n = 0;
  for (const gdi::RECT& cell : kCells) n += ColourfulPixels(picture, cell) >= 3000;
  return n;
}

class ProgramMeetingRoadWindows : public ProgramMeetingRoad {
 protected:
  // Alice (with the stall recorder) and bob in alice's meeting.
  void Meet() {
    ASSERT_NO_FATAL_FAILURE(MakeFriends());
    alice_.emplace(dir_.path() / "alice", "alice", display_->name(),
                   std::map<std::string, std::string>{
                       {"QUORVANE_UI_STALL_LOG", (dir_.path() / "alice-stalls.txt").string()}});
    bob_.emplace(dir_.path() / "bob", "bob", display_->name());
    aliceMain_ = LogIn(*alice_, DemoPassword("alice"), 0);
    ASSERT_FALSE(aliceMain_.empty());
    bobMain_ = LogIn(*bob_, DemoPassword("bob"), 980);
    ASSERT_FALSE(bobMain_.empty());
    ASSERT_TRUE(ArrangeWithFriendsGroup(*alice_, aliceMain_));
    ASSERT_TRUE(EnterFromCard(*bob_, bobMain_)) << "step: bob enters\n" << WindowList(bob_->pid()) << bob_->Log();
    for (const std::string* main : {&aliceMain_, &bobMain_})
      ASSERT_TRUE(WaitFor([&] { return MembersPresent(*main) == 2; })) << "step: two members present";
  }

  // Whether the program shows its busy box.
  bool BusyBoxShown(Program& program) {
    return !ShownWindowOfSize(program.pid(), kBusyBoxWidth, kBusyBoxHeight).empty();
  }

  std::optional<Program> alice_, bob_;
  std::string aliceMain_, bobMain_;
};

TEST_F(ProgramMeetingRoadWindows, TheWindowAnswersWhileTheSpokesmanIsAskedFor) {
  ASSERT_NO_FATAL_FAILURE(Meet());
  const pid_t service = ChildNamed(stack_.pid(), "meetingservice");
  ASSERT_NE(service, 0) << "the stack's meeting service";

  // The service is held: alice's request stays unanswered meanwhile.
  ASSERT_EQ(::kill(service, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{service};
  ASSERT_TRUE(RunMemberMenu(*alice_, aliceMain_, 1, 0)) << "step: bob made spokesman: " << menuFailure_ << "\n" << alice_->Log();
  const int64_t asked = SteadyMs();
  // Her window answers the pane tabs: the chat pane comes in the board's
  // place, and the board comes back.
  const gdi::RECT panes{kMeetingWindow.left, kChatTab.y + 12, kMeetingWindow.right, kMeetingWindow.bottom};
  auto paneArea = [&]() -> std::optional<gdi::Bitmap> {
    auto shot = Capture(aliceMain_, dir_.path() / "panes.png");
    if (!shot) return std::nullopt;
    return shot->CloneRect(panes);
  };
  const auto board = paneArea();
  ASSERT_TRUE(board.has_value());
  Click(aliceMain_, kChatTab.x, kChatTab.y);
  ASSERT_TRUE(WaitFor([&] {
    auto now = paneArea();
    return now && gditest::DifferingFraction(*board, *now, 20) > 0.2;
  })) << "step: alice's chat pane while the service is held";
  Shot(aliceMain_, "program-meeting-alice-chat-while-held");
  Click(aliceMain_, kBoardTab.x, kBoardTab.y);
  ASSERT_TRUE(WaitFor([&] {
    auto now = paneArea();
    return now && gditest::DifferingFraction(*board, *now, 20) < 0.02;
  })) << "step: alice's board back while the service is held";
  const int64_t resumed = SteadyMs();
  ASSERT_EQ(::kill(service, SIGCONT), 0);

  // The answer comes: every window marks bob.
  ASSERT_TRUE(WaitFor([&] { return SpokesmanRow(aliceMain_) == 1; }))
      << "step: bob marked in alice's window\n" << alice_->Log();
  ASSERT_TRUE(WaitFor([&] { return SpokesmanRow(bobMain_) >= 0; })) << "step: the mark in bob's window";

  bool started = false;
  const auto stalls = Stalls(dir_.path() / "alice-stalls.txt", &started);
  ASSERT_TRUE(started) << "the stall recorder ran";
  // The waits that lasted into the time the request was unanswered.
  int64_t longest = 0;
  std::string seen;
  for (const auto& [handed, waited] : stalls) {
    seen += " " + std::to_string(handed - asked) + "+" + std::to_string(waited);
    if (handed + waited > asked && handed <= resumed) longest = std::max(longest, waited);
  }
  // A bound on a hang: a request on the window's thread held it until the
  // answer.
  EXPECT_LT(longest, 100) << "alice's window waited " << longest << " ms while the service was held "
                          << resumed - asked << " ms; waits (from the request, ms):" << seen;
}

TEST_F(ProgramMeetingRoadWindows, FullScreenLeavesNoBlackAndALeaverGoesFromEveryGrid) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  Program bob(dir_.path() / "bob", "bob", display_->name());
  const std::string aliceMain = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(aliceMain.empty());
  const std::string bobMain = LogIn(bob, DemoPassword("bob"), 980);
  ASSERT_FALSE(bobMain.empty());
  Program* programs[] = {&alice, &bob};
  const std::string* mains[] = {&aliceMain, &bobMain};

  // Carol's meeting: she is in it with her camera; alice and bob enter from
  // their cards and open theirs.
  auto carol = Carol();
  const std::string mid = StartMeetingFor(*carol, "alice bob");
  ASSERT_FALSE(mid.empty());
  ASSERT_EQ(carol->Command("meeting-join " + mid), "ok") << carol->Transcript();
  ASSERT_EQ(carol->Command("meeting-camera " + mid + " " + Jid("carol") + " on"), "ok")
      << carol->Transcript();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(EnterFromCard(*programs[i], *mains[i]))
        << "step: " << programs[i]->user() << " enters\n" << WindowList(programs[i]->pid()) << programs[i]->Log();
    Click(*mains[i], kOwnCameraButton.x, kOwnCameraButton.y);
  }
  for (int i = 0; i < 2; ++i) {
    const bool moving = WaitForMovingCells(*mains[i], 3);
    Shot(*mains[i], "program-meeting-" + programs[i]->user() + "-three-cards");
    ASSERT_TRUE(moving) << "step: three moving cards in " << programs[i]->user() << "'s grid; " << cellNote_;
  }
  // The board's history is read and synchronised: no busy box stays.
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(WaitFor([&] { return !BusyBoxShown(*programs[i]); }))
        << "step: " << programs[i]->user() << "'s history box goes\n" << WindowList(programs[i]->pid());

  // Alice's grid to full screen and back: the strip around the cells is as
  // before, without black left where the full-screen pictures stood.
  auto strip = Capture(aliceMain, dir_.path() / "strip.png");
  ASSERT_TRUE(strip.has_value());
  const int blackBefore = BlackAroundTheCells(*strip);
  Click(aliceMain, kFullScreenButton.x, kFullScreenButton.y);
  std::string toolbar;
  ASSERT_TRUE(WaitFor([&] {
    toolbar = ShownWindowOfSize(alice.pid(), kGridToolbarWidth, kGridToolbarHeight);
    return !ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight).empty() && !toolbar.empty();
  })) << "step: full screen\n" << WindowList(alice.pid());
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture("root", dir_.path() / "full.png");
    return shot && ColourfulPixels(*shot, gdi::RECT{0, 0, kScreenWidth, kScreenHeight}) > 20000;
  })) << "step: the cards in full screen";
  Shot("root", "program-meeting-alice-full-screen-cards");
  Click(toolbar, kLeaveFullScreen.x, kLeaveFullScreen.y);
  ASSERT_TRUE(WaitFor([&] { return ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight).empty(); }))
      << "step: full screen left\n" << WindowList(alice.pid());
  ASSERT_TRUE(WaitForMovingCells(aliceMain, 3)) << "step: the grid back; " << cellNote_;
  int blackAfter = 0;
  const bool clean = WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "strip.png");
    blackAfter = shot ? BlackAroundTheCells(*shot) : -1;
    return shot && blackAfter <= blackBefore + 40;
  });
  Shot(aliceMain, "program-meeting-alice-after-full-screen");
  EXPECT_TRUE(clean) << "black pixels around the cells: " << blackBefore << " before, " << blackAfter
                     << " after full screen";

  // Twice more to full screen, left each time with Escape.
  for (int round = 1; round <= 2; ++round) {
    Click(aliceMain, kFullScreenButton.x, kFullScreenButton.y);
    ASSERT_TRUE(WaitFor([&] {
      auto shot = Capture("root", dir_.path() / "full.png");
      return !ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight).empty() && shot &&
             ColourfulPixels(*shot, gdi::RECT{0, 0, kScreenWidth, kScreenHeight}) > 20000;
    })) << "step: full screen, round " << round << "\n" << WindowList(alice.pid());
    // The second time the pointer rests on the grid's tool bar.
    const std::string bar = ShownWindowOfSize(alice.pid(), kGridToolbarWidth, kGridToolbarHeight);
    if (round == 2 && !bar.empty()) Tool({"xdotool", "mousemove", "--window", bar, "200", "30"});
    Key("Escape");
    ASSERT_TRUE(WaitFor([&] { return ShownWindowOfSize(alice.pid(), kScreenWidth, kScreenHeight).empty(); }))
        << "step: Escape leaves full screen, round " << round << "\n" << WindowList(alice.pid());
    ASSERT_TRUE(WaitForMovingCells(aliceMain, 3)) << "step: the grid back, round " << round << "; " << cellNote_;
  }

  // The grid's menu "弹出视频窗口" (its last item) floats the grid into a
  // window of its own (500 x 400) that shows the cards, while alice's
  // window shows none; the window's "×" gives the grid back.
  auto before = Shown(alice.pid());
  Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string((kCells[1].left + kCells[1].right) / 2),
        std::to_string((kCells[1].top + kCells[1].bottom) / 2)});
  Tool({"xdotool", "click", "3"});
  const std::string gridMenu = NewWindow(alice.pid(), before);
  ASSERT_FALSE(gridMenu.empty()) << "step: the grid's menu\n" << WindowList(alice.pid());
  Shot(gridMenu, "program-meeting-alice-grid-menu");
  Click(gridMenu, kFirstMenuItem.x, WindowGeometry(gridMenu).height - kMenuItemHeight / 2 - 1);
  std::string floated;
  ASSERT_TRUE(WaitFor([&] {
    floated = ShownWindowOfSize(alice.pid(), kFloatWidth, kFloatHeight);
    if (floated.empty()) return false;
    auto shot = Capture(floated, dir_.path() / "floated.png");
    return shot && ColourfulPixels(*shot, gdi::RECT{0, 0, kFloatWidth, kFloatHeight}) >= 3 * 3000;
  })) << "step: the floated grid shows the cards\n" << WindowList(alice.pid());
  Shot(floated, "program-meeting-alice-floated-grid");
  EXPECT_TRUE(WaitFor([&] {
    auto shot = Capture(aliceMain, dir_.path() / "main-without-grid.png");
    return shot && CellsWithCards(*shot) == 0;
  })) << "step: alice's window without the grid";
  Click(floated, kFloatClose.x, kFloatClose.y);
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(floated); })) << "step: the floating window goes";
  ASSERT_TRUE(WaitForMovingCells(aliceMain, 3)) << "step: the grid docked back; " << cellNote_;

  // Carol leaves: her card goes from both grids within 2 s (each seen
  // gone by a picture taken at most that long after her leave's answer).
  ASSERT_EQ(carol->Command("meeting-leave " + mid), "ok") << carol->Transcript();
  const auto left = Clock::now();
  // Both windows' strips are looked at in one picture of the band of the
  // screen that holds them (small, so that a look takes little time even
  // on a busy machine); the windows' pictures are kept afterwards.
  const Geometry places[2] = {WindowGeometry(aliceMain), WindowGeometry(bobMain)};
  const gdi::RECT band{std::min(places[0].x, places[1].x) + kStrip.left,
                       std::min(places[0].y, places[1].y) + kStrip.top,
                       std::max(places[0].x, places[1].x) + kStrip.right,
                       std::max(places[0].y, places[1].y) + kStrip.bottom};
  const std::string bandGeometry = std::to_string(band.right - band.left) + "x" +
                                   std::to_string(band.bottom - band.top) + "+" +
                                   std::to_string(band.left) + "+" + std::to_string(band.top);
  std::optional<Clock::time_point> gone[2];
  ASSERT_TRUE(WaitFor([&] {
    const auto looked = Clock::now();
    const fs::path file = dir_.path() / "cards.png";
    if (Tool({"import", "-window", "root", "-crop", bandGeometry, "png:" + file.string()}).exit_code != 0)
      return false;
    gdi::DecodedImage image;
    if (gdi::DecodeImage(gditest::ReadFile(file), image) != gdi::CodecError::None || image.frames.empty())
      return false;
    const gdi::Bitmap& picture = image.frames[0].bitmap;
    for (int i = 0; i < 2; ++i) {
      if (gone[i]) continue;
      int cards = 0;
      for (const gdi::RECT& cell : kCells) {
        const gdi::RECT at{places[i].x + cell.left - band.left, places[i].y + cell.top - band.top,
                           places[i].x + cell.right - band.left, places[i].y + cell.bottom - band.top};
        cards += ColourfulPixels(picture, at) >= 3000;
      }
      if (cards == 2) gone[i] = looked;
    }
    return gone[0] && gone[1];
  })) << "step: carol's card goes from " << (gone[0] ? "bob" : "alice") << "'s grid";
  for (int i = 0; i < 2; ++i) Shot(*mains[i], "program-meeting-" + programs[i]->user() + "-carol-left");
  for (int i = 0; i < 2; ++i) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(*gone[i] - left).count();
    EXPECT_LE(took, 2000) << "carol's card stayed " << took << " ms in " << programs[i]->user() << "'s grid";
  }

  // Carol ends the meeting: both windows close, no box remains.
  ASSERT_EQ(carol->Command("meeting-stop " + mid), "ok") << carol->Transcript();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(WaitFor([&] { return MembersPresent(*mains[i]) == 0; }))
        << "step: the meeting ended in " << programs[i]->user() << "'s window";
    EXPECT_TRUE(WaitFor([&] { return !BusyBoxShown(*programs[i]); }))
        << "step: no busy box in " << programs[i]->user() << "'s program after the end\n"
        << WindowList(programs[i]->pid());
    Shot(*mains[i], "program-meeting-" + programs[i]->user() + "-carol-ended");
  }
  EXPECT_EQ(carol->Finish(), 0);
}

// The part of the screen the window covers, as the screen shows it, and
// as the window itself is drawn.
bool ScreenShowsWindow(const std::string& window, const fs::path& dir) {
  const Geometry g = WindowGeometry(window);
  auto screen = Capture("root", dir / "screen.png");
  auto own = Capture(window, dir / "own.png");
  if (!screen || !own || g.width <= 0) return false;
  const gdi::RECT place{g.x, g.y, g.x + g.width, g.y + g.height};
  if (place.right > long(screen->Width()) || place.bottom > long(screen->Height())) return false;
  return gditest::DifferingFraction(screen->CloneRect(place), *own, 20) < 0.02;
}

TEST_F(ProgramMeetingRoadWindows, AConfirmationBoxStandsOnItsOwnerAndTakesTheClick) {
  ASSERT_NO_FATAL_FAILURE(Meet());
  // Bob's meeting menu: "离开会议" asks first.
  std::set<std::string> before;
  ASSERT_TRUE(ChooseFromMenu(*bob_, bobMain_, kMeetingGroupRow,
                             [](int height) {
                               return height - kMenuItemHeight / 2 - 1 - kLeaveItem * kMenuItemHeight;
                             },
                             "menu", before))
      << "step: bob's meeting menu: " << menuFailure_;
  const std::string box = NewWindow(bob_->pid(), before, kBoxHeight);
  ASSERT_FALSE(box.empty()) << "step: the confirmation\n" << WindowList(bob_->pid());
  ASSERT_TRUE(WaitFor([&] {
    auto picture = Shot(box, "program-meeting-bob-leave-confirm");
    return picture && Near(picture->GetPixel(kBoxOk.x, kBoxOk.y), 0x3C, 0x78, 0xC8, 24);
  })) << "step: the confirmation painted";

  // Centred on bob's main window, and above it on the screen.
  const Geometry owner = WindowGeometry(bobMain_), g = WindowGeometry(box);
  EXPECT_NEAR(g.x + g.width / 2, owner.x + owner.width / 2, 2);
  EXPECT_NEAR(g.y + g.height / 2, owner.y + owner.height / 2, 2);
  EXPECT_TRUE(WaitFor([&] { return ScreenShowsWindow(box, dir_.path()); })) << "step: the box on the screen";

  // Alice's window comes over it; a press on bob's window brings it back.
  Tool({"xdotool", "windowmove", "--sync", aliceMain_, std::to_string(g.x - 100), "0"});
  Tool({"xdotool", "windowraise", aliceMain_});
  ASSERT_TRUE(WaitFor([&] { return !ScreenShowsWindow(box, dir_.path()); })) << "step: the box covered";
  Shot("root", "program-meeting-bob-box-covered");
  // (Its left part, which alice's window leaves free.)
  Click(bobMain_, 60, owner.height - 60);
  ASSERT_TRUE(WaitFor([&] { return ScreenShowsWindow(box, dir_.path()); }))
      << "step: the box back above its owner";
  Shot("root", "program-meeting-bob-box-back");

  // It takes the click: bob leaves.
  Click(box, kBoxOk.x, kBoxOk.y);
  ASSERT_TRUE(WaitFor([&] { return !Shown(bob_->pid()).count(box); })) << "step: the box goes";
  ASSERT_TRUE(WaitFor([&] { return !InMeeting(bobMain_); })) << "step: bob left\n" << bob_->Log();
  // Alice looks at her window again, which bob's came over on his press:
  // a click on her caption where bob's window leaves it free, left of its
  // buttons.
  {
    const Geometry a = WindowGeometry(aliceMain_), o = WindowGeometry(bobMain_);
    ClickToFocus(aliceMain_, std::min(o.x + o.width - a.x + 30, 860), 16);
  }
  ASSERT_TRUE(WaitFor([&] { return MembersPresent(aliceMain_) == 1; })) << "step: alice alone";
}

}  // namespace
