#include "UpdaterApp.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "mfc/WinThread.h"
#include "os/NamedMutex.h"
#include "os/Paths.h"
#include "properties/ClientConfig.h"
#include "shell/Common.h"
#include "skin/SkinFile.h"
#include "ui/Display.h"
#include "ui/Types.h"
#include "update/DeploymentTrust.h"
#include "update/ProgramVersion.h"
#include "update/UpdateManager.h"
#include "update/UpdateRecord.h"
#include "updater/MainFrame.h"
#include "updater/SettingsCheck.h"
#include "updater/WindowRun.h"
#include "widgets/MsgBox.h"

namespace {

// The background download may wait this long for its first answer.
constexpr int kBackgroundStartWait = 30;

std::atomic<bool> gCancel{false};
extern "C" void OnStopSignal(int) { gCancel = true; }

std::filesystem::path ProgramDir() {
  if (const char* dir = std::getenv("QUORVANE_PROGRAM_DIR"); dir && *dir) return dir;
  return os::ExecutableDir();
}

std::mutex gOutput;

// The window's texts go to standard output, one line per change; message
// boxes to standard error, answered with OK.
void Show(updater::Control control, const std::string& text) {
  std::lock_guard lock(gOutput);
  std::cout << control << ": " << text << std::endl;
}

int MessageBox(const std::string& text, unsigned) {
  std::lock_guard lock(gOutput);
  std::cerr << "更新提示: " << text << std::endl;
  return ui::IDOK;
}

}  // namespace

CUpdaterApp::CUpdaterApp(std::vector<std::string> args) : args_(std::move(args)) {}

int CUpdaterApp::Main() {
  const std::filesystem::path programDir = ProgramDir();
  // Held for the run; a second updater is not refused.
  const auto mutex = os::NamedMutex::Create("QuorvaneUpdater");

  bool background = false;
  if (args_.size() == 1 && args_[0] == "Task") {
    ClientConfig config(ClientConfig::Folders{programDir, [](const std::string& folder) {
                                                return std::filesystem::path(
                                                    CommonUI::CCommon::GetUserDataDir(folder));
                                              }});
    background = config.LoadShared() && config.m_autoInstallUpdate;
  }

  updater::CMainFrame::Setup setup;
  setup.programDir = programDir;
  setup.recordFile = update::UserUpdateRecord(programDir, CommonUI::CCommon::GetUpdateDir());
  setup.updateDir = CommonUI::CCommon::GetUpdateDir();
  update::ParseVersionText(update::ProgramVersion(), setup.running);
  setup.background = background;
  setup.backgroundStartWait = kBackgroundStartWait;
  setup.system = updater::SystemHandOver(programDir, MessageBox);
  setup.show = Show;

  // Without its settings the updater cannot check: it says what is missing
  // rather than ending unseen.
  const std::filesystem::path caFile = update::DeploymentCaFile(programDir);
  if (const std::string missing =
          updater::MissingSettingsText(programDir, setup.recordFile, caFile);
      !missing.empty()) {
    MessageBox(missing, 0);
    if (ui::DisplayName() != "headless" &&
        LibUIDK::CUIMgr::SetUIPath((programDir / updater::kUpdaterSkin).string())) {
      ShowProgramMessageBox(missing, mfc::MB_OK, nullptr);
      LibUIDK::CUIMgr::ReleaseSkin();
    }
    return updater::kExitFailed;
  }

  auto* manager = update::UpdateManager::GetInstance();
  if (!manager->IsInitialized()) {
    update::UpdateManager::DeleteInstance();
    return updater::kExitFailed;
  }
  manager->SetTrustedCaFile(caFile);

  int result = updater::kExitFailed;
  // With a screen the user sees the skinned window; a run without one (the
  // headless display) prints its texts instead.
  if (ui::DisplayName() != "headless") {
    if (!LibUIDK::CUIMgr::SetUIPath((programDir / updater::kUpdaterSkin).string())) {
      MessageBox("Failed to set the ui path or the ui path isn't exist!", 0);
      update::UpdateManager::DeleteInstance();
      return updater::kExitFailed;
    }
    result = updater::RunWithWindow(*manager, std::move(setup));
    LibUIDK::CUIMgr::ReleaseSkin();
    update::UpdateManager::DeleteInstance();
    return result;
  }
  {
    updater::CMainFrame frame(*manager, std::move(setup));
    // The cancel button of a run without a window: SIGINT or SIGTERM.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      while (!done) {
        if (gCancel.exchange(false)) frame.RequestCancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    result = frame.Run();
    done = true;
    watcher.join();
  }
  update::UpdateManager::DeleteInstance();
  return result;
}
