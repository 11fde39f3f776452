// Meeting client figures against a local Prosody behind the connection
// gateway with the meeting service as its component, each reported with its
// ratio to a floor measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ManagerBaseImpl.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "meeting/Meeting.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/MeetingServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "xmpp/IMClient.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kDigest(64, 'a');

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The stack and this process's root object, logged in as 10001.
struct Session {
  Session() : server(Options()), meetings(server, {}) {
    server.CreateAccount("10001", kDigest);
    gate = std::make_unique<testsupport::ChallengeGate>(server.c2s_port());
    im::protocol::SetImDomain(server.domain());
    im::ClientSettings settings;
    settings.caCerts = {server.ca_cert_path().string()};
    settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
    im::SetClientSettings(settings);
    root = im::ManagerBase::GetInstance();
    if (root->Run() != 0) return;
    account = root->GetAccountManager();
    arrange = root->GetMeetingArrange();
    if (arrange == nullptr || root->Connect("127.0.0.1", gate->port(), 40000) != 0) return;
    im::LoginInfo login;
    login.FillByUID(im::UID("10001@" + server.domain()), kDigest, im::OnlineStatusAvailable, u"",
                    "windows");
    ready = account->Login(login, 40000) == 0;
  }
  ~Session() {
    if (arrange) root->Release();
    if (account) root->Release();
    im::ManagerBase::DeleteInstance();
  }
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.component_domain = "meeting.localhost";
    options.extra_modules = {"quorvane_auth", "private"};
    return options;
  }

  testsupport::ProsodyServer server;
  testsupport::MeetingServiceProcess meetings;
  std::unique_ptr<testsupport::ChallengeGate> gate;
  im::ManagerBase* root = nullptr;
  im::AccountManager* account = nullptr;
  meeting::MeetingArrange* arrange = nullptr;
  bool ready = false;
};

// XMPP pings to `to` on the root object's own link; an error answer counts.
double PingFloorMs(im::ManagerBase* root, const std::string& to, int count) {
  struct Pong : gloox::IqHandler {
    bool handleIq(gloox::Tag*) override { return false; }
    bool handleIqID(gloox::Tag*, int) override {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++answers;
      }
      cv.notify_all();
      return true;
    }
    bool Wait(int n) {
      std::unique_lock<std::mutex> lock(mutex);
      return cv.wait_for(lock, std::chrono::seconds(30), [&] { return answers >= n; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    int answers = 0;
  } pong;
  gloox::ClientBase& client = static_cast<im::ManagerBaseImpl*>(root)->Client();
  std::vector<double> rtt;
  for (int i = 0; i < count; ++i) {
    const std::string id = client.getID();
    auto* iq = new gloox::Tag("iq");
    iq->addAttribute("type", "get");
    iq->addAttribute("id", id);
    iq->addAttribute("to", to);
    new gloox::Tag(iq, "ping", "xmlns", "urn:xmpp:ping");
    const auto start = Clock::now();
    client.trackID(&pong, id, 0);
    client.send(iq);
    if (!pong.Wait(i + 1)) break;
    rtt.push_back(Ms(Clock::now() - start));
  }
  client.removeIDHandler(&pong);
  return std::max(Median(rtt), 1e-3);
}

// Counts the member notices of the local list: each answer to a member-list
// request the library sends after storing a meeting's details announces the
// meeting's members (here the owner alone). Called on the parse thread.
class MemberNotices : public meeting::MeetingListHandler {
 public:
  void OnMeetingChanged(const meeting::MID&) override {}
  void OnMeetingUpdated(const meeting::MeetingInfo&) override {}
  void OnMeetingDeleted(const meeting::MID&) override {}
  void OnMemberChanged(const meeting::MemberInfo&) override {}
  void OnMemberDeleted(const meeting::MID&, const im::UID&, int) override {}
  void OnMemberUpdated(const meeting::MemberInfo&) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  bool WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Reading a meeting's details: a tracked request answered by the meeting
// service through the server. Every stored answer makes the library ask for
// the meeting's member list as well; each timed request starts once that
// follow-up of the one before has been answered, from a link as quiet as the
// ping's. A second request right after each, behind the first one's
// follow-up, is reported beside it.
void BM_RequestRoundTrip(benchmark::State& state) {
  Session session;
  if (!session.ready) return state.SkipWithError("login failed");
  MemberNotices notices;
  session.arrange->AddListHandler(&notices);
  meeting::MeetingInfo info;
  info.subject = u"Bench";
  if (session.arrange->CreateMeeting(info, 10000) != 0) {
    session.arrange->RemoveListHandler(&notices);
    return state.SkipWithError("no meeting");
  }
  // The created record is stored too, and its member list asked for.
  int followUps = 1;
  std::vector<double> rtt;
  std::vector<double> pings;
  std::vector<double> backToBack;
  for (auto _ : state) {
    if (!notices.WaitFor(followUps)) {
      session.arrange->RemoveListHandler(&notices);
      return state.SkipWithError("no member list after the details");
    }
    // The floor, a ping along the same path (the service answers it at once
    // with an error), taken between the requests from the same quiet link.
    pings.push_back(PingFloorMs(session.root, "meeting.localhost", 1));
    meeting::MeetingInfo read;
    auto start = Clock::now();
    if (session.arrange->QueryMeeting(info.mid, &read, 10000) != 0) {
      session.arrange->RemoveListHandler(&notices);
      return state.SkipWithError("request failed");
    }
    const double ms = Ms(Clock::now() - start);
    rtt.push_back(ms);
    state.SetIterationTime(ms / 1000);
    // At once another, as a list of meetings asks for their details one
    // after the other.
    start = Clock::now();
    if (session.arrange->QueryMeeting(info.mid, &read, 10000) != 0) {
      session.arrange->RemoveListHandler(&notices);
      return state.SkipWithError("request failed");
    }
    backToBack.push_back(Ms(Clock::now() - start));
    followUps += 2;
  }
  notices.WaitFor(followUps);
  session.arrange->RemoveListHandler(&notices);
  // Beside it, a ping that the server itself answers.
  const double floor = std::max(Median(pings), 1e-3);
  const double server = PingFloorMs(session.root, session.server.domain(), 200);
  state.counters["median_ms"] = Median(rtt);
  state.counters["back_to_back_median_ms"] = Median(backToBack);
  state.counters["floor_service_ping_median_ms"] = floor;
  state.counters["server_ping_median_ms"] = server;
  state.counters["ratio_to_ping_goal_le_2"] = Median(rtt) / floor;
  state.counters["ratio_back_to_back_to_ping"] = Median(backToBack) / floor;
  state.counters["ratio_to_server_ping"] = Median(rtt) / server;
}
BENCHMARK(BM_RequestRoundTrip)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
