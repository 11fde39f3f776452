// The root object against a scripted XMPP server on loopback, for what a real
// server will not do on request: refuse the stream with policy-violation,
// ping the client, never answer a ping.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "TestHelpers.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"

namespace managertest {
namespace {

// Accepts one client, sends the 26-byte challenge, takes the answer and the
// stream header, opens its own stream and then plays `script`.
class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedServer&)>;

  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 4);
    socklen_t length = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    shutdown(listener_, SHUT_RDWR);
    if (client_ >= 0) shutdown(client_, SHUT_RDWR);
    Join();
    close(listener_);
    if (client_ >= 0) close(client_);
  }
  int port() const { return port_; }

  void Send(const std::string& text) { ::send(client_, text.data(), text.size(), MSG_NOSIGNAL); }
  // Reads until `needle` has arrived (true) or the client closed (false).
  bool ReadUntil(const std::string& needle) {
    char buffer[4096];
    while (received_.find(needle) == std::string::npos) {
      pollfd entry{client_, POLLIN, 0};
      if (poll(&entry, 1, 20000) <= 0) return false;
      const ssize_t n = recv(client_, buffer, sizeof(buffer), 0);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // After the script has ended (Join).
  const std::string& Received() const { return received_; }
  // The id of the n-th (0-based) IQ whose text holds `marker`; "" when absent.
  std::string IqId(const std::string& marker, int n) {
    size_t from = 0;
    for (;;) {
      const size_t start = received_.find("<iq", from);
      if (start == std::string::npos) return {};
      const size_t end = received_.find("</iq>", start);
      const std::string iq = received_.substr(start, end == std::string::npos ? end : end - start);
      from = start + 3;
      if (iq.find(marker) == std::string::npos) continue;
      if (n-- > 0) continue;
      std::smatch match;
      if (std::regex_search(iq, match, std::regex("id=['\"]([^'\"]+)['\"]"))) return match[1];
      return {};
    }
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  void Close() { shutdown(client_, SHUT_RDWR); }

 private:
  void Serve() {
    client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0) return;
    Send(std::string(26, 'C'));
    if (!ReadUntil("<stream:stream")) return;
    if (!ReadUntil(">")) return;
    Send(
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
        "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' "
        "version='1.0'>");
    script_(*this);
  }

  Script script_;
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::string received_;
  std::thread thread_;
};

class Scripted : public ::testing::Test {
 protected:
  void SetUp() override {
    im::protocol::SetImDomain("localhost");
    im::ClientSettings settings;
    settings.requireTls = false;  // the scripted server speaks plain XMPP
    im::SetClientSettings(settings);
    root = im::ManagerBase::GetInstance();
    ASSERT_EQ(root->Run(), 0);
    account = root->GetAccountManager();
    account->AddCallBack(&events);
  }
  void TearDown() override {
    account->RemoveCallBack(&events);
    root->Release();
    im::ManagerBase::DeleteInstance();
  }
  im::ManagerBase* root = nullptr;
  im::AccountManager* account = nullptr;
  EventRecorder events;
};

const char kPolicyViolation[] =
    "<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
    "</stream:error></stream:stream>";

TEST_F(Scripted, PolicyViolationWhileConnectingGives54) {
  ScriptedServer server([](ScriptedServer& s) { s.Send(kPolicyViolation); });
  EXPECT_EQ(root->Connect("127.0.0.1", server.port(), 20000), 54);
  EXPECT_FALSE(root->IsConnected());
  EXPECT_TRUE(events.WaitFor("disconnect false 2"));
}

TEST_F(Scripted, PolicyViolationOnAnOpenLinkIsReportedEveryTime) {
  for (int i = 1; i <= 2; ++i) {
    ScriptedServer server([](ScriptedServer& s) {
      s.Send("<stream:features/>");
      s.ReadUntil("never");  // until the client goes
    });
    ASSERT_EQ(root->Connect("127.0.0.1", server.port(), 20000), 0);
    EXPECT_TRUE(root->IsConnected());
    // Not a reply: the server ends the stream on its own.
    server.Send(kPolicyViolation);
    ASSERT_TRUE(events.monitor.WaitFor([&] { return events.events.size() == size_t(i); }));
  }
  EXPECT_EQ(events.Count("disconnect false 2"), 2u);
}

// The disconnection notice runs under no lock of the manager: a callback may
// wait for another thread that adds or removes account callbacks, and a
// callback removed on another thread is not running once removal returns.
TEST_F(Scripted, DisconnectCallbacksMayWaitForAnotherThreadChangingTheCallbacks) {
  struct HandsOff : EventRecorder {
    im::AccountManager* account = nullptr;
    im::AccountManagerCallBack* other = nullptr;
    int changed = -1;  // what the other thread's removal returned
    void OnDisconnect(bool, int) override {
      // Another thread changes the callbacks while this call runs; waiting
      // for it only bounds a deadlock.
      std::thread changer([this] {
        const int result = account->RemoveCallBack(other);
        monitor.Update([&] { changed = result; });
      });
      const bool done = monitor.WaitFor([&] { return changed != -1; });
      changer.join();
      EXPECT_TRUE(done) << "removing a callback waited for the running notice";
    }
  } hands_off;
  EventRecorder other;
  hands_off.account = account;
  hands_off.other = &other;
  ASSERT_EQ(account->AddCallBack(&hands_off), 0);
  ASSERT_EQ(account->AddCallBack(&other), 0);

  ScriptedServer server([](ScriptedServer& s) {
    s.Send("<stream:features/>");
    s.ReadUntil("never");
  });
  ASSERT_EQ(root->Connect("127.0.0.1", server.port(), 20000), 0);
  server.Send(kPolicyViolation);
  ASSERT_TRUE(hands_off.monitor.WaitFor([&] { return hands_off.changed != -1; }));
  EXPECT_EQ(hands_off.monitor.Read([&] { return hands_off.changed; }), 0);
  // Removed before its turn came: never called.
  EXPECT_TRUE(other.Events().empty());
  EXPECT_EQ(account->RemoveCallBack(&hands_off), 0);
}

TEST_F(Scripted, ServerPingsAreAnsweredAndUnansweredPingsTimeOut) {
  ScriptedServer server([](ScriptedServer& s) {
    s.Send("<stream:features/>");
    s.Send("<iq type='get' id='srv1' from='localhost'><ping xmlns='urn:xmpp:ping'/></iq>");
    s.ReadUntil("never");
  });
  ASSERT_EQ(root->Connect("127.0.0.1", server.port(), 20000), 0);
  im::ConnectionManager* connection = root->GetConnectionManager();
  // This server answers nothing.
  EXPECT_EQ(connection->Ping(200), 4);
  root->Release();
  root->Disconnect();
  server.Join();  // the script ends when the client has gone
  const std::string& received = server.Received();
  const size_t answer = received.find("id='srv1'") != std::string::npos
                            ? received.find("id='srv1'")
                            : received.find("id=\"srv1\"");
  ASSERT_NE(answer, std::string::npos) << received;
  const size_t start = received.rfind("<iq", answer);
  const std::string iq = received.substr(start, received.find("</iq>", answer) - start);
  EXPECT_NE(iq.find("result"), std::string::npos) << iq;
  EXPECT_NE(iq.find("urn:xmpp:ping"), std::string::npos) << iq;
}

TEST_F(Scripted, ALateAnswerDoesNotCompleteTheNextRequest) {
  Monitor script_state;
  bool first_timed_out = false;
  ScriptedServer server([&](ScriptedServer& s) {
    s.Send("<stream:features/>");
    ASSERT_TRUE(s.ReadUntil("authcode"));
    const std::string first = s.IqId("authcode", 0);
    // Answer the first request only after its caller gave up and the second
    // request is out; the second gets a refusal.
    ASSERT_TRUE(script_state.WaitFor([&] { return first_timed_out; }));
    ASSERT_TRUE(s.ReadUntil("</iq>") && s.ReadUntil("13900000002"));
    s.ReadUntil("</iq>");
    const std::string second = s.IqId("authcode", 1);
    s.Send("<iq type='result' id='" + first + "' from='localhost'/>");
    s.Send("<iq type='error' id='" + second +
           "' from='localhost'><error type='cancel'><conflict "
           "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
    s.ReadUntil("never");
  });
  ASSERT_EQ(root->Connect("127.0.0.1", server.port(), 20000), 0);
  EXPECT_EQ(account->RequestVerifyCode("86", "13900000001", 200), 503);
  script_state.Update([&] { first_timed_out = true; });
  EXPECT_EQ(account->RequestVerifyCode("86", "13900000002", 20000), 511);
  root->Disconnect();
}

TEST_F(Scripted, ALoginWithoutAnswerTimesOutAndClosesTheLink) {
  ScriptedServer server([](ScriptedServer& s) {
    s.Send("<stream:features/>");
    s.ReadUntil("never");  // the login request stays unanswered
  });
  ASSERT_EQ(root->Connect("127.0.0.1", server.port(), 20000), 0);
  im::LoginInfo login;
  login.FillByUID(im::UID("10001@localhost"), std::string(64, 'a'), im::OnlineStatusAvailable, u"",
                  "windows");
  EXPECT_EQ(account->Login(login, 300), 4);
  // The abandoned login cannot complete later: the link is closed.
  EXPECT_FALSE(root->IsConnected());
  EXPECT_TRUE(events.WaitFor("disconnect false 0"));
}

}  // namespace
}  // namespace managertest
