// A TCP packet socket through the operator's connection-challenge gateway
// (tools/challenge-gate, raw mode) to an echo server: the gateway checks the
// answer the way the servers do.
#include <apr_pools.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "PacketSocketTestSupport.h"
#include "ScriptedServer.h"
#include "net/base/AsyncPacketSocket.h"
#include "net/base/ConnectionKey.h"
#include "net/base/MessageThreadPool.h"
#include "net/base/PacketSocketFactory.h"
#include "testsupport/ChallengeGate.h"

namespace network::base {
namespace {

using testing::ScriptedServer;

// Sends back whatever each recv returns until the client closes or an error occurs. TCP may split
// a message, so the pieces need not match what was sent.
struct Echo {
  Echo()
      : server([this](ScriptedServer&, int client) {
          char buffer[1024];
          for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0) return;
            ScriptedServer::SendAll(client, std::string(buffer, static_cast<size_t>(n)));
          }
        }) {}
  ScriptedServer server;
};

class GateTest : public PacketSocketTest {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so a missing tool is reported
    // by this message and not as a timeout.
    ASSERT_TRUE(std::filesystem::exists(::testsupport::ToolPath("challenge-gate")))
        << "tools/challenge-gate is not built in this tree";
  }
  // The connection key is shared by the whole process, so a test that changed it must not leave it
  // to the next one.
  void TearDown() override { SetConnectionKey(std::string(kDefaultConnectionKey)); }
  AsyncPacketSocket* Connect(uint16_t port, Events& events) {
    AsyncPacketSocket* socket = factory_->CreateClientTcpSocket(
        SocketAddress("127.0.0.1", 0), SocketAddress("127.0.0.1", port), false);
    // Watching starts before Connect, so an early event is not missed.
    events.Watch(socket);
    socket->Connect(SocketAddress("127.0.0.1", port));
    return socket;
  }
};

TEST_F(GateTest, AnswerPassesTheGatewayAndDataFlows) {
  // Declared before the gateway, which needs its port and is destroyed first.
  Echo echo;
  ::testsupport::ChallengeGate gate(echo.server.port(), ::testsupport::ChallengeGate::DefaultKey(),
                                    "raw");
  Events events;
  AsyncPacketSocket* socket = Connect(gate.port(), events);
  ASSERT_TRUE(events.WaitFor([&] { return events.connects == 1; }));
  ASSERT_EQ(socket->Send("through the gate", 16), 16);
  // Waits for the whole text, as the echo may come back in pieces.
  ASSERT_TRUE(events.WaitFor([&] { return events.received == "through the gate"; }));
  EXPECT_EQ(events.closes, 0);
  factory_->DestroySocket(socket);
}

TEST_F(GateTest, WrongKeyIsTurnedAway) {
  Echo echo;
  ::testsupport::ChallengeGate gate(echo.server.port(), ::testsupport::ChallengeGate::DefaultKey(),
                                    "raw");
  // Set before connecting, so the socket answers with this key while the gateway still checks
  // against its own.
  SetConnectionKey("not-the-servers-key!");
  Events events;
  AsyncPacketSocket* socket = Connect(gate.port(), events);
  // The rejection shows up as a close, and no data may have come through before it.
  ASSERT_TRUE(events.WaitFor([&] { return events.closes == 1; }));
  EXPECT_TRUE(events.received.empty());
  factory_->DestroySocket(socket);
}

}  // namespace
}  // namespace network::base
