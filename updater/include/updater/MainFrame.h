// The updater's run: check, change list, download with progress, the record
// of the download, and the hand-over to the installer.
//
// Threads: Run() owns the run and is the only place that changes its state;
// the update service's handlers (check thread, download threads) only queue
// work for it, except the progress display, which they refresh directly.
// RequestCancel may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "updater/HandOver.h"
#include "updater/UpdaterText.h"
#include "update/UpdateManager.h"

namespace updater {

// Controls of the updater window.
enum Control : int {
  kProgressBar = 1005,
  kStateText = 1006,
  kAmountText = 1007,
  kChangeList = 1008,
};

// Exit codes of the program.
inline constexpr int kExitDone = 0;       // up to date, installer started or download recorded
inline constexpr int kExitFailed = 1;     // check or download failed
inline constexpr int kExitCancelled = 2;  // the user cancelled

class CMainFrame : public update::UpdateEventHandler, public update::UpdateProgressHandler {
 public:
  struct Setup {
    std::filesystem::path programDir;
    std::filesystem::path recordFile;  // the user's update record
    std::filesystem::path updateDir;   // the data root's Update folder
    update::Version running{};
    bool background = false;           // "Task" with automatic installation on
    int backgroundStartWait = 30;      // seconds the background download may stay silent
    HandOverSystem system;             // message boxes and the hand-over's system
    // Shows a control's new text (the progress bar's as its percentage);
    // called on Run's thread and, for progress, on the download threads.
    // An empty text hides the state, amount or progress bar.
    std::function<void(Control control, const std::string& text)> show;
    // A window the user answers in (null: a run without one, which goes on
    // as if the update button were pressed). Called on Run's thread:
    // present after a check that found a newer version, after which the
    // run waits for PressUpdateButton; enableUpdate when the update button
    // becomes usable again (a failed download, a client that has ended).
    std::function<void()> present;
    std::function<void(bool enable)> enableUpdate;
  };

  CMainFrame(update::UpdateManager& manager, Setup setup);
  ~CMainFrame() override;
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // Starts the check and runs until the updater ends; the exit code.
  int Run();
  // The cancel button: stops a running download, or ends the run.
  void RequestCancel();
  // The update button of a window: download, or hand over to an installer
  // downloaded before. Any thread.
  void PressUpdateButton();
  // The close button: ends the run; a running download stops. Any thread.
  void RequestClose();

  void OnUpdateCheckingFailed(int32_t code) override;
  void OnCheckFinished(const update::UpdateInfo& info, void* userData) override;
  void OnDownloadProgress(int32_t kind, double dltotal, double dlnow, double ultotal,
                          double ulnow) override;
  void OnDownloadComplete(void* userData) override;
  void OnDownloadFailed(void* userData, int32_t code) override;
  void OnDownloadStopped() override;

 private:
  std::filesystem::path InstallerPath(const update::Version& version,
                                      const char* extension) const;
  // Removes the running version's own installer, under either name it may have.
  void RemoveRunningVersionInstaller();
  void Post(std::function<void()> work);
  void Quit(int code);
  void CheckFinished(const update::UpdateInfo& info);
  void PressUpdate();
  void DownloadComplete();
  void DownloadFailed(int32_t code);
  void Cancel();
  void HandOver();
  bool RecordDownload();
  bool Windowed() const { return static_cast<bool>(setup_.present); }
  void EnableUpdate(bool enable);

  update::UpdateManager& manager_;
  Setup setup_;
  ProgressPacer pacer_;

  std::mutex mutex_;  // guards queue_ and the flags below
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  int exitCode_ = kExitDone;
  bool cancelRequested_ = false;

  // Run's thread only.
  bool downloading_ = false;
  update::Version latest_{};
  std::filesystem::path latestInstaller_;
  std::filesystem::path partialDownload_;
  InstallerToStart checked_;  // the latest installer as it passed its check
  InstallerToStart described_;  // its size and digest from the description; empty without
  // Read by the download threads.
  std::atomic<bool> cancelled_{false};
};

}  // namespace updater
