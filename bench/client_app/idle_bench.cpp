// The idle logged-in program: logged in against Prosody, only the main
// window, nothing arriving. Over 20 s after the login settled, each
// thread's wakeups (voluntary and forced context switches from
// /proc/self/task/*/status) and the process's CPU (utime + stime from
// /proc/self/stat), beside the rates the threads are built for: the 10 ms
// passes of the contact cache's refresh, the connect thread and the
// contact and download workers stay (at most 100 a second each); the
// parse thread at most 2 a second, the send thread at most 0.1 a second,
// the media engine's tick thread asleep (at most 1 a second) while no call
// needs it; all of it at most 1.5 % of a core. The measuring loop itself
// wakes the first (login) thread at most 4 times a second. Apart, the media
// engine's tick thread with nothing to do.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/QuorvaneApp.h"
#include "media/EngineHost.h"
#include "os/PasswordDigest.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kSettle = std::chrono::seconds(5);
constexpr auto kMeasure = std::chrono::seconds(20);

struct ThreadFigures {
  std::string name;
  long long switches = 0;
  long long ticks = 0;  // utime + stime
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long long StatusField(const std::string& status, const std::string& key) {
  const size_t at = status.find(key + ":");
  return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + key.size() + 1);
}

// utime and stime, the 14th and 15th fields, after the command's ")".
long long StatTicks(const std::string& stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

std::map<int, ThreadFigures> Threads() {
  std::map<int, ThreadFigures> threads;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    const int tid = std::atoi(task.path().filename().c_str());
    ThreadFigures& t = threads[tid];
    t.name = ReadFile(task.path() / "comm");
    if (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
    if (tid == getpid()) t.name = "first thread";  // the login window's
    const std::string status = ReadFile(task.path() / "status");
    t.switches = StatusField(status, "voluntary_ctxt_switches") +
                 StatusField(status, "nonvoluntary_ctxt_switches");
    t.ticks = StatTicks(ReadFile(task.path() / "stat"));
  }
  return threads;
}

struct Stack {
  Stack() : server(Options()), gate(server.c2s_port()) {
    server.CreateAccount("alice", os::HashPassword("alice123"));
  }
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.require_encryption = true;
    options.extra_modules = {"quorvane_auth", "quorvane_account"};
    options.extra_config = {
        "quorvane_accounts = { [\"alice\"] = { email = \"alice@example.org\" } }"};
    return options;
  }
  testsupport::ProsodyServer server;
  testsupport::ChallengeGate gate;
};

// Runs the program's UI thread until `until`, or `done` holds; between
// messages it sleeps up to `wait`.
void Run(
    CQuorvaneApp& app, Clock::time_point until, std::chrono::milliseconds wait,
    const std::function<bool()>& done = [] { return false; }) {
  while (!done() && Clock::now() < until) {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      if (m.message == ui::WM_QUIT) continue;
      if (!ui::PreTranslateMessage(m)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
      }
    }
    app.OnIdle(0);
    ui::WaitMessageFor(wait);
  }
}

HWND MainWindow(CQuorvaneApp& app) {
  for (HWND w : ui::GetTopLevelWindows()) {
    if (w != app.LoginWindow() && ui::IsWindowVisible(w) &&
        ui::GetWindowText(w).rfind("Quorvane - alice", 0) == 0)
      return w;
  }
  return nullptr;
}

// A thread's name as the kernel keeps it (15 bytes) → the most wakeups a
// second it is built for.
const std::map<std::string, double>& Allowed() {
  static const std::map<std::string, double> allowed = {
      {"CContactMgr::Re", 100}, {"IM.ConnectThrea", 100}, {"ContactHandlePr", 100},
      {"HttpDownloadPro", 100}, {"ClientBase::Par", 2},   {"ClientBase::Sen", 0.1},
      {"MediaEngineTick", 1},
  };
  return allowed;
}

// A thread's name as a counter's: letters and digits, the rest '_'.
std::string CounterName(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

void BM_IdleLoggedInProgramWakeupsAndCpu(benchmark::State& state) {
  testsupport::TempDir data("quorvane-idle-bench");
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  Stack stack;
  StartOptions options;
  options.programDir = QV_PROGRAM_DIR;
  options.server = "127.0.0.1:" + std::to_string(stack.gate.port());
  options.domain = stack.server.domain();
  options.caFile = stack.server.ca_cert_path().string();
  CQuorvaneApp app(options);
  if (!app.InitInstance()) return state.SkipWithError("the program did not start");
  CUILoginPane* pane = app.LoginWindowObject()->Pane();
  ui::SetWindowText(pane->GetDlgItem(CUILoginPane::kAccount), "alice@example.org");
  ui::SetWindowText(pane->GetDlgItem(CUILoginPane::kPassword), "alice123");
  pane->StartLogin();
  Run(app, Clock::now() + std::chrono::seconds(60), std::chrono::milliseconds(1),
      [&] { return MainWindow(app) != nullptr; });
  HWND main = MainWindow(app);
  if (!main) return state.SkipWithError("the main window did not appear");
  Run(app, Clock::now() + kSettle, std::chrono::milliseconds(250));

  const long hz = sysconf(_SC_CLK_TCK);
  std::map<int, ThreadFigures> before, after;
  double seconds = 0;
  long long processBefore = 0, processAfter = 0;
  for (auto _ : state) {
    before = Threads();
    processBefore = StatTicks(ReadFile("/proc/self/stat"));
    const auto start = Clock::now();
    Run(app, start + kMeasure, std::chrono::milliseconds(250));
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    after = Threads();
    processAfter = StatTicks(ReadFile("/proc/self/stat"));
  }
  // Per thread name: the busiest thread of that name.
  std::map<std::string, double> rates;
  for (const auto& [tid, t] : after) {
    auto was = before.find(tid);
    const long long switches = t.switches - (was == before.end() ? 0 : was->second.switches);
    double& rate = rates[t.name];
    rate = std::max(rate, static_cast<double>(switches) / seconds);
  }
  double worstRatio = 0;
  std::string worst;
  for (const auto& [name, rate] : rates) {
    state.counters["wakeups_per_s_" + CounterName(name)] = rate;
    if (auto it = Allowed().find(name); it != Allowed().end()) {
      const double ratio = rate / it->second;
      state.counters["ratio_wakeups_to_allowed_" + CounterName(name)] = ratio;
      if (ratio > worstRatio) worstRatio = ratio, worst = name;
    }
  }
  const double cpu = static_cast<double>(processAfter - processBefore) / hz / seconds;
  state.counters["cpu_percent_of_a_core"] = cpu * 100;
  state.counters["ratio_cpu_to_goal_1_5pct"] = cpu * 100 / 1.5;
  state.counters["ratio_worst_thread_to_its_rate"] = worstRatio;
  state.counters["threads"] = static_cast<double>(after.size());
  std::fprintf(stderr, "idle: worst thread against its rate: %s (%.2f)\n", worst.c_str(),
               worstRatio);

  ui::PostMessage(main, ui::WM_COMMAND, CUIMainFrame::kCmdLogout, 0);
  Run(app, Clock::now() + std::chrono::seconds(30), std::chrono::milliseconds(1),
      [&] { return !app.IsUIThreadRunning() && !ui::IsWindow(main); });
  app.ExitInstance();
}
BENCHMARK(BM_IdleLoggedInProgramWakeupsAndCpu)->Iterations(1)->UseRealTime();

// The media engine alone, with no call, capture, preview or voice message:
// its threads' wakeups over 5 s (goal: at most 1 a second), then
// with one voice channel, when its 20 ms ticks start at once
// (`ticking_wakeups_per_s`, about 50).
void BM_IdleMediaEngineTickWakeups(benchmark::State& state) {
  std::unique_ptr<engine::Engine> media = engine::CreateEngine();
  engine::EngineWrapper* wrapper = media->GetWrapper();
  // Every thread but this one is the engine's (its tick thread, the sound
  // devices' and the renderers').
  auto tickSwitches = [] {
    long long switches = 0;
    for (const auto& [tid, t] : Threads())
      if (tid != getpid()) switches += t.switches;
    return switches;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double idle = 0, ticking = 0;
  for (auto _ : state) {
    long long before = tickSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    idle = static_cast<double>(tickSwitches() - before) / 5;
    const int channel = wrapper->CreateVoiceChannel();
    before = tickSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ticking = static_cast<double>(tickSwitches() - before);
    wrapper->DeleteVoiceChannel(channel);
  }
  state.counters["idle_wakeups_per_s"] = idle;
  state.counters["ratio_idle_wakeups_to_1_per_s"] = idle;
  state.counters["ticking_wakeups_per_s"] = ticking;
}
BENCHMARK(BM_IdleMediaEngineTickWakeups)->Iterations(1)->UseRealTime();

}  // namespace
