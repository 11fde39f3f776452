// A socket adapter over a real TCP packet socket of the base singletons,
// through the connection-challenge gateway (raw answer) to an echo server.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "TcpFrames.h"
#include "net/base/BaseSingletonAllocator.h"
#include "network/session/ChannelAdapter.h"
#include "network/session/TcpPacketFilter.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/Monitor.h"

namespace network::session {
namespace {

using network::base::SocketAddress;
using network::base::testing::ScriptedServer;

// Drives an AsyncSocketAdapter end to end on loopback: Reconnect passes the challenge gate to an
// echo server, and what was sent must come back cut into the same frames. Events gathers the
// adapter's signals under a Monitor, on which the test thread waits. The adapter lives in an inner
// block, so it is gone before Events and before the base singletons are destroyed.
struct Events : qvsigslot::has_slots<> {
  ~Events() override { disconnect_all(); }
  void OnConnected() {
    waiter.Update([&] { ++connects; });
  }
  void OnRead(IChannelAdapter*, const char* data, int len, int*) {
    const std::string frame(data, static_cast<size_t>(len));
    waiter.Update([&] { frames.push_back(frame); });
  }
  ::testsupport::Monitor waiter;
  int connects = 0;
  std::vector<std::string> frames;
};

using testing::Frame;

TEST(SocketAdapterLoopbackTest, ReconnectAnswersTheChallengeAndFramesComeBackWhole) {
  ASSERT_TRUE(std::filesystem::exists(::testsupport::ToolPath("challenge-gate")))
      << "tools/challenge-gate is not built in this tree";
  ScriptedServer echo([](ScriptedServer&, int client) {
    char buffer[1024];
    for (;;) {
      const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
      // Zero means the peer closed and a negative value an error; both end this client's echo
      // loop.
      if (n <= 0) return;
      ScriptedServer::SendAll(client, std::string(buffer, static_cast<size_t>(n)));
    }
  });
  ::testsupport::ChallengeGate gate(echo.port(), ::testsupport::ChallengeGate::DefaultKey(), "raw");
  ASSERT_NE(network::base::BaseSingletonAllocator::Instance(), nullptr);
  Events events;
  {
    AsyncSocketAdapter adapter(nullptr);
    adapter.SetPacketFilter(new TCPPacketFilter());
    adapter.SignalConnected.connect(&events, &Events::OnConnected);
    adapter.SignalRead.connect(&events, &Events::OnRead);
    adapter.Reconnect(SocketAddress("127.0.0.1", gate.port()));
    ASSERT_TRUE(events.waiter.WaitFor([&] { return events.connects == 1; }));
    const std::string first = Frame(30001, "validate");
    const std::string second = Frame(50001, std::string(2000, 'c'));
    // Both frames leave in one Send: 8 + 8 = 16 bytes and 8 + 2000 = 2008, together 2024. The echo
    // reads at most 1024 bytes at a time, so they return in several pieces, and the filter must
    // both join pieces and split frames.
    const std::string both = first + second;
    ASSERT_EQ(adapter.Send(both.data(), static_cast<int>(both.size())),
              static_cast<int>(both.size()));
    ASSERT_TRUE(events.waiter.WaitFor([&] { return events.frames.size() == 2; }));
    const auto frames = events.waiter.Read([&] { return events.frames; });
    EXPECT_EQ(frames[0], first);
    EXPECT_EQ(frames[1], second);
    EXPECT_NE(adapter.GetLocalAddress().port(), 0);
    EXPECT_EQ(adapter.GetRemoteAddress(), SocketAddress("127.0.0.1", gate.port()));
  }
  network::base::BaseSingletonAllocator::DestroyInstance();
}

}  // namespace
}  // namespace network::session
