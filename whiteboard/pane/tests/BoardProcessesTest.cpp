// Three members of a meeting, each a program of its own (qv_board_member),
// draw on one board through the whiteboard hall stand-in, which keeps the
// board's history; a fourth joins late and replays to the same content and
// the same pixels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hall/DataHall.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A member program with its stdin and stdout on pipes.
class MemberProcess {
 public:
  MemberProcess(uint16_t port, uint16_t channel, const std::string& name,
                const std::filesystem::path& folder) {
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
    Quit();
    if (from_ >= 0) ::close(from_);
  }
  // Sends one command and returns its answer ("" when none came within the
  // bound, which only guards against a hang).
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    return ReadLine(std::chrono::seconds(120));
  }
  void Quit() {
    if (to_ < 0) return;
    const std::string line = "quit\n";
    (void)!::write(to_, line.data(), line.size());
    ::close(to_);
    to_ = -1;
    process_.Wait(std::chrono::seconds(30));
  }

 private:
  std::string ReadLine(std::chrono::milliseconds bound) {
    const auto limit = Clock::now() + bound;
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
      if (left.count() <= 0) return {};
      pollfd ready{from_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) != 1) return {};
      char chunk[512];
      const ssize_t got = ::read(from_, chunk, sizeof chunk);
      if (got <= 0) return {};
      buffer_.append(chunk, static_cast<size_t>(got));
    }
  }

  testsupport::ProcessGuard process_;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

struct Board {
  int canvases = 0;
  std::string content, pixels;
  int unsent = -1;
  bool operator==(const Board& other) const {
    return canvases == other.canvases && content == other.content && pixels == other.pixels;
  }
};

Board StateOf(MemberProcess& member) {
  std::istringstream words(member.Ask("state"));
  std::string word;
  Board board;
  words >> word >> board.canvases >> board.content >> board.pixels >> board.unsent;
  return board;
}

TEST(BoardProcesses, ThreeProgramsDrawOnOneBoardAndALateJoinerReplaysIt) {
  hall::DataHall::Options options;
  options.content = hall::DataHall::Content::kWhiteboard;
  options.keep_whiteboard_history = true;
  hall::DataHall hall(options);
  const uint16_t port = hall.discovery_port(0);
  testsupport::TempDir dir;
  std::vector<std::unique_ptr<MemberProcess>> members;
  for (int i = 0; i < 3; ++i) {
    members.push_back(std::make_unique<MemberProcess>(port, static_cast<uint16_t>(41 + i),
                                                      "member" + std::to_string(i),
                                                      dir.path() / ("m" + std::to_string(i))));
  }
  for (auto& member : members) ASSERT_EQ(member->Ask("join"), "joined");

  // Each draws on a page of its own canvas: a pen stroke, a rectangle, an
  // ellipse and a line (tools 1, 9, 10 and 7).
  int shift = 0;
  for (auto& member : members) {
    ASSERT_EQ(member->Ask("page"), "paged");
    for (const char* stroke :
         {"1 30 30 200 150", "9 60 40 160 120", "10 20 20 120 90", "7 10 200 300 20"}) {
      std::istringstream in(stroke);
      int tool, x0, y0, x1, y1;
      in >> tool >> x0 >> y0 >> x1 >> y1;
      ASSERT_EQ(member->Ask("draw " + std::to_string(tool) + " " + std::to_string(x0 + shift) +
                            " " + std::to_string(y0) + " " + std::to_string(x1 + shift) + " " +
                            std::to_string(y1)),
                "drawn");
    }
    shift += 7;
  }

  // Everyone ends with the same three canvases, every record acknowledged.
  auto settled = [&](Board* first) {
    const Board a = StateOf(*members[0]);
    for (auto& member : members) {
      const Board b = StateOf(*member);
      if (b.canvases != 3 || b.unsent != 0 || !(b == a)) return false;
    }
    *first = a;
    return true;
  };
  Board board;
  const auto limit = Clock::now() + std::chrono::seconds(120);
  while (!settled(&board)) ASSERT_LT(Clock::now(), limit) << "the boards never matched";

  // A fourth member joins with nothing local: the hall's history brings it
  // to the same content and the same pixels.
  MemberProcess late(port, 51, "late", dir.path() / "late");
  ASSERT_EQ(late.Ask("join"), "joined");
  Board replayed;
  const auto late_limit = Clock::now() + std::chrono::seconds(120);
  while (!((replayed = StateOf(late)) == board))
    ASSERT_LT(Clock::now(), late_limit) << "the late joiner never caught up";
  EXPECT_EQ(replayed.canvases, 3);
}

}  // namespace
