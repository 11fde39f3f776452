// A long meeting: this process's member sits in a running meeting with two
// virtual members (client-driver processes with their microphones open)
// for QUORVANE_BENCH_MINUTES minutes (10 unless set), chatting now and then.
// Goal: no growth. The heap and the resident set at the end against those
// after the first minute, the engine channels at the end against those after
// the first minute, and, after the leave, the channels and hall sessions left
// against what there was before the join. The in-process halls count what
// they receive but keep none of it, so the figures are the client's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its header is not
// shipped with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "MeetingHallStack.h"
#include "im/ManagerBase.h"
#include "media/EngineHost.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using meetingtest::MeetingHallStack;

double Minutes() {
  const char* text = std::getenv("QUORVANE_BENCH_MINUTES");
  const double minutes = text != nullptr ? std::atof(text) : 10.0;
  return minutes > 0 ? minutes : 10.0;
}

// The live heap: what the allocator hands out now (without ASan's quarantine
// under ASan).
double HeapMiB() {
#if defined(__SANITIZE_ADDRESS__)
  const double bytes = static_cast<double>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  const double bytes = static_cast<double>(info.uordblks + info.hblkhd);
#endif
  return bytes / (1024.0 * 1024.0);
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// What the hall stand-ins in this process received: they keep none of it
// (the stack is made with HallPackets::kCountedOnly), so the heap figure is
// the client's.
double HallRecords(MeetingHallStack& stack) {
  return static_cast<double>(stack.media.received_count() + stack.video.received_count() +
                             stack.chat.received_count() + stack.board.received_count());
}

int EngineChannels(engine::Engine* engine) {
  return static_cast<int>(engine->VoiceChannels().size() + engine->VideoChannels().size());
}

// Polls `count` (bounded) until it reaches `want`; the last value seen.
template <class Count>
int Settled(Count count, int want) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  int now = count();
  while (now != want && Clock::now() < deadline) {
    std::this_thread::yield();
    now = count();
  }
  return now;
}

bool Ok(testsupport::ClientDriver& driver, const std::string& command) {
  const std::string answer = driver.Command(command);
  if (answer.rfind("ok", 0) == 0) return true;
  std::fprintf(stderr, "%s -> %s\n%s\n", command.c_str(), answer.c_str(),
               driver.Transcript().c_str());
  return false;
}

void BM_TwoVirtualMembersLongRun(benchmark::State& state) {
  const double minutes = Minutes();
  testsupport::TempDir dir;
  MeetingHallStack stack({"10001", "10002", "10003"}, meetingtest::HallPackets::kCountedOnly);
  stack.UseInThisProcess();
  im::ManagerBase* root = im::ManagerBase::GetInstance();
  meetingtest::StartNotices starts;
  meeting::MeetingArrange* arrange = nullptr;  // one use, released in finish
  int released = 0;
  auto finish = [&] {
    if (arrange != nullptr) {
      arrange->RemoveHandler(&starts);
      root->Release();
      arrange = nullptr;
    }
    for (; released < 3; ++released) root->Release();
    im::ManagerBase::DeleteInstance();
  };
  if (root->Run() != 0) {
    finish();
    return state.SkipWithError("no IM library");
  }
  meeting::MeetingManager* manager = root->GetMeetingManager();
  arrange = root->GetMeetingArrange();
  if (arrange != nullptr) arrange->AddHandler(&starts);
  im::AccountManager* account = root->GetAccountManager();
  im::LoginInfo login;
  login.FillByUID(im::UID("10002@" + stack.server.domain()), MeetingHallStack::Digest("10002"),
                  im::OnlineStatusAvailable, u"", "windows");
  if (root->Connect("127.0.0.1", stack.gate.port(), 20000) != 0 || account->Login(login, 20000)) {
    finish();
    return state.SkipWithError("no login");
  }

  // The two virtual members: the owner arranges and starts the meeting; both
  // join and open their microphones.
  testsupport::ClientDriver owner({dir.path() / "owner", {}});
  testsupport::ClientDriver other({dir.path() / "other", {}});
  std::string mid;
  const bool members = [&] {
    if (!Ok(owner, stack.ConnectCommand()) || !Ok(other, stack.ConnectCommand())) return false;
    if (!Ok(owner, "login 10001 " + MeetingHallStack::Digest("10001"))) return false;
    if (!Ok(other, "login 10003 " + MeetingHallStack::Digest("10003"))) return false;
    // The server drops an invitation to an account it does not know to be
    // online yet: a round trip after the login makes sure it has 10003's.
    if (!Ok(other, "meeting-list")) return false;
    const std::string created = owner.Command("meeting-create Long 10002 10003");
    if (created.rfind("ok ", 0) != 0) return false;
    mid = created.substr(3);
    if (!Ok(owner, "meeting-start " + mid + " welcome")) return false;
    if (!Ok(owner, "expect-event meeting-started " + mid + " welcome")) return false;
    if (!Ok(other, "expect-event meeting-started " + mid + " welcome")) return false;
    if (!Ok(owner, "meeting-join " + mid) || !Ok(other, "meeting-join " + mid)) return false;
    return Ok(owner, "meeting-mic " + mid + " 10001@" + stack.server.domain() + " on") &&
           Ok(other, "meeting-mic " + mid + " 10003@" + stack.server.domain() + " on");
  }();
  if (!members) {
    finish();
    return state.SkipWithError("the virtual members did not join");
  }

  engine::Engine* engine = engine::ProcessEngine();
  const int channelsBefore = EngineChannels(engine);
  const int sessionsBefore = stack.chat.open_connections() + stack.board.open_connections();
  meeting::MeetingRequest request;
  request.mid = meeting::MID(mid);
  request.terminal = "windows";
  request.localVideoWnd = reinterpret_cast<ui::HWND>(1);
  request.videoListWnd = reinterpret_cast<ui::HWND>(2);
  meeting::MeetingAnswer answer;
  if (!starts.WaitFor(mid) || manager->JoinMeeting(request, &answer, 20000) != 0) {
    finish();
    return state.SkipWithError("join failed");
  }

  double heapFirst = 0, residentFirst = 0, heapEnd = 0, residentEnd = 0, hallsFirst = 0,
         hallsEnd = 0;  // hall records received
  int channelsFirst = 0, channelsEnd = 0, chats = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto firstMinute = start + std::chrono::minutes(1);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double, std::ratio<60>>(minutes));
    bool sampled = false;
    // Paced, not synchronised: a chat message and a look at the figures
    // every few seconds while the members' voice flows.
    while (Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      if (manager->SendGroupMessage(request.mid, u"still here", 0) == 0) ++chats;
      if (!sampled && Clock::now() >= firstMinute) {
        heapFirst = HeapMiB();
        hallsFirst = HallRecords(stack);
        residentFirst = ResidentMiB();
        channelsFirst = EngineChannels(engine);
        sampled = true;
      }
    }
    if (!sampled) {  // a run shorter than a minute compares with its start
      heapFirst = HeapMiB();
      hallsFirst = HallRecords(stack);
      residentFirst = ResidentMiB();
      channelsFirst = EngineChannels(engine);
    }
    heapEnd = HeapMiB();
    hallsEnd = HallRecords(stack);
    residentEnd = ResidentMiB();
    channelsEnd = EngineChannels(engine);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }

  manager->LeaveMeeting(request.mid, u"");
  const int channelsLeft =
      Settled([&] { return EngineChannels(engine); }, channelsBefore) - channelsBefore;
  const int sessionsLeft =
      Settled([&] { return stack.chat.open_connections() + stack.board.open_connections(); },
              sessionsBefore) -
      sessionsBefore;
  owner.Command("meeting-stop " + mid);
  owner.Command("quit");
  other.Command("quit");
  owner.Finish();
  other.Finish();
  finish();

  state.counters["minutes"] = minutes;
  state.counters["chat_messages"] = chats;
  state.counters["heap_mib_after_1min"] = heapFirst;
  state.counters["heap_mib_end"] = heapEnd;
  state.counters["rss_mib_after_1min"] = residentFirst;
  state.counters["rss_mib_end"] = residentEnd;
  state.counters["engine_channels_after_1min"] = channelsFirst;
  state.counters["engine_channels_end"] = channelsEnd;
  state.counters["hall_records_after_1min"] = hallsFirst;
  state.counters["hall_records_end"] = hallsEnd;
  state.counters["ratio_heap_end_to_1min_goal_le_1_1"] = heapEnd / std::max(heapFirst, 1e-6);
  state.counters["ratio_rss_end_to_1min_goal_le_1_1"] = residentEnd / std::max(residentFirst, 1e-6);
  state.counters["ratio_channels_end_to_1min_goal_le_1"] =
      channelsEnd / std::max(static_cast<double>(channelsFirst), 1.0);
  state.counters["channels_left_after_leave_goal_0"] = channelsLeft;
  state.counters["hall_sessions_left_after_leave_goal_0"] = sessionsLeft;
}
BENCHMARK(BM_TwoVirtualMembersLongRun)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
