// Main program figures: cold start to the visible login window, login click
// to the main window shown, and what shutdown leaves behind; each beside a
// floor measured in the same run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/QuorvaneApp.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "os/PasswordDigest.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Two benchmarks measure the program in different ways. The cold start one runs whole child
// processes and watches their standard error for a line, while the login one builds the app inside
// this process and drives its window messages by hand. Both collect kRuns samples for the program
// and for its floor, and report the medians and their ratio as counters. The login benchmark uses
// one server stack for both halves and finishes with the bare IM library before it creates the
// app.
constexpr int kRuns = 7;

// Sorts its own copy; v must not be empty. Seven samples give index 3, the middle one, while an
// even count would give the upper of the two middle ones.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Starts argv with a private data root on the headless display and returns
// the seconds until `line` appears on its standard error; the program is
// then ended.
double SecondsUntilLine(const std::vector<std::string>& argv, const std::string& line) {
  testsupport::TempDir dir("quorvane-bench");
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    setenv("QUORVANE_DISPLAY", "headless", 1);
    setenv("QUORVANE_DEBUG_OUTPUT", "1", 1);
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, whose read then meets end of file.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never report end of file after a child
  // that quits without printing the line.
  close(pipeFds[1]);
  std::string seen;
  char buffer[4096];
  double seconds = -1;
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    // Output is gathered across reads because the line may be split between two of them.
    seen.append(buffer, static_cast<size_t>(n));
    if (seen.find(line) != std::string::npos) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(pipeFds[0]);
  return seconds;
}

void BM_ColdStartToLoginWindow_Goal3xOfOneSkinnedWindow(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> program, floor;
    for (int i = 0; i < kRuns; ++i) {
      floor.push_back(SecondsUntilLine({QV_ONE_WINDOW, QV_PROGRAM_DIR}, "shown"));
      program.push_back(SecondsUntilLine({QV_PROGRAM}, "登录窗口已显示."));
    }
    // A failed run counts as -1 and sorts first, so the median turns negative once four of the
    // seven runs fail.
    if (Median(program) <= 0 || Median(floor) <= 0) {
      state.SkipWithError("a program did not show its window");
      return;
    }
    state.counters["program_ms"] = Median(program) * 1000;
    state.counters["floor_ms"] = Median(floor) * 1000;
    state.counters["ratio"] = Median(program) / Median(floor);
    state.counters["goal_ratio"] = 3.0;
  }
}
// The body takes its own seven samples, so one iteration is enough. The work happens in child
// processes, so real time is the clock that covers it.
BENCHMARK(BM_ColdStartToLoginWindow_Goal3xOfOneSkinnedWindow)->Iterations(1)->UseRealTime();

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

struct Stack {
  Stack() : server(Options()), gate(server.c2s_port()) {
    server.CreateAccount("alice", os::HashPassword("alice123"));
  }
  static testsupport::ProsodyOptions Options() {
    testsupport::ProsodyOptions options;
    options.require_encryption = true;
    options.extra_modules = {"quorvane_auth", "quorvane_account"};
    options.extra_config = {"quorvane_accounts = { [\"alice\"] = { email = \"alice@example.org\" } }"};
    return options;
  }
  // Declared before gate, whose constructor needs this server's port; destruction runs the other
  // way, gate first.
  testsupport::ProsodyServer server;
  testsupport::ChallengeGate gate;
};

// Returns when done holds or after 60 seconds without saying which, so a caller that depends on
// the outcome must check it again.
void Pump(const std::function<bool()>& done, CQuorvaneApp* app) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!done() && Clock::now() < deadline) {
    ui::MSG m;
    while (ui::PeekMessage(&m)) {
      // A quit message is dropped here, so it does not end the loop before done holds.
      if (m.message == ui::WM_QUIT) continue;
      if (!ui::PreTranslateMessage(m)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
      }
    }
    if (app) app->OnIdle(0);
    ui::WaitMessageFor(std::chrono::milliseconds(1));
  }
}

HWND MainWindow(CQuorvaneApp& app) {
  for (HWND w : ui::GetTopLevelWindows()) {
    // rfind with position 0 is a prefix test: the title may go on after the name.
    if (w != app.LoginWindow() && ui::IsWindowVisible(w) &&
        ui::GetWindowText(w).rfind("Quorvane - alice", 0) == 0) {
      return w;
    }
  }
  return nullptr;
}

void BM_LoginToMainWindow_Goal1_5xOfBareLogin(benchmark::State& state) {
  testsupport::TempDir data("quorvane-bench");
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  Stack stack;
  for (auto _ : state) {
    // The floor: the IM library alone, connect and log in.
    std::vector<double> bare;
    {
      im::ClientSettings settings;
      settings.caCerts = {stack.server.ca_cert_path().string()};
      im::SetClientSettings(settings);
      im::protocol::SetImDomain(stack.server.domain());
      im::ManagerBase* root = im::ManagerBase::GetInstance();
      root->Run();
      im::AccountManager* account = root->GetAccountManager();
      for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        root->Connect("127.0.0.1", stack.gate.port(), 40000);
        im::LoginInfo info;
        info.FillByEmail("alice@example.org", os::HashPassword("alice123"),
                         im::OnlineStatusAvailable, u"在线", "windows");
        const int result = account->Login(info, 40000);
        bare.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        account->Logout(true);
        if (result != 0) state.SkipWithError("bare login failed");
      }
      root->Release();
      im::ManagerBase::DeleteInstance();
    }

    {
      // The window layer's listener starts with the first top-level window
      // and lives as long as the process: count after it.
      CWnd probe;
      probe.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "", ui::WS_POPUP,
                     gdi::RECT{0, 0, 10, 10}, nullptr, 0);
      probe.DestroyWindow();
    }
    // Taken after the floor's library instance is deleted and before the app exists, so neither
    // counts as the program's threads.
    const size_t threadsBefore = ThreadCount();
    std::vector<double> program;
    {
      StartOptions options;
      options.programDir = QV_PROGRAM_DIR;
      options.server = "127.0.0.1:" + std::to_string(stack.gate.port());
      options.domain = stack.server.domain();
      options.caFile = stack.server.ca_cert_path().string();
      CQuorvaneApp app(options);
      if (!app.InitInstance()) {
        state.SkipWithError("the program did not start");
        return;
      }
      CUILoginPane* pane = app.LoginWindowObject()->Pane();
      for (int i = 0; i < kRuns; ++i) {
        ui::SetWindowText(pane->GetDlgItem(CUILoginPane::kAccount), "alice@example.org");
        ui::SetWindowText(pane->GetDlgItem(CUILoginPane::kPassword), "alice123");
        const auto start = Clock::now();
        pane->StartLogin();
        Pump([&] { return MainWindow(app) != nullptr; }, &app);
        // The sample is stored before the window check, so program is never empty when Median
        // reads it, even if the first login fails.
        program.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        HWND main = MainWindow(app);
        if (!main) {
          state.SkipWithError("the main window did not appear");
          break;
        }
        ui::PostMessage(main, ui::WM_COMMAND, CUIMainFrame::kCmdLogout, 0);
        // Waits for the old window to go as well as the UI thread; otherwise the next round's
        // MainWindow could find it and stop the clock at once.
        Pump([&] { return !app.IsUIThreadRunning() && !ui::IsWindow(main); }, &app);
      }
      app.ExitInstance();
    }
    state.counters["program_ms"] = Median(program) * 1000;
    state.counters["floor_ms"] = Median(bare) * 1000;
    state.counters["ratio"] = Median(program) / Median(bare);
    state.counters["goal_ratio"] = 1.5;
    // The app has been destroyed by now. Converting before subtracting keeps a drop negative: 11
    // threads after 12 gives -1, where size_t would wrap.
    state.counters["threads_left_after_exit"] =
        static_cast<double>(ThreadCount()) - static_cast<double>(threadsBefore);
  }
}
BENCHMARK(BM_LoginToMainWindow_Goal1_5xOfBareLogin)->Iterations(1)->UseRealTime();

}  // namespace
