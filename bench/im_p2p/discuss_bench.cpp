// Discussion groups, measured against floors of the same run:
//  - BM_DiscussMeshUpAndReconnect: four client-driver processes through
//    Prosody with the group service. "rtt_ms" is the floor, one stanza
//    round trip (a group request answered by the service, as a driver sees
//    it); "mesh_ms" runs from the four StartVoice calls until every member
//    hears every other (goal < 3000 ms); "reconnect_ms" from a dropped
//    session until both ends hear each other again (goal < 2000 ms); the
//    ratio_* counters divide them by the floor.
//  - BM_CallEventAfterNoticeBurst: 1,000 notices for groups not held reach
//    the discussion groups, then one call event is posted to the task pool
//    as a closed session's is; "event_ms" until it runs (goal < 100 ms),
//    "floor_ms" the same event without the burst, "ratio_vs_floor".
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CallTestSupport.h"
#include "DiscussionGroupImpl.h"
#include "imcore/TaskPool.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Driver = testsupport::ClientDriver;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

// Polls until `listener` hears `speaker` (the hang bound only ends a stuck run).
bool Hears(Driver& listener, const std::string& speaker) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    const std::string reply = listener.Command("dg-voice-level " + speaker);
    if (reply.rfind("ok ", 0) == 0 && std::stoi(reply.substr(3)) > 0) return true;
  }
  return false;
}

void BM_DiscussMeshUpAndReconnect(benchmark::State& state) {
  const std::vector<std::string> users = {"10001", "10002", "10003", "10004"};
  testsupport::ProsodyOptions options;
  options.extra_modules = {"quorvane_auth", "quorvane_calls", "quorvane_discussgroup"};
  testsupport::ProsodyServer server(options);
  testsupport::ChallengeGate gate(server.c2s_port());
  testsupport::TempDir dir;
  for (const std::string& user : users) server.CreateAccount(user, Digest(user));
  auto jid = [&](const std::string& user) { return user + "@" + server.domain(); };
  double rtt_total = 0, mesh_total = 0, reconnect_total = 0;
  int rounds = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Driver>> members;
    for (const std::string& user : users) {
      members.push_back(std::make_unique<Driver>(Driver::Options{dir.path() / user, {}}));
      members.back()->Command("connect 127.0.0.1 " + std::to_string(gate.port()) + " " +
                              server.domain() + " " + server.ca_cert_path().string());
      members.back()->Command("login " + user + " " + Digest(user));
    }
    const std::string id = members[0]->Command("dg-create bench").substr(3);
    for (size_t i = 1; i < members.size(); ++i) {
      members[0]->Command("dg-invite " + id + " " + jid(users[i]));
      members[i]->Command("expect-event dg-added " + id);
    }
    // Later members reach the earlier ones through notices.
    for (auto& member : members) {
      while (member->Command("dg-members " + id).size() < 4 * jid(users[0]).size()) {
        member->Command("expect-event dg-user-added " + id + " 100");
      }
    }

    constexpr int kTrips = 5;
    auto start = Clock::now();
    for (int i = 0; i < kTrips; ++i) {
      members[0]->Command("dg-request " + id);
      members[0]->Command("expect-event dg-changed " + id);
    }
    rtt_total += Ms(start) / kTrips;

    start = Clock::now();
    for (auto& member : members) member->Command("dg-voice-start " + id);
    for (size_t a = 0; a < members.size(); ++a) {
      for (size_t b = 0; b < members.size(); ++b) {
        if (a != b && !Hears(*members[a], jid(users[b]))) state.SkipWithError("no mesh");
      }
    }
    mesh_total += Ms(start);

    start = Clock::now();
    members[0]->Command("dg-voice-drop " + jid(users[1]));
    if (!Hears(*members[0], jid(users[1])) || !Hears(*members[1], jid(users[0]))) {
      state.SkipWithError("no reconnection");
    }
    reconnect_total += Ms(start);
    ++rounds;
  }
  const double rtt = rtt_total / rounds, mesh = mesh_total / rounds;
  const double reconnect = reconnect_total / rounds;
  state.counters["rtt_ms"] = rtt;
  state.counters["mesh_ms"] = mesh;
  state.counters["reconnect_ms"] = reconnect;
  state.counters["ratio_mesh_vs_rtt"] = rtt > 0 ? mesh / rtt : 0;
  state.counters["ratio_reconnect_vs_rtt"] = rtt > 0 ? reconnect / rtt : 0;
}
BENCHMARK(BM_DiscussMeshUpAndReconnect)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A task owner whose one task marks the time it ran.
class EventSink : public im::HasATFunction {
 public:
  ~EventSink() { WaitForPendingTasks(); }
  double PostAndWait() {
    {
      std::lock_guard lock(mutex_);
      ran_ = false;
    }
    const auto start = Clock::now();
    im::AlmightyThreadPool::Instance()->Post(this, &EventSink::Run);
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ran_; });
    return Ms(start);
  }

 private:
  void Run() {
    std::lock_guard lock(mutex_);
    ran_ = true;
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ran_ = false;
};

void BM_CallEventAfterNoticeBurst(benchmark::State& state) {
  calltest::RecordingClient client;
  p2p::DiscussionGroupImpl groups(&client);
  EventSink sink;
  double event_total = 0, floor_total = 0;
  int rounds = 0, burst = 0;
  for (auto _ : state) {
    floor_total += sink.PostAndWait();
    for (int i = 0; i < 1000; ++i, ++burst) {
      std::unique_ptr<gloox::Tag> notice = calltest::Parse(
          "<iq type='set' from='10002@localhost/pc' id='n'><query "
          "xmlns='quorvane:iq:discussgroup'><guid>{BURST-" +
          std::to_string(burst) + "}</guid><msg>x</msg></query></iq>");
      groups.handleIq(notice.get());
    }
    event_total += sink.PostAndWait();
    client.Take();
    ++rounds;
  }
  const double event = event_total / rounds, floor = floor_total / rounds;
  state.counters["event_ms"] = event;
  state.counters["floor_ms"] = floor;
  state.counters["ratio_vs_floor"] = floor > 0 ? event / floor : 0;
}
BENCHMARK(BM_CallEventAfterNoticeBurst)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
