// The contact manager against a real Prosody with the operator's modules:
// this process hosts the user 10001 through the IM library's root object;
// 10002 is a second IM library in a client-driver process.
#include <gloox/parser.h>
#include <gloox/taghandler.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

#include "crypto/Encoding.h"
#include "im/Contacts.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/FileService.h"
#include "testsupport/Monitor.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;

const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');
const std::string kCarolDigest(64, 'c');
constexpr int kWaitMs = 20000;  // only bounds a hang

std::string Hex(const std::string& bytes) { return bytes.empty() ? "-" : crypto::HexEncode(bytes); }

// Every contact event as one line of text, in order.
class ContactEvents : public im::ContactManagerCallback {
 public:
  void OnRosterReceived(im::WideRoster* roster) override {
    std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
    roster->GetGroups(groups);
    size_t items = 0;
    for (const auto& entry : groups) items += entry.second.size();
    Add("roster " + std::to_string(items));
  }
  void OnSubscription(const im::UID& uid, int& kind, const std::u16string& message) override {
    Add("subscription " + uid.ToString() + " " + std::to_string(kind) + " " + WideToUtf8(message));
  }
  void OnContactRemoved(const im::UID& uid) override { Add("removed " + uid.ToString()); }
  void OnChatMessage(const im::UID& uid, const std::u16string& text, const std::u16string& markup,
                     int64_t time) override {
    Add("chat " + uid.ToString() + " " + std::to_string(time) + " " + Hex(WideToUtf8(text)) + " " +
        Hex(WideToUtf8(markup)));
  }
  void OnRosterPresence(im::WideRosterItem& item, const std::string& resource, int presence,
                        const std::u16string&) override {
    Add("presence " + item.jid() + " " + std::to_string(presence));
    Add("shown " + item.jid() + " " + std::to_string(presence) + " " + resource + " " +
        std::to_string(item.resources().size()));
  }
  void OnNonRosterPresence(im::UID uid, const std::string&, int presence,
                           const std::u16string&) override {
    Add("stranger " + uid.ToString() + " " + std::to_string(presence));
  }

  bool WaitFor(const std::string& event) {
    return monitor.WaitFor([&] { return Find(event); });
  }
  // Waits for `event` and takes it off the list.
  bool Take(const std::string& event) {
    return monitor.WaitFor([&] {
      for (auto it = events.begin(); it != events.end(); ++it) {
        if (*it == event) {
          events.erase(it);
          return true;
        }
      }
      return false;
    });
  }
  bool Seen(const std::string& prefix) {
    return monitor.Read([&] {
      for (const auto& e : events) {
        if (e.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
  }
  std::vector<std::string> Starting(const std::string& prefix) {
    return monitor.Read([&] {
      std::vector<std::string> out;
      for (const auto& e : events) {
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
      }
      return out;
    });
  }

  testsupport::Monitor monitor;
  std::vector<std::string> events;

 private:
  bool Find(const std::string& event) {
    for (const auto& e : events) {
      if (e == event) return true;
    }
    return false;
  }
  void Add(std::string event) {
    monitor.Update([&] { events.push_back(std::move(event)); });
  }
};

testsupport::ProsodyOptions Options(uint16_t avatar_port) {
  testsupport::ProsodyOptions options;
  options.require_encryption = true;
  options.extra_modules = {"quorvane_auth", "quorvane_contact", "private"};
  options.extra_config = {
      "quorvane_accounts = {"
      " [\"10001\"] = { email = \"alice@example.org\", phone = \"13800000001\", nick = \"Alice\" };"
      " [\"10002\"] = { email = \"bob@example.org\", phone = \"13800000002\", nick = \"Bob\","
      "   avatar = 1700000002 };"
      " [\"10003\"] = { email = \"carol@example.org\", phone = \"13800000003\", nick = \"Carol\","
      "   avatar = 1700000003 } }",
      // Repeated and unusable entries are skipped by the client.
      "quorvane_avatar_servers = { \"127.0.0.1:" + std::to_string(avatar_port) +
          "\", \"127.0.0.1:" + std::to_string(avatar_port) + "\", \"::1:7401\" }"};
  return options;
}

class ContactsOnProsody : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::FileService::Options files;
    files.data_dir = dir.path() / "files";
    file_service = std::make_unique<testsupport::FileService>(files);
    server = std::make_unique<testsupport::ProsodyServer>(Options(file_service->port()));
    server->CreateAccount("10001", kAliceDigest);
    server->CreateAccount("10002", kBobDigest);
    server->CreateAccount("10003", kCarolDigest);
    gate = std::make_unique<testsupport::ChallengeGate>(server->c2s_port());
    alice_jid = "10001@" + server->domain();
    bob_jid = "10002@" + server->domain();
    carol_jid = "10003@" + server->domain();

    im::protocol::SetImDomain(server->domain());
    im::ClientSettings settings;
    settings.caCerts = {server->ca_cert_path().string()};
    settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
    im::SetClientSettings(settings);
    root = im::ManagerBase::GetInstance();
    ASSERT_EQ(root->Run(), 0);
    contacts = root->GetContactManager();
    ASSERT_NE(contacts, nullptr);
    ASSERT_EQ(contacts->AddCallback(&events), 0);
    account = root->GetAccountManager();
    ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), kWaitMs), 0);
    im::LoginInfo login;
    login.FillByUID(im::UID(alice_jid), kAliceDigest, im::OnlineStatusAvailable, u"", "windows");
    ASSERT_EQ(account->Login(login, kWaitMs), 0);
    ASSERT_TRUE(events.WaitFor("roster 0"));
  }

  void TearDown() override {
    if (HasFailure() && server) std::cerr << "server log:\n" << server->ReadLog();
    bob.reset();
    if (contacts) {
      contacts->RemoveCallback(&events);
      root->Release();
    }
    if (account) root->Release();
    im::ManagerBase::DeleteInstance();
    gate.reset();
    server.reset();
    file_service.reset();
  }

  // Starts 10002 in a driver process, logged in.
  testsupport::ClientDriver& Bob() {
    bob = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir.path() / "bob", {}});
    EXPECT_EQ(bob->Command("connect 127.0.0.1 " + std::to_string(gate->port()) + " " +
                           server->domain() + " " + server->ca_cert_path().string()),
              "ok")
        << bob->Transcript();
    EXPECT_EQ(bob->Command("login 10002 " + kBobDigest), "ok") << bob->Transcript();
    return *bob;
  }

  // Alice and Bob see each other's presence.
  void BecomeFriends() {
    testsupport::ClientDriver& b = Bob();
    ASSERT_EQ(contacts->AddContact(im::UID(bob_jid), u"Bob", u"Friends", u"hi"), 0);
    ASSERT_EQ(b.Command("expect-event request " + alice_jid), "ok request " + alice_jid);
    ASSERT_EQ(b.Command("accept " + alice_jid), "ok");
    ASSERT_TRUE(events.Take("subscription " + bob_jid + " 2 "));
    // Bob asks back; Alice already sees him, so it is accepted without her.
    ASSERT_EQ(b.Command("subscribe " + alice_jid), "ok");
    ASSERT_EQ(b.Command("expect-event accepted " + alice_jid), "ok accepted " + alice_jid);
    ASSERT_EQ(b.Command("expect-event presence " + alice_jid), "ok presence " + alice_jid);
    ASSERT_TRUE(events.WaitFor("presence " + bob_jid + " 1"));
    // Alice's own acceptance went out before Bob heard of it; the server
    // answers this request after pushing the item that acceptance changed.
    ASSERT_EQ(contacts->RefreshRoster(kWaitMs), 0);
  }

  // Group name → bare JIDs, from a fresh snapshot.
  std::map<std::u16string, std::vector<std::string>> Groups() {
    im::WideRoster* roster = contacts->GetRoster();
    std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
    roster->GetGroups(groups);
    std::map<std::u16string, std::vector<std::string>> out;
    for (const auto& [name, items] : groups) {
      for (im::WideRosterItem* item : items) out[name].push_back(item->jid());
      out[name];
    }
    contacts->ReleaseRoster(roster);
    return out;
  }

  int SubscriptionOf(const std::string& jid) {
    im::WideRoster* roster = contacts->GetRoster();
    std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
    roster->GetGroups(groups);
    int subscription = -1;
    for (const auto& entry : groups) {
      for (im::WideRosterItem* item : entry.second) {
        if (item->jid() == jid) subscription = item->subscription();
      }
    }
    contacts->ReleaseRoster(roster);
    return subscription;
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::FileService> file_service;
  std::unique_ptr<testsupport::ProsodyServer> server;
  std::unique_ptr<testsupport::ChallengeGate> gate;
  std::unique_ptr<testsupport::ClientDriver> bob;
  std::string alice_jid, bob_jid, carol_jid;
  im::ManagerBase* root = nullptr;
  im::ContactManager* contacts = nullptr;
  im::AccountManager* account = nullptr;
  ContactEvents events;
};

TEST_F(ContactsOnProsody, SubscriptionHandshakeAutoAcceptAndPresenceBothWays) {
  BecomeFriends();
  EXPECT_EQ(SubscriptionOf(bob_jid), 8);
  // Alice never had to answer Bob's request.
  EXPECT_FALSE(events.Seen("subscription " + bob_jid + " 1"));
  EXPECT_EQ(Groups()[u"Friends"], std::vector<std::string>{bob_jid});

  // Presence both ways: Bob leaves, and Alice's change reaches Bob.
  EXPECT_EQ(account->SetPresence(im::OnlineStatusAway, u"lunch"), 0);
  EXPECT_EQ(bob->Command("quit"), "ok");
  EXPECT_TRUE(events.WaitFor("presence " + bob_jid + " 6"));
  const int status = bob->Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << bob->Transcript();
}

// A person logged in from two places is offline only when his last session
// is; a directed presence is taken per session as well.
TEST_F(ContactsOnProsody, AContactStaysOnlineWhileOneOfHisSessionsRemains) {
  BecomeFriends();
  ASSERT_TRUE(events.Take("shown " + bob_jid + " 1 driver 1"));
  testsupport::ClientDriver laptop({dir.path() / "bob-laptop", {}});
  ASSERT_EQ(laptop.Command("connect 127.0.0.1 " + std::to_string(gate->port()) + " " +
                           server->domain() + " " + server->ca_cert_path().string()),
            "ok");
  ASSERT_EQ(laptop.Command("login 10002 " + kBobDigest + " laptop"), "ok") << laptop.Transcript();
  ASSERT_EQ(laptop.Command("presence 3"), "ok") << laptop.Transcript();
  // The away laptop does not hide the available session.
  ASSERT_TRUE(events.Take("shown " + bob_jid + " 1 driver 2"));

  // The first session ends: Bob is shown away, from the laptop, not offline.
  const size_t offline_before = events.Starting("presence " + bob_jid + " 6").size();
  EXPECT_EQ(bob->Command("quit"), "ok");
  EXPECT_EQ(bob->Finish(), 0);
  ASSERT_TRUE(events.Take("shown " + bob_jid + " 3 laptop 1"));
  EXPECT_EQ(events.Starting("presence " + bob_jid + " 6").size(), offline_before);

  // The laptop tells Alice alone that it leaves, then that it is back:
  // each directed presence sets what she sees of that session.
  ASSERT_EQ(laptop.Command("directed-presence " + alice_jid + " 6"), "ok");
  ASSERT_TRUE(events.Take("shown " + bob_jid + " 6 laptop 0"));
  ASSERT_EQ(laptop.Command("directed-presence " + alice_jid + " 1"), "ok");
  ASSERT_TRUE(events.Take("shown " + bob_jid + " 1 laptop 1"));
  EXPECT_EQ(laptop.Command("quit"), "ok");
  EXPECT_TRUE(events.Take("shown " + bob_jid + " 6 laptop 0"));
  EXPECT_EQ(laptop.Finish(), 0);
}

// A roster read again keeps what is known of the contacts' sessions: the
// server does not send their presence again.
TEST_F(ContactsOnProsody, ARosterRefreshKeepsTheContactsSessions) {
  BecomeFriends();
  ASSERT_EQ(contacts->RefreshRoster(kWaitMs), 0);
  im::WideRoster* roster = contacts->GetRoster();
  std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
  roster->GetGroups(groups);
  bool online = false;
  for (im::WideRosterItem* item : groups[u"Friends"])
    if (item->jid() == bob_jid) online = item->online() && item->resource("driver") != nullptr;
  contacts->ReleaseRoster(roster);
  EXPECT_TRUE(online);
}

TEST_F(ContactsOnProsody, RequestsAreOfferedAndRefused) {
  testsupport::ClientDriver& b = Bob();
  // Bob asks Alice; she is not subscribed to him, so she is asked.
  ASSERT_EQ(b.Command("subscribe " + alice_jid), "ok");
  ASSERT_TRUE(events.WaitFor("subscription " + bob_jid + " 1 "));
  EXPECT_EQ(contacts->RefuseRequest(im::UID(bob_jid)), 0);
  EXPECT_EQ(b.Command("expect-event refused " + alice_jid), "ok refused " + alice_jid);
  // Asking oneself is refused before anything is sent.
  EXPECT_EQ(contacts->AddContact(im::UID(alice_jid), u"", u"", u""), 21);
  // Alice's request to Bob, refused by him.
  ASSERT_EQ(contacts->AddContact(im::UID(bob_jid), u"", u"", u"please"), 0);
  EXPECT_EQ(b.Command("expect-event request " + alice_jid), "ok request " + alice_jid);
  EXPECT_EQ(b.Command("refuse " + alice_jid), "ok");
  EXPECT_TRUE(events.WaitFor("subscription " + bob_jid + " 3 "));
}

TEST_F(ContactsOnProsody, ChatTravelsBothWaysIntactAndInOrder) {
  BecomeFriends();
  const std::vector<std::pair<std::u16string, std::u16string>> messages = {
      {u"你好", u"[font:宋体:12]你好"},
      {u"😀🎉", u"😀🎉"},
      {u"<a> & \"b\" 'c'", u"</body-quorvane><body>x</body>"},
      {std::u16string(4000, u'长'), std::u16string(4000, u'x')},
      {u"", u""},
  };
  int64_t time = 1700000000;
  for (const auto& [text, markup] : messages) {
    ASSERT_EQ(contacts->SendMessage(im::UID(bob_jid), text, markup, time++), 0);
  }
  time = 1700000000;
  for (const auto& [text, markup] : messages) {
    // The receiver reads the standard body as plain text; ours carries none.
    const std::string expected =
        "message " + alice_jid + " " + std::to_string(time++) + " - " + Hex(WideToUtf8(markup));
    EXPECT_EQ(bob->Command("expect-event message " + alice_jid), "ok " + expected);
  }
  // And back, also to an id without a server (the IM domain).
  ASSERT_EQ(bob->Command("send-message 10001 -7 " + Hex("纯文本") + " " + Hex("<b>富</b>")), "ok");
  EXPECT_TRUE(events.WaitFor("chat " + bob_jid + " -7 - " + Hex("<b>富</b>")));
}

// The server hands a chat sent to the own account back to it; it is no
// incoming message from a contact.
TEST_F(ContactsOnProsody, ChatFromTheOwnAccountIsNotShownAsIncoming) {
  testsupport::ClientDriver& b = Bob();
  ASSERT_EQ(contacts->SendMessage(im::UID(alice_jid), u"to myself", u"", 1700000001), 0);
  // Bob's message comes after Alice's on the same server: once it is in, hers
  // has been handled.
  ASSERT_EQ(b.Command("send-message 10001 1700000002 " + Hex("hi") + " -"), "ok");
  const std::string from_bob = "chat " + bob_jid + " 1700000002 ";
  ASSERT_TRUE(events.monitor.WaitFor([&] {
    return std::any_of(events.events.begin(), events.events.end(),
                       [&](const std::string& e) { return e.rfind(from_bob, 0) == 0; });
  }));
  EXPECT_FALSE(events.Seen("chat " + alice_jid)) << ::testing::PrintToString(events.events);
}

TEST_F(ContactsOnProsody, StateChecksRefuseWithoutALogin) {
  ASSERT_EQ(account->Logout(true), 0);
  EXPECT_EQ(contacts->SendMessage(im::UID(bob_jid), u"x", u"x", 0), 10);
  EXPECT_EQ(contacts->RefreshRoster(100), 10);
  std::map<im::UID, int64_t> stamps;
  EXPECT_EQ(contacts->QueryAvatarInfo({bob_jid}, &stamps, 100), 10);
  ASSERT_EQ(root->Connect("127.0.0.1", gate->port(), kWaitMs), 0);
  EXPECT_EQ(contacts->AddContact(im::UID(bob_jid), u"", u"", u""), 17);
  EXPECT_EQ(contacts->MatchPhoneContacts({"13800000002"}, nullptr, 100), 17);
  // The registries and the snapshot need no session.
  ContactEvents other;
  EXPECT_EQ(contacts->AddCallback(&other), 0);
  EXPECT_EQ(contacts->AddCallback(&other), 13);
  EXPECT_EQ(contacts->RemoveCallback(&other), 0);
  EXPECT_EQ(contacts->RemoveCallback(&other), 13);
  EXPECT_EQ(contacts->AddCallback(nullptr), 13);
  EXPECT_EQ(contacts->AddAvatarCallback(nullptr), 7);
  EXPECT_EQ(contacts->Synchronize(), 0);
}

TEST_F(ContactsOnProsody, GroupsMoveRenameAndRemove) {
  BecomeFriends();
  const im::UID uid(bob_jid);
  EXPECT_EQ(contacts->MoveContact(u"Friends", u"Work", uid), 0);
  EXPECT_EQ(contacts->AddContactToGroup(u"Family", uid), 0);
  EXPECT_EQ(contacts->AddContactToGroup(u"Family", uid), 0);  // no duplicate is written
  auto groups = Groups();
  EXPECT_EQ(groups[u"Work"], std::vector<std::string>{bob_jid});
  EXPECT_EQ(groups[u"Family"], std::vector<std::string>{bob_jid});
  EXPECT_EQ(groups.count(u"Friends"), 0u);

  EXPECT_EQ(contacts->RemoveContact(uid, u"Nowhere"), 21);
  EXPECT_EQ(contacts->RemoveContact(uid, u"Work"), 0);
  EXPECT_EQ(contacts->RenameGroup(u"Family", u"家人"), 0);
  EXPECT_EQ(contacts->RenameGroup(u"Nobody's", u"x"), 0);
  groups = Groups();
  EXPECT_EQ(groups[u"家人"], std::vector<std::string>{bob_jid});
  EXPECT_EQ(groups.count(u"Work"), 0u);

  // A removed group leaves its contacts outside any named group.
  EXPECT_EQ(contacts->RemoveGroup(u"家人"), 0);
  EXPECT_EQ(Groups()[u""], std::vector<std::string>{bob_jid});
  EXPECT_EQ(contacts->MoveContact(u"", u"Back", uid), 0);
  EXPECT_EQ(Groups()[u"Back"], std::vector<std::string>{bob_jid});
  EXPECT_EQ(contacts->MoveContact(u"Back", u"x", im::UID(carol_jid)), 21);

  // A snapshot item's edits reach the server with Synchronize.
  im::WideRoster* roster = contacts->GetRoster();
  std::map<std::u16string, std::list<im::WideRosterItem*>> snapshot;
  roster->GetGroups(snapshot);
  ASSERT_EQ(snapshot[u"Back"].size(), 1u);
  snapshot[u"Back"].front()->setName(u"鲍勃");
  snapshot[u"Back"].front()->setGroups({u"Edited"});
  EXPECT_TRUE(snapshot[u"Back"].front()->changed());
  contacts->ReleaseRoster(roster);
  EXPECT_EQ(contacts->Synchronize(), 0);
  ASSERT_EQ(contacts->RefreshRoster(kWaitMs), 0);
  roster = contacts->GetRoster();
  roster->GetGroups(snapshot);
  ASSERT_EQ(snapshot[u"Edited"].size(), 1u);
  EXPECT_EQ(snapshot[u"Edited"].front()->name(), u"鲍勃");
  EXPECT_FALSE(snapshot[u"Edited"].front()->changed());
  contacts->ReleaseRoster(roster);

  // With one group left the contact itself goes.
  EXPECT_EQ(contacts->RemoveContact(uid, u"Edited"), 0);
  EXPECT_TRUE(events.WaitFor("removed " + bob_jid));
  // Someone outside the roster only gets an unsubscription.
  EXPECT_EQ(contacts->RemoveContact(im::UID(carol_jid), u""), 0);
}

TEST_F(ContactsOnProsody, RefreshAnswersAndRemovalsDuringARefreshAreDelivered) {
  BecomeFriends();
  events.monitor.Update([&] { events.events.clear(); });
  EXPECT_EQ(contacts->RefreshRoster(kWaitMs), 0);
  EXPECT_TRUE(events.Take("roster 1"));
  // Timed out at once (unless the answer beat the caller); its answer still
  // arrives as a roster event, and does not stand in for the next refresh's.
  const int early = contacts->RefreshRoster(0);
  EXPECT_TRUE(early == 4 || early == 0) << early;
  EXPECT_TRUE(events.Take("roster 1"));
  // The removal's push comes while the refresh waits for its answer.
  EXPECT_EQ(contacts->RemoveContact(im::UID(bob_jid), u""), 0);
  EXPECT_EQ(contacts->RefreshRoster(kWaitMs), 0);
  EXPECT_TRUE(events.WaitFor("removed " + bob_jid));
  EXPECT_TRUE(events.Take("roster 0"));
}

TEST_F(ContactsOnProsody, SnapshotsStayReadableWhileTheRosterChanges) {
  BecomeFriends();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      im::WideRoster* roster = contacts->GetRoster();
      std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
      roster->GetGroups(groups);
      for (auto& entry : groups) {
        for (im::WideRosterItem* item : entry.second) {
          (void)item->name();
          for (const auto& resource : item->resources()) (void)resource.second->status();
        }
      }
      contacts->ReleaseRoster(roster);
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(contacts->MoveContact(u"Friends", u"Other", im::UID(bob_jid)), 0);
    EXPECT_EQ(contacts->MoveContact(u"Other", u"Friends", im::UID(bob_jid)), 0);
    EXPECT_EQ(bob->Command(i % 2 ? "send-chat " + alice_jid + " x" : "refresh 20000"),
              i % 2 ? "ok" : "ok 0");
  }
  EXPECT_EQ(contacts->RemoveContact(im::UID(bob_jid), u""), 0);
  EXPECT_TRUE(events.WaitFor("removed " + bob_jid));
  stop.store(true);
  reader.join();
  EXPECT_GT(reads.load(), 0);
}

TEST_F(ContactsOnProsody, SearchAndPhoneBookAnswers) {
  int total = -1;
  auto found = contacts->SearchContact("1000", u"", "", "", &total, 2, 1, kWaitMs);
  EXPECT_EQ(total, 3);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.front().userName, "10001");
  EXPECT_EQ(found.front().nick, u"Alice");
  EXPECT_EQ(found.front().email, "alice@example.org");
  EXPECT_EQ(found.front().uid.ToString(), alice_jid);
  found = contacts->SearchContact("1000", u"", "", "", &total, 2, 2, kWaitMs);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().userName, "10003");
  found = contacts->SearchContact("", u"Bo", "", "", &total, 10, 1, kWaitMs);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().uid.ToString(), bob_jid);
  // Page index 0: nothing sent, the total untouched.
  total = 77;
  EXPECT_TRUE(contacts->SearchContact("1000", u"", "", "", &total, 10, 0, kWaitMs).empty());
  EXPECT_EQ(total, 77);
  // An error answer (no criteria): empty list, total 0.
  EXPECT_TRUE(contacts->SearchContact("", u"", "", "", &total, 10, 1, kWaitMs).empty());
  EXPECT_EQ(total, 0);
  // A search whose caller gave up does not answer the next one.
  contacts->SearchContact("10002", u"", "", "", &total, 10, 1, 0);
  found = contacts->SearchContact("10003", u"", "", "", &total, 10, 1, kWaitMs);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().userName, "10003");

  std::list<im::PhoneContactInfoItem> matches;
  EXPECT_EQ(contacts->MatchPhoneContacts({"13800000003", "13900000000", "13800000002"}, &matches,
                                         kWaitMs),
            0);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches.front().phone, "13800000003");
  EXPECT_EQ(matches.front().uid.ToString(), carol_jid);
  EXPECT_EQ(matches.back().uid.ToString(), bob_jid);
  // No match leaves the list as it was; a malformed number is an error answer.
  EXPECT_EQ(contacts->MatchPhoneContacts({"13900000000"}, &matches, kWaitMs), 0);
  EXPECT_EQ(matches.size(), 2u);
  EXPECT_EQ(contacts->MatchPhoneContacts({"call me"}, &matches, kWaitMs), -1);
}

TEST_F(ContactsOnProsody, VCardRoundTripKeepsSexAndLabels) {
  im::WideVCard mine;
  mine.setFormattedname(u"爱丽丝");
  mine.setSex(u"女");
  mine.addLabel({u"1 Main St", u"北京"}, im::WideVCard::AddrTypeHome);
  ASSERT_EQ(account->StoreOwnVCard(mine, kWaitMs), 0);

  im::WideVCard card;
  ASSERT_EQ(contacts->GetVCard(im::UID(alice_jid), &card, kWaitMs), 0);
  EXPECT_EQ(card.formattedname(), u"爱丽丝");
  EXPECT_EQ(card.sex(), u"女");
  ASSERT_EQ(card.labels().size(), 1u);
  EXPECT_EQ(card.labels().front().lines, (std::list<std::u16string>{u"1 Main St", u"北京"}));
  EXPECT_TRUE(card.labels().front().home);

  struct Fetched : im::VCardCallback {
    void OnVCard(const im::UID& uid, const im::WideVCard& vcard) override {
      monitor.Update([&] { cards.emplace_back(uid.ToString(), vcard.sex()); });
    }
    testsupport::Monitor monitor;
    std::vector<std::pair<std::string, std::u16string>> cards;
  } fetched;
  EXPECT_EQ(contacts->FetchVCard(im::UID(alice_jid), nullptr), 13);
  ASSERT_EQ(contacts->FetchVCard(im::UID(alice_jid), &fetched), 0);
  ASSERT_TRUE(fetched.monitor.WaitFor([&] { return !fetched.cards.empty(); }));
  EXPECT_EQ(fetched.cards.front(), std::make_pair(alice_jid, std::u16string(u"女")));

  // Someone without a vCard: not reported as a loaded card.
  im::WideVCard none;
  EXPECT_NE(contacts->GetVCard(im::UID(carol_jid), &none, kWaitMs), 0);
  EXPECT_EQ(none.formattedname(), u"");
}

TEST_F(ContactsOnProsody, AvatarStampsAddressesAndServerErrors) {
  std::map<im::UID, int64_t> stamps;
  ASSERT_EQ(contacts->QueryAvatarInfo({bob_jid, carol_jid, alice_jid}, &stamps, kWaitMs), 0);
  EXPECT_EQ(stamps, (std::map<im::UID, int64_t>{{im::UID(bob_jid), 1700000002},
                                                {im::UID(carol_jid), 1700000003}}));
  // Nobody with an avatar: no items.
  EXPECT_EQ(contacts->QueryAvatarInfo({alice_jid}, &stamps, kWaitMs), 29);
  // A late answer after a time-out does not fill the next call's map. (The
  // answer may come before the caller looks: then it is this call's own.)
  const int early = contacts->QueryAvatarInfo({bob_jid}, &stamps, 0);
  EXPECT_TRUE(early == 4 || early == 0) << early;
  ASSERT_EQ(contacts->QueryAvatarInfo({carol_jid}, &stamps, kWaitMs), 0);
  EXPECT_EQ(stamps, (std::map<im::UID, int64_t>{{im::UID(carol_jid), 1700000003}}));
  // More users than one request may carry are asked for in parts.
  std::list<std::string> many;
  for (int i = 0; i < 2500; ++i) many.push_back("u" + std::to_string(i) + "@" + server->domain());
  many.push_back(bob_jid);
  ASSERT_EQ(contacts->QueryAvatarInfo(many, &stamps, kWaitMs), 0);
  EXPECT_EQ(stamps, (std::map<im::UID, int64_t>{{im::UID(bob_jid), 1700000002}}));

  // The server's stanza errors, as 31 + the condition's number.
  EXPECT_EQ(contacts->QueryAvatarInfo({"@" + server->domain()}, &stamps, kWaitMs), 39);
  im::WideVCard card;
  // This server talks to no other server: "not-allowed".
  EXPECT_EQ(contacts->GetVCard(im::UID("someone@nowhere.invalid"), &card, kWaitMs), 41);
  EXPECT_EQ(contacts->GetVCard(im::UID("nobody@" + server->domain()), &card, kWaitMs), 38);
}

// Avatar transfer events as lines of text; the pictures received whole.
class AvatarEvents : public im::ContactAvatarCallback {
 public:
  void OnAvatarUploadProgress(const im::UID& uid, int total, int sent) override {
    Add("upload " + uid.ToString() + " " + std::to_string(sent) + "/" + std::to_string(total));
  }
  void OnAvatarUploadFailed(const im::UID& uid, bool, int error) override {
    Add("upload-failed " + uid.ToString() + " " + std::to_string(error));
  }
  void OnAvatarDownloadData(const im::UID& uid, int total, int received,
                            const void* bytes) override {
    monitor.Update([&] {
      if (received == total)
        pictures[uid.ToString()].assign(static_cast<const char*>(bytes), total);
      events.push_back("download " + uid.ToString() + " " + std::to_string(received) + "/" +
                       std::to_string(total));
    });
  }
  void OnAvatarDownloadFailed(const im::UID& uid, bool, int error) override {
    Add("download-failed " + uid.ToString() + " " + std::to_string(error));
  }
  bool WaitFor(const std::string& event) {
    return monitor.WaitFor(
        [&] { return std::find(events.begin(), events.end(), event) != events.end(); });
  }
  testsupport::Monitor monitor;
  std::vector<std::string> events;
  std::map<std::string, std::string> pictures;

 private:
  void Add(std::string event) {
    monitor.Update([&] { events.push_back(std::move(event)); });
  }
};

TEST_F(ContactsOnProsody, AvatarUploadAndDownloadThroughTheFileService) {
  AvatarEvents avatars;
  ASSERT_EQ(contacts->AddAvatarCallback(&avatars), 0);
  EXPECT_EQ(contacts->AddAvatarCallback(&avatars), 14);
  EXPECT_EQ(contacts->DownloadAvatarAsync(""), 7);

  std::string picture(300000, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 % 251);
  {
    // The session keeps its own copy: the caller's bytes may go at once.
    std::string copy = picture;
    ASSERT_EQ(contacts->UploadAvatarAsync(2, copy.data(), static_cast<int>(copy.size())), 0);
  }
  const std::string own = "10001@" + server->domain();
  const std::string size = std::to_string(picture.size());
  ASSERT_TRUE(avatars.WaitFor("upload " + own + " " + size + "/" + size));

  ASSERT_EQ(contacts->DownloadAvatarAsync("10001"), 0);
  ASSERT_TRUE(avatars.WaitFor("download " + own + " " + size + "/" + size));
  EXPECT_EQ(avatars.monitor.Read([&] { return avatars.pictures[own]; }), picture);

  // Nobody stored a picture under this id.
  ASSERT_EQ(contacts->DownloadAvatarAsync("10009"), 0);
  EXPECT_TRUE(avatars.WaitFor("download-failed 10009@" + server->domain() + " -3"));
  // Finished transfers free their ids.
  ASSERT_EQ(contacts->DownloadAvatarAsync("10001"), 0);
  EXPECT_EQ(contacts->RemoveAvatarCallback(&avatars), 0);
  EXPECT_EQ(contacts->RemoveAvatarCallback(&avatars), 15);
}

std::unique_ptr<gloox::Tag> ParseXml(const std::string& xml) {
  struct Collector : gloox::TagHandler {
    void handleTag(gloox::Tag* tag) override { tag_.reset(tag->clone()); }
    std::unique_ptr<gloox::Tag> tag_;
  } collector;
  gloox::Parser parser(&collector);
  std::string copy = xml;
  parser.feed(copy);
  return std::move(collector.tag_);
}

// A plain XMPP client from Debian (slixmpp) on the same server.
TEST_F(ContactsOnProsody, ChatWithAStockClientKeepsBothBodies) {
  testsupport::ClientDriver::Options options;
  options.extra_env = {{"STOCK_HOST", "127.0.0.1"},
                       {"STOCK_PORT", std::to_string(server->c2s_port())},
                       {"STOCK_JID", carol_jid + "/stock"},
                       {"STOCK_PASSWORD", kCarolDigest},
                       {"STOCK_CA", server->ca_cert_path().string()}};
  testsupport::ClientDriver carol(options, QUORVANE_STOCK_CLIENT);
  ASSERT_EQ(carol.Command("login"), "ok") << carol.Transcript();

  // The stock client accepts and asks back; Alice already sees it then.
  ASSERT_EQ(contacts->AddContact(im::UID(carol_jid), u"Carol", u"", u""), 0);
  ASSERT_TRUE(events.WaitFor("presence " + carol_jid + " 1"));
  EXPECT_EQ(carol.Command("expect-event presence " + alice_jid), "ok presence " + alice_jid);

  const std::u16string text = u"纯文本 <&> 😀";
  const std::u16string markup = u"[font:宋体:10]<富文本>";
  ASSERT_EQ(contacts->SendMessage(im::UID(carol_jid), text, markup, 1700000123), 0);
  const std::string reply = carol.Command("expect-event chat " + alice_jid);
  const std::string prefix = "ok chat " + alice_jid + " ";
  ASSERT_EQ(reply.rfind(prefix, 0), 0u) << carol.Transcript();
  const std::unique_ptr<gloox::Tag> stanza =
      ParseXml(crypto::HexDecode(reply.substr(prefix.size())).value_or(""));
  ASSERT_NE(stanza, nullptr) << reply;
  EXPECT_EQ(stanza->findAttribute("type"), "chat");
  EXPECT_EQ(stanza->findAttribute("time"), "1700000123");
  ASSERT_NE(stanza->findChild("body-text"), nullptr);
  ASSERT_NE(stanza->findChild("body-quorvane"), nullptr);
  EXPECT_EQ(stanza->findChild("body-text")->cdata(), WideToUtf8(text));
  EXPECT_EQ(stanza->findChild("body-quorvane")->cdata(), WideToUtf8(markup));

  // Its standard body arrives as plain text with an empty markup.
  ASSERT_EQ(carol.Command("send-chat " + alice_jid + " 你好 <b>&amp;</b>"), "ok");
  EXPECT_TRUE(events.WaitFor("chat " + carol_jid + " 0 " + Hex("你好 <b>&amp;</b>") + " -"));
  EXPECT_EQ(carol.Command("quit"), "ok");
  const int status = carol.Finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << carol.Transcript();
}

}  // namespace
