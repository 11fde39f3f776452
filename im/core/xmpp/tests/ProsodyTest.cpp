// The XMPP client against a real Prosody behind the connection-challenge
// gateway, over STARTTLS, with the operator's login module.
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "xmpp/IMClient.h"

// The same tests run linked statically and through the IM shared library,
// under two suite names.
#ifndef PROSODY_SUITE
#define PROSODY_SUITE Prosody
#endif

namespace xmpptest {
namespace {

// Password digests as the login window computes them; the accounts are
// created with them as their passwords.
const std::string kAliceDigest = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
// Differs from Alice's digest, so it also serves as a well-formed but wrong password for account
// 10001.
const std::string kBobDigest = "b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0";

// Account 10001 has no unboundemail while 10002 has one, so the tests can check both an empty and
// a filled value after login.
testsupport::ProsodyOptions Options() {
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.extra_modules = {"quorvane_auth"};
  options.extra_config = {
      "quorvane_accounts = {"
      " [\"10001\"] = { email = \"alice@example.org\", phone = \"13800000001\" };"
      " [\"10002\"] = { email = \"bob@example.org\", phone = \"13800000002\","
      " unboundemail = \"bob.new@example.org\" } }"};
  return options;
}

// The gate forwards to the server's port and is built from it, so `server` must be declared first.
// Clients connect to the gate's port, not to the server's. A Stack has to outlive the connections
// made to it, so tests declare it before them.
struct Stack {
  Stack() : server(Options()), gate(server.c2s_port()) {
    server.CreateAccount("10001", kAliceDigest);
    server.CreateAccount("10002", kBobDigest);
  }
  testsupport::ProsodyServer server;
  testsupport::ChallengeGate gate;
};

// Collects login outcomes under a monitor, as they are reported from a client thread while the
// test waits.
struct Results : im::LoginCallback {
  void OnLoginResult(bool success) override {
    monitor.Update([&] { results.push_back(success); });
  }
  Monitor monitor;
  std::vector<bool> results;
};

struct Messages : gloox::MessageHandler {
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession*) override {
    const gloox::Tag* body = stanza->findChild("body");
    // Messages without a body are left out, so WaitCount counts only those that carry text.
    if (!body) return;
    const std::string text = body->cdata();
    monitor.Update([&] { bodies.push_back(text); });
  }
  // Uses "at least", because more messages may have arrived by the time the condition is checked.
  bool WaitCount(size_t count) {
    return monitor.WaitFor([&] { return bodies.size() >= count; });
  }
  Monitor monitor;
  std::vector<std::string> bodies;
};

// One client connection as the root object and account manager drive it.
struct Connection {
  explicit Connection(Stack& stack, bool trust_test_ca = true,
                      const std::string& key = testsupport::ChallengeGate::DefaultKey())
      : client(stack.server.domain()) {
    client.setServerHost("127.0.0.1");
    client.setPort(stack.gate.port());
    // TLS is required here, so a connection that cannot be encrypted and verified fails instead of
    // going on in the clear.
    client.setTls(gloox::TLSRequired);
    // Without this the client does not know the authority behind the test server's certificate,
    // and verification must fail.
    if (trust_test_ca) client.setCACerts({stack.server.ca_cert_path().string()});
    client.setConnectionKey(key);
    client.logInstance().registerLogHandler(gloox::LogLevelError, gloox::LogAreaAll, &log);
    client.registerConnectionListener(&listener);
    client.registerMessageHandler(&messages);
    client.setLoginCallback(&results);
    // Started last, once the handlers and settings are in place. connect(true) occupies this
    // thread until the connection ends.
    thread = std::thread([this] { client.connect(true); });
  }
  ~Connection() {
    // Disconnecting lets connect(true) return, so the join can finish. The message handler is
    // removed only after that.
    client.disconnect(gloox::ConnUserDisconnected);
    thread.join();
    client.removeMessageHandler(&messages);
  }
  // Logs in and returns the result the account manager would see.
  bool Login(const std::string& user, const std::string& email, const std::string& phone,
             const std::string& digest) {
    // The login request needs an open stream, so wait until the connection, including TLS, is up.
    EXPECT_TRUE(listener.WaitConnected());
    client.setUsername(user);
    client.setEmail(email);
    client.setPhone(phone);
    client.setPassword(digest);
    client.setResource("windows");
    client.setPresence(im::IMClient::kAvailable, "");
    client.setPriority(0);
    client.setLoginRequested(true);
    client.startLogin();
    EXPECT_TRUE(results.monitor.WaitFor([&] { return !results.results.empty(); }, 60s));
    // Only the first result counts. If none came in time the list is empty and this is false, so a
    // timeout reads as a failed login.
    const bool success =
        results.monitor.Read([&] { return !results.results.empty() && results.results[0]; });
    // The login result comes before the initial presence goes out. Until the
    // server has that presence, a message to this resource is not delivered
    // to it: the login is complete once the presence was written.
    if (success) {
      // The order matters: waiting on the send queue before this event could return while the
      // presence had not been queued yet.
      EXPECT_TRUE(listener.WaitStreamEvent(gloox::kStreamEventFinished));
      EXPECT_TRUE(client.waitForSendingCompleted(60000));
    }
    return success;
  }
  void SendChat(const std::string& to, const std::string& text) {
    gloox::Tag* message = new gloox::Tag("message");
    message->addAttribute("type", "chat");
    message->addAttribute("to", to);
    // The body attaches itself to the message given as its parent, which then owns it. The client
    // takes over the whole message in send(), so nothing is deleted here.
    new gloox::Tag(message, "body", text);
    client.send(message);
  }

  // The client is declared after the listener, log, results and messages it points to, and is
  // therefore destroyed before them.
  Listener listener;
  LogCollector log;
  Results results;
  Messages messages;
  im::IMClient client;
  std::thread thread;
};

TEST(PROSODY_SUITE, ConnectsThroughTheGateOverVerifiedTls) {
  Stack stack;
  Connection connection(stack);
  ASSERT_TRUE(connection.listener.WaitConnected());
  EXPECT_TRUE(connection.client.encryptionActive());
  EXPECT_TRUE(connection.client.getStatistics().encryption);
  EXPECT_EQ(connection.client.state(), gloox::StateConnected);
}

// The gateway drops a connection whose challenge answer is wrong; that is
// told apart from a link that broke.
TEST(PROSODY_SUITE, AWrongConnectionKeyIsReportedAsSuch) {
  Stack stack;
  // Only the gateway key is wrong; the certificate authority is trusted, so the failure can come
  // only from the challenge.
  Connection connection(stack, /*trust_test_ca=*/true, "not-the-gateway-key!");
  ASSERT_TRUE(connection.listener.WaitDisconnected());
  EXPECT_EQ(connection.listener.Disconnects(), std::vector{gloox::ConnProxyAuthFailed});
  EXPECT_TRUE(connection.log.Has(gloox::LogLevelError, "connection key does not match"));
  // The failure comes before the stream is usable, so onConnect must not have been reported at
  // all.
  EXPECT_EQ(connection.listener.connects, 0);
}

// The key is right and the gateway lets the client through, but the test authority is not
// configured. The attempt must end with ConnTlsFailed and never count as connected.
TEST(PROSODY_SUITE, UntrustedServerCertificateFailsTheConnection) {
  Stack stack;
  Connection connection(stack, /*trust_test_ca=*/false);
  ASSERT_TRUE(connection.listener.WaitDisconnected());
  EXPECT_EQ(connection.listener.Disconnects(), std::vector{gloox::ConnTlsFailed});
  EXPECT_EQ(connection.listener.connects, 0);
}

TEST(PROSODY_SUITE, UnreadableCaFileNeverFallsBackToAPlainStream) {
  Stack stack;
  Listener listener;
  im::IMClient client(stack.server.domain());
  client.setServerHost("127.0.0.1");
  client.setPort(stack.gate.port());
  // TLSOptional is what makes this test: it would permit a plain stream, yet a CA file that cannot
  // be read must end the connection with ConnTlsNotAvailable. The Connection helper requires TLS
  // and so cannot show this.
  client.setTls(gloox::TLSOptional);
  client.setCACerts({"/nonexistent/ca.pem"});
  client.registerConnectionListener(&listener);
  std::thread thread([&] { client.connect(true); });
  ASSERT_TRUE(listener.WaitDisconnected());
  thread.join();
  EXPECT_EQ(listener.Disconnects(), std::vector{gloox::ConnTlsNotAvailable});
  EXPECT_EQ(listener.connects, 0);
}

TEST(PROSODY_SUITE, LoginByAccountNameEmailAndPhone) {
  Stack stack;
  struct Case {
    std::string user, email, phone;
  };
  for (const Case& c :
       {Case{"10001", "", ""}, Case{"", "alice@example.org", ""}, Case{"", "", "13800000001"}}) {
    // Lives for one pass of the loop, so each login is closed before the next one uses the same
    // account and resource.
    Connection connection(stack);
    ASSERT_TRUE(connection.Login(c.user, c.email, c.phone, kAliceDigest))
        << c.user << c.email << c.phone;
    EXPECT_TRUE(connection.client.authed());
    EXPECT_EQ(connection.client.jid().full(), "10001@localhost/windows");
    EXPECT_EQ(connection.client.email(), "alice@example.org");
    EXPECT_EQ(connection.client.phone(), "13800000001");
    EXPECT_EQ(connection.client.unboundEmail(), "");
  }
}

TEST(PROSODY_SUITE, MessageBetweenTwoLoggedInConnections) {
  Stack stack;
  Connection alice(stack), bob(stack);
  ASSERT_TRUE(alice.Login("10001", "", "", kAliceDigest));
  ASSERT_TRUE(bob.Login("", "bob@example.org", "", kBobDigest));
  EXPECT_EQ(bob.client.unboundEmail(), "bob.new@example.org");
  // Addressed to Bob's full JID, with non-ASCII text to check that UTF-8 survives the whole path.
  alice.SendChat("10002@localhost/windows", "你好, Bob");
  ASSERT_TRUE(bob.messages.WaitCount(1));
  EXPECT_EQ(bob.messages.bodies.front(), "你好, Bob");
}

TEST(PROSODY_SUITE, BothDirectionsAtOnceOverOneTlsSession) {
  // Each side sends while it receives: the send thread encrypts while the
  // connect thread decrypts on the same TLS session.
  Stack stack;
  Connection alice(stack), bob(stack);
  ASSERT_TRUE(alice.Login("10001", "", "", kAliceDigest));
  ASSERT_TRUE(bob.Login("10002", "", "", kBobDigest));
  constexpr int kCount = 300;
  // Both senders run at the same time, so that each client is encrypting and decrypting during the
  // same stretch.
  std::thread from_alice([&] {
    for (int i = 0; i < kCount; ++i) alice.SendChat("10002@localhost/windows", std::to_string(i));
  });
  std::thread from_bob([&] {
    for (int i = 0; i < kCount; ++i) bob.SendChat("10001@localhost/windows", std::to_string(i));
  });
  from_alice.join();
  from_bob.join();
  ASSERT_TRUE(alice.messages.WaitCount(kCount));
  ASSERT_TRUE(bob.messages.WaitCount(kCount));
  for (int i = 0; i < kCount; ++i) {
    // The i-th message received must be the i-th sent, so a loss, a duplicate or a swap shows up
    // as a mismatch.
    EXPECT_EQ(alice.messages.bodies[i], std::to_string(i));
    EXPECT_EQ(bob.messages.bodies[i], std::to_string(i));
  }
  EXPECT_TRUE(alice.listener.Disconnects().empty());
  EXPECT_TRUE(bob.listener.Disconnects().empty());
}

TEST(PROSODY_SUITE, DisconnectDrainsQueuedStanzasInOrder) {
  Stack stack;
  Connection bob(stack);
  ASSERT_TRUE(bob.Login("10002", "", "", kBobDigest));
  {
    Connection alice(stack);
    ASSERT_TRUE(alice.Login("10001", "", "", kAliceDigest));
    for (int i = 1; i <= 3; ++i) alice.SendChat("10002@localhost/windows", std::to_string(i));
    // Follows the three sends at once, without waiting for the queue to empty. Bob can receive
    // "1", "2", "3" only if disconnect() writes out what is still queued before it closes.
    alice.client.disconnect(gloox::ConnUserDisconnected);
    // The disconnect has been reported exactly once by the time disconnect() returns.
    EXPECT_EQ(alice.listener.Disconnects(), std::vector{gloox::ConnUserDisconnected});
  }
  ASSERT_TRUE(bob.messages.WaitCount(3));
  EXPECT_EQ(bob.messages.bodies, (std::vector<std::string>{"1", "2", "3"}));
}

// Both logins use the resource "windows" and therefore the same full JID, 10001@localhost/windows.
// The server keeps the newer one and closes the older with a stream error.
TEST(PROSODY_SUITE, SecondLoginWithTheSameResourceEndsTheFirstWithConflict) {
  Stack stack;
  Connection first(stack);
  ASSERT_TRUE(first.Login("10001", "", "", kAliceDigest));
  Connection second(stack);
  ASSERT_TRUE(second.Login("10001", "", "", kAliceDigest));
  ASSERT_TRUE(first.listener.WaitDisconnected());
  EXPECT_EQ(first.listener.Disconnects(), std::vector{gloox::ConnStreamError});
  EXPECT_EQ(first.client.streamError(), 3);  // conflict
  EXPECT_TRUE(second.client.authed());
}

TEST(PROSODY_SUITE, RefusedLoginsReportNotAuthorized) {
  Stack stack;
  struct Case {
    std::string user, email, digest;
  };
  // Four different causes must all come back as kNonSaslNotAuthorized, so the caller cannot tell
  // an unknown account from a wrong password.
  for (const Case& c : {Case{"10001", "", kBobDigest},                 // wrong password
                        Case{"19999", "", kAliceDigest},               // unknown account
                        Case{"", "nobody@example.org", kAliceDigest},  // unknown e-mail
                        Case{"10001", "", "alice123"}}) {              // not a digest
    Connection connection(stack);
    EXPECT_FALSE(connection.Login(c.user, c.email, "", c.digest)) << c.user << c.email;
    EXPECT_EQ(connection.client.authError(), gloox::kNonSaslNotAuthorized);
    ASSERT_TRUE(connection.listener.WaitDisconnected());
    EXPECT_EQ(connection.listener.Disconnects(), std::vector{gloox::ConnAuthenticationFailed});
    EXPECT_FALSE(connection.client.authed());
  }
}

}  // namespace
}  // namespace xmpptest
