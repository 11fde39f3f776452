// Contact manager figures against a local Prosody behind the connection
// gateway, each reported with its ratio to a floor measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "ContactManagerImpl.h"
#include "im/Contacts.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/RosterManager.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/RawXmpp.h"
#include "xmpp/IMClient.h"

namespace {

using Clock = std::chrono::steady_clock;
// The same strings go to the server's CreateAccount and to the client's login as the password, so
// a change here keeps both sides in step.
const std::string kAliceDigest(64, 'a');
const std::string kBobDigest(64, 'b');
constexpr int kRosterSize = 5000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the samples by value so that sorting leaves the caller's order alone. The index is p times
// the count, rounded down and capped at the last element: 10 samples at 0.5 give index 5, the
// sixth smallest, and 200 at 0.99 give index 198, the second largest. No samples give 0, which is
// why the floors below are raised to a small minimum before they divide.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Waits for counted events of another thread.
struct Counter {
  // The lock is dropped before the notify, so a woken waiter does not at once block on the mutex
  // again.
  void Add(int n = 1) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      count += n;
    }
    cv.notify_all();
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }
  // The count is never reset, so `target` is a total since construction and not a number of
  // further events. It returns at once when the total is already reached, which means an event
  // that came before the wait is not lost, and false when the timeout ends below the target.
  bool WaitFor(int target, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return count >= target; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
};

// Only two events matter here: the roster event ends the login wait in Session, and the chat event
// ends each round trip. The rest are ignored.
class Events : public im::ContactManagerCallback {
 public:
  void OnRosterReceived(im::WideRoster*) override { rosters.Add(); }
  void OnSubscription(const im::UID&, int&, const std::u16string&) override {}
  void OnContactRemoved(const im::UID&) override {}
  void OnChatMessage(const im::UID&, const std::u16string&, const std::u16string&,
                     int64_t) override {
    chats.Add();
  }
  void OnRosterPresence(im::WideRosterItem&, const std::string&, int,
                        const std::u16string&) override {}
  void OnNonRosterPresence(im::UID, const std::string&, int, const std::u16string&) override {}
  Counter rosters;
  Counter chats;
};

// Prosody's own roster file of 10001 with `size` contacts, written before
// the login reads it (faster than adding them one by one).
void SeedRoster(const testsupport::ProsodyServer& server, int size) {
  const auto folder = server.data_dir() / server.domain() / "roster";
  // An ofstream does not create missing folders, so the path has to exist before the file is
  // opened.
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / "10001.dat");
  out << "return {\n  [false] = { version = 1; pending = {}; };\n";
  for (int i = 0; i < size; ++i) {
    // The remainder spreads the contacts over 20 groups: contact 27 lands in Group7, and 5,000
    // contacts make 250 per group.
    out << "  [\"contact" << i << "@" << server.domain() << "\"] = { subscription = \"both\"; "
        << "name = \"联系人" << i << "\"; groups = { [\"Group" << i % 20 << "\"] = true; }; };\n";
  }
  // The echo user comes on top of `size`, so the file holds size + 1 contacts, and a size of 0
  // still leaves the two chat users subscribed to each other.
  out << "  [\"10002@" << server.domain() << "\"] = { subscription = \"both\"; "
      << "groups = { [\"Friends\"] = true; }; };\n";
  out << "};\n";
}

// The stack and this process's root object, logged in as 10001.
struct Session {
  // Accounts, roster and client settings are in place before the root object runs and logs in. A
  // failing step returns early and leaves `ready` false, so callers must check it before they use
  // the managers.
  explicit Session(int roster_size, bool tls = true) : server(Options(tls)) {
    server.CreateAccount("10001", kAliceDigest);
    server.CreateAccount("10002", kBobDigest);
    SeedRoster(server, roster_size);
    // Clients connect to the gate's port, and the gate is given the server's client port to stand
    // in front of.
    gate = std::make_unique<testsupport::ChallengeGate>(server.c2s_port());
    im::protocol::SetImDomain(server.domain());
    im::ClientSettings settings;
    settings.caCerts = {server.ca_cert_path().string()};
    settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
    settings.requireTls = tls;
    im::SetClientSettings(settings);
    root = im::ManagerBase::GetInstance();
    if (root->Run() != 0) return;
    contacts = root->GetContactManager();
    account = root->GetAccountManager();
    // Registered before the connection is made, so the first roster event cannot slip past the
    // counter.
    contacts->AddCallback(&events);
    if (root->Connect("127.0.0.1", gate->port(), 40000) != 0) return;
    im::LoginInfo login;
    login.FillByUID(im::UID("10001@" + server.domain()), kAliceDigest, im::OnlineStatusAvailable,
                    u"", "windows");
    // Ready means that the login returned 0 and a roster arrived. A failed login skips the wait,
    // which could otherwise last 60 seconds.
    ready = account->Login(login, 40000) == 0 && events.rosters.WaitFor(1);
  }
  // The callback goes first because `events` is a member and dies after this body. Each manager
  // pointer obtained is matched by one Release; when Run failed both are still null and only the
  // instance is deleted. The gate and the server outlive the root object, as members are destroyed
  // after the body.
  ~Session() {
    if (contacts) {
      contacts->RemoveCallback(&events);
      root->Release();
    }
    if (account) root->Release();
    im::ManagerBase::DeleteInstance();
  }
  // Static because it runs in the constructor's initialiser list, before the session's members
  // exist.
  static testsupport::ProsodyOptions Options(bool tls) {
    testsupport::ProsodyOptions options;
    options.starttls = tls;
    options.require_encryption = tls;
    options.extra_modules = {"quorvane_auth", "private"};
    return options;
  }

  // The order of these members counts: they are destroyed from the bottom up, so the gate goes
  // before the server it fronts.
  Events events;
  testsupport::ProsodyServer server;
  std::unique_ptr<testsupport::ChallengeGate> gate;
  im::ManagerBase* root = nullptr;
  im::ContactManager* contacts = nullptr;
  im::AccountManager* account = nullptr;
  bool ready = false;
};

void BM_RosterOf5000_GetRosterUnder20ms_GetGroupsUnder10ms(benchmark::State& state) {
  Session session(kRosterSize);
  if (!session.ready) return state.SkipWithError("login failed");
  std::vector<double> copy_ms, groups_ms;
  for (auto _ : state) {
    // A roster event makes the next snapshot read the roster again.
    if (session.contacts->RefreshRoster(40000) != 0) return state.SkipWithError("refresh");
    // The clock starts after the refresh, so the round trip to the server stays out of both
    // figures.
    const auto start = Clock::now();
    im::WideRoster* roster = session.contacts->GetRoster();
    const auto copied = Clock::now();
    std::map<std::u16string, std::list<im::WideRosterItem*>> groups;
    roster->GetGroups(groups);
    const auto grouped = Clock::now();
    // Released after the last timestamp, so giving the snapshot back is charged to neither step.
    session.contacts->ReleaseRoster(roster);
    copy_ms.push_back(Ms(copied - start));
    groups_ms.push_back(Ms(grouped - copied));
    state.SetIterationTime(std::chrono::duration<double>(grouped - start).count());
  }
  // Floor: the least a copy does, the JIDs and names of 5,000 entries.
  std::vector<double> floor_ms;
  for (int i = 0; i < 10; ++i) {
    // A fresh map each round makes every round pay for its own allocations; its destruction falls
    // after the sample is taken.
    std::map<std::u16string, std::u16string> plain;
    const auto start = Clock::now();
    for (int n = 0; n < kRosterSize; ++n) {
      plain[u"contact" + Utf8ToWide(std::to_string(n))] = u"联系人";
    }
    floor_ms.push_back(Ms(Clock::now() - start));
    benchmark::DoNotOptimize(plain);
  }
  // The minimum of 0.001 ms keeps the ratio below from dividing by zero.
  const double floor = std::max(Percentile(floor_ms, 0.5), 1e-3);
  state.counters["get_roster_p50_ms"] = Percentile(copy_ms, 0.5);
  state.counters["get_roster_goal_ms"] = 20;
  state.counters["get_groups_p50_ms"] = Percentile(groups_ms, 0.5);
  state.counters["get_groups_goal_ms"] = 10;
  state.counters["floor_copy_ms"] = floor;
  state.counters["get_roster_to_floor"] = Percentile(copy_ms, 0.5) / floor;
}
BENCHMARK(BM_RosterOf5000_GetRosterUnder20ms_GetGroupsUnder10ms)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Presence handling on the parse thread, without the network: the roster
// manager's listener call as the parse thread makes it for each presence.
void BM_Presences_5000PerSecond_NoCallOver5ms(benchmark::State& state) {
  im::IMClient client("localhost");
  gloox::RosterManager roster(&client);
  im::contacts::ContactManagerImpl manager(&client, nullptr, nullptr, &roster);
  struct Quiet : im::ContactManagerCallback {
    void OnRosterReceived(im::WideRoster*) override {}
    void OnSubscription(const im::UID&, int&, const std::u16string&) override {}
    void OnContactRemoved(const im::UID&) override {}
    void OnChatMessage(const im::UID&, const std::u16string&, const std::u16string&,
                       int64_t) override {}
    void OnRosterPresence(im::WideRosterItem& item, const std::string&, int,
                          const std::u16string&) override {
      benchmark::DoNotOptimize(item.jid());
    }
    void OnNonRosterPresence(im::UID, const std::string&, int, const std::u16string&) override {}
  } quiet;
  manager.AddCallback(&quiet);
  gloox::RosterEntry item("contact1@localhost", "联系人");
  item.setGroups({"Friends", "Work"});
  // Three resources are online, so the item carries more than one presence while the timed calls
  // change only "pc".
  for (const char* resource : {"pc", "phone", "web"}) {
    item.setPresence(resource, gloox::Presence::Available);
    item.setStatus(resource, "在线");
  }
  double worst_ms = 0;
  double total_s = 0;
  int64_t presences = 0;
  for (auto _ : state) {
    const auto round = Clock::now();
    for (int i = 0; i < 5000; ++i) {
      const auto start = Clock::now();
      manager.handleRosterPresence(
          item, "pc", i % 2 ? gloox::Presence::Away : gloox::Presence::Available, "status");
      // One maximum over all rounds: 20 rounds of 5,000 make 100,000 calls, and a single slow one
      // sets the figure.
      worst_ms = std::max(worst_ms, Ms(Clock::now() - start));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - round).count();
    total_s += seconds;
    presences += 5000;
    state.SetIterationTime(seconds);
  }
  // Floor: an empty call per presence.
  const auto start = Clock::now();
  for (int i = 0; i < 5000; ++i) {
    im::WideRosterItem* none = nullptr;
    benchmark::DoNotOptimize(none);
  }
  const double floor_s =
      std::max(std::chrono::duration<double>(Clock::now() - start).count(), 1e-9);
  // `quiet` is declared after the manager and so destroyed before it; it has to be unregistered
  // first.
  manager.RemoveCallback(&quiet);
  state.counters["presences_per_s"] = presences / total_s;
  state.counters["presences_per_s_goal"] = 5000;
  state.counters["worst_call_ms"] = worst_ms;
  state.counters["worst_call_goal_ms"] = 5;
  // `presences / 5000` is the number of rounds, 20 here, so the mean time of a round is set
  // against a floor that also covers 5,000 turns.
  state.counters["to_floor"] = (total_s / (presences / 5000)) / floor_s;
}
BENCHMARK(BM_Presences_5000PerSecond_NoCallOver5ms)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// A second user on the same server through the XMPP client directly: echoes
// every chat message back, and answers nothing else.
class Echo : public gloox::MessageHandler, public im::LoginCallback {
 public:
  // The handlers and the account are set before the thread starts, since connect(true) blocks that
  // thread and delivers events from then on.
  Echo(Session& session, bool tls) : client_(session.server.domain()) {
    client_.setServerHost("127.0.0.1");
    client_.setPort(session.gate->port());
    client_.setTls(tls ? gloox::TLSRequired : gloox::TLSOptional);
    client_.setCACerts({session.server.ca_cert_path().string()});
    client_.setConnectionKey(testsupport::ChallengeGate::DefaultKey());
    client_.setLoginCallback(this);
    client_.registerMessageHandler(this);
    client_.setUsername("10002");
    client_.setPassword(kBobDigest);
    client_.setResource("echo");
    client_.setLoginRequested(true);
    thread_ = std::thread([this] { client_.connect(true); });
  }
  // Disconnecting lets the blocking connect return, without which the join would hang. The wait
  // for parsing comes before the handler is removed, so a stanza still being handled finds this
  // object whole.
  ~Echo() {
    client_.disconnect(gloox::ConnUserDisconnected);
    thread_.join();
    client_.waitForParsingCompleted(0xFFFFFFFFu);
    client_.removeMessageHandler(this);
  }
  bool LoggedIn() { return logged_in_.WaitFor(1); }
  // A refused login is not counted, so it shows only as LoggedIn timing out.
  void OnLoginResult(bool success) override {
    if (success) logged_in_.Add();
  }
  void handleMessage(gloox::Tag* stanza, gloox::MessageSession*) override {
    // Counted before the echo check, so the throughput run can count messages with the echo
    // switched off.
    received.Add();
    if (!echo) return;
    auto* reply = new gloox::Tag("message");
    reply->addAttribute("type", "chat");
    reply->addAttribute("to", gloox::JID(stanza->findAttribute("from")).bare());
    if (const gloox::Tag* markup = stanza->findChild("body-quorvane")) {
      // The new tag attaches itself to `reply`, which owns it from then on.
      new gloox::Tag(reply, "body-quorvane", markup->cdata());
    }
    client_.send(reply);
  }
  gloox::ClientBase& client() { return client_; }

  // Atomic because the benchmark thread clears it while the client's threads read it.
  std::atomic<bool> echo{true};
  Counter received;

 private:
  im::IMClient client_;
  Counter logged_in_;
  std::thread thread_;
};

void BM_ChatRoundTrip_P50Under50ms_P99Under100ms(benchmark::State& state) {
  Session session(0);
  if (!session.ready) return state.SkipWithError("login failed");
  Echo bob(session, true);
  if (!bob.LoggedIn()) return state.SkipWithError("echo login failed");
  const im::UID to("10002@" + session.server.domain());
  std::vector<double> rtt_ms;
  int sent = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    session.contacts->SendMessage(to, u"ping", u"[font:宋体:10]ping 你好", 0);
    // One message is in flight at a time, and the chat total rises by one per echo: the third
    // round waits for a total of 3.
    if (!session.events.chats.WaitFor(++sent)) return state.SkipWithError("no echo");
    const double ms = Ms(Clock::now() - start);
    rtt_ms.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  // Floor: an XMPP ping to the server on the echo user's link.
  std::vector<double> ping_ms;
  struct Pong : gloox::IqHandler {
    bool handleIq(gloox::Tag*) override { return false; }
    bool handleIqID(gloox::Tag*, int) override {
      answers.Add();
      return true;
    }
    Counter answers;
  } pong;
  for (int i = 0; i < 50; ++i) {
    const std::string id = bob.client().getID();
    auto* iq = new gloox::Tag("iq");
    iq->addAttribute("type", "get");
    iq->addAttribute("id", id);
    iq->addAttribute("to", session.server.domain());
    new gloox::Tag(iq, "ping", "xmlns", "urn:xmpp:ping");
    const auto start = Clock::now();
    // The id is tracked before the request is sent, so a quick answer cannot arrive without a
    // handler.
    bob.client().trackID(&pong, id, 0);
    bob.client().send(iq);
    // A lost answer ends the loop, and the floor is then taken from the pings already measured.
    if (!pong.answers.WaitFor(i + 1)) break;
    ping_ms.push_back(Ms(Clock::now() - start));
  }
  // `pong` is a local destroyed before `bob`, so the client must drop its pointer to it here.
  bob.client().removeIDHandler(&pong);
  const double floor = std::max(Percentile(ping_ms, 0.5), 1e-3);
  state.counters["p50_ms"] = Percentile(rtt_ms, 0.5);
  state.counters["p50_goal_ms"] = 50;
  state.counters["p99_ms"] = Percentile(rtt_ms, 0.99);
  state.counters["p99_goal_ms"] = 100;
  state.counters["floor_ping_p50_ms"] = floor;
  state.counters["p50_to_floor"] = Percentile(rtt_ms, 0.5) / floor;
}
BENCHMARK(BM_ChatRoundTrip_P50Under50ms_P99Under100ms)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// Messages per second from this process's user to the echo user (who only
// counts), beside a raw socket logged in as a third user sending the same
// stanzas pre-serialised through the same gateway and server.
void BM_ChatThroughput_AtLeast0_8OfRawSocket(benchmark::State& state) {
  constexpr int kMessages = 2000;
  // TLS is off for both sides because the raw connection below speaks plain XML.
  Session session(0, /*tls=*/false);
  if (!session.ready) return state.SkipWithError("login failed");
  session.server.CreateAccount("10003", kAliceDigest);
  Echo bob(session, false);
  if (!bob.LoggedIn()) return state.SkipWithError("echo login failed");
  // Without replies, the link carries only the messages being counted.
  bob.echo = false;
  const std::string bob_jid = "10002@" + session.server.domain();

  testsupport::RawConnection raw(session.gate->port());
  // The gate speaks first, so its challenge is read in full before the answer goes out together
  // with the stream header.
  const std::string challenge = raw.ReadExactly(26);
  raw.Send(testsupport::AnswerChallenge(challenge, testsupport::ChallengeGate::DefaultKey()) +
           "<?xml version='1.0'?><stream:stream to='" + session.server.domain() +
           "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
  raw.ReadUntil("</stream:features>");
  raw.Send(
      "<iq type='set' id='login'><query xmlns='jabber:iq:auth'><username>10003</username>"
      "<password>" +
      kAliceDigest + "</password><resource>raw</resource></query></iq>");
  if (raw.ReadUntil("'login'").find("result") == std::string::npos) {
    return state.SkipWithError("raw login failed");
  }
  // Built ahead of the timed part, so the raw side pays for sending but not for building stanzas.
  std::string batch;
  for (int i = 0; i < kMessages; ++i) {
    batch += "<message type='chat' to='" + bob_jid +
             "' time='0'><body-text>ping</body-text>"
             "<body-quorvane>[font:宋体:10]ping 你好</body-quorvane></message>";
  }

  double ours = 0, floor = 0;
  for (auto _ : state) {
    // Targets are totals: starting from 0, our messages end at 2,000 and the raw ones at 4,000,
    // where the next round begins. The raw batch starts only after ours has fully arrived, so the
    // two never mix.
    int target = bob.received.Count() + kMessages;
    auto start = Clock::now();
    for (int i = 0; i < kMessages; ++i) {
      session.contacts->SendMessage(im::UID(bob_jid), u"ping", u"[font:宋体:10]ping 你好", 0);
    }
    if (!bob.received.WaitFor(target)) return state.SkipWithError("messages lost");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Both rates are overwritten each round, so the counters report the last one.
    ours = kMessages / seconds;
    state.SetIterationTime(seconds);

    target += kMessages;
    start = Clock::now();
    raw.Send(batch);
    if (!bob.received.WaitFor(target)) return state.SkipWithError("raw messages lost");
    floor = kMessages / std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["messages_per_s"] = ours;
  state.counters["raw_messages_per_s"] = floor;
  state.counters["to_raw"] = ours / floor;
  state.counters["to_raw_goal"] = 0.8;
}
BENCHMARK(BM_ChatThroughput_AtLeast0_8OfRawSocket)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
