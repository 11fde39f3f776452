// The meeting window as a user meets it while the meeting runs: alice
// arranges a meeting with her friends group, bob enters from his card.
//
// - Alice makes bob the spokesman while the meeting service is held (its
//   process stopped for a moment): her window keeps answering (its thread
//   never waits longer than 100 ms, as the program's stall recorder
//   measures), and the mark comes once the service answers.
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
  ASSERT_TRUE(RunMemberMenu(*alice_, aliceMain_, 1, 0)) << "step: bob made spokesman\n" << alice_->Log();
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

}  // namespace
