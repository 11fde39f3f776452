// How a meeting's cost grows with its members: 3, 10 and 25 members
// (client-driver processes, each with the IM library and the media engine)
// hold a meeting through the service and the in-process hall stand-ins,
// every microphone open. Per member count: the time one more member takes to
// join once the others are in (the last join), and each member's CPU time
// per second and resident memory while the meeting runs for a few seconds.
// Goals, against the 3-member meeting measured first in the same run: the
// last join, the CPU per member and the memory per member grow at most as
// fast as the member count ("ratio_…_growth_vs_linear" <= 1 at 10 and 25).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MeetingHallStack.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using meetingtest::MeetingHallStack;

constexpr auto kHold = std::chrono::seconds(5);

// User and system CPU seconds of a process so far.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state … cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ResidentMiB(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool Ok(testsupport::ClientDriver& driver, const std::string& command) {
  const std::string answer = driver.Command(command);
  if (answer.rfind("ok", 0) == 0) return true;
  std::fprintf(stderr, "%s -> %s\n%s\n", command.c_str(), answer.c_str(), driver.Transcript().c_str());
  return false;
}

struct MeetingCost {
  bool ok = false;
  double lastJoinMs = 0;
  double cpuPerMember = 0;  // CPU seconds per second, the members' mean
  double mibPerMember = 0;  // resident, the members' mean
};

MeetingCost HoldMeeting(int members) {
  MeetingCost cost;
  testsupport::TempDir dir;
  std::vector<std::string> users;
  for (int i = 1; i <= members; ++i) users.push_back(std::to_string(10000 + i));
  MeetingHallStack stack(users, meetingtest::HallPackets::kCountedOnly);
  std::vector<std::unique_ptr<testsupport::ClientDriver>> drivers;
  for (const std::string& user : users) {
    drivers.push_back(std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir.path() / user, {}}));
    if (!Ok(*drivers.back(), stack.ConnectCommand())) return cost;
    if (!Ok(*drivers.back(), "login " + user + " " + MeetingHallStack::Digest(user))) return cost;
    // The server drops an invitation to an account none of whose devices it
    // knows to be available: login answers once the initial presence is sent,
    // and a round trip after it (the server takes a session's stanzas in
    // order) makes sure the server has it before the meeting is arranged.
    if (!Ok(*drivers.back(), "meeting-list")) return cost;
  }
  std::string invited;
  for (size_t i = 1; i < users.size(); ++i) invited += " " + users[i];
  const std::string created = drivers[0]->Command("meeting-create Members" + invited);
  if (created.rfind("ok ", 0) != 0) return cost;
  const std::string mid = created.substr(3);
  if (!Ok(*drivers[0], "meeting-start " + mid + " welcome")) return cost;
  if (!Ok(*drivers[0], "expect-event meeting-started " + mid + " welcome")) return cost;
  // A member joins a meeting it knows to run, as a user does: a join before
  // the start notice has come is refused by the member's own meeting list
  // (not started, 405). The notice's way to each member is not timed.
  for (size_t i = 1; i < drivers.size(); ++i) {
    if (!Ok(*drivers[i], "expect-event meeting-started " + mid + " welcome")) return cost;
  }
  for (size_t i = 0; i < drivers.size(); ++i) {
    const auto start = Clock::now();
    if (!Ok(*drivers[i], "meeting-join " + mid)) return cost;
    cost.lastJoinMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!Ok(*drivers[i], "meeting-mic " + mid + " " + users[i] + "@" + stack.server.domain() + " on"))
      return cost;
  }
  std::vector<double> cpuBefore;
  for (const auto& driver : drivers) cpuBefore.push_back(CpuSeconds(driver->pid()));
  const auto start = Clock::now();
  std::this_thread::sleep_for(kHold);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double cpu = 0, mib = 0;
  for (size_t i = 0; i < drivers.size(); ++i) {
    cpu += (CpuSeconds(drivers[i]->pid()) - cpuBefore[i]) / seconds;
    mib += ResidentMiB(drivers[i]->pid());
  }
  cost.cpuPerMember = cpu / members;
  cost.mibPerMember = mib / members;
  drivers[0]->Command("meeting-stop " + mid);
  for (auto& driver : drivers) driver->Finish();
  cost.ok = true;
  return cost;
}

MeetingCost& Smallest() {
  static MeetingCost cost;
  return cost;
}

void BM_MeetingByMemberCount(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  MeetingCost cost;
  for (auto _ : state) {
    if (members != 3 && !Smallest().ok) Smallest() = HoldMeeting(3);
    cost = HoldMeeting(members);
  }
  if (!cost.ok) return state.SkipWithError("the meeting did not come about");
  if (members == 3) Smallest() = cost;
  const MeetingCost& small = Smallest();
  const double growth = members / 3.0;
  state.counters["last_join_ms"] = cost.lastJoinMs;
  state.counters["cpu_per_member"] = cost.cpuPerMember;
  state.counters["mib_per_member"] = cost.mibPerMember;
  state.counters["ratio_join_growth_vs_linear"] = cost.lastJoinMs / small.lastJoinMs / growth;
  state.counters["ratio_cpu_growth_vs_linear"] = cost.cpuPerMember / small.cpuPerMember / growth;
  state.counters["ratio_mib_growth_vs_linear"] = cost.mibPerMember / small.mibPerMember / growth;
}
BENCHMARK(BM_MeetingByMemberCount)->Arg(3)->Arg(10)->Arg(25)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
