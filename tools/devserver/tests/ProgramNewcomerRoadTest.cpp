// A newcomer's first minutes, through the running program on the test's own
// X server, driven only by X input and checked on the screen: the demo
// stack's alice logs in through the login window and finds bob and carol
// online in 我的好友; the main menu's 检查更新 starts the updater beside the
// program, which offers the stack's demo update, downloads and checks its
// installer with progress, asks the running client to close and hands over
// to the installer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Golden.h"
#include "gdi/Codec.h"
#include "testsupport/ProgramRoad.h"

namespace {

using namespace testsupport::road;

// Places in the windows, in window coordinates (the login window and the
// contacts pane come with the fixture).
// The main window's menu button (1192) and the first item of its menu.
constexpr gdi::POINT kMainMenuButton{156, 42};
constexpr gdi::POINT kFirstMenuItem{40, 12};
// The friends tree: the friends group's header and its two rows.
constexpr gdi::RECT kFriendsTree{8, 320, 241, 400};
// The updater window (skin window 1000, 420×300): its change list, its
// update button, and the download's state and amount under its progress bar.
constexpr int kUpdaterWidth = 420, kUpdaterHeight = 300;
constexpr gdi::RECT kChangeList{16, 36, 404, 196};
constexpr gdi::POINT kUpdateButton{259, 272};
constexpr gdi::POINT kCloseButton{359, 272};
constexpr gdi::RECT kDownloadState{30, 226, 390, 244};
// The updater's question (a message box of 360×150 with OK and Cancel), and
// its last box, which has OK alone.
constexpr int kQuestionWidth = 360, kQuestionHeight = 150;
constexpr gdi::POINT kQuestionOk{130, 123};
constexpr gdi::POINT kDoneOk{180, 123};

// The rows of a menu's picture that carry a separator line: the line's
// colour, RGB(210,215,220), across the middle and near the right end.
int SeparatorLines(const gdi::Bitmap& menu) {
  auto line = [](uint32_t p) {
    return std::abs(Red(p) - 210) <= 6 && std::abs(Green(p) - 215) <= 6 &&
           std::abs(Blue(p) - 220) <= 6;
  };
  int lines = 0;
  for (int y = 0; y < menu.Height(); ++y)
    lines += line(menu.GetPixel(menu.Width() / 2, y)) && line(menu.GetPixel(menu.Width() - 8, y));
  return lines;
}

class ProgramNewcomerRoad : public ProgramRoadTest {
 protected:
  ProgramNewcomerRoad() : ProgramRoadTest("qv-newcomer-road") {}

  void SetUp() override {
    StartDisplay(1600, 1000);
    // The program folder as an installation has it: every deliverable the
    // build put beside the program, and the settings the stack writes.
    program_dir_ = dir_.path() / "program";
    fs::create_directories(program_dir_);
    for (const auto& entry : fs::directory_iterator(QV_PROGRAM_DIR)) {
      const std::string name = entry.path().filename().string();
      if (name == "updater.xml") continue;
      // The stack rewrites the settings it names in the folder's own copy.
      if (name == "quorvane.xml") {
        fs::copy_file(entry.path(), program_dir_ / name);
      } else {
        fs::create_symlink(entry.path(), program_dir_ / name);
      }
    }
    ASSERT_NO_FATAL_FAILURE(StartStack({"--program-dir", program_dir_.string()}));
  }

  // The shown windows of the program's children (the updater) of that size.
  std::string ChildWindowOfSize(pid_t parent, int width, int height) {
    for (const std::string& child : Lines(Tool({"pgrep", "-P", std::to_string(parent)}).output)) {
      const std::string w = ShownWindowOfSize(std::stoi(child), width, height);
      if (!w.empty()) return w;
    }
    return {};
  }

  std::set<std::string> Shown(pid_t pid) {
    const auto windows = ShownWindows(pid);
    return {windows.begin(), windows.end()};
  }

  void ExpectRegionMatches(const std::string& window, const gdi::RECT& region,
                           const std::string& golden) {
    ExpectRegionMatchesGolden(window, region, {}, fs::path(QV_GOLDEN_DIR) / golden,
                              dir_.path() / ("shot-" + golden), 10);
  }

  // The friends group with both friends online. They are listed in the
  // order their presence came, so either order matches; an update of the
  // goldens rewrites the one shown.
  void ExpectFriendsTree(const std::string& main) {
    const fs::path goldens[] = {fs::path(QV_GOLDEN_DIR) / "newcomer_friends_bob_first.png",
                                fs::path(QV_GOLDEN_DIR) / "newcomer_friends_carol_first.png"};
    std::optional<gdi::Bitmap> last;
    size_t closest = 0;
    double difference = 1;
    const bool matched = WaitFor([&] {
      auto shot = Capture(main, dir_.path() / "friends-tree.png");
      if (!shot) return false;
      last = shot->CloneRect(kFriendsTree);
      for (size_t i = 0; i < std::size(goldens); ++i) {
        const double d = GoldenDifference(*last, goldens[i]);
        if (i == 0 || d < difference) {
          difference = d;
          closest = i;
        }
      }
      return difference <= 0.0005;
    });
    ASSERT_TRUE(last.has_value());
    if (UpdatingGoldens()) {
      std::vector<uint8_t> png;
      ASSERT_EQ(gdi::EncodeImage(*last, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
      gditest::WriteFile(goldens[closest], png);
      return;
    }
    if (!matched) SaveShot(*last, ::testing::TempDir(), "actual-newcomer_friends");
    EXPECT_TRUE(matched) << "the friends tree differs in " << difference * 100
                         << "% of its pixels from " << goldens[closest] << "; written to "
                         << ::testing::TempDir() << "actual-newcomer_friends.png";
  }

  // The demo installer's log, named by the stack at start.
  fs::path InstallerLog() {
    const std::string out = ReadText(dir_.path() / "devserver.txt");
    const std::string mark = "the demo installer writes to ";
    const auto at = out.find(mark);
    if (at == std::string::npos) return {};
    const auto start = at + mark.size();
    return out.substr(start, out.find(')', start) - start);
  }

  fs::path program_dir_;
};

TEST_F(ProgramNewcomerRoad, AliceFindsHerFriendsOnlineAndTheUpdaterBringsTheDemoUpdate) {
  Program alice(dir_.path() / "alice", "alice", display_->name(),
                {{"QUORVANE_PROGRAM_DIR", program_dir_.string()}});
  const std::string main = LogIn(alice, "alice123", 0);
  ASSERT_FALSE(main.empty()) << alice.Log();

  // 我的好友 opens by its arrow (the next group's dark arrow stands where
  // the first friend's row will be while it is closed): bob and carol are
  // there and online, [2/2], with no request to accept first.
  ASSERT_TRUE(OpenFriendsGroup(main)) << WindowList(alice.pid());
  ExpectFriendsTree(main);

  // The program's start-up check found the demo update and started the
  // updater beside it, which offers the update at once (automatic
  // installation is off); 关闭 puts it off.
  std::string offered;
  ASSERT_TRUE(WaitFor([&] {
    offered = ChildWindowOfSize(alice.pid(), kUpdaterWidth, kUpdaterHeight);
    return !offered.empty();
  })) << alice.Log();
  // It came up while the main window was being made, which then went over
  // it: brought to the front, as its user would.
  ASSERT_EQ(Tool({"xdotool", "windowraise", offered}).exit_code, 0);
  ExpectRegionMatches(offered, kChangeList, "newcomer_update_offer.png");
  Click(offered, kCloseButton.x, kCloseButton.y);
  ASSERT_TRUE(WaitFor([&] {
    return ChildWindowOfSize(alice.pid(), kUpdaterWidth, kUpdaterHeight).empty();
  })) << alice.Log();

  // 检查更新 in the main menu starts the updater beside the program.
  std::set<std::string> before = Shown(alice.pid());
  Click(main, kMainMenuButton.x, kMainMenuButton.y);
  std::string menu;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& w : Shown(alice.pid()))
      if (!before.count(w)) menu = w;
    return !menu.empty();
  })) << WindowList(alice.pid());
  // Its two separator lines (检查更新 | 产品主页, 产品购买 | 关于) are drawn.
  int lines = 0;
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(menu, dir_.path() / "main-menu.png");
    if (!shot) return false;
    lines = SeparatorLines(*shot);
    return lines == 2;
  })) << "separator lines seen: " << lines;
  Click(menu, kFirstMenuItem.x, kFirstMenuItem.y);
  std::string updater;
  ASSERT_TRUE(WaitFor([&] {
    updater = ChildWindowOfSize(alice.pid(), kUpdaterWidth, kUpdaterHeight);
    return !updater.empty() || !alice.running();
  })) << alice.Log();
  ASSERT_FALSE(updater.empty()) << alice.Log();

  // It offers the demo update with its changes, and downloads it with
  // progress up to the end.
  ExpectRegionMatches(updater, kChangeList, "newcomer_update_offer.png");
  Click(updater, kUpdateButton.x, kUpdateButton.y);
  ExpectRegionMatches(updater, kDownloadState, "newcomer_update_downloaded.png");

  // The hand-over asks to close the running client; OK closes it and the
  // checked installer starts.
  std::string question;
  ASSERT_TRUE(WaitFor([&] {
    question = ChildWindowOfSize(alice.pid(), kQuestionWidth, kQuestionHeight);
    return !question.empty();
  }));
  ASSERT_TRUE(WaitFor([&] {
    auto shot = Capture(question, dir_.path() / "question.png");
    return shot && Blue(shot->GetPixel(kQuestionOk.x, kQuestionOk.y)) > 0xA0;
  }));
  // The updater outlives the program it closed: find it before it goes.
  const std::string updaterPid = Lines(Tool({"xdotool", "getwindowpid", question}).output).at(0);
  Click(question, kQuestionOk.x, kQuestionOk.y);
  EXPECT_TRUE(WaitFor([&] { return !alice.running(); })) << alice.Log();
  const fs::path installed = InstallerLog();
  ASSERT_FALSE(installed.empty()) << ReadText(dir_.path() / "devserver.txt");
  EXPECT_TRUE(WaitFor([&] {
    return ReadText(installed).find("demo installer: Quorvane 3.6.0.1") != std::string::npos;
  }));
  // The updater recorded what it downloaded in alice's own update record.
  const fs::path record =
      dir_.path() / "alice" / "data" / "Quorvane" / "Quorvane Standard" / "Update" / "updater.xml";
  EXPECT_NE(ReadText(record).find(
                "<property key=\"update_downloaded_version\">3.6.0.1</property>"),
            std::string::npos)
      << ReadText(record);
  // Once the installer has run, a box says the update is done; its OK ends
  // the updater.
  std::string done;
  ASSERT_TRUE(WaitFor([&] {
    done = ShownWindowOfSize(std::stoi(updaterPid), kQuestionWidth, kQuestionHeight);
    return !done.empty() && done != question;
  })) << WindowList(std::stoi(updaterPid));
  Click(done, kDoneOk.x, kDoneOk.y);
  EXPECT_TRUE(WaitFor([&] { return kill(std::stoi(updaterPid), 0) != 0; }));
}

}  // namespace
