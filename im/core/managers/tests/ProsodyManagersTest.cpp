// The root object and its managers against a real Prosody behind the
// connection-challenge gateway, with the operator's server modules.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "../src/ManagerBaseImpl.h"
#include "TestHelpers.h"
#include "imcore/Protocol.h"
#include "managers/RosterManager.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"

namespace managertest {
namespace {

// The digests differ from one another, so that passing Bob's for Alice's account produces a
// refusal; the third is the one that tests register with or set as a new password.
const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');
const std::string kNewDigest(64, 'c');

testsupport::ProsodyOptions Options(std::vector<std::string> extra_config = {}) {
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.extra_modules = {"quorvane_auth", "quorvane_register", "quorvane_account", "private"};
  options.extra_config = std::move(extra_config);
  return options;
}

// The server, the gateway and the library's root object for this process.
class ProsodyManagers : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  // Brings things up in the order they depend on: server and accounts, the gateway in front of the
  // server's client port, domain and settings before Run, then the connection. caCerts and
  // connectionKey are overwritten here, so a caller's settings matter for other fields such as the
  // ping timings. If an ASSERT fails, GoogleTest skips the test body but still calls TearDown.
  void Start(im::ClientSettings settings = {}, std::vector<std::string> extra_config = {}) {
    server = std::make_unique<testsupport::ProsodyServer>(Options(std::move(extra_config)));
    server->CreateAccount("10001", kAliceDigest);
    server->CreateAccount("10002", kBobDigest);
    gate = std::make_unique<testsupport::ChallengeGate>(server->c2s_port());
    im::protocol::SetImDomain(server->domain());
    settings.caCerts = {server->ca_cert_path().string()};
    settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
    im::SetClientSettings(settings);
    root = static_cast<im::ManagerBaseImpl*>(im::ManagerBase::GetInstance());
    ASSERT_EQ(root->Run(), 0);
    account = root->GetAccountManager();
    ASSERT_EQ(account->AddCallBack(&events), 0);
    ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0);
  }
  void TearDown() override {
    // account is null when Start failed before the getter, or when a test has already given its
    // use back; releasing again would upset the count.
    if (account) {
      account->RemoveCallBack(&events);
      root->Release();
    }
    // Taken down in the reverse order of Start, so the client is gone before the gateway and the
    // server it talks to.
    im::ManagerBase::DeleteInstance();
    gate.reset();
    server.reset();
  }

  int Login(const std::string& user, const std::string& digest) {
    im::LoginInfo login;
    login.FillByUID(im::UID(user + "@" + server->domain()), digest, im::OnlineStatusAvailable, u"",
                    "windows");
    return account->Login(login, 20000);
  }
  // The last verification code the server "sent" to the phone.
  std::string CodeFor(const std::string& target, const std::string& phone) {
    // An outbox line holds target, country, number and code: "register 86 13900000001 123456"
    // yields "123456" for that target and number. The file is read to its end because a later line
    // supersedes an earlier one; the country is not compared, and no match gives an empty string.
    std::ifstream in(server->data_dir() / "sms_outbox.txt");
    std::string line, code;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string t, country, number, value;
      fields >> t >> country >> number >> value;
      if (t == target && number == phone) code = value;
    }
    return code;
  }

  std::unique_ptr<testsupport::ProsodyServer> server;
  std::unique_ptr<testsupport::ChallengeGate> gate;
  im::ManagerBaseImpl* root = nullptr;
  im::AccountManager* account = nullptr;
  EventRecorder events;
};

TEST_F(ProsodyManagers, LoginPresenceAndLogoutEventsInOrder) {
  EXPECT_EQ(Login("10001", kBobDigest), 26);
  // A refused login ends the stream; connect again.
  ASSERT_TRUE(events.WaitFor("disconnect false 0"));
  ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0);
  events.Clear();

  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  EXPECT_EQ(Login("10001", kAliceDigest), 18);
  EXPECT_EQ(account->SetPresence(im::OnlineStatusAway, u"busy"), 0);
  EXPECT_EQ(account->Logout(true), 0);
  EXPECT_FALSE(root->IsConnected());
  // Logout has told its events by the time it returns, so the list is compared without waiting.
  // The three trailing spaces in the login entry come from the empty fields after the user's
  // address.
  EXPECT_EQ(events.Events(),
            (std::vector<std::string>{"login 10001@localhost   ", "presence 1 windows",
                                      "presence 3 windows", "prelogout", "disconnect false 0",
                                      "logout"}));
  EXPECT_EQ(account->Logout(true), 10);
}

TEST_F(ProsodyManagers, ConflictIsReportedOnceWithTheConflictFlag) {
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  // A second login of the same account and resource replaces the session.
  im::IMClient other(server->domain());
  other.setServerHost("127.0.0.1");
  other.setPort(gate->port());
  other.setTls(gloox::TLSRequired);
  other.setCACerts({server->ca_cert_path().string()});
  other.setConnectionKey(testsupport::ChallengeGate::DefaultKey());
  other.setUsername("10001");
  other.setPassword(kAliceDigest);
  // Has to match the resource used by Login, otherwise the server would keep both sessions.
  other.setResource("windows");
  other.setLoginRequested(true);
  // A blocking connect runs until the link ends, so it needs its own thread; the disconnect below
  // ends it before the join.
  std::thread thread([&] { other.connect(true); });
  ASSERT_TRUE(events.WaitFor("disconnect true 1"));
  EXPECT_FALSE(root->IsConnected());
  // Disconnecting after the conflict succeeds but must not add a second notice, hence the counts
  // that follow.
  EXPECT_EQ(root->Disconnect(), 0);
  EXPECT_EQ(events.Count("disconnect true 1"), 1u);
  EXPECT_EQ(events.Count("disconnect false 0"), 0u);
  other.disconnect(gloox::ConnUserDisconnected);
  thread.join();
}

// The refusal's code 50 is 31 + 1 + 18: service-unavailable stands at index 18 in the condition
// table.
TEST_F(ProsodyManagers, PingIsAnsweredAfterTheLoginAndRefusedBefore) {
  im::ConnectionManager* connection = root->GetConnectionManager();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0);  // already connected
  // Before the login the server refuses the ping: an error answer's code.
  EXPECT_EQ(connection->Ping(10000), 50);  // service-unavailable
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  EXPECT_EQ(connection->Ping(-1), 0);
  im::ConnectionStatistics statistics;
  EXPECT_EQ(connection->GetStatistics(statistics), 0);
  EXPECT_GT(statistics.words[im::ConnectionStatistics::kXmppSent], 0);
  EXPECT_EQ(statistics.words[im::ConnectionStatistics::kTotalSent],
            statistics.words[im::ConnectionStatistics::kXmppSent]);
  EXPECT_EQ(statistics.words[im::ConnectionStatistics::kMeetingFirst], 0);
  root->Release();
}

class ProsodyPing : public ProsodyManagers {
 protected:
  void SetUp() override {
    im::ClientSettings settings;
    // 5 ticks of 20 ms make a ping every 100 ms, and an answer is awaited for 500 ms, so a silent
    // server shows after roughly 600 ms.
    settings.pingTickMs = 20;
    settings.pingEveryTicks = 5;
    settings.pingTimeoutMs = 500;
    Start(settings);
  }
};

TEST_F(ProsodyPing, ASilentServerIsDisconnectedAfterThePingTimeOut) {
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  // Pings every 100 ms are answered: the link stays.
  im::ConnectionManager* connection = root->GetConnectionManager();
  EXPECT_EQ(connection->Ping(5000), 0);
  root->Release();
  // SIGSTOP freezes the server with its sockets still open, so no closed connection gives it away
  // and the missing ping answer has to.
  ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
  // The result is kept instead of asserted here, because a failed ASSERT would return with the
  // server still frozen.
  const bool lost = events.WaitFor("disconnect false 0");
  kill(server->pid(), SIGCONT);
  ASSERT_TRUE(lost);
  EXPECT_FALSE(root->IsConnected());
  EXPECT_EQ(events.Count("disconnect false 0"), 1u);
}

TEST_F(ProsodyManagers, RegistrationByPhoneWithTheCodeTheServerSent) {
  const std::string phone = "13900000001";
  EXPECT_EQ(account->VerifyPhone("86", phone, "000000", 10000), 513);  // no code yet
  ASSERT_EQ(account->RequestVerifyCode("86", phone, 10000), 0);
  const std::string code = CodeFor("register", phone);
  ASSERT_EQ(code.size(), 6u);
  // The server picks the code, so it could be 111111 itself; the alternative makes sure the wrong
  // code differs.
  const std::string wrong = code == "111111" ? "222222" : "111111";
  EXPECT_EQ(account->VerifyPhone("86", phone, wrong, 10000), 513);

  im::RegInfo reg;
  reg.FillByPhone("86", phone, kNewDigest, u"新用户");
  std::string created;
  // Registration depends on an accepted code: it gives 507 until VerifyPhone has succeeded,
  // although a code was already sent.
  EXPECT_EQ(account->Register(reg, created, 10000), 507);  // not verified
  ASSERT_EQ(account->VerifyPhone("86", phone, code, 10000), 0);
  ASSERT_EQ(account->Register(reg, created, 10000), 0);
  EXPECT_EQ(created, "20001");
  // The phone now belongs to an account.
  EXPECT_EQ(account->RequestVerifyCode("86", phone, 10000), 511);
  reg.regType = -1;
  EXPECT_EQ(account->Register(reg, created, 10000), -1);

  im::LoginInfo login;
  login.FillByPhone(phone, kNewDigest, im::OnlineStatusAvailable, u"", "windows");
  ASSERT_EQ(account->Login(login, 20000), 0);
  // The login was made by phone, yet the event carries the account's address 20001@localhost, with
  // the phone as its last field after two empty ones.
  EXPECT_EQ(events.Events().front(), "login 20001@localhost   " + phone);
}

class ProsodyExpiredCodes : public ProsodyManagers {
 protected:
  // With a lifetime of 0 a code has expired by the time it is presented, which separates "expired"
  // (510, or 28 when binding) from "wrong" (513, or 27).
  void SetUp() override { Start({}, {"quorvane_authcode_lifetime = 0"}); }
};

TEST_F(ProsodyExpiredCodes, AnExpiredCodeIsReported) {
  ASSERT_EQ(account->RequestVerifyCode("86", "13900000003", 10000), 0);
  EXPECT_EQ(account->VerifyPhone("86", "13900000003", CodeFor("register", "13900000003"), 10000),
            510);
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  // The 1 asks for a code to bind a phone, filed under "bindphone" in the outbox; the binding test
  // shows 2 being turned down with 7.
  ASSERT_EQ(account->RequestAuthCode("86", "13900000004", 1, 10000), 0);
  EXPECT_EQ(account->BindPhone("86", "13900000004", CodeFor("bindphone", "13900000004"), 10000),
            28);
}

TEST_F(ProsodyManagers, PhoneAndEmailBindingAndPasswordChange) {
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  const std::string phone = "13900000002";
  EXPECT_EQ(account->RequestAuthCode("86", phone, 2, 10000), 7);
  ASSERT_EQ(account->RequestAuthCode("86", phone, 1, 10000), 0);
  const std::string code = CodeFor("bindphone", phone);
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(account->BindPhone("86", phone, code == "111111" ? "222222" : "111111", 10000), 27);
  EXPECT_EQ(account->BindPhone("86", phone, code, 10000), 0);
  EXPECT_EQ(account->UnbindPhone(10000), 0);
  // Binding an email address takes the account's current digest; Bob's gives 42, the same code as
  // a wrong old digest in ChangePassword.
  EXPECT_EQ(account->BindEmail("alice.new@example.org", kBobDigest, 10000), 42);
  EXPECT_EQ(account->BindEmail("alice.new@example.org", kAliceDigest, 10000), 0);

  EXPECT_EQ(account->ChangePassword(kBobDigest, kNewDigest, 10000), 42);
  ASSERT_EQ(account->ChangePassword(kAliceDigest, kNewDigest, 10000), 0);
  ASSERT_EQ(account->Logout(false), 0);
  // Without this, the wait for the disconnect after the refused login could be met by an event
  // left from the logout.
  events.Clear();

  ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0);
  EXPECT_EQ(Login("10001", kAliceDigest), 26);
  ASSERT_TRUE(events.WaitFor("disconnect false 0"));
  ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0);
  ASSERT_EQ(Login("10001", kNewDigest), 0);
  // The phone was unbound and the email kept, so the last field is empty and the entry ends in a
  // space.
  EXPECT_TRUE(events.WaitFor("login 10001@localhost  alice.new@example.org "));
}

TEST_F(ProsodyManagers, OwnVCardIsStoredAndReadBack) {
  im::WideVCard card;
  card.setNickname(u"\u5c0f\u5f20");
  card.setSex(u"\u5973");
  card.setName(u"\u5f20", u"\u4e09");
  card.setBday(u"1990-02-03");
  // The length is given because the data holds a zero byte: 0x89, P, N, G, 0 and 0xff are 6 bytes,
  // and a plain C string would end after 4.
  card.setPhoto(u"image/png", std::string("\x89PNG\0\xff", 6));
  card.addEmail(u"alice@example.org", im::WideVCard::AddrTypeInet | im::WideVCard::AddrTypePref);
  card.addTelephone(u"+86 139", im::WideVCard::AddrTypeCell);
  card.setOrganization(u"\u516c\u53f8", {u"R&D"});

  im::WideVCard out;
  // Connected but not logged in gives 17; after the logout at the end the connection is gone too,
  // and the same calls give 10.
  EXPECT_EQ(account->GetOwnVCard(&out, 10000), 17);
  EXPECT_EQ(account->StoreOwnVCard(card, 10000), 17);
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  // Nothing stored yet: the server has no vCard for the account.
  EXPECT_EQ(account->GetOwnVCard(&out, 10000), 19);
  EXPECT_EQ(account->GetOwnVCard(nullptr, 10000), 19);

  ASSERT_EQ(account->StoreOwnVCard(card, 10000), 0);
  im::WideVCard back;
  // Filled beforehand to show that reading clears a field that the stored card does not have.
  back.setFormattedname(u"stale");
  ASSERT_EQ(account->GetOwnVCard(&back, 10000), 0);
  EXPECT_TRUE(back.formattedname().empty());
  EXPECT_EQ(back.nickname(), card.nickname());
  EXPECT_EQ(back.sex(), u"\u5973");
  EXPECT_EQ(back.name().family, u"\u5f20");
  EXPECT_EQ(back.name().given, u"\u4e09");
  EXPECT_EQ(back.bday(), u"1990-02-03");
  EXPECT_TRUE(back.photoSet());
  EXPECT_EQ(back.photo().type, u"image/png");
  EXPECT_EQ(back.photo().binval, card.photo().binval);
  ASSERT_EQ(back.emailAddresses().size(), 1u);
  EXPECT_EQ(back.emailAddresses().front().userid, u"alice@example.org");
  EXPECT_TRUE(back.emailAddresses().front().pref);
  ASSERT_EQ(back.telephone().size(), 1u);
  EXPECT_TRUE(back.telephone().front().cell);
  EXPECT_EQ(back.org().units, std::list<std::u16string>{u"R&D"});

  // A second store replaces the first.
  im::WideVCard smaller;
  smaller.setNickname(u"n2");
  ASSERT_EQ(account->StoreOwnVCard(smaller, 10000), 0);
  ASSERT_EQ(account->GetOwnVCard(&out, 10000), 0);
  EXPECT_EQ(out.nickname(), u"n2");
  EXPECT_TRUE(out.sex().empty());
  EXPECT_TRUE(out.emailAddresses().empty());

  ASSERT_EQ(account->Logout(false), 0);
  EXPECT_EQ(account->GetOwnVCard(&out, 10000), 10);
  EXPECT_EQ(account->StoreOwnVCard(card, 10000), 10);
}

TEST_F(ProsodyManagers, ServerRestartIsReportedAndTheLibraryReconnects) {
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  server->Restart();
  ASSERT_TRUE(events.WaitFor("disconnect false 0"));
  EXPECT_FALSE(root->IsConnected());
  ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0);
  EXPECT_EQ(Login("10001", kAliceDigest), 0);
}

TEST_F(ProsodyManagers, ConnectRightAfterARefusedLoginConnectsEveryTime) {
  for (int round = 0; round < 90; ++round) {
    // An event left from an earlier round would end the wait below at once, before this round's
    // link has ended.
    events.Clear();
    ASSERT_EQ(Login("10001", kBobDigest), 26) << round;
    // The server ends the stream; the next attempt starts as soon as the
    // library has told of it.
    ASSERT_TRUE(events.WaitFor("disconnect false 0")) << round;
    ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0) << round;
  }
  EXPECT_EQ(Login("10001", kAliceDigest), 0);
}

// The same without waiting for the disconnect event: when the refusal is
// told, the refused link has ended, and a Connect made at once starts a new
// one (it neither finds the old one still up nor waits for it).
TEST_F(ProsodyManagers, ConnectAtOnceAfterARefusedLoginConnectsEveryTime) {
  for (int round = 0; round < 90; ++round) {
    ASSERT_EQ(Login("10001", kBobDigest), 26) << round;
    EXPECT_FALSE(root->IsConnected()) << round;
    ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0) << round;
  }
  EXPECT_EQ(Login("10001", kAliceDigest), 0);
}

TEST_F(ProsodyManagers, ABurstOfLargeMessagesAfterTheLoginKeepsTheLink) {
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "\u4e2d";  // 12,000 bytes of UTF-8
  for (int i = 0; i < 20; ++i) {
    auto* message = new gloox::Tag("message");
    message->addAttribute("to", "10002@" + server->domain());
    message->addAttribute("type", "chat");
    new gloox::Tag(message, "body", text);
    // send takes ownership of the tag and deletes it, and the body belongs to its parent message,
    // so nothing is freed here. Twenty bodies of 12,000 bytes make 240,000 bytes.
    root->Client().send(message);
  }
  // The ping's answer comes after the server has taken all twenty.
  im::ConnectionManager* connection = root->GetConnectionManager();
  EXPECT_EQ(connection->Ping(20000), 0);
  root->Release();
  EXPECT_TRUE(root->IsConnected());
  EXPECT_EQ(events.Count("disconnect false 0"), 0u);
  EXPECT_EQ(events.Count("disconnect false 2"), 0u);
}

TEST_F(ProsodyManagers, RunConnectStopCyclesLeaveNoThreadsOrDescriptors) {
  ASSERT_EQ(Login("10001", kAliceDigest), 0);
  // The callback and the getter's use are given back by hand, and account is set to null so that
  // TearDown does not do it again.
  account->RemoveCallBack(&events);
  root->Release();
  account = nullptr;
  ASSERT_EQ(root->Stop(), 0);
  const size_t threads = ThreadCount();
  const size_t descriptors = DescriptorCount();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(root->Run(), 0);
    // Stop is called with the link up, so it has to close the connection itself; a descriptor left
    // open in each cycle would add 100.
    ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), 20000), 0) << i;
    ASSERT_EQ(root->Stop(), 0);
  }
  // The first count may include a thread still leaving: counts may fall.
  EXPECT_LE(SettledThreadCount(threads), threads);
  EXPECT_LE(DescriptorCount(), descriptors);
}

}  // namespace
}  // namespace managertest
