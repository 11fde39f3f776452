#include "updater/MainFrame.h"

#include <chrono>
#include <system_error>

#include "mfc/WinThread.h"
#include "update/InstallerCheck.h"
#include "update/UpdateDescription.h"
#include "update/UpdateRecord.h"
#include "updater/SettingsCheck.h"

namespace updater {
namespace {

constexpr char kDescriptionFile[] = "latestVersion.xml";
// A downloaded installer is a self-extracting program, named as those are here.
constexpr char kInstallerExtension[] = ".run";
// What installers were called before; one left behind by an earlier updater
// is removed with the rest.
constexpr char kEarlierInstallerExtension[] = ".exe";
constexpr int kInteractiveStartWait = 5;

}  // namespace

CMainFrame::CMainFrame(update::UpdateManager& manager, Setup setup)
    : manager_(manager), setup_(std::move(setup)) {}

CMainFrame::~CMainFrame() {
  manager_.RemoveCheckHandler(this);
  manager_.RemoveDownloadHandler(this);
}

std::filesystem::path CMainFrame::InstallerPath(const update::Version& version,
                                                const char* extension) const {
  return setup_.updateDir / ("Quorvane_" + VersionText(version) + extension);
}

void CMainFrame::RemoveRunningVersionInstaller() {
  std::error_code ec;
  std::filesystem::remove(InstallerPath(setup_.running, kInstallerExtension), ec);
  std::filesystem::remove(InstallerPath(setup_.running, kEarlierInstallerExtension), ec);
}

void CMainFrame::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_all();
}

void CMainFrame::Quit(int code) {
  std::lock_guard lock(mutex_);
  if (!quit_) exitCode_ = code;
  quit_ = true;
}

void CMainFrame::RequestCancel() {
  {
    std::lock_guard lock(mutex_);
    cancelRequested_ = true;
  }
  wake_.notify_all();
}

void CMainFrame::PressUpdateButton() {
  Post([this] { PressUpdate(); });
}

void CMainFrame::RequestClose() {
  Quit(kExitCancelled);
  wake_.notify_all();
}

void CMainFrame::EnableUpdate(bool enable) {
  if (setup_.enableUpdate) setup_.enableUpdate(enable);
}

int CMainFrame::Run() {
  manager_.AddDownloadHandler(this);
  manager_.AddCheckHandler(this);
  if (manager_.SetConfigFile(setup_.recordFile) != update::kUpdateDone ||
      manager_.CheckUpdate(setup_.updateDir / kDescriptionFile, this, 10) != update::kUpdateDone) {
    return kExitFailed;
  }
  std::unique_lock lock(mutex_);
  while (!quit_) {
    wake_.wait(lock, [&] { return quit_ || cancelRequested_ || !queue_.empty(); });
    if (quit_) break;
    std::function<void()> work;
    if (cancelRequested_) {
      cancelRequested_ = false;
      work = [this] { Cancel(); };
    } else {
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    lock.unlock();
    work();
    lock.lock();
  }
  lock.unlock();
  // Closing: no notice reaches this object any more, and a running download
  // stops before the program goes.
  manager_.RemoveCheckHandler(this);
  manager_.RemoveDownloadHandler(this);
  if (downloading_) manager_.CancelDownload();
  lock.lock();
  return exitCode_;
}

// ---- Check ------------------------------------------------------------------

void CMainFrame::OnUpdateCheckingFailed(int32_t code) {
  Post([this, code] {
    if (!setup_.background) setup_.system.messageBox(CheckFailedText(code), mfc::MB_OK);
    Quit(kExitFailed);
  });
}

void CMainFrame::OnCheckFinished(const update::UpdateInfo& info, void*) {
  Post([this, info] { CheckFinished(info); });
}

void CMainFrame::CheckFinished(const update::UpdateInfo& info) {
  const bool needed = update::IsVersionNewer(info.latest, setup_.running) ||
                      update::IsVersionNewer(info.compatible, setup_.running);
  if (!needed) {
    setup_.system.messageBox("当前版本已经是最新版本：" + VersionText(setup_.running) + "\r\n",
                             mfc::MB_OK);
    Quit(kExitDone);
    return;
  }
  setup_.show(kChangeList, ChangeListText(setup_.running, info.latest, info.changes));
  latest_ = info.latest;
  latestInstaller_ = InstallerPath(info.latest, kInstallerExtension);
  partialDownload_ = InstallerPath(info.latest, ".tmp");
  // The size and digest the download will be checked against, when the
  // description gives them (the file the check just fetched).
  update::UpdateDescription described;
  if (update::ParseUpdateDescription((setup_.updateDir / kDescriptionFile).string(), described) ==
          0 &&
      update::InstallerTrustFor(described.installerSha256, {}, {}) ==
          update::InstallerTrust::kDigest) {
    described_ = {latestInstaller_, described.installerSize, described.installerSha256};
  } else {
    described_ = {};
  }
  std::error_code ec;
  if (setup_.background) {
    RemoveRunningVersionInstaller();
    downloading_ = true;
    if (manager_.DownloadInstaller(latestInstaller_, this, setup_.backgroundStartWait) !=
        update::kUpdateDone) {
      downloading_ = false;
      Quit(kExitFailed);
    }
    return;
  }
  if (Windowed()) {
    setup_.present();
    return;
  }
  // Without a window to press the update button in, the run goes on as if
  // it had been pressed.
  PressUpdate();
}

// ---- Download ---------------------------------------------------------------

void CMainFrame::PressUpdate() {
  // An installer downloaded earlier is taken only while it is still the file
  // the record says was checked.
  update::UpdateRecord record;
  std::error_code ec;
  if (std::filesystem::exists(latestInstaller_, ec)) {
    if (record.Load(setup_.recordFile) == 0 && record.downloadedInstaller == latestInstaller_ &&
        update::VerifyInstaller(latestInstaller_, record.downloadedInstallerSize,
                                record.downloadedInstallerSha256)) {
      checked_ = {latestInstaller_, record.downloadedInstallerSize,
                  record.downloadedInstallerSha256};
      HandOver();
      return;
    }
    std::filesystem::remove(latestInstaller_, ec);
  }
  RemoveRunningVersionInstaller();
  std::filesystem::remove(partialDownload_, ec);
  if (!cancelled_) {
    setup_.show(kStateText, "正在下载文件...");
    setup_.show(kProgressBar, "0");
  }
  downloading_ = true;
  if (manager_.DownloadInstaller(partialDownload_, nullptr, kInteractiveStartWait) !=
      update::kUpdateDone) {
    downloading_ = false;
    if (Windowed()) {
      EnableUpdate(true);
      return;
    }
    setup_.system.messageBox("下载失败.", mfc::MB_OK);
    Quit(kExitFailed);
  }
}

void CMainFrame::OnDownloadProgress(int32_t, double total, double done, double, double) {
  if (setup_.background || cancelled_) return;
  if (!pacer_.ShouldRefresh(done, total)) return;
  setup_.show(kAmountText, DownloadedText(done, total));
  setup_.show(kProgressBar, std::to_string(ProgressPercent(done, total)));
}

void CMainFrame::OnDownloadComplete(void*) {
  Post([this] { DownloadComplete(); });
}

void CMainFrame::OnDownloadFailed(void*, int32_t code) {
  Post([this, code] { DownloadFailed(code); });
}

void CMainFrame::OnDownloadStopped() {
  Post([this] { downloading_ = false; });
}

void CMainFrame::DownloadComplete() {
  downloading_ = false;
  if (cancelled_) return;
  std::error_code ec;
  if (std::filesystem::exists(partialDownload_, ec)) {
    std::filesystem::rename(partialDownload_, latestInstaller_, ec);
    if (ec) {
      Quit(kExitFailed);
      return;
    }
  }
  RecordDownload();
  if (setup_.background) {
    Quit(kExitDone);  // the client offers the installer at its next start
    return;
  }
  setup_.show(kStateText, "下载完成.");
  HandOver();
}

bool CMainFrame::RecordDownload() {
  // The installer passed its check as it arrived; what it is now is what
  // must still be there when it is started. With a size and digest in the
  // description the download was checked against exactly those: they are
  // recorded without reading the file again (the hand-over checks the file
  // against them before it starts anything).
  if (!described_.sha256.empty()) {
    checked_ = described_;
  } else {
    std::error_code ec;
    const auto size = std::filesystem::file_size(latestInstaller_, ec);
    checked_ = {latestInstaller_, ec ? -1 : static_cast<int64_t>(size),
                update::FileSha256Hex(latestInstaller_)};
  }
  update::UpdateRecord record;
  const std::filesystem::path file = setup_.recordFile;
  if (record.Load(file) != 0) return false;
  record.downloadedVersion = latest_;
  record.downloadedInstaller = latestInstaller_;
  record.needToInstall = setup_.background;
  record.installerExists = true;
  if (!setup_.background) record.currentVersion = setup_.running;
  record.downloadedInstallerSize = checked_.size;
  record.downloadedInstallerSha256 = checked_.sha256;
  return record.Save(file) == 0;
}

void CMainFrame::DownloadFailed(int32_t code) {
  downloading_ = false;
  if (cancelled_) return;
  if (setup_.background) {
    // Nobody to tell: the client checks again at its next start.
    Quit(kExitFailed);
    return;
  }
  setup_.system.messageBox(DownloadFailedText(code), mfc::MB_OK);
  std::error_code ec;
  std::filesystem::remove(latestInstaller_, ec);
  std::filesystem::remove(partialDownload_, ec);
  if (Windowed()) {
    // The window stays for another try.
    setup_.show(kStateText, "");
    setup_.show(kAmountText, "");
    setup_.show(kProgressBar, "");
    EnableUpdate(true);
    return;
  }
  Quit(kExitFailed);
}

void CMainFrame::Cancel() {
  if (!downloading_) {
    Quit(kExitCancelled);
    return;
  }
  cancelled_ = true;
  if (Windowed()) {
    EnableUpdate(false);
    setup_.show(kProgressBar, "");
  }
  setup_.show(kStateText, "正在取消下载...");
  manager_.CancelDownload();
  // The download has stopped: no progress notice is on its way any more, but
  // one that passed its check before the cancel may have shown the bar again
  // after it was hidden above.
  if (Windowed()) {
    setup_.show(kProgressBar, "");
    setup_.show(kAmountText, "");
  }
  setup_.show(kStateText, "已取消下载。");
  std::error_code ec;
  std::filesystem::remove(partialDownload_, ec);
  downloading_ = false;
  // A window stays open showing the outcome; its cancel button now closes it.
  if (!Windowed()) Quit(kExitCancelled);
}

// ---- Hand-over --------------------------------------------------------------

void CMainFrame::HandOver() {
  const InstallerToStart installer = checked_;
  bool clientStillRuns = false;
  while (HandOverToInstaller(installer, setup_.system, &clientStillRuns) ==
         HandOverResult::kStayOpen) {
    // Wait for the client to end (or the user to cancel), then try again, as
    // the update button becomes usable again once it has gone.
    std::unique_lock lock(mutex_);
    while (setup_.system.clientRuns()) {
      if (wake_.wait_for(lock, std::chrono::seconds(1),
                         [&] { return cancelRequested_ || quit_; })) {
        if (!quit_) exitCode_ = kExitCancelled;
        quit_ = true;
        return;
      }
    }
    if (Windowed()) {
      // The user starts the installation again with the update button.
      lock.unlock();
      EnableUpdate(true);
      return;
    }
  }
  Quit(kExitDone);
}

}  // namespace updater
