// The hall stand-in's control socket driving the chat hall while a chat
// session uses it: what a script or a person does to a running hall.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hall/ControlServer.h"
#include "hall/DataHall.h"
#include "network/session/MeetingDataSessions.h"
#include "network/session/SessionEntry.h"
#include "testsupport/Monitor.h"
#include "testsupport/RawXmpp.h"

namespace network::session {
namespace {

using ::hall::ControlServer;
using ::hall::DataHall;
using network::base::SocketAddress;

// Bound to the inner session's signals, which use another signal library type than the session
// interfaces do. Slots may run on another thread than the test, hence the Monitor around each
// change.
struct Events : qvsigslot::has_slots<qvsigslot::multi_threaded_local> {
  ~Events() override { disconnect_all(); }
  void OnResult(unsigned short code, bool ok) {
    waiter.Update([&] { results.push_back({code, ok}); });
  }
  void OnDisconnected(SessionBase*, int) {
    waiter.Update([&] { ++disconnects; });
  }
  ::testsupport::Monitor waiter;
  std::vector<std::pair<unsigned short, bool>> results;
  int disconnects = 0;
};

// Sends one command and returns its one-line answer without the newline. An empty string means no
// answer came. Answers carry no identification, so a command must be answered before the next is
// sent.
std::string Ask(::testsupport::RawConnection& control, const std::string& line) {
  control.Send(line + "\n");
  std::string answer = control.ReadUntil("\n");
  if (!answer.empty()) answer.pop_back();
  return answer;
}

TEST(HallControlTest, ScriptsTheChatHallAndRefusesBadCommands) {
  DataHall chat({});
  DataHall::Options board_options;
  board_options.content = DataHall::Content::kWhiteboard;
  DataHall board(board_options);
  // The first argument is the media hall. It is null here, which is why the inject command below
  // is refused with "no media hall".
  ControlServer control(nullptr, &chat, &board);
  ::testsupport::RawConnection connection(control.port());

  EXPECT_EQ(Ask(connection, "ports"),
            "ok chat-discovery=" + std::to_string(chat.discovery_port(0)) +
                " chat=" + std::to_string(chat.tcp_port(0)) +
                " wb-discovery=" + std::to_string(board.discovery_port(0)) +
                " wb=" + std::to_string(board.tcp_port(0)));
  // Each line breaks one rule. "send-raw chat 0 zz" is refused for its bytes although no
  // connection exists yet, so the bytes are checked first; "send-raw chat 7 00" has valid bytes
  // and fails on the connection number. A refusal must leave the control connection usable, since
  // the following commands go over it.
  const std::pair<const char*, const char*> refusals[] = {
      {"refuse chat 42", "error refusal must be 30005..30008, pass or silent"},
      {"refuse nothing 30005", "error name chat or wb"},
      {"pings chat maybe", "error on or off"},
      {"send-raw chat 0 zz", "error hex bytes"},
      {"send-raw chat 7 00", "error no such connection"},
      {"inject 5 rtp end", "error no media hall"},
      {"", "error empty command"},
      {"format disk", "error unknown command (help lists them)"},
  };
  for (const auto& [line, answer] : refusals) EXPECT_EQ(Ask(connection, line), answer) << line;

  // A refusal set through the socket reaches the next validation.
  EXPECT_EQ(Ask(connection, "refuse chat 30008"), "ok");
  // Declared outside the inner block so that it outlives the session whose signals it receives.
  Events events;
  {
    ChatSession session;
    session.SignalConnectResult.connect(&events, &Events::OnResult);
    session.SignalDisconnected.connect(&events, &Events::OnDisconnected);
    session.SetChannelId(8);
    session.Start({SocketAddress("127.0.0.1", chat.discovery_port(0))}, 1, 2, "hall-secret");
    ASSERT_TRUE(events.waiter.WaitFor([&] { return !events.results.empty(); }));
    // A refused validation is still reported with code 1; the bool tells the refusal.
    EXPECT_EQ(events.results.front(), (std::pair<unsigned short, bool>{1, false}));
    EXPECT_EQ(Ask(connection, "received chat 30001"), "ok 1");
    EXPECT_EQ(Ask(connection, "connections chat"), "ok 1 1");
    EXPECT_EQ(Ask(connection, "close chat all"), "ok");
    ASSERT_TRUE(events.waiter.WaitFor([&] { return events.disconnects == 1; }));
  }
  // An overlong line ends the control connection.
  connection.Send(std::string(5000, 'x'));
  // The 5000 bytes were sent without a newline, so the server has to answer on length alone. One
  // that waited for the end of the line would never reply.
  EXPECT_EQ(connection.ReadUntil("\n"), "error line too long\n");
  EXPECT_TRUE(connection.WaitClosed());
  ShutdownSingletons();
}

// The meeting service admits a member on the chat hall with its meeting's
// pass: that member's validation needs that pass, the others' the hall's.
TEST(HallControlTest, ChatValidationsFollowWhatTheMeetingServiceAdmitted) {
  DataHall chat({});
  ControlServer control(nullptr, &chat, nullptr);
  // Execute runs a command without the socket. The 8 is the channel that the first two cases use.
  ASSERT_EQ(control.Execute("admit 7002 8 5f4dcc3b5aa765d61d8327deb882cf99"), "ok");
  struct Case {
    unsigned short channel;
    const char* pass;
    bool validated;
  };
  // Channel 8 was admitted with its own pass, so that pass is accepted and the hall's general one
  // no longer is. Channel 9 was never admitted and falls back to the hall's password.
  const Case cases[] = {
      {8, "5f4dcc3b5aa765d61d8327deb882cf99", true},
      {8, "hall-secret", false},
      {9, "hall-secret", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channel) + " " + c.pass);
    // Fresh for each case, so the front result belongs to this session. It is declared before the
    // session and is therefore destroyed after it.
    Events events;
    ChatSession session;
    session.SignalConnectResult.connect(&events, &Events::OnResult);
    session.SetChannelId(c.channel);
    session.Start({SocketAddress("127.0.0.1", chat.discovery_port(0))}, 1, 2, c.pass);
    ASSERT_TRUE(events.waiter.WaitFor([&] { return !events.results.empty(); }));
    EXPECT_EQ(events.results.front(), (std::pair<unsigned short, bool>{1, c.validated}));
  }
  ShutdownSingletons();
}

}  // namespace
}  // namespace network::session
