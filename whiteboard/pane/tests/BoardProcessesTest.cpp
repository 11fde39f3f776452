// Members of a meeting, each a program of its own (qv_board_member), draw
// on one board through the whiteboard hall stand-in, which keeps the
// board's history: in the test's process, and as the hall program the
// local server stack runs. A member that joins late replays to the same
// content and the same pixels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hall/DataHall.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every wait of the test ends by this long after its start, and the
// members' exit after it within kQuitBound (then they are stopped), well
// inside the test runner's limit: a member that stops answering, or boards
// that never match, show as a failure that names the member and the step.
constexpr auto kTestBound = std::chrono::seconds(60);
// One answer (a join takes the longest: the hall's validation and history).
constexpr auto kAnswerBound = std::chrono::seconds(30);
// The members' exit after "quit", all together.
constexpr auto kQuitBound = std::chrono::seconds(30);

// A member program with its stdin and stdout on pipes.
class MemberProcess {
 public:
  MemberProcess(uint16_t port, uint16_t channel, const std::string& name,
                const std::filesystem::path& folder, Clock::time_point deadline)
      : name_(name), deadline_(deadline) {
    int in[2], out[2];
    // Close-on-exec: another member must not hold this one's ends open.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    testsupport::ProcessGuard::Options options;
    options.stdin_fd = in[0];
    options.stdout_fd = out[1];
    process_ = testsupport::ProcessGuard(
        {QV_BOARD_MEMBER, "--port", std::to_string(port), "--channel", std::to_string(channel),
         "--name", name, "--folder", folder.string()},
        options);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~MemberProcess() {
    SendQuit();
    if (from_ >= 0) ::close(from_);
    // The guard stops a member that did not end by itself.
  }
  const std::string& Name() const { return name_; }
  // Sends one command and returns its answer, or a text that says none
  // came (within one answer's bound and the test's).
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (to_ < 0 || ::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return "(" + name_ + " took no \"" + command + "\")";
    const auto limit = std::min(Clock::now() + kAnswerBound, deadline_);
    std::string answer;
    switch (ReadLine(limit, &answer)) {
      case Read::kLine:
        return answer;
      case Read::kEnded:
        return "(" + name_ + " ended before answering \"" + command + "\")";
      case Read::kLate:
        break;
    }
    return "(" + name_ + " did not answer \"" + command + "\" in time)";
  }
  // Asks the member to end; closing its input ends its reader too.
  void SendQuit() {
    if (to_ < 0) return;
    const std::string line = "quit\n";
    (void)!::write(to_, line.data(), line.size());
    ::close(to_);
    to_ = -1;
  }
  // True when the member has ended by `limit`.
  bool WaitForEnd(Clock::time_point limit) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
    return process_.Wait(std::max(left, std::chrono::milliseconds(0))) != -1;
  }

 private:
  enum class Read { kLine, kEnded, kLate };
  Read ReadLine(Clock::time_point limit, std::string* line) {
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        *line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return Read::kLine;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
      if (left.count() <= 0) return Read::kLate;
      pollfd ready{from_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno == EINTR) continue;
      if (polled != 1) return Read::kLate;
      char chunk[512];
      const ssize_t got = ::read(from_, chunk, sizeof chunk);
      if (got <= 0) return Read::kEnded;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  std::string name_;
  Clock::time_point deadline_;
  testsupport::ProcessGuard process_;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

struct Board {
  int canvases = 0;
  std::string content, pixels;
  int unsent = -1;
  std::string line;  // the whole answer, for messages
  bool operator==(const Board& other) const {
    return canvases == other.canvases && content == other.content && pixels == other.pixels;
  }
};

Board StateOf(MemberProcess& member) {
  Board board;
  board.line = member.Ask("state");
  std::istringstream words(board.line);
  std::string word;
  words >> word >> board.canvases >> board.content >> board.pixels >> board.unsent;
  return board;
}

// Ends every member: all are told at once, then each must end within the
// bound.
void QuitAll(const std::vector<MemberProcess*>& members) {
  for (MemberProcess* member : members) member->SendQuit();
  const auto limit = Clock::now() + kQuitBound;
  for (MemberProcess* member : members)
    EXPECT_TRUE(member->WaitForEnd(limit)) << member->Name() << " did not end after quit";
}

TEST(BoardProcesses, ThreeProgramsDrawOnOneBoardAndALateJoinerReplaysIt) {
  const auto deadline = Clock::now() + kTestBound;
  hall::DataHall::Options options;
  options.content = hall::DataHall::Content::kWhiteboard;
  options.keep_whiteboard_history = true;
  hall::DataHall hall(options);
  const uint16_t port = hall.discovery_port(0);
  testsupport::TempDir dir;
  std::vector<std::unique_ptr<MemberProcess>> members;
  for (int i = 0; i < 3; ++i) {
    members.push_back(std::make_unique<MemberProcess>(
        port, static_cast<uint16_t>(41 + i), "member" + std::to_string(i),
        dir.path() / ("m" + std::to_string(i)), deadline));
  }
  for (auto& member : members) ASSERT_EQ(member->Ask("join"), "joined") << member->Name();

  // Each draws on a page of its own canvas: a pen stroke, a rectangle, an
  // ellipse and a line (tools 1, 9, 10 and 7).
  int shift = 0;
  for (auto& member : members) {
    ASSERT_EQ(member->Ask("page"), "paged") << member->Name();
    for (const char* stroke :
         {"1 30 30 200 150", "9 60 40 160 120", "10 20 20 120 90", "7 10 200 300 20"}) {
      std::istringstream in(stroke);
      int tool, x0, y0, x1, y1;
      in >> tool >> x0 >> y0 >> x1 >> y1;
      ASSERT_EQ(member->Ask("draw " + std::to_string(tool) + " " + std::to_string(x0 + shift) +
                            " " + std::to_string(y0) + " " + std::to_string(x1 + shift) + " " +
                            std::to_string(y1)),
                "drawn")
          << member->Name() << " drawing " << stroke;
    }
    shift += 7;
  }

  // Everyone ends with the same three canvases, every record acknowledged.
  // The last state each member told (a question left unanswered keeps it).
  std::vector<Board> states(members.size());
  auto settled = [&] {
    bool same = true;
    for (size_t i = 0; i < members.size(); ++i) {
      const Board state = StateOf(*members[i]);
      if (state.line.rfind("state ", 0) == 0) {
        states[i] = state;
      } else {
        states[i].line = state.line + ", before: " + states[i].line;
        same = false;
      }
    }
    for (const Board& state : states) {
      if (state.canvases != 3 || state.unsent != 0 || !(state == states[0])) same = false;
    }
    return same;
  };
  auto described = [&] {
    std::string text;
    for (size_t i = 0; i < members.size(); ++i) text += "\n  " + states[i].line;
    return text;
  };
  while (!settled()) ASSERT_LT(Clock::now(), deadline) << "the boards never matched:" << described();
  const Board board = states[0];

  // A fourth member joins with nothing local: the hall's history brings it
  // to the same content and the same pixels.
  MemberProcess late(port, 51, "late", dir.path() / "late", deadline);
  ASSERT_EQ(late.Ask("join"), "joined") << late.Name();
  Board replayed;
  while (!((replayed = StateOf(late)) == board)) {
    ASSERT_LT(Clock::now(), deadline) << "the late joiner never caught up:\n  " << replayed.line
                                      << "\n  and the others:" << described();
  }
  EXPECT_EQ(replayed.canvases, 3);

  QuitAll({members[0].get(), members[1].get(), members[2].get(), &late});
}

// The hall program as the local server stack runs it, told to keep the
// board's history: it acknowledges what a member draws (nothing stays
// unsent) and hands a late joiner the board.
TEST(BoardProcesses, TheHallProgramKeepsTheBoardsHistoryWhenAsked) {
  const auto deadline = Clock::now() + kTestBound;
  int input[2], output[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  testsupport::ProcessGuard::Options options;
  options.stdin_fd = input[0];
  options.stdout_fd = output[1];
  testsupport::ProcessGuard hall({testsupport::ToolPath("hall"), "--keep-whiteboard-history"},
                                 options);
  ::close(input[0]);
  ::close(output[1]);
  // Its port lines; it ends when its input closes.
  FILE* lines = ::fdopen(output[0], "r");
  ASSERT_NE(lines, nullptr);
  uint16_t port = 0;
  char line[256];
  while (port == 0 && std::fgets(line, sizeof line, lines) != nullptr) {
    unsigned value = 0;
    if (std::sscanf(line, "hall-wb-discovery-port %u", &value) == 1)
      port = static_cast<uint16_t>(value);
  }
  ASSERT_NE(port, 0) << "the hall program named no whiteboard port";

  testsupport::TempDir dir;
  MemberProcess drawer(port, 41, "drawer", dir.path() / "drawer", deadline);
  MemberProcess viewer(port, 42, "viewer", dir.path() / "viewer", deadline);
  ASSERT_EQ(drawer.Ask("join"), "joined");
  ASSERT_EQ(viewer.Ask("join"), "joined");
  ASSERT_EQ(drawer.Ask("page"), "paged");
  ASSERT_EQ(drawer.Ask("draw 9 60 40 160 120"), "drawn");
  ASSERT_EQ(drawer.Ask("draw 7 10 200 300 20"), "drawn");
  Board drawn, seen;
  while (!((drawn = StateOf(drawer)).unsent == 0 && (seen = StateOf(viewer)) == drawn)) {
    ASSERT_LT(Clock::now(), deadline) << "the drawing was never acknowledged or seen:\n  "
                                      << drawn.line << "\n  " << seen.line;
  }
  EXPECT_EQ(drawn.canvases, 1);

  MemberProcess late(port, 51, "late", dir.path() / "late", deadline);
  ASSERT_EQ(late.Ask("join"), "joined");
  Board replayed;
  while (!((replayed = StateOf(late)) == drawn))
    ASSERT_LT(Clock::now(), deadline) << "the late joiner never caught up:\n  " << replayed.line;

  QuitAll({&drawer, &viewer, &late});
  ::close(input[1]);
  EXPECT_NE(hall.Wait(kQuitBound), -1) << "the hall program did not end with its input";
  std::fclose(lines);
}

}  // namespace
