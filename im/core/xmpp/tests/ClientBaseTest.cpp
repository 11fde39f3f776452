// The client base over real loopback sockets against a scripted server, and
// its queues with an in-process connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "FakeServer.h"
#include "TestSupport.h"
#include "testsupport/Net.h"
#include "xmpp/IMClient.h"

namespace xmpptest {
namespace {

// Offers iq-auth and no starttls. With TLS disabled this is enough for the listener to hear that
// the stream is connected.
const std::string kIqAuthFeatures =
    "<stream:features><auth xmlns='http://jabber.org/features/iq-auth'/></stream:features>";

// A client connecting on its own "IM.ConnectThread" to the fake server.
struct Session {
  // Every setting must be made here, before the last line of the constructor starts connecting. A
  // test that needs another setting before the connect, such as a short handshake time-out, builds
  // its client by hand instead.
  explicit Session(uint16_t port, const std::string& key = gloox::kDefaultConnectionKey)
      : client("example.org") {
    client.setTls(gloox::TLSDisabled);
    client.setServerHost("127.0.0.1");
    client.setPort(port);
    client.setConnectionKey(key);
    client.registerConnectionListener(&listener);
    client.logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, &log);
    // connect(true) also runs the receive loop, so it returns only when the link has ended or
    // could not be made. connect_result is written on this thread: join connect_thread before
    // reading it.
    connect_thread = std::thread([this] { connect_result = client.connect(true); });
  }
  // The disconnect comes first because it makes connect(true) return; joining before it could wait
  // without end. The join is needed since destroying a joinable std::thread terminates the
  // process. A test that has already joined the thread leaves it not joinable, and a failed ASSERT
  // is covered as well.
  ~Session() {
    client.disconnect(gloox::ConnUserDisconnected);
    if (connect_thread.joinable()) connect_thread.join();
  }

  // The stream counts as logged in (the login itself is shown in LoginTest):
  // stanzas addressed to it are handled from now on.
  void LoggedIn() { client.markAuthed(true); }

  // Declared before the client, so that the listener and the log outlive the client that reports
  // to them.
  Listener listener;
  LogCollector log;
  im::IMClient client;
  std::thread connect_thread;
  bool connect_result = false;
};

TEST(Connect, StreamUpAfterChallengeAndFeatures) {
  FakeServer server;
  Session session(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, kIqAuthFeatures));
  ASSERT_TRUE(session.listener.WaitConnected());
  EXPECT_EQ(session.client.state(), gloox::StateConnected);
  // This id comes from the server's stream header. OpenStream can be given another one, as the
  // test with two links does with "s2".
  EXPECT_EQ(session.client.streamId(), "s1");
}

TEST(Connect, WrongChallengeAnswerEndsTheConnection) {
  FakeServer server;
  Session session(server.port(), "not-the-server-key-0");
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  const std::string challenge = TestChallenge();
  peer->Send(challenge);
  // 28 characters are the Base64 form of the 20-byte HMAC-SHA1, so this read stops exactly where
  // the client's stream header begins.
  const auto answer = peer->ReadBytes(28);
  ASSERT_TRUE(answer);
  EXPECT_NE(*answer, gloox::ChallengeAnswerBase64(gloox::kDefaultConnectionKey, challenge));
  // The client sends its stream header right behind the answer, without waiting to hear whether
  // the answer was accepted. Reading the header too leaves nothing unread, so the close below is a
  // plain end and not a reset.
  ASSERT_TRUE(peer->ReadUntil("version='1.0'>"));
  peer->Close();  // what the gateway does with a wrong answer
  ASSERT_TRUE(session.listener.WaitDisconnected());
  // A close after the challenge was answered and before any server header is reported as a failed
  // key check. The same close on an open stream gives ConnStreamClosed.
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnProxyAuthFailed});
  EXPECT_TRUE(session.log.Has(gloox::LogLevelError, "connection key does not match"));
  EXPECT_EQ(session.listener.connects, 0);
  session.connect_thread.join();
}

// A server that refuses what the client is still sending ends the stream
// with an error and closes at once, the client's data unread (the close
// resets the link). The error is still read and reported, not a plain close.
TEST(Connect, StreamErrorBeforeAnAbruptCloseIsReported) {
  // Whether the error text or the reset reaches the client first is a matter of timing, so one
  // passing round would prove little. Each round leaves up to 20 x 12,000 = 240,000 characters of
  // bodies unread at the server.
  for (int round = 0; round < 20; ++round) {
    FakeServer server;
    Session session(server.port());
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, kIqAuthFeatures));
    ASSERT_TRUE(session.listener.WaitConnected());
    const std::string body(12000, 'x');
    for (int i = 0; i < 20; ++i) {
      auto* message = new gloox::Tag("message");
      // The constructor hangs the new tag on its parent, so the pointer need not be kept; the body
      // goes out as part of the message.
      new gloox::Tag(message, "body", body);
      session.client.send(message);
    }
    peer->Send(
        "<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
        "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>XML stanza is too big</text>"
        "</stream:error></stream:stream>");
    peer->Close();
    ASSERT_TRUE(session.listener.WaitDisconnected()) << round;
    EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnStreamError}) << round;
    EXPECT_EQ(session.client.streamErrorText(), "XML stanza is too big") << round;
    session.connect_thread.join();
  }
}

TEST(Connect, RefusedConnectIsAFailure) {
  testsupport::RefusingTcpPort nobody;
  Session session(nobody.port());
  ASSERT_TRUE(session.listener.WaitDisconnected());
  // The join makes the connecting thread's write to connect_result visible here.
  session.connect_thread.join();
  EXPECT_FALSE(session.connect_result);
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnConnectionRefused});
  EXPECT_TRUE(session.log.Has(gloox::LogLevelError, "127.0.0.1: connection refused"));
  EXPECT_EQ(session.client.state(), gloox::StateDisconnected);
}

TEST(Connect, ListenerThatNeverAnswersLeavesTheStreamDownUntilTheCallerGivesUp) {
  FakeServer server;  // accepts at TCP level, never sends the challenge
  Session session(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  // The caller's own connect time-out passes without a stream.
  EXPECT_FALSE(session.listener.WaitConnected(300ms));
  session.client.disconnect(gloox::ConnUserDisconnected);
  session.connect_thread.join();
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnUserDisconnected});
  EXPECT_EQ(session.listener.connects, 0);
}

// The connect time-out covers the whole handshake: a server that accepts the
// connection and then never speaks, or stops after the challenge, ends the
// attempt as a connect that takes too long does, without anybody giving up.
TEST(Connect, ServerThatNeverCompletesTheHandshakeEndsTheLinkAfterTheTimeOut) {
  // The two rounds stop the handshake at different points: in the first the client still waits for
  // the challenge, in the second it has answered and sent its header but gets no header back. Both
  // must end with the same error.
  for (const bool sends_challenge : {false, true}) {
    SCOPED_TRACE(sends_challenge ? "silent after the challenge" : "silent from the start");
    FakeServer server;
    Listener listener;
    LogCollector log;
    im::IMClient client("example.org");
    client.setTls(gloox::TLSDisabled);
    client.setServerHost("127.0.0.1");
    client.setPort(server.port());
    // Set before the connecting thread starts, which is why this test does not use Session: its
    // constructor already connects.
    client.setHandshakeTimeout(300);
    client.registerConnectionListener(&listener);
    client.logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, &log);
    std::thread connect_thread([&] { client.connect(true); });
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    if (sends_challenge) {
      peer->Send(TestChallenge());
      ASSERT_TRUE(peer->ReadUntil("version='1.0'>"));
    }
    ASSERT_TRUE(listener.WaitDisconnected());
    // No disconnect is called in this test, so the join returns only if the time-out itself
    // stopped the receive loop.
    connect_thread.join();  // the receive loop ended by itself
    EXPECT_EQ(listener.Disconnects(), std::vector{gloox::ConnIoError});
    EXPECT_EQ(listener.connects, 0);
    EXPECT_TRUE(log.Has(gloox::LogLevelError, "did not complete the stream handshake in time"));
    EXPECT_EQ(client.state(), gloox::StateDisconnected);
  }
}

// Once the stream is up its deadline no longer applies.
TEST(Connect, HandshakeTimeOutEndsWithTheHandshake) {
  FakeServer server;
  Listener listener;
  im::IMClient client("example.org");
  client.setTls(gloox::TLSDisabled);
  client.setServerHost("127.0.0.1");
  client.setPort(server.port());
  client.setHandshakeTimeout(300);
  client.registerConnectionListener(&listener);
  std::thread connect_thread([&] { client.connect(true); });
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, kIqAuthFeatures));
  ASSERT_TRUE(listener.WaitConnected());
  // Well past the deadline, the link is still up.
  EXPECT_FALSE(listener.WaitDisconnected(900ms));
  EXPECT_EQ(client.state(), gloox::StateConnected);
  client.disconnect(gloox::ConnUserDisconnected);
  connect_thread.join();
  EXPECT_EQ(listener.Disconnects(), std::vector{gloox::ConnUserDisconnected});
}

TEST(Connect, SilentAddressTimesOutAfterFiveSeconds) {
  // A listener whose backlog is full drops further connection attempts.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // On Linux a backlog of 0 still leaves room for one finished connection, hence two fillers: the
  // first takes that place and the second finds the queue full.
  ASSERT_EQ(::listen(listener, 0), 0);
  // The bind above left the port at 0, so the kernel chose one. getsockname writes it into
  // address, from where the fillers and the tested connect take it.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because a filler that finds the queue full would otherwise hold up the test in
    // its own connect.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  gloox::LogSink sink;
  LogCollector log;
  sink.registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, &log);
  // sin_port is in network byte order while this function takes a host-order port, hence ntohs.
  // The last argument is the time-out in seconds, as the log line below shows. The result is a
  // descriptor, or a ConnectionError with its sign turned. The fillers stay open until after the
  // call, to keep the queue full.
  const int result = gloox::DNS::connect("127.0.0.1", ntohs(address.sin_port), sink, 5);
  EXPECT_EQ(result, -gloox::ConnIoError);
  EXPECT_TRUE(log.Has(gloox::LogLevelError, "timeout(5 seconds)."));
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(Connect, ImmediateConnectReturnsABlockingSocket) {
  FakeServer server;
  gloox::LogSink sink;
  const int fd = gloox::DNS::connect("127.0.0.1", server.port(), sink, 5);
  ASSERT_GE(fd, 0);
  // The flag must be clear on the returned socket, however the connect with its time-out was
  // carried out: a write on a non-blocking socket would fail with EAGAIN when the buffer is full
  // instead of waiting.
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  int keepalive = 0;
  socklen_t size = sizeof keepalive;
  ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepalive, &size);
  EXPECT_EQ(keepalive, 1);
  ::close(fd);
}

TEST(Connect, UnknownHostIsADnsError) {
  gloox::LogSink sink;
  // The .invalid top-level domain is reserved and never resolves, so the result does not depend on
  // the network the test runs in.
  EXPECT_EQ(gloox::DNS::connect("no-such-host.invalid", 5222, sink, 5), -gloox::ConnDnsError);
}

TEST(Connect, WithoutSrvRecordsTheDomainItselfOnPort5222IsTried) {
  gloox::LogSink sink;
  LogCollector log;
  sink.registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, &log);
  const auto hosts = gloox::DNS::resolve("no-such-domain.invalid", sink);
  // The map holds the domain itself as its only entry. resolve does not check that the name has an
  // address, so even a domain that cannot exist is returned.
  EXPECT_EQ(hosts, (gloox::DNS::HostMap{{"no-such-domain.invalid", 5222}}));
  EXPECT_TRUE(
      log.Has(gloox::LogLevelWarning,
              "notice: no SRV record found for no-such-domain.invalid, using default port."));
}

TEST(Stream, MalformedXmlIsAnsweredWithRestrictedXml) {
  FakeServer server;
  Session session(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, kIqAuthFeatures));
  ASSERT_TRUE(session.listener.WaitConnected());
  // The end tag of message arrives while body is still open, which no XML parser may accept. The
  // client does not have to be logged in for this: the text fails in the parser, before any
  // handler is concerned.
  peer->Send("<message><body>x</message>");
  // Reading up to the closing tag shows that the client still sends its error and ends its stream
  // properly before it closes the socket, which WaitClosed then checks.
  const auto reply = peer->ReadUntil("</stream:stream>");
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("<stream:error><restricted-xml "
                        "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"),
            std::string::npos);
  EXPECT_TRUE(peer->WaitClosed());
  ASSERT_TRUE(session.listener.WaitDisconnected());
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnParseError});
  EXPECT_TRUE(session.log.Has(gloox::LogLevelError, "parse error: <message><body>x</message>"));
}

TEST(Stream, PolicyViolationIsAStreamErrorWithItsCondition) {
  FakeServer server;
  Session session(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  // The last argument is whatever follows the server's header, here an error in place of the
  // features. The stream therefore ends before it counts as connected, and connects stays 0.
  ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey,
                         "<stream:error><policy-violation "
                         "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/><text "
                         "xmlns='urn:ietf:params:xml:ns:xmpp-streams'>too many</text>"
                         "<limit xmlns='urn:quorvane:errors'/></stream:error>"));
  ASSERT_TRUE(session.listener.WaitDisconnected());
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnStreamError});
  EXPECT_EQ(session.listener.connects, 0);
  // 14 is the value under which policy-violation is reported. The three children of the error end
  // up in three places: the condition here, the text in streamErrorText and the element of the
  // foreign namespace in streamErrorAppCondition.
  EXPECT_EQ(session.client.streamError(), 14);
  EXPECT_EQ(session.client.streamErrorText(), "too many");
  // The tag is handed over to the caller, so the unique_ptr frees it.
  std::unique_ptr<gloox::Tag> app(session.client.streamErrorAppCondition());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->name(), "limit");
}

TEST(Stream, MissingVersionIsAStreamVersionError) {
  FakeServer server;
  Session session(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  // The handshake is written out because OpenStream would send a complete header; the one below
  // lacks only the version attribute.
  peer->Send(TestChallenge());
  ASSERT_TRUE(peer->ReadUntil("version='1.0'>"));
  peer->Send(
      "<stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='x'>");
  ASSERT_TRUE(session.listener.WaitDisconnected());
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnStreamVersionError});
}

TEST(Stream, PeerCloseIsReportedOnceAfterEverythingReceivedWasHandled) {
  FakeServer server;
  Session session(server.port());
  struct Counter : gloox::MessageHandler {
    // Runs on the client's parse thread while the test reads the count from its own, so both go
    // through the monitor.
    void handleMessage(gloox::Tag*, gloox::MessageSession*) override {
      monitor.Update([&] { ++count; });
    }
    Monitor monitor;
    int count = 0;
  } counter;
  session.client.registerMessageHandler(&counter);
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, kIqAuthFeatures));
  ASSERT_TRUE(session.listener.WaitConnected());
  // Without this the client would not yet hand the messages to the handler, and the count would
  // stay at 0.
  session.LoggedIn();
  std::string burst;
  for (int i = 0; i < 50; ++i) burst += "<message from='a@example.org'><body>m</body></message>";
  peer->Send(burst);
  // The close follows directly behind the burst, so the client may see the end of the link while
  // most of the 50 messages still wait to be parsed.
  peer->Close();
  ASSERT_TRUE(session.listener.WaitDisconnected());
  // Read without a further wait: when the disconnect is reported, all 50 messages must already
  // have been handled. A report that overtook the parse queue would show a smaller count here.
  EXPECT_EQ(counter.monitor.Read([&] { return counter.count; }), 50);
  session.connect_thread.join();
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnStreamClosed});
  // The handler is a local declared after the session and so is destroyed before it. It must be
  // unregistered first, or the client would keep a pointer to a dead object.
  session.client.removeMessageHandler(&counter);
}

TEST(Stream, PeerThatStopsReadingCannotBlockTheEndOfTheConnection) {
  FakeServer server;
  Session session(server.port());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, kIqAuthFeatures));
  ASSERT_TRUE(session.listener.WaitConnected());
  // Far more than the socket buffers hold: the send thread ends up blocked
  // in a write the peer never reads.
  for (int i = 0; i < 200; ++i) {
    // 200 messages of 64 KiB make 12.5 MiB. The peer reads none of it.
    gloox::Tag* message = new gloox::Tag("message");
    new gloox::Tag(message, "body", std::string(64 * 1024, 'q'));
    session.client.send(message);
  }
  // This wait is expected to time out: it proves that the sending is really stuck before the
  // server ends its side, so that the rest of the test covers the blocked case.
  EXPECT_FALSE(session.client.waitForSendingCompleted(200));
  peer->ShutdownWrite();  // the server ends its stream but keeps the socket
  ASSERT_TRUE(session.listener.WaitDisconnected());
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnStreamClosed});
  session.connect_thread.join();
  // After the end nothing may count as still being sent. If the blocked write or the stanzas
  // behind it were left over, this wait would fail after its time-out.
  EXPECT_TRUE(session.client.waitForSendingCompleted(10000));
}

TEST(Stream, LargeStanzaArrivesWhole) {
  FakeServer server;
  Session session(server.port());
  struct Bodies : gloox::MessageHandler {
    void handleMessage(gloox::Tag* stanza, gloox::MessageSession*) override {
      // findChild is used without a null check because the one message this test sends has a body.
      // The text is copied into the test's own list, so nothing refers to the stanza once the
      // handler has returned.
      const std::string body = stanza->findChild("body")->cdata();
      monitor.Update([&] { bodies.push_back(body); });
    }
    Monitor monitor;
    std::vector<std::string> bodies;
  } bodies;
  session.client.registerMessageHandler(&bodies);
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, kIqAuthFeatures));
  ASSERT_TRUE(session.listener.WaitConnected());
  session.LoggedIn();
  // Compared as a whole below, so a piece lost, doubled or swapped where the stanza was split into
  // several reads would show.
  const std::string text(9000, 'x');
  peer->Send("<message from='a@example.org'><body>" + text + "</body></message>");
  ASSERT_TRUE(bodies.monitor.WaitFor([&] { return !bodies.bodies.empty(); }));
  EXPECT_EQ(bodies.bodies.front(), text);
  session.client.removeMessageHandler(&bodies);
}

TEST(Stream, ParseQueueIsBounded) {
  FakeServer server;
  Session session(server.port());
  // The first message blocks the parse thread until the test lets it go, so
  // received text piles up in the parse queue.
  struct Blocker : gloox::MessageHandler {
    void handleMessage(gloox::Tag*, gloox::MessageSession*) override {
      monitor.Update([&] { entered = true; });
      // Later messages pass straight through, since released stays true. The 60 s bound lets the
      // parse thread go on even if the test fails before it releases the handler.
      monitor.WaitFor([&] { return released; }, 60s);
    }
    Monitor monitor;
    bool entered = false;
    bool released = false;
  } blocker;
  session.client.registerMessageHandler(&blocker);
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_TRUE(OpenStream(*peer, gloox::kDefaultConnectionKey, kIqAuthFeatures));
  ASSERT_TRUE(session.listener.WaitConnected());
  session.LoggedIn();
  peer->Send("<message from='a@example.org'><body>first</body></message>");
  // Only now is the parse thread known to be held. Sending the large chunks earlier could let some
  // of them be parsed, and the queue might not fill up.
  ASSERT_TRUE(blocker.monitor.WaitFor([&] { return blocker.entered; }));
  const std::string chunk = "<message><body>" + std::string(1 << 20, 'y') + "</body></message>";
  // Sends about 20 MiB (20 chunks of just over 1 MiB each) on its own thread, so that the test can
  // watch the log even if a Send blocks because the client has stopped reading.
  std::thread writer([&] {
    for (int i = 0; i < 20; ++i) peer->Send(chunk);
  });
  ASSERT_TRUE(session.log.monitor.WaitFor(
      [&] {
        // WaitFor runs this under the log's monitor, so the lines cannot change while they are
        // searched. The second part of each entry is the message text.
        for (const auto& line : session.log.lines) {
          if (line.second.find("parse queue full") != std::string::npos) return true;
        }
        return false;
      },
      30s));
  // The parse thread sits in the handler until this point, so it is let go before the end of the
  // connection is awaited.
  blocker.monitor.Update([&] { blocker.released = true; });
  ASSERT_TRUE(session.listener.WaitDisconnected());
  EXPECT_EQ(session.listener.Disconnects(), std::vector{gloox::ConnIoError});
  writer.join();
  session.client.removeMessageHandler(&blocker);
}

// --- Queues, drain and TLS pieces with an in-process connection -------------

struct Local {
  // Leaves the client in the middle of the handshake: the challenge is answered and the client's
  // header written, but no server header has come. A test can still change settings before it
  // calls OpenStream, which feeds the server's header and features.
  explicit Local(bool tls = false) : client("example.org") {
    client.setServerHost("127.0.0.1");
    client.setPort(5222);
    connection = new RecordingConnection(&client);
    client.setConnectionImpl(connection);
    if (tls) {
      // The engine has to be in place before connect. Without tls there is none and engine stays
      // null, so only tests that pass true may use it.
      engine = new RecordingTls(&client);
      client.setEncryptionImpl(engine);
    } else {
      client.setTls(gloox::TLSDisabled);
    }
    client.registerConnectionListener(&listener);
    EXPECT_TRUE(client.connect(false));
    Receive(TestChallenge());
    EXPECT_TRUE(connection->WaitWritten("version='1.0'>"));
  }
  void Receive(const std::string& bytes) { client.handleReceivedData(connection, bytes); }
  void OpenStream(const std::string& features) {
    Receive(std::string(kStreamHeaderFromServer) + features);
  }

  // Declared before the client so that it outlives the client, which holds a pointer to it.
  Listener listener;
  im::IMClient client;
  RecordingConnection* connection;
  RecordingTls* engine = nullptr;
};

TEST(Send, DisconnectDrainsQueuedStanzasInOrderBeforeTheClosingTag) {
  Local local;
  local.OpenStream(kIqAuthFeatures);
  ASSERT_TRUE(local.listener.WaitConnected());
  for (int i = 1; i <= 3; ++i) {
    gloox::Tag* message = new gloox::Tag("message");
    message->addAttribute("id", "m" + std::to_string(i));
    local.client.send(message);
  }
  local.client.disconnect(gloox::ConnUserDisconnected);
  // Read without waiting: disconnect returns only after the queue has been drained and the closing
  // tag written.
  const std::string written = local.connection->Written();
  const auto m1 = written.find("id='m1'"), m2 = written.find("id='m2'"),
             m3 = written.find("id='m3'"), end = written.find("</stream:stream>");
  // Only the end needs a check of its own. find gives npos, the largest value, for a missing text:
  // a missing id then fails one of the comparisons below, but a missing closing tag would let m3 <
  // end pass.
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(m1, m2);
  EXPECT_LT(m2, m3);
  EXPECT_LT(m3, end);
  EXPECT_EQ(local.listener.Disconnects(), std::vector{gloox::ConnUserDisconnected});
}

// A server that ends the connection as soon as the client's closing tag
// arrives: its end is seen (by the receive thread) while the client's own
// disconnect is still draining the send queue.
class ClosesOnClosingTag : public RecordingConnection {
 public:
  using RecordingConnection::RecordingConnection;
  // Records the data first and then lets a second thread report the server's end, as a real
  // receive thread would. The join keeps send from returning until that report has been handled,
  // so the report always falls inside the client's disconnect; it must not wait for this send, or
  // both would block. The comparison relies on the closing tag being written on its own.
  bool send(const std::string& data) override {
    RecordingConnection::send(data);
    if (data == "</stream:stream>") {
      std::thread receive_thread(
          [this] { handler_->handleDisconnect(this, gloox::ConnStreamClosed); });
      receive_thread.join();
    }
    return true;
  }
};

TEST(Send, ServerEndProvokedByTheClosingTagIsReportedAsTheUsersDisconnect) {
  Listener listener;
  im::IMClient client("example.org");
  client.setServerHost("127.0.0.1");
  client.setPort(5222);
  client.setTls(gloox::TLSDisabled);
  auto* connection = new ClosesOnClosingTag(&client);
  client.setConnectionImpl(connection);
  client.registerConnectionListener(&listener);
  ASSERT_TRUE(client.connect(false));
  client.handleReceivedData(connection, TestChallenge());
  client.handleReceivedData(connection, std::string(kStreamHeaderFromServer) + kIqAuthFeatures);
  ASSERT_TRUE(listener.WaitConnected());
  client.disconnect(gloox::ConnUserDisconnected);
  // Exactly one report, with the user's reason: the server's end arrived first, but it came while
  // the user's disconnect was under way and must not replace or double it.
  EXPECT_EQ(listener.Disconnects(), std::vector{gloox::ConnUserDisconnected});
}

// A connection whose receive loop runs until the client stops it, as a
// socket's does; it records whether the server had ended its side when the
// client closed it, and (from the client's log) when the client waits for
// that end.
class ReceivingConnection : public RecordingConnection, public gloox::LogHandler {
 public:
  using RecordingConnection::RecordingConnection;
  // The log line is the only sign the test gets that the client has begun to wait, so its wording
  // is part of what this test depends on.
  void handleLog(gloox::LogLevel, gloox::LogArea, const std::string& message) override {
    if (message.find("waiting for the server to end") != std::string::npos)
      monitor.Update([&] { waiting = true; });
  }
  // Runs until the client stops it or, as a socket's loop does when the
  // server closes the connection, reports the server's end.
  gloox::ConnectionError receive() override {
    monitor.Update([&] { receiving = true; });
    bool ended = false;
    // stopped is looked at first: once the client has stopped the loop, ended stays false and no
    // server end is reported, even if serverEnded is set too. The same holds when the 60 s run
    // out.
    monitor.WaitFor([&] { return stopped || (ended = serverEnded); }, 60s);
    if (!ended) return gloox::ConnNotConnected;
    handler_->handleDisconnect(this, gloox::ConnStreamClosed);
    return gloox::ConnStreamClosed;
  }
  void disconnect() override {
    monitor.Update([&] { stopped = true; });
  }
  void cleanup() override {
    monitor.Update([&] {
      // Only the first close counts. A later cleanup, when serverEnded may have become true, must
      // not turn a premature close into a pass.
      if (closes++ == 0) closedAfterServerEnd = serverEnded;
    });
    RecordingConnection::cleanup();
  }
  // Shared between the receive thread, the disconnecting thread and the test, so these fields are
  // written only inside monitor.Update.
  bool receiving = false;
  bool stopped = false;
  bool waiting = false;
  bool serverEnded = false;  // set by the test: the server closes the connection
  int closes = 0;
  bool closedAfterServerEnd = false;
};

// The client closes its socket only once the server has answered its
// closing tag: a server that sees the connection end first may drop the
// stanzas it has not read yet.
TEST(Send, DisconnectClosesTheSocketOnlyAfterTheServerEndedTheStream) {
  Listener listener;
  im::IMClient client("example.org");
  client.setServerHost("127.0.0.1");
  client.setPort(5222);
  client.setTls(gloox::TLSDisabled);
  auto* connection = new ReceivingConnection(&client);
  client.setConnectionImpl(connection);
  client.registerConnectionListener(&listener);
  client.logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, connection);
  std::thread receiving([&] { client.connect(true); });
  // Makes sure the receive loop is running before any data is fed in, so that the later disconnect
  // finds a loop to stop, as it would on a socket.
  ASSERT_TRUE(connection->monitor.WaitFor([&] { return connection->receiving; }));
  client.handleReceivedData(connection, TestChallenge());
  client.handleReceivedData(connection, std::string(kStreamHeaderFromServer) + kIqAuthFeatures);
  ASSERT_TRUE(listener.WaitConnected());

  // On its own thread because disconnect waits for the server's end, which this test has to supply
  // meanwhile.
  std::thread closing([&] { client.disconnect(gloox::ConnUserDisconnected); });
  // The server answers once the client waits for it, or after the client
  // closed without waiting.
  ASSERT_TRUE(connection->monitor.WaitFor(
      [&] { return connection->waiting || connection->closes > 0; }));
  connection->monitor.Update([&] { connection->serverEnded = true; });
  // Both threads must be done before the results are read: after the joins no more closes or
  // reports can come from them.
  closing.join();
  receiving.join();
  // The connection is also the log handler, so the log must let go of it before the client is torn
  // down.
  client.logInstance().removeLogHandler(connection);
  EXPECT_TRUE(connection->monitor.Read([&] { return connection->closedAfterServerEnd; }));
  EXPECT_EQ(listener.Disconnects(), std::vector{gloox::ConnUserDisconnected});
}

// A message handler that, once called, waits to be released and then sends
// a message of its own.
class LateSender : public gloox::MessageHandler {
 public:
  // The handler and the test take turns through three flags: handling_ says that the stanza has
  // arrived, released_ is the test's permission to go on, and done_ says that the late message has
  // been handed to send.
  explicit LateSender(gloox::ClientBase& client) : client_(client) {}
  // On "ClientBase::ParseThread".
  void handleMessage(gloox::Tag*, gloox::MessageSession*) override {
    monitor_.Update([&] { handling_ = true; });
    monitor_.WaitFor([&] { return released_; });
    auto* message = new gloox::Tag("message");
    message->addAttribute("to", "late@example.org");
    client_.send(message);
    monitor_.Update([&] { done_ = true; });
  }
  bool WaitHandling() {
    return monitor_.WaitFor([&] { return handling_; });
  }
  void Release() {
    monitor_.Update([&] { released_ = true; });
  }
  bool WaitDone() {
    return monitor_.WaitFor([&] { return done_; });
  }

 private:
  gloox::ClientBase& client_;
  Monitor monitor_;
  bool handling_ = false;
  bool released_ = false;
  bool done_ = false;
};

// A handler still busy with a stanza of an ended link may send when the next
// link is up. What it sends belongs to the ended link: on the next one it
// would be out of place, and before that link's challenge answer the
// gateway would take it for a wrong answer.
TEST(Send, WhatAHandlerOfAnEndedLinkSendsNeverReachesTheNextLink) {
  FakeServer server;
  Session session(server.port());
  auto first = server.Accept();
  ASSERT_TRUE(first);
  ASSERT_TRUE(OpenStream(*first, gloox::kDefaultConnectionKey, kIqAuthFeatures));
  ASSERT_TRUE(session.listener.WaitConnected());
  session.LoggedIn();
  LateSender handler(session.client);
  session.client.registerMessageHandler(&handler);
  first->Send("<message from='a@example.org'><body>hi</body></message>");
  ASSERT_TRUE(handler.WaitHandling());

  // The handler is still inside the first link's message here and is released only when the second
  // stream is up, so the parse thread of the ended link is still at work while the next link is
  // made.
  session.client.disconnect(gloox::ConnUserDisconnected);
  // Joined first, because assigning a new thread to a std::thread that is still joinable
  // terminates the process.
  session.connect_thread.join();
  session.client.beginConnectAttempt();
  session.connect_thread =
      std::thread([&] { session.connect_result = session.client.connect(true); });
  auto second = server.Accept();
  ASSERT_TRUE(second);
  ASSERT_TRUE(OpenStream(*second, gloox::kDefaultConnectionKey, kIqAuthFeatures, "s2"));
  handler.Release();
  ASSERT_TRUE(handler.WaitDone());
  // Whatever was queued for the second link goes out before this.
  auto* after = new gloox::Tag("presence");
  // Serves as a marker. Stanzas leave in the order they were queued, so a late message accepted
  // for the second link would stand before this id in the text read below.
  after->addAttribute("id", "after");
  session.client.send(after);
  const auto text = second->ReadUntil("after");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("late@example.org"), std::string::npos) << *text;
  session.client.removeMessageHandler(&handler);
}

TEST(Send, TlsFailureSkipsTheClosingTag) {
  Local local;
  local.OpenStream(kIqAuthFeatures);
  ASSERT_TRUE(local.listener.WaitConnected());
  local.client.disconnect(gloox::ConnTlsFailed);
  // Only the closing tag is left out: the stream is no longer usable after a TLS failure, but the
  // disconnect is still reported once with its own reason.
  EXPECT_EQ(local.connection->Written().find("</stream:stream>"), std::string::npos);
  EXPECT_EQ(local.listener.Disconnects(), std::vector{gloox::ConnTlsFailed});
}

TEST(Send, StanzaQueuedWhileDisconnectedIsDroppedButCounted) {
  Local local;
  local.client.disconnect(gloox::ConnUserDisconnected);
  // Taken after the disconnect, so it already holds all the connection wrote, and the comparison
  // below sees only what the later send might add.
  const std::string before = local.connection->Written();
  local.client.send(new gloox::Tag("message"));
  ASSERT_TRUE(local.client.waitForSendingCompleted(10000));
  EXPECT_EQ(local.connection->Written(), before);
  // The counters follow what was given to send and not what reached the wire: the dropped message
  // counts once by its kind and once in the total.
  EXPECT_EQ(local.client.getStatistics().messageStanzasSent, 1);
  EXPECT_EQ(local.client.getStatistics().totalStanzasSent, 1);
}

TEST(Send, DisconnectWhileNotConnectedOnlyWakesTheParser) {
  Local local;
  local.client.disconnect(gloox::ConnUserDisconnected);
  // The second call finds no connection and must not report again; the listener therefore sees one
  // disconnect for two calls.
  local.client.disconnect(gloox::ConnUserDisconnected);
  EXPECT_EQ(local.listener.Disconnects().size(), 1u);
  // Called with the largest 32-bit value, the wait has to end because the parsing is done and not
  // because its time ran out.
  EXPECT_TRUE(local.client.waitForParsingCompleted(0xFFFFFFFFu));
}

TEST(Tls, StartTlsThenLargeStanzaGoesToTheEngineIn4000BytePieces) {
  Local local(/*tls=*/true);
  local.OpenStream(
      "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>");
  ASSERT_TRUE(local.connection->WaitWritten("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"));
  local.Receive("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  // After the handshake a new stream header goes out through the engine.
  ASSERT_TRUE(local.engine->monitor.WaitFor([&] { return !local.engine->pieces.empty(); }));
  EXPECT_NE(local.engine->pieces.front().find("<stream:stream to='example.org'"),
            std::string::npos);
  // The first header was sent in plain, so the stream starts over after the handshake. These are
  // the features of the second stream, and only they bring it up.
  local.OpenStream(kIqAuthFeatures);
  ASSERT_TRUE(local.listener.WaitConnected());
  EXPECT_TRUE(local.client.encryptionActive());

  gloox::Tag* message = new gloox::Tag("message");
  // The tags around the text, <message><body></body></message>, take 32 characters, so the stanza
  // comes to 9000 characters in all.
  new gloox::Tag(message, "body", std::string(9000 - 32, 'z'));
  // Taken before the send, since the message belongs to the client afterwards and may be gone.
  const size_t size = message->xml().size();
  local.client.send(message);
  ASSERT_TRUE(local.client.waitForSendingCompleted(10000));
  const auto pieces = local.engine->monitor.Read([&] { return local.engine->pieces; });
  ASSERT_GE(pieces.size(), 4u);
  const auto n = pieces.size();
  // Counted from the end, because the new stream header went through the engine earlier. The 9000
  // characters are cut into 4000 + 4000 + 1000, so the last piece is size - 8000.
  EXPECT_EQ(pieces[n - 3].size(), 4000u);
  EXPECT_EQ(pieces[n - 2].size(), 4000u);
  EXPECT_EQ(pieces[n - 1].size(), size - 8000);
}

TEST(Tls, RequiredButNotOfferedEndsWithTlsNotAvailable) {
  Local local(/*tls=*/true);
  // The constructor has already connected, but the setting is weighed only when the features
  // arrive, so a change made here still counts.
  local.client.setTls(gloox::TLSRequired);
  local.OpenStream(kIqAuthFeatures);
  ASSERT_TRUE(local.listener.WaitDisconnected());
  EXPECT_EQ(local.listener.Disconnects(), std::vector{gloox::ConnTlsNotAvailable});
  EXPECT_EQ(local.listener.connects, 0);
}

TEST(Tls, OfferedButNoEngineNeverFallsBackToPlain) {
  Local local;  // TLS disabled: no engine
  local.client.setTls(gloox::TLSOptional);
  // iq-auth is offered beside starttls on purpose: a login in plain would be possible, yet the
  // client must end the connection, since it was told to use TLS where offered and has no engine
  // for it.
  local.OpenStream(
      "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
      "<auth xmlns='http://jabber.org/features/iq-auth'/></stream:features>");
  ASSERT_TRUE(local.listener.WaitDisconnected());
  EXPECT_EQ(local.listener.Disconnects(), std::vector{gloox::ConnTlsNotAvailable});
  EXPECT_EQ(local.listener.connects, 0);
}

TEST(Tls, CertificateRefusedByAListenerFailsTheConnection) {
  Local local(/*tls=*/true);
  // Set before the handshake starts, because the listener is asked about the certificate during
  // it. Its refusal ends the connection as a TLS failure, although the engine itself raised no
  // objection.
  local.listener.accept_certificate = false;
  local.OpenStream(
      "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>");
  ASSERT_TRUE(local.connection->WaitWritten("<starttls"));
  local.Receive("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
  ASSERT_TRUE(local.listener.WaitDisconnected());
  EXPECT_EQ(local.listener.Disconnects(), std::vector{gloox::ConnTlsFailed});
}

}  // namespace
}  // namespace xmpptest
