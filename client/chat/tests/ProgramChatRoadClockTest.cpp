// The corrected clock in a conversation, through two running Quorvane
// programs under the desktop's window manager on the test's own X server: the
// development server stack's time server (chrony) runs years ahead of this
// machine, and the stack writes it into the programs' folder. alice types a
// line into her chat window; bob's window shows it under the day of the
// stack's clock, and both stores hold that time. Escape typed in alice's
// input leaves what she typed there and the window open.
//
// The programs are driven only from outside, as a user would: X pointer and
// key events (xdotool) and pictures of their windows (ImageMagick's import).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Golden.h"
#include "gdi/Codec.h"
#include "properties/DatabaseKeys.h"
#include "testsupport/ProgramRoad.h"

namespace {

using namespace testsupport::road;
using testsupport::ProcessGuard;
using testsupport::RunProgram;
using testsupport::RunResult;

// The stack's clock reads this moment (2031-03-03 12:00:00 UTC) when it
// starts, and runs on from there.
constexpr int64_t kStackStart = 1930305600;
// The chat window's send box and its input (main window coordinates), and
// the message view above it.
constexpr gdi::POINT kInput{259 + 230, 578 + 80};
constexpr gdi::RECT kInputArea{259, 578 + 32, 259 + 460, 578 + 130};
constexpr gdi::RECT kChatView{kChatHost.left, kChatHost.top, kChatHost.right, kChatHost.top + 530};
// The first message's clock time after "hi" reads "12:0m:ss" (the stack's
// noon, a few minutes on): its last minute digit and its seconds change
// from run to run, its hour and its day do not.
const std::vector<gdi::RECT> kMessageTime = {{148, 192, 200, 212}};

class ProgramChatRoadClock : public ProgramRoadTest {
 protected:
  ProgramChatRoadClock() : ProgramRoadTest("qv-chat-road-clock") {}

  void SetUp() override {
    StartDisplay(2000, 1000);
    // A program folder of the test's own: the real one's files, and the
    // settings file the stack rewrites with its servers.
    programDir_ = dir_.path() / "program";
    fs::create_directories(programDir_);
    const fs::path real = fs::path(QV_PROGRAM).parent_path();
    for (const auto& entry : fs::directory_iterator(real)) {
      const fs::path name = entry.path().filename();
      if (name == "quorvane.xml") {
        fs::copy_file(entry.path(), programDir_ / name);
      } else {
        fs::create_symlink(entry.path(), programDir_ / name);
      }
    }
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    ASSERT_NO_FATAL_FAILURE(StartStack({"--named-accounts", "--program-dir", programDir_.string(),
                                        "--clock-ahead", std::to_string(kStackStart - now)}));
  }

  // A program of `user` reading the test's program folder, its days in UTC.
  Program Make(const std::string& user) {
    return Program(dir_.path() / user, user, display_->name(),
                   {{"QUORVANE_PROGRAM_DIR", programDir_.string()}, {"TZ", "UTC"}});
  }

  // The times (seconds since 1970) of the conversation with `peer` in the
  // user's encrypted history, oldest first; nothing while it cannot be read.
  std::vector<int64_t> HistoryTimes(const Program& program, const std::string& peer) {
    fs::path file;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(program.root() / "data", ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->path().filename() == "message.db" &&
          it->path().parent_path().filename().string().find(program.user()) != std::string::npos)
        file = it->path();
    }
    if (file.empty()) return {};
    const std::string sql = "PRAGMA key = '" + GetAccountDatabaseKey(program.user()) +
                            "';\nPRAGMA cipher_page_size = 4096;\n.timeout 5000\n.bail on\n"
                            ".mode list\nSELECT FDateTime FROM TbContactHistory WHERE FContact "
                            "LIKE '" +
                            peer + "@%' ORDER BY PKID;\n";
    const RunResult result = RunProgram({"sqlcipher", file.string()}, sql);
    if (result.exit_code != 0) return {};
    std::vector<int64_t> times;
    for (const std::string& line : Lines(result.output))
      if (line != "ok") times.push_back(std::atoll(line.c_str()));
    return times;
  }

  std::optional<gdi::Bitmap> InputOf(const std::string& main) {
    auto shot = Capture(main, dir_.path() / "input.png");
    if (!shot) return std::nullopt;
    return shot->CloneRect(kInputArea);
  }

  fs::path programDir_;
};

TEST_F(ProgramChatRoadClock, BobsWindowShowsAlicesLineAtTheStacksCorrectedTime) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice = Make("alice");
  Program bob = Make("bob");
  const std::string aliceMain = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(aliceMain.empty());
  const std::string bobMain = LogIn(bob, DemoPassword("bob"), 1000);
  ASSERT_FALSE(bobMain.empty());
  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();

  // A probe key ("W") is typed into the input until it shows (a key may be lost
  // while the focus moves) and taken back; then the line is typed.
  ClickToFocus(aliceMain, (kInputArea.left + kInputArea.right) / 2,
               (kInputArea.top + kInputArea.bottom) / 2);
  const std::optional<gdi::Bitmap> empty = InputOf(aliceMain);
  ASSERT_TRUE(empty.has_value());
  const auto differs = [&](const gdi::Bitmap& from) {
    auto now = InputOf(aliceMain);
    // A "W" darkens some 60 pixels of the input; the caret's blink fewer
    // than 20.
    return now && gditest::DifferingFraction(*now, from, 40) > 0.0009;
  };
  const auto probe = [&](const gdi::Bitmap& from) {
    return WaitFor([&] {
             Type("W");
             return WaitFor([&] { return differs(from); }, std::chrono::seconds(3));
           }) &&
           WaitFor([&] {
             Key("BackSpace");
             return WaitFor([&] { return !differs(from); }, std::chrono::seconds(3));
           });
  };
  Click(aliceMain, kInput.x, kInput.y);
  ASSERT_TRUE(probe(*empty)) << alice.Log();
  Type("hi");
  ASSERT_TRUE(WaitFor([&] { return differs(*empty); })) << alice.Log();
  std::optional<gdi::Bitmap> typed;
  ASSERT_TRUE(WaitFor([&] {
    typed = InputOf(aliceMain);
    return typed && WaitFor([&] { return !differs(*typed); }, std::chrono::seconds(1));
  }));
  // Escape: the input keeps the line and still takes keys; nothing went.
  Key("Escape");
  const fs::path evidence = fs::path(::testing::TempDir()) / "clock-road-escape.png";
  ASSERT_TRUE(probe(*typed)) << "the input took no key after Escape"
                             << (Capture(aliceMain, evidence) ? "; see " + evidence.string() : "");
  EXPECT_FALSE(ShownWindowOfSize(alice.pid(), kMainWidth, kMainHeight).empty());
  EXPECT_TRUE(HistoryTimes(alice, "bob").empty()) << "Escape sent the line";

  Key("Return");
  std::vector<int64_t> sent;
  ASSERT_TRUE(WaitFor([&] { return !(sent = HistoryTimes(alice, "bob")).empty(); })) << alice.Log();
  std::vector<int64_t> received;
  ASSERT_TRUE(WaitFor([&] { return !(received = HistoryTimes(bob, "alice")).empty(); }))
      << bob.Log();
  // Both stamped by the stack's clock, minutes after its start at most.
  for (const int64_t time : {sent[0], received[0]}) {
    EXPECT_GE(time, kStackStart);
    EXPECT_LT(time, kStackStart + 3600);
  }

  // Bob's window shows it under the stack's day (2031-03-03).
  ASSERT_TRUE(OpenFirstFriend(bobMain)) << bob.Log();
  ExpectRegionMatchesGolden(bobMain, kChatView, kMessageTime,
                            fs::path(QV_GOLDEN_DIR) / "program-chat-clock-bob.png",
                            dir_.path() / "shot-clock.png", 20);
  alice.Stop();
  bob.Stop();
}

// alice renames herself in her own personal information dialog (用户 →
// 个人信息), which shows her login e-mail beside her account and her avatar;
// her next line in the open chat window is headed with the new name.
TEST_F(ProgramChatRoadClock, AliceRenamedHeadsHerNextOwnLine) {
  ASSERT_NO_FATAL_FAILURE(MakeFriends());
  Program alice = Make("alice");
  const std::string aliceMain = LogIn(alice, DemoPassword("alice"), 0);
  ASSERT_FALSE(aliceMain.empty());
  ASSERT_TRUE(OpenFirstFriend(aliceMain)) << alice.Log();

  const auto shown = [&] {
    const std::vector<std::string> windows = ShownWindows(alice.pid());
    return std::set<std::string>(windows.begin(), windows.end());
  };
  const auto newWindow = [&](const std::set<std::string>& before, int width) {
    for (const std::string& w : ShownWindows(alice.pid()))
      if (!before.count(w) && (width == 0 || WindowGeometry(w).width == width)) return w;
    return std::string();
  };
  // 用户 (its button at (8, 32)-(64, 52)), its first item.
  std::set<std::string> before = shown();
  std::string menu;
  ASSERT_TRUE(WaitFor([&] {
    Click(aliceMain, 36, 42);
    return WaitFor([&] { return !(menu = newWindow(before, 0)).empty(); }, std::chrono::seconds(3));
  })) << WindowList(alice.pid());
  before = shown();
  Click(menu, 40, 12);
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] { return !(dialog = newWindow(before, 420)).empty(); }))
      << WindowList(alice.pid()) << alice.Log();
  // The account line with the login e-mail, and the avatar beside it.
  ASSERT_NO_FATAL_FAILURE(ExpectRegionMatchesGolden(
      dialog, gdi::RECT{20, 40, 400, 120}, {},
      fs::path(QV_GOLDEN_DIR) / "program-chat-own-info.png", dir_.path() / "own-info.png", 5));
  // The nickname field emptied and typed anew; 确定.
  ClickToFocus(dialog, 290, 81);
  Tool({"xdotool", "key", "--delay", "20", "End"});
  Tool({"xdotool", "key", "--repeat", "24", "--delay", "20", "BackSpace"});
  Type("Alice Two");
  ASSERT_NO_FATAL_FAILURE(
      ExpectRegionMatchesGolden(dialog, gdi::RECT{84, 70, 300, 92}, {},
                                fs::path(QV_GOLDEN_DIR) / "program-chat-own-nickname.png",
                                dir_.path() / "own-nickname.png", 3));
  Click(dialog, 260, 303);
  ASSERT_TRUE(WaitFor([&] { return !shown().count(dialog); })) << alice.Log();

  // Her next line, typed once the input takes keys.
  ClickToFocus(aliceMain, (kInputArea.left + kInputArea.right) / 2,
               (kInputArea.top + kInputArea.bottom) / 2);
  const std::optional<gdi::Bitmap> empty = InputOf(aliceMain);
  ASSERT_TRUE(empty.has_value());
  const auto differs = [&](const gdi::Bitmap& from) {
    auto now = InputOf(aliceMain);
    return now && gditest::DifferingFraction(*now, from, 40) > 0.0009;
  };
  Click(aliceMain, kInput.x, kInput.y);
  ASSERT_TRUE(WaitFor([&] {
                Type("W");
                return WaitFor([&] { return differs(*empty); }, std::chrono::seconds(3));
              }) &&
              WaitFor([&] {
                Key("BackSpace");
                return WaitFor([&] { return !differs(*empty); }, std::chrono::seconds(3));
              }))
      << alice.Log();
  Type("hi");
  ASSERT_TRUE(WaitFor([&] { return differs(*empty); }));
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !HistoryTimes(alice, "bob").empty(); })) << alice.Log();
  ExpectRegionMatchesGolden(aliceMain, kChatView, kMessageTime,
                            fs::path(QV_GOLDEN_DIR) / "program-chat-renamed-alice.png",
                            dir_.path() / "shot-renamed.png", 20);
  alice.Stop();
}

}  // namespace
