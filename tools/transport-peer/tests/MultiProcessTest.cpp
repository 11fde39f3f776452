// Two processes open a reliable channel through the impairment relay and
// move 10 MB with loss and reordering.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "testsupport/Process.h"

namespace {

// A pipe whose ends close with it.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// One line from `fd`, waiting at most `timeout_ms` in all (a bound on a
// hang); empty on time-out or end.
std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return line;
    char c;
    if (read(fd, &c, 1) != 1 || c == '\n') return line;
    line.push_back(c);
  }
}

// A child with its stdin and stdout on pipes.
struct Child {
  explicit Child(const std::vector<std::string>& argv) {
    testsupport::ProcessGuard::Options options;
    options.stdin_fd = in.fds[0];
    options.stdout_fd = out.fds[1];
    process = testsupport::ProcessGuard(argv, options);
    in.CloseRead();
    out.CloseWrite();
  }
  std::string Line(int timeout_ms) { return ReadLine(out.fds[0], timeout_ms); }
  Pipe in, out;
  testsupport::ProcessGuard process;
};

std::string At(const std::string& port) { return "127.0.0.1:" + port; }

// The word after `prefix` in `line` ("bound 4711" → "4711"); empty otherwise.
std::string After(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

void Tell(Child& child, const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(write(child.in.fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Moves `size` bytes from a sender to a receiver through the relay; "basic"
// ends run without the stream's extensions, as a peer that never had them.
void Transfer(size_t size, bool basic_sender, bool basic_receiver) {
  const std::string bytes = std::to_string(size);
  auto peer = [&](const char* role, bool basic) {
    std::vector<std::string> argv = {QV_TRANSPORT_PEER, At("0"), "-", "4242", role, bytes};
    if (basic) argv.push_back("basic");
    return argv;
  };
  // Every program binds a port the kernel picks and reports it, so no port is
  // chosen before the program that holds it exists: the peers first (they
  // wait for their remote on stdin), then the relay between them.
  Child receiver(peer("receive", basic_receiver));
  const std::string b = After(receiver.Line(30000), "bound ");
  ASSERT_FALSE(b.empty());
  Child sender(peer("send", basic_sender));
  const std::string a = After(sender.Line(30000), "bound ");
  ASSERT_FALSE(a.empty());
  // 5 % loss each way, 1–3 ms of delay, 2 % of datagrams overtaken.
  Child relay({QV_IMPAIRMENT_RELAY, At(a), At("0"), At("0"), At(b), "0.05", "1", "2", "0.02", "7"});
  const std::string sides = After(relay.Line(30000), "ready ");
  const auto space = sides.find(' ');
  ASSERT_NE(space, std::string::npos) << sides;
  Tell(receiver, At(sides.substr(space + 1)));
  Tell(sender, At(sides.substr(0, space)));
  const std::string sent = sender.Line(600000);
  EXPECT_EQ(sent.substr(0, sent.rfind(' ')), "sent " + bytes) << sent;
  EXPECT_EQ(receiver.Line(60000), "received " + bytes + " ok");
  testing::Test::RecordProperty("sender", sent);
  // Children inherit each other's pipe ends, so an end of input would never
  // be seen: the receiver is told to go.
  ASSERT_EQ(write(receiver.in.fds[1], "quit\n", 5), 5);
  EXPECT_EQ(sender.process.Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(receiver.process.Wait(std::chrono::seconds(60)), 0);
}

TEST(MultiProcess, TenMegabytesThroughTheImpairmentRelayArriveIntact) {
  Transfer(10 << 20, false, false);
}

TEST(MultiProcess, AnEndWithoutTheStreamExtensionsStillTalksToOneWithThem) {
  for (const bool basic_sender : {false, true}) {
    SCOPED_TRACE(basic_sender ? "basic sender" : "basic receiver");
    Transfer(1 << 20, basic_sender, !basic_sender);
  }
}

}  // namespace
