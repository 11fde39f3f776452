// The application object against a real Prosody behind the connection
// gateway: the fixture shared by the headless and the x11 login tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "LoginTestSupport.h"
#include "app/MainFrameThread.h"
#include "app/QuorvaneApp.h"
#include "os/PasswordDigest.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/Net.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/Threads.h"

namespace apptest {


inline constexpr const char* kAccount = "alice@example.org";
inline constexpr const char* kPassword = "alice123";

// Linux keeps one directory per thread of the process here. The joined names serve as failure
// text, to show which threads are left when a count is off.
inline std::string ThreadNames() {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names += name + " ";
  }
  return names;
}

using testsupport::SettledThreadCount;
using testsupport::ThreadCount;

class AppLoginTest : public ::testing::Test {
 public:
  void SetUp() override {
    testsupport::ProsodyOptions options;
    options.require_encryption = true;
    options.extra_modules = {"quorvane_auth", "quorvane_account"};
    options.extra_modules.insert(options.extra_modules.end(), extraModules.begin(),
                                 extraModules.end());
    options.extra_config = {
        "quorvane_accounts = { [\"alice\"] = { email = \"alice@example.org\" } }"};
    options.extra_config.insert(options.extra_config.end(), extraConfig.begin(),
                                extraConfig.end());
    server = std::make_unique<testsupport::ProsodyServer>(options);
    // The account is created with the digest, while the tests type the plain password into the
    // form.
    server->CreateAccount("alice", os::HashPassword(kPassword));
    gate = std::make_unique<testsupport::ChallengeGate>(server->c2s_port());
    {
      // The window layer's process-wide listener starts with the first
      // top-level window and lives as long as the process: count after it.
      CWnd probe;
      probe.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "", ui::WS_POPUP,
                     gdi::RECT{0, 0, 10, 10}, nullptr, 0);
      probe.DestroyWindow();
    }
    // The server and the gate are already up and the app does not exist yet, so a higher count at
    // the end of a test points to threads the app left.
    threadsBefore = ThreadCount();

    StartOptions start;
    start.programDir = QV_PROGRAM_DIR;
    // The client is pointed at the gate's port, not the server's own, so its traffic passes
    // through the gate.
    start.server = "127.0.0.1:" + std::to_string(gate->port());
    start.domain = server->domain();
    start.caFile = server->ca_cert_path().string();
    app = std::make_unique<CQuorvaneApp>(start);
    // app is looked up at each message, so a test may replace the object; no message may be pumped
    // while it is null.
    ui::SetThreadPreTranslate([this](MSG& m) { return app->PreTranslateMessage(&m); });
  }
  // The hook holds this fixture's address and must be gone before the fixture is destroyed.
  void TearDown() override { ui::SetThreadPreTranslate({}); }

  // The tests call InitInstance but not Main, so this loop stands in for the application's own and
  // passes on its idle work.
  bool Pump(const std::function<bool()>& cond) {
    return apptest::PumpUntil(cond, std::chrono::seconds(90), [this] { app->OnIdle(0); });
  }
  CUILoginPane* Pane() { return app->LoginWindowObject()->Pane(); }
  // Needs InitInstance first, for the pane to exist. The login is still running on return, so
  // callers pump for its outcome.
  void TypeLogin(const std::string& account, const std::string& password) {
    ui::SetWindowText(Pane()->GetDlgItem(CUILoginPane::kAccount), account);
    ui::SetWindowText(Pane()->GetDlgItem(CUILoginPane::kPassword), password);
    Pane()->StartLogin();
  }
  // Matches the title's start, so only alice's window is found; null before login and after
  // logout.
  HWND MainWindow() {
    HWND found = nullptr;
    for (HWND w : ui::GetTopLevelWindows()) {
      if (w != app->LoginWindow() && ui::GetWindowText(w).rfind("Quorvane - alice", 0) == 0) found = w;
    }
    return found;
  }

  // Further server modules and settings; a derived fixture's constructor
  // fills them.
  std::vector<std::string> extraModules;
  std::vector<std::string> extraConfig;
  apptest::DataRoot root;
  std::unique_ptr<testsupport::ProsodyServer> server;
  std::unique_ptr<testsupport::ChallengeGate> gate;
  size_t threadsBefore = 0;
  // Declared last so that it is destroyed first, while the gate, the server and the data root
  // still exist.
  std::unique_ptr<CQuorvaneApp> app;
};

}  // namespace apptest
