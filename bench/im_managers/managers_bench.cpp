// Roster delivery and login time of the IM managers against a local Prosody
// behind the connection-challenge gateway.
#include <benchmark/benchmark.h>
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/RosterManager.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "xmpp/IMClient.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kDigest(64, 'a');

struct Stack {
  Stack() : server(Options()), gate(server.c2s_port()) { server.CreateAccount("10001", kDigest); }
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.require_encryption = true;
    options.extra_modules = {"quorvane_auth", "private"};
    return options;
  }
  testsupport::ProsodyServer server;
  testsupport::ChallengeGate gate;
};

// Counts whole rosters delivered.
class Rosters : public gloox::RosterListener {
 public:
  void handleItemAdded(const gloox::JID&) override {}
  void handleItemSubscribed(const gloox::JID&) override {}
  void handleItemRemoved(const gloox::JID&) override {}
  void handleItemUpdated(const gloox::JID&) override {}
  void handleItemUnsubscribed(const gloox::JID&) override {}
  void handleRoster(const gloox::Roster& roster) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++delivered;
      last_size = roster.size();
    }
    cv.notify_all();
  }
  void handleRosterPresence(const gloox::RosterItem&, const std::string&,
                            gloox::Presence::PresenceType, const std::string&) override {}
  void handleSelfPresence(const gloox::RosterItem&, const std::string&,
                          gloox::Presence::PresenceType, const std::string&) override {}
  bool handleSubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
  bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return false; }
  void handleNonrosterPresence(gloox::Tag*) override {}
  void handleRosterError(gloox::Tag*) override {}

  bool WaitDelivered(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(120), [&] { return delivered >= count; });
  }

  std::mutex mutex;
  std::condition_variable cv;
  int delivered = 0;
  size_t last_size = 0;
};

class Login : public im::LoginCallback {
 public:
  void OnLoginResult(bool success) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      result = success ? 1 : 0;
    }
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return result >= 0; });
    return result == 1;
  }
  std::mutex mutex;
  std::condition_variable cv;
  int result = -1;
};

// Prosody's file store names a host or user folder with every byte outside
// [A-Za-z0-9] written as %xx.
std::string StoreName(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      name.push_back(static_cast<char>(c));
    } else {
      name += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return name;
}

// Writes `user`'s roster of `count` contacts (group "Friends", no
// subscription) straight into the server's data files before the user logs
// in: adding them one by one through the protocol rewrites the whole roster
// file per contact.
void SeedRoster(const testsupport::ProsodyServer& server, const std::string& user, int count) {
  const auto folder = server.data_dir() / StoreName(server.domain()) / "roster";
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / (StoreName(user) + ".dat"));
  out << "return {\n  [false] = { [\"version\"] = 1; };\n";
  for (int i = 0; i < count; ++i) {
    out << "  [\"contact" << i << "@localhost\"] = { [\"subscription\"] = \"none\"; "
        << "[\"name\"] = \"Contact " << i << "\"; [\"groups\"] = { [\"Friends\"] = true; }; };\n";
  }
  out << "};\n";
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_RosterOf5000Delivered(benchmark::State& state) {
  constexpr int kContacts = 5000;
  Stack stack;
  SeedRoster(stack.server, "10001", kContacts);
  Rosters rosters;
  Login login;
  im::IMClient client(stack.server.domain());
  gloox::RosterManager roster(&client);
  roster.registerRosterListener(&rosters, false);
  client.setRosterRequest([&] { roster.fill(); });
  client.setServerHost("127.0.0.1");
  client.setPort(stack.gate.port());
  client.setTls(gloox::TLSRequired);
  client.setCACerts({stack.server.ca_cert_path().string()});
  client.setConnectionKey(testsupport::ChallengeGate::DefaultKey());
  client.setLoginCallback(&login);
  client.setUsername("10001");
  client.setPassword(kDigest);
  client.setResource("windows");
  client.setLoginRequested(true);
  std::thread thread([&] { client.connect(true); });
  if (!login.Wait() || !rosters.WaitDelivered(1)) {
    state.SkipWithError("login failed");
  } else if (rosters.last_size != static_cast<size_t>(kContacts)) {
    state.SkipWithError("the seeded roster did not arrive whole");
  } else {
    const long rss_before = PeakRssKiB();
    int fills = 1;
    for (auto _ : state) {
      const auto start = Clock::now();
      roster.fill();
      ++fills;
      if (!rosters.WaitDelivered(fills)) {
        state.SkipWithError("roster not delivered");
        break;
      }
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["items"] = static_cast<double>(rosters.last_size);
    state.counters["peak_rss_growth_MiB"] = (PeakRssKiB() - rss_before) / 1024.0;
  }
  client.disconnect(gloox::ConnUserDisconnected);
  thread.join();
  client.waitForParsingCompleted(0xFFFFFFFFu);
  client.setRosterRequest(nullptr);
}
BENCHMARK(BM_RosterOf5000Delivered)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The roster's floor: gloox's parser alone on the bytes of the same roster
// answer, in the pieces one socket read hands over.
void BM_RosterStanzaParsed(benchmark::State& state) {
  constexpr int kContacts = 5000;
  constexpr size_t kReadSize = 2048;
  std::string answer =
      "<iq type='result' id='uid00000001' to='10001@localhost/windows'>"
      "<query xmlns='jabber:iq:roster'>";
  for (int i = 0; i < kContacts; ++i) {
    answer += "<item jid='contact" + std::to_string(i) + "@localhost' subscription='none' name='Contact " +
              std::to_string(i) + "'><group>Friends</group></item>";
  }
  answer += "</query></iq>";
  const std::string header =
      "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";
  struct Items : gloox::TagHandler {
    void handleTag(gloox::Tag* tag) override {
      if (const gloox::Tag* query = tag->findChild("query")) count += query->children().size();
    }
    size_t count = 0;
  };
  size_t items = 0;
  for (auto _ : state) {
    Items handler;
    gloox::Parser parser(&handler);
    std::string opening = header;
    parser.feed(opening);
    for (size_t at = 0; at < answer.size(); at += kReadSize) {
      std::string piece = answer.substr(at, kReadSize);
      parser.feed(piece);
    }
    items = handler.count;
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_RosterStanzaParsed)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Run -> Connect -> Login of the root object, as the main program's start
// and login workers do it; p50 over the iterations.
void BM_RunToLoggedIn(benchmark::State& state) {
  Stack stack;
  im::protocol::SetImDomain(stack.server.domain());
  im::ClientSettings settings;
  settings.caCerts = {stack.server.ca_cert_path().string()};
  settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
  im::SetClientSettings(settings);
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    int result = root->Run();
    if (result == 0) result = root->Connect("127.0.0.1", stack.gate.port(), 40000);
    if (result == 0) {
      im::AccountManager* account = root->GetAccountManager();
      im::LoginInfo info;
      info.FillByUID(im::UID("10001@" + stack.server.domain()), kDigest, im::OnlineStatusAvailable,
                     u"", "windows");
      result = account->Login(info, 40000);
      root->Release();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds);
    root->Stop();
    if (result != 0) {
      state.SkipWithError("run, connect or login failed");
      break;
    }
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) state.counters["p50_ms"] = times[times.size() / 2] * 1000.0;
  im::ManagerBase::DeleteInstance();
}
BENCHMARK(BM_RunToLoggedIn)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
