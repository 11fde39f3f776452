// Entering a meeting as a user meets it when it cannot go ahead, and the
// meetings tab's own work. Carol,
// through the client driver, arranges and starts the meetings; the running
// programs are told through their notice cards and enter from them:
//
// - bob's program, once it has read his list, removes the folder a meeting
//   the service no longer lists left;
// - a protected meeting: bob types a wrong password, the failure box tells
//   "进入会议失败，密码错误." and offers "重 试", which asks for the
//   password again; with the right one, while the meeting service is held,
//   "正在进入会议..." shows until it answers, and bob is in the meeting;
// - during a voice call with bob, alice's "进入会议" is refused with
//   "请停止当前正在进行的音视频通话." and she stays out of the meeting;
// - alice's meetings tab shows a row's information while the pointer rests
//   on it; she deletes the meeting (its row's menu, confirmed): it is gone
//   from her list.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "ProgramMeetingRoad.h"

#include <csignal>
#include <sstream>

namespace {

using namespace meetingroad;

// The password box (skin 1502, 300 x 150): its field and "确定".
constexpr int kInputBoxWidth = 300, kInputBoxHeight = 150;
constexpr gdi::POINT kInputField{150, 73};
constexpr gdi::POINT kInputOk{150, 123};
// The failure box (skin 1175, 360 x 150): its text, "重 试" and "取 消".
constexpr int kBoxWidth = 360;
constexpr gdi::RECT kBoxText{24, 38, 336, 98};
constexpr gdi::POINT kRetry{130, 123};
// The chat window's voice button in its header, under the chat host's tab
// strip (27 high); the incoming-call pop-up is 110 high, its answer button
// green; the call pane's hang-up button red.
constexpr gdi::POINT kVoiceCallButton{kChatHost.left + 168, kChatHost.top + 27 + 68};
constexpr int kCallPopupHeight = 110;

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

class ProgramMeetingRoadRefusals : public ProgramMeetingRoad {
 protected:
  // A shown window of the program of that size, new since `before`.
  std::string NewWindowOfSize(pid_t pid, const std::set<std::string>& before, int width, int height) {
    std::string found;
    WaitFor([&] {
      for (const std::string& w : ShownWindows(pid)) {
        const Geometry g = WindowGeometry(w);
        if (!before.count(w) && g.width == width && g.height == height) found = w;
      }
      return !found.empty();
    });
    return found;
  }

  // Types the password into the password box and confirms it.
  bool AnswerPassword(Program& program, const std::set<std::string>& before, const std::string& password) {
    const std::string box = NewWindowOfSize(program.pid(), before, kInputBoxWidth, kInputBoxHeight);
    if (box.empty()) return false;
    if (!WaitFor([&] {
          auto picture = Shot(box, "program-meeting-" + program.user() + "-password");
          return picture && Near(picture->GetPixel(kInputOk.x, kInputOk.y), 0x3C, 0x78, 0xC8, 24);
        }))
      return false;
    ClickToFocus(box, kInputField.x, kInputField.y);
    Type(password);
    Click(box, kInputOk.x, kInputOk.y);
    return WaitFor([&] { return !Shown(program.pid()).count(box); });
  }

  // The box shown since `before` of the message boxes' size, once painted.
  std::string PaintedBox(Program& program, const std::set<std::string>& before, const std::string& shot) {
    const std::string box = NewWindowOfSize(program.pid(), before, kBoxWidth, kBoxHeight);
    if (box.empty()) return {};
    // Its blue first button (at the left of two, or alone in the middle).
    const bool painted = WaitFor([&] {
      auto picture = Shot(box, "program-meeting-" + program.user() + "-" + shot);
      int blue = 0;
      for (int x = 0; picture && x < int(picture->Width()); ++x)
        blue += Near(picture->GetPixel(x, kBoxOk.y), 0x3C, 0x78, 0xC8, 24);
      return blue >= 40;
    });
    return painted ? box : std::string();
  }

  // Waits for the incoming-call pop-up new since `before` and answers it
  // with its green button; true once it has gone.
  bool AnswerCall(Program& program, const std::set<std::string>& before) {
    std::string popup;
    if (!WaitFor([&] {
          for (const std::string& w : ShownWindows(program.pid()))
            if (!before.count(w) && WindowGeometry(w).height == kCallPopupHeight) popup = w;
          return !popup.empty();
        }))
      return false;
    std::optional<gdi::POINT> accept;
    if (!WaitFor([&] {
          auto picture = Shot(popup, "program-meeting-" + program.user() + "-call-popup");
          accept = picture ? ColourCentre(*picture, 0x3C, 0xB4, 0x3C) : std::nullopt;
          return accept.has_value();
        }))
      return false;
    Click(popup, accept->x, accept->y);
    return WaitFor([&] { return !Shown(program.pid()).count(popup); });
  }

  // The centre of the picture's pixels of that colour, when enough of them
  // make a button.
  static std::optional<gdi::POINT> ColourCentre(const gdi::Bitmap& picture, int r, int g, int b) {
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < int(picture.Height()); ++y)
      for (int x = 0; x < int(picture.Width()); ++x)
        if (Near(picture.GetPixel(x, y), r, g, b, 8)) sx += x, sy += y, ++n;
    if (n < 100) return std::nullopt;
    return gdi::POINT{static_cast<int>(sx / n), static_cast<int>(sy / n)};
  }

  // Whether the chat host shows the call pane (its red hang-up button).
  bool InCall(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "call.png");
    return shot && ColourCentre(shot->CloneRect(kChatHost), 0xC8, 0x3C, 0x3C).has_value();
  }
};

TEST_F(ProgramMeetingRoadRefusals, AWrongPasswordShowsItsTextAndTheFailureBoxWhoseRetryEnters) {
  Program bob(dir_.path() / "bob", "bob", display_->name());
  // A meeting folder of bob's left from a meeting the service no longer
  // lists, beside a folder of something else.
  const fs::path meetings =
      bob.root() / "data" / "Quorvane" / "Quorvane Standard" / "Users" / Jid("bob") / "Meeting";
  fs::create_directories(meetings / "12" / "WhiteBoard");
  fs::create_directories(meetings / "notes");
  const std::string bobMain = LogIn(bob, DemoPassword("bob"), 980);
  ASSERT_FALSE(bobMain.empty());
  // Once bob's list is read the stale meeting's folder goes.
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(meetings / "12"); })) << "the stale meeting folder\n" << [&] {
    std::string tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(bob.root() / "data", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      tree += it->path().string() + "\n";
    return tree;
  }();
  EXPECT_TRUE(fs::exists(meetings / "notes"));
  auto carol = Carol();
  const std::string mid = StartMeetingFor(*carol, "bob", "right123");
  ASSERT_FALSE(mid.empty());

  // The card's "进入会议" asks for the password; a wrong one ends in the
  // failure box with its text.
  auto before = Shown(bob.pid());
  ASSERT_TRUE(PressEnterOnCard(bob)) << WindowList(bob.pid());
  ASSERT_TRUE(AnswerPassword(bob, before, "wrong123")) << "step: the password box\n"
                                                       << WindowList(bob.pid()) << bob.Log();
  const std::string failure = PaintedBox(bob, before, "failure");
  ASSERT_FALSE(failure.empty()) << "step: the failure box\n" << WindowList(bob.pid()) << bob.Log();
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(failure, kBoxText, {},
                                                    fs::path(QV_GOLDEN_DIR) / "program_meeting_wrong_password.png",
                                                    dir_.path() / "wrong-password.png", 5));
  EXPECT_FALSE(InMeeting(bobMain));

  // "重 试" asks again; the right password enters.
  before = Shown(bob.pid());
  Click(failure, kRetry.x, kRetry.y);
  ASSERT_TRUE(WaitFor([&] { return !Shown(bob.pid()).count(failure); })) << "step: the failure box goes";
  const pid_t service = ChildNamed(stack_.pid(), "meetingservice");
  ASSERT_NE(service, 0);
  ASSERT_EQ(::kill(service, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{service};
  ASSERT_TRUE(AnswerPassword(bob, before, "right123")) << "step: the password asked again\n"
                                                       << WindowList(bob.pid());
  // While the service is held the wait box tells of the entry.
  const std::string wait = NewWindowOfSize(bob.pid(), before, 200, 100);
  ASSERT_FALSE(wait.empty()) << "step: the wait box\n" << WindowList(bob.pid());
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(wait, gdi::RECT{56, 34, 192, 66}, {},
                                                    fs::path(QV_GOLDEN_DIR) / "program_meeting_entering.png",
                                                    dir_.path() / "entering.png", 5));
  ASSERT_EQ(::kill(service, SIGCONT), 0);
  ASSERT_TRUE(WaitFor([&] { return InMeeting(bobMain); })) << "step: bob in the meeting\n" << bob.Log();
  EXPECT_TRUE(WaitFor([&] { return !Shown(bob.pid()).count(wait); })) << "step: the wait box goes";
  Shot(bobMain, "program-meeting-bob-protected");
  EXPECT_EQ(carol->Finish(), 0);
}

TEST_F(ProgramMeetingRoadRefusals, EnteringAMeetingDuringACallIsRefusedWithItsText) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice(dir_.path() / "alice", "alice", display_->name());
  Program bob(dir_.path() / "bob", "bob", display_->name());
  const std::string aliceMain = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(aliceMain.empty());
  const std::string bobMain = LogIn(bob, DemoPassword("bob"), 980);
  ASSERT_FALSE(bobMain.empty());

  // Alice calls bob by voice from their conversation; bob answers.
  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();
  auto before = Shown(bob.pid());
  Click(aliceMain, kVoiceCallButton.x, kVoiceCallButton.y);
  ASSERT_TRUE(AnswerCall(bob, before)) << "step: bob answers\n" << WindowList(bob.pid()) << bob.Log();
  ASSERT_TRUE(WaitFor([&] { return InCall(aliceMain); })) << "step: alice's call pane";

  // Carol's meeting for alice starts: its card's "进入会议" is refused.
  auto carol = Carol();
  ASSERT_FALSE(StartMeetingFor(*carol, "alice").empty());
  before = Shown(alice.pid());
  ASSERT_TRUE(PressEnterOnCard(alice)) << WindowList(alice.pid());
  const std::string refusal = PaintedBox(alice, before, "refusal");
  ASSERT_FALSE(refusal.empty()) << "step: the refusal\n" << WindowList(alice.pid()) << alice.Log();
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(refusal, kBoxText, {},
                                                    fs::path(QV_GOLDEN_DIR) / "program_meeting_in_call.png",
                                                    dir_.path() / "in-call.png", 5));
  Click(refusal, kBoxWidth / 2, kBoxOk.y);
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(refusal); })) << "step: the refusal goes";
  EXPECT_TRUE(InCall(aliceMain));
  EXPECT_FALSE(InMeeting(aliceMain));
  EXPECT_EQ(carol->Finish(), 0);
}

TEST_F(ProgramMeetingRoadRefusals, AMeetingDeletedFromTheTabGoesFromItsList) {
  // Alice arranged a meeting earlier (her client driver, logged out again).
  {
    testsupport::ClientDriver earlier({dir_.path() / "driver-alice-earlier", {}});
    ASSERT_EQ(earlier.Command("connect 127.0.0.1 " + std::to_string(gatePort_) + " " + domain_ + " " +
                              ca_.string()),
              "ok");
    ASSERT_EQ(earlier.Command("login alice " + os::HashPassword(DemoPassword("alice"))), "ok")
        << earlier.Transcript();
    ASSERT_EQ(earlier.Command("meeting-create Review " + Jid("bob")).rfind("ok ", 0), 0u)
        << earlier.Transcript();
    EXPECT_EQ(earlier.Finish(), 0);
  }
  Program alice(dir_.path() / "alice", "alice", display_->name());
  const std::string aliceMain = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(aliceMain.empty());

  // Her meetings tab lists it; the pointer resting on its row shows the
  // meeting's information (the tooltip, skin 1326: 260 x 120), moving off
  // hides it.
  const gdi::POINT row{60, kMeetingsTab.top + 13};
  std::string tip;
  ASSERT_TRUE(WaitFor([&] {
    auto shown = Shown(alice.pid());
    Tool({"xdotool", "mousemove", "--window", aliceMain, "600", "400"});
    Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(row.x), std::to_string(row.y)});
    WaitFor([&] {
      tip = ShownWindowOfSize(alice.pid(), 260, 120);
      return !tip.empty();
    }, std::chrono::seconds(3));
    return !tip.empty();
  })) << "step: the row's information\n" << WindowList(alice.pid());
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(tip, gdi::RECT{12, 10, 236, 28}, {},
                                                    fs::path(QV_GOLDEN_DIR) / "program_meeting_row_info.png",
                                                    dir_.path() / "row-info.png", 5));
  Shot(tip, "program-meeting-alice-row-info");
  Tool({"xdotool", "mousemove", "--window", aliceMain, "600", "400"});
  ASSERT_TRUE(WaitFor([&] { return ShownWindowOfSize(alice.pid(), 260, 120).empty(); }))
      << "step: the information goes";

  // The row's menu (more than the list's own "刷新会议列表") ends with
  // "删除会议".
  std::string menu;
  // The menu a right click on the row opens, or "" (a menu of the list
  // alone is closed again by a click beside it).
  auto rowMenu = [&](int* items) {
    auto shown = Shown(alice.pid());
    Tool({"xdotool", "mousemove", "--window", aliceMain, std::to_string(row.x), std::to_string(row.y)});
    Tool({"xdotool", "click", "3"});
    std::string opened;
    WaitFor([&] {
      for (const std::string& w : ShownWindows(alice.pid()))
        if (!shown.count(w)) opened = w;
      return !opened.empty();
    }, std::chrono::seconds(10));
    if (opened.empty()) return std::string();
    Shot(opened, "program-meeting-alice-row-menu");
    *items = WindowGeometry(opened).height / kMenuItemHeight;
    return opened;
  };
  auto closeMenu = [&](const std::string& opened) {
    Click(aliceMain, 600, 400);
    WaitFor([&] { return !Shown(alice.pid()).count(opened); });
  };
  ASSERT_TRUE(WaitFor([&] {
    int items = 0;
    menu = rowMenu(&items);
    if (menu.empty()) return false;
    if (items > 3) return true;
    closeMenu(menu);
    return false;
  })) << "step: the meeting's row in alice's tab\n"
      << WindowList(alice.pid()) << (Shot(aliceMain, "program-meeting-alice-tab"), "");
  auto before = Shown(alice.pid());
  Click(menu, kFirstMenuItem.x, WindowGeometry(menu).height - kMenuItemHeight / 2 - 1);
  const std::string box = NewWindow(alice.pid(), before, kBoxHeight);
  ASSERT_FALSE(box.empty()) << "step: the deletion's question\n" << WindowList(alice.pid());
  ASSERT_TRUE(WaitFor([&] {
    auto picture = Shot(box, "program-meeting-alice-delete-confirm");
    return picture && Near(picture->GetPixel(kBoxOk.x, kBoxOk.y), 0x3C, 0x78, 0xC8, 24);
  })) << "step: the question painted\n" << WindowList(alice.pid()) << alice.Log()
      << Tool({"xwininfo", "-root", "-children"}).output;

  Click(box, kBoxOk.x, kBoxOk.y);
  ASSERT_TRUE(WaitFor([&] { return !Shown(alice.pid()).count(box); })) << "step: the question goes";

  // The row is gone: its place offers only the list's own menu.
  ASSERT_TRUE(WaitFor([&] {
    int items = 0;
    menu = rowMenu(&items);
    if (menu.empty()) return false;
    closeMenu(menu);
    return items <= 2;
  })) << "step: the deleted meeting's row goes";
}

}  // namespace
