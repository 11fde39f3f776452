// Roster delivery and login time of the IM managers against a local Prosody
// behind the connection-challenge gateway.
#include <benchmark/benchmark.h>
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "RosterSession.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::kRosterDigest;

// On Linux ru_maxrss is in KiB and is a high-water mark for the whole process: it never falls, so
// the difference of two readings shows only how far the peak rose between them.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Logs in once and checks the roster outside the timed loop; each iteration then times a single
// Refill on the same open session.
void BM_RosterOf5000Delivered(benchmark::State& state) {
  constexpr int kContacts = 5000;
  bench::RosterServer stack;
  // One group, "Friends", and a name each.
  bench::SeedRoster(stack.server, bench::kRosterUser, kContacts, [](int i) {
    return bench::SeededContact{"contact" + std::to_string(i) + "@localhost",
                                "Contact " + std::to_string(i), "Friends"};
  });
  bench::RosterSession session(stack);
  if (!session.WaitLoggedIn()) {
    state.SkipWithError("login failed");
  } else if (session.roster_size() != static_cast<size_t>(kContacts)) {
    // A partial roster would be quicker to deliver and make the figure look better than it is, so
    // the run is dropped unless all 5000 contacts are there.
    state.SkipWithError("the seeded roster did not arrive whole");
  } else {
    // Read after the login and the first delivery, so what those cost is already in the peak and
    // the growth below comes from the refills.
    const long rss_before = PeakRssKiB();
    for (auto _ : state) {
      const auto start = Clock::now();
      if (!session.Refill()) {
        state.SkipWithError("roster not delivered");
        // SkipWithError does not leave a range-based loop by itself; the break does.
        break;
      }
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["items"] = static_cast<double>(session.roster_size());
    state.counters["peak_rss_growth_MiB"] = (PeakRssKiB() - rss_before) / 1024.0;
  }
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
    answer += "<item jid='contact" + std::to_string(i) +
              "@localhost' subscription='none' name='Contact " + std::to_string(i) +
              "'><group>Friends</group></item>";
  }
  answer += "</query></iq>";
  const std::string header =
      "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";
  // Adds up the children of the query element; a tag without one adds nothing.
  struct Items : gloox::TagHandler {
    void handleTag(gloox::Tag* tag) override {
      if (const gloox::Tag* query = tag->findChild("query")) count += query->children().size();
    }
    size_t count = 0;
  };
  size_t items = 0;
  for (auto _ : state) {
    Items handler;
    // Each iteration needs a new parser, because the header opens a stream that the answer never
    // closes.
    gloox::Parser parser(&handler);
    // feed takes a non-const string reference, so the constant header is copied first.
    std::string opening = header;
    parser.feed(opening);
    // Cuts fall anywhere, even inside a tag, and the parser carries the rest over to the next
    // piece. substr shortens the last one: 5000 bytes would go in as 2048, 2048 and 904.
    for (size_t at = 0; at < answer.size(); at += kReadSize) {
      std::string piece = answer.substr(at, kReadSize);
      parser.feed(piece);
    }
    items = handler.count;
  }
  state.counters["items"] = static_cast<double>(items);
}
// The whole iteration is timed here by wall clock, parser construction and substr copies included.
BENCHMARK(BM_RosterStanzaParsed)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Run -> Connect -> Login of the root object, as the main program's start
// and login workers do it; p50 over the iterations.
void BM_RunToLoggedIn(benchmark::State& state) {
  bench::RosterServer stack;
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
    // Each step runs only if the one before returned 0, so result keeps the first failure for the
    // check after Stop.
    if (result == 0) result = root->Connect("127.0.0.1", stack.gate.port(), 40000);
    if (result == 0) {
      im::AccountManager* account = root->GetAccountManager();
      im::LoginInfo info;
      info.FillByUID(im::UID(bench::kRosterUser + "@" + stack.server.domain()), kRosterDigest,
                     im::OnlineStatusAvailable, u"", "windows");
      result = account->Login(info, 40000);
      // Gives back the use taken by GetAccountManager, whether or not the login succeeded.
      root->Release();
    }
    // Read before Stop, so the shutdown is not part of the login time.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds);
    // Runs after a failure too; the same root object is run again in the next iteration.
    root->Stop();
    if (result != 0) {
      state.SkipWithError("run, connect or login failed");
      break;
    }
  }
  std::sort(times.begin(), times.end());
  // Takes the upper middle value: with 20 times this is index 10, the eleventh smallest.
  if (!times.empty()) state.counters["p50_ms"] = times[times.size() / 2] * 1000.0;
  im::ManagerBase::DeleteInstance();
}
BENCHMARK(BM_RunToLoggedIn)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
