// Shared pieces of the login tests: a host that records what the form asks,
// the skin of the source tree, a private data folder and message pumping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/LoginWindow.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"

namespace apptest {

class RecordingHost : public LoginHost {
 public:
  void RequestLogin() override { ++requests; }
  void CancelLogin() override { ++cancels; }
  std::string LastActiveUser() override { return lastActiveUser; }
  void ShowLoginWindow() override { ++shows; }
  std::string PageAddress(bool registration) override {
    return registration ? "https://r.example/" : "https://p.example/";
  }
  void CloseProgram() override { ++closes; }

  int requests = 0;
  int cancels = 0;
  int shows = 0;
  int closes = 0;
  std::string lastActiveUser;
};

// Every test gets its own data root, so saved logins never leak between
// tests, and its own runtime folder, so the program's instance mutex and
// registered messages are never another test's (a running program of one
// test would otherwise look like a running client to another).
class DataRoot {
 public:
  DataRoot() {
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    const std::filesystem::path run = dir_.path() / "run";
    std::filesystem::create_directory(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_{"quorvane-app-test"};
};

inline void LoadSkin() {
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) << LibUIDK::CUIMgr::LastError();
}

inline void PumpAll() {
  ui::MSG m;
  while (ui::PeekMessage(&m)) {
    if (m.message == ui::WM_QUIT) continue;
    if (!ui::PreTranslateMessage(m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
  }
}

// Pumps until cond holds; false after a deadline that only bounds a hang.
inline bool PumpUntil(const std::function<bool()>& cond,
                      std::chrono::seconds deadline = std::chrono::seconds(60),
                      const std::function<void()>& idle = {}) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    PumpAll();
    if (idle) idle();
    ui::WaitMessageFor(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace apptest
