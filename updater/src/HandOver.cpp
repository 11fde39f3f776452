#include "updater/HandOver.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include "mfc/WinThread.h"
#include "os/NamedMutex.h"
#include "os/Shell.h"
#include "ui/Broadcast.h"
#include "ui/Message.h"
#include "update/InstallerCheck.h"
#include "update/ProgramFolder.h"

namespace updater {
namespace {

constexpr char kCloseMessage[] = "QuorvaneSetupClose";
constexpr char kAskToClose[] = "发现“Quorvane会议”正在运行，现在关闭吗？";
constexpr char kCannotAsk[] =
    "无法自动关闭主程序，请在任务管理器中手动关闭“Quorvane.exe”进程后继续安装。";
constexpr char kDidNotClose[] =
    "更新程序无法自动关闭主程序，请手动在任务管理器中关闭所有Quorvane.exe进程后继续安装。";
constexpr char kStartFailed[] = "运行安装程序失败.";
constexpr char kUpdateDone[] = "更新完成.";
constexpr char kInstallerFailed[] = "安装程序未能完成更新.";

// The downloaded file is data until now: it becomes runnable by its owner
// only, and only after it passed its check.
bool MakeRunnable(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::permissions(file, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add, ec);
  return !ec;
}

// Lets this thread's windows answer for about 200 ms.
void KeepWindowsAlive() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  ui::MSG msg;
  while (std::chrono::steady_clock::now() < until) {
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    ui::WaitMessageFor(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
  }
}

}  // namespace

HandOverSystem SystemHandOver(const std::filesystem::path& programDir,
                              std::function<int(const std::string&, unsigned)> messageBox) {
  HandOverSystem system;
  system.clientRuns = [mutex = update::FolderInstanceMutexName(programDir)] {
    return os::NamedMutex::Open(mutex) != nullptr;
  };
  system.registerCloseMessage = [] { return ui::RegisterWindowMessage(kCloseMessage); };
  system.broadcast = [group = update::ProgramFolderGroup(programDir)](uint32_t message) {
    ui::PostMessageToGroup(group, message, 0, 0);
  };
  system.nowSeconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
  // Keep this thread's windows answering while the client goes.
  system.pause = KeepWindowsAlive;
  system.messageBox = std::move(messageBox);
  system.runInstaller = [](const std::filesystem::path& program) -> std::optional<int> {
    // The wait is a worker's: this thread keeps its windows answering.
    std::atomic<bool> ended{false};
    int status = -1;
    std::thread waiter;
    try {
      waiter = std::thread([&] {
        status = os::SpawnAndWait(program.string(), {});
        ended = true;
      });
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    while (!ended) KeepWindowsAlive();
    waiter.join();
    // -1: it did not start, or a signal ended it before it could finish.
    if (status < 0) return std::nullopt;
    return status;
  };
  return system;
}

HandOverResult HandOverToInstaller(const InstallerToStart& installer, const HandOverSystem& system,
                                   bool* clientStillRuns) {
  if (clientStillRuns) *clientStillRuns = false;
  const uint32_t closeMessage = system.registerCloseMessage();
  if (system.clientRuns()) {
    if (system.messageBox(kAskToClose, mfc::MB_OKCANCEL) != ui::IDOK) {
      return HandOverResult::kMayClose;
    }
    if (closeMessage == 0) {
      system.messageBox(kCannotAsk, mfc::MB_OK);
      return HandOverResult::kMayClose;
    }
    system.broadcast(closeMessage);
    const int64_t started = system.nowSeconds();
    while (system.clientRuns()) {
      const int64_t now = system.nowSeconds();
      if (now < started) return HandOverResult::kStayOpen;  // the clock was set back
      if (now - started > kCloseTimeoutSeconds) {
        system.messageBox(kDidNotClose, mfc::MB_OK);
        if (clientStillRuns) *clientStillRuns = true;
        return HandOverResult::kStayOpen;
      }
      system.broadcast(closeMessage);
      system.pause();
    }
  }
  // The file may have changed since it was downloaded: nothing runs that does
  // not match what was checked then.
  std::optional<int> status;
  if (update::VerifyInstaller(installer.file, installer.size, installer.sha256) &&
      MakeRunnable(installer.file)) {
    status = system.runInstaller(installer.file);
  }
  if (!status) {
    system.messageBox(kStartFailed, mfc::MB_OK);
  } else {
    // The user hears how it ended: the program may be started again now.
    system.messageBox(*status == 0 ? kUpdateDone : kInstallerFailed, mfc::MB_OK);
  }
  return HandOverResult::kMayClose;
}

}  // namespace updater
