// The group manager's login sequence and member presences, against a group
// service simulated in the process: every request is answered as the service
// would, as text parsed the way the client parses the stream. Each figure is
// reported beside a floor measured in the same run: parsing and dispatching
// the same stanzas to a handler that does nothing.
#include <benchmark/benchmark.h>
#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "GroupManagerImpl.h"
#include "xmpp/IMClient.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kHost = "group.localhost";
constexpr int kGroups = 100;
constexpr int kMembers = 200;
constexpr int kPresences = 10000;

// Collects what the manager sends instead of sending it. The copy it keeps
// is the simulated service's work, not the client's: its time is summed in
// `serviceSeconds` so that the figure can leave it out.
class QueueClient : public im::IMClient {
 public:
  QueueClient() : IMClient("localhost") {
    setJidUsername("1");
    setResource("pc");
  }
  void send(gloox::Tag* tag) override {
    ++sent;
    const auto start = Clock::now();
    queue.emplace_back(tag->clone());
    serviceSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    // Unconnected, the client only notes where a request went, so that its
    // answer reaches the manager with the request's context.
    IMClient::send(tag);
  }
  std::deque<std::unique_ptr<gloox::Tag>> queue;
  long sent = 0;
  double serviceSeconds = 0;
};

// Parses one stanza at a time and hands it on.
class Dispatch : public gloox::TagHandler {
 public:
  explicit Dispatch(std::function<void(gloox::Tag*)> sink) : sink_(std::move(sink)) {}
  void handleTag(gloox::Tag* tag) override { sink_(tag); }
  void Feed(std::string text) { parser_.feed(text); }

 private:
  std::function<void(gloox::Tag*)> sink_;
  gloox::Parser parser_{this};
};

std::string Field(const std::string& var, const std::string& value) {
  return "<field var='" + var + "'><value>" + value + "</value></field>";
}

// The service's answer to one request; empty for requests without an answer.
std::string Answer(const gloox::Tag& request) {
  const std::string to = request.findAttribute("to");
  const std::string id = request.findAttribute("id");
  const gloox::Tag* query = request.findChild("query");
  if (request.name() != "iq" || query == nullptr) return {};
  const std::string head = "<iq type='result' id='" + id + "' from='" + to + "'>";
  const std::string ns = query->xmlns();
  if (ns == "http://jabber.org/protocol/disco#items" && query->findAttribute("node") == "member") {
    std::string items;
    for (int g = 1; g <= kGroups; ++g) {
      items += "<item jid='" + std::to_string(g) + "@" + kHost + "'/>";
    }
    return head + "<query xmlns='" + ns + "'>" + items + "</query></iq>";
  }
  const std::string group = to.substr(0, to.find('@'));
  const size_t slash = to.find('/');
  if (ns == "http://jabber.org/protocol/disco#items") {
    std::string items;
    for (int m = 1; m <= kMembers; ++m) {
      items += "<item jid='" + group + "@" + kHost + "/" + std::to_string(m) + "'/>";
    }
    return head + "<query xmlns='" + ns + "'>" + items + "</query></iq>";
  }
  if (ns == "http://jabber.org/protocol/disco#info" && slash == std::string::npos) {
    return head + "<query xmlns='" + ns + "'><x xmlns='group:x:data'>" +
           Field("group#groupinfo_name", "Group " + group) + Field("group#groupinfo_owner", "1") +
           "</x></query></iq>";
  }
  if (ns == "http://jabber.org/protocol/disco#info") {
    const std::string user = to.substr(slash + 1);
    return head + "<query xmlns='" + ns + "'><x xmlns='group:x:data'>" +
           Field("group#memberinfo_username", user + "@localhost") +
           Field("group#memberinfo_groupnickname", "M" + user) +
           Field("group#memberinfo_affiliation", user == "1" ? "owner" : "member") +
           "</x></query></iq>";
  }
  return {};
}

// Logs in and answers until the manager asks nothing more.
struct LoginRun {
  long sent = 0;
  std::vector<std::string> answers;  // every answer, for the floor
  size_t members = 0;
  // Time the simulated service spent copying requests and writing answers.
  double serviceSeconds = 0;
};

LoginRun RunLogin(im::LoginSequence sequence) {
  QueueClient client;
  im::GroupManagerImpl manager(&client, kHost);
  manager.Initialize();
  manager.SetLoginSequence(sequence);
  LoginRun run;
  Dispatch dispatch([&](gloox::Tag* tag) { client.handleTag(tag); });
  manager.OnLogin(im::UID("1@localhost"), "", "", "");
  while (!client.queue.empty()) {
    const auto start = Clock::now();
    std::unique_ptr<gloox::Tag> request = std::move(client.queue.front());
    client.queue.pop_front();
    std::string answer = Answer(*request);
    request.reset();
    if (!answer.empty()) run.answers.push_back(answer);
    run.serviceSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!answer.empty()) dispatch.Feed(run.answers.back());
  }
  run.sent = client.sent;
  run.serviceSeconds += client.serviceSeconds;
  run.members = manager.Tree().MemberCount();
  manager.Stop();
  return run;
}

double ParseFloor(const std::vector<std::string>& stanzas) {
  long count = 0;
  Dispatch dispatch([&](gloox::Tag* tag) { count += tag->name().size(); });
  const auto start = Clock::now();
  for (const std::string& stanza : stanzas) dispatch.Feed(stanza);
  benchmark::DoNotOptimize(count);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The login as it runs (each member list once) and, for comparison, the
// sequence that asks for every member list again when the group's
// information arrives.
void BM_LoginWith100GroupsOf200Members(benchmark::State& state) {
  const long twiceSent = RunLogin(im::LoginSequence::kMemberListTwice).sent;
  LoginRun last;
  double login = 0, floor = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    last = RunLogin(im::LoginSequence::kMemberListOnce);
    login = std::chrono::duration<double>(Clock::now() - start).count() - last.serviceSeconds;
    state.PauseTiming();
    floor = ParseFloor(last.answers);
    state.ResumeTiming();
  }
  state.counters["stanzas_sent"] = static_cast<double>(last.sent);
  state.counters["stanzas_sent_member_lists_twice"] = static_cast<double>(twiceSent);
  state.counters["members_cached"] = static_cast<double>(last.members);
  state.counters["floor_s"] = floor;
  state.counters["service_s_left_out"] = last.serviceSeconds;
  state.counters["ratio_to_floor_goal_le_3"] = floor > 0 ? login / floor : 0;
}
BENCHMARK(BM_LoginWith100GroupsOf200Members)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<std::string> Presences() {
  static const char* shows[] = {"away", "dnd", "xa", "chat"};
  std::vector<std::string> stanzas;
  for (int i = 0; i < kPresences; ++i) {
    stanzas.push_back("<presence from='" + std::to_string(1 + i % kGroups) + "@" + kHost + "/" +
                      std::to_string(i) + "'><show>" + shows[i % 4] +
                      "</show><status>busy</status><res>pc</res></presence>");
  }
  return stanzas;
}

void BM_TenThousandMemberPresences(benchmark::State& state) {
  const std::vector<std::string> stanzas = Presences();
  double run = 0, floor = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QueueClient client;
    im::GroupManagerImpl manager(&client, kHost);
    manager.Initialize();
    manager.OnLogin(im::UID("1@localhost"), "", "", "");
    Dispatch dispatch([&](gloox::Tag* tag) { manager.handlePresence(tag); });
    state.ResumeTiming();
    const auto start = Clock::now();
    for (const std::string& stanza : stanzas) dispatch.Feed(stanza);
    run = std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    floor = ParseFloor(stanzas);
    manager.Stop();
    state.ResumeTiming();
  }
  state.counters["floor_s"] = floor;
  state.counters["ratio_to_floor_goal_le_2"] = floor > 0 ? run / floor : 0;
}
BENCHMARK(BM_TenThousandMemberPresences)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
