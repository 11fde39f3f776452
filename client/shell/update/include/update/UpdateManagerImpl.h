// The update manager's implementation (see UpdateManager.h). It is the
// downloader's event handler; its state is guarded by one mutex that is never
// held while a handler or the downloader is called.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "net/HttpDownloader.h"
#include "os/ListenerList.h"
#include "os/Sync.h"
#include "shell/AprSync.h"
#include "shell/CoolingThread.h"
#include "update/UpdateManager.h"
#include "update/UpdateRecord.h"

namespace update {

class UpdateManagerImpl final : public UpdateManager, public net::HttpEventHandler {
 public:
  UpdateManagerImpl();
  ~UpdateManagerImpl() override;

  void AddDownloadHandler(UpdateProgressHandler* handler) override;
  void RemoveDownloadHandler(UpdateProgressHandler* handler) override;
  void AddCheckHandler(UpdateEventHandler* handler) override;
  void RemoveCheckHandler(UpdateEventHandler* handler) override;
  int Initialize() override;
  int Uninitialize() override;
  bool IsInitialized() override;
  int SetConfigFile(const std::filesystem::path& path) override;
  void SetTrustedCaFile(const std::filesystem::path& file) override;
  int Reserved(int32_t value) override;
  int CheckUpdate(const std::filesystem::path& descriptionFile, void* userData,
                  int unused) override;
  int DownloadInstaller(const std::filesystem::path& target, void* userData,
                        int timeoutSeconds) override;
  int CancelDownload() override;

  // How long the check waits for the description (30 s unless a test
  // shortens it).
  void SetCheckTimeout(std::chrono::milliseconds timeout) { check_timeout_ = timeout; }

  // net::HttpEventHandler, on "HttpDownloadProc".
  void OnProgress(int32_t taskId, double dltotal, double dlnow, double ultotal,
                  double ulnow) override;
  void OnComplete(int32_t taskId) override;
  void OnError(int32_t taskId, int32_t httpStatus, net::HttpFailure cause) override;
  void OnStopped(net::HttpDownloader* downloader) override;

 private:
  static unsigned CheckingProc(void* parameter);
  static unsigned DownloadProc(void* parameter);
  void CheckWorker();
  void DownloadWorker();
  int ReadRecord(const std::filesystem::path& path);
  void JoinWorkers();

  // Fire on "UpdateDownloadProc" and the downloader's "HttpDownloadProc".
  os::ListenerList<UpdateProgressHandler> download_handlers_;
  // Fire on "UpdateCheckingProc".
  os::ListenerList<UpdateEventHandler> check_handlers_;

  // Guards every field below but the events, the gate and the threads.
  std::mutex mutex_;
  bool initialized_ = false;
  std::filesystem::path record_path_;
  UpdateRecord record_;
  UpdateDescription description_;
  std::string description_url_;  // where description_ came from
  std::filesystem::path ca_file_;

  std::filesystem::path check_file_;
  void* check_user_data_ = nullptr;
  int check_unused_ = 0;
  bool checking_ = false;
  int32_t check_task_id_ = 0;  // never reset: one check per life
  int32_t check_result_ = 0;

  std::filesystem::path download_file_;
  void* download_user_data_ = nullptr;
  int download_timeout_ = 0;
  bool downloading_ = false;
  bool download_started_once_ = false;
  int32_t download_task_id_ = 0;
  int32_t download_error_ = 0;
  int download_state_ = 0;  // 0 no progress yet, 1 progress seen, 2 completed

  // Manual-reset events, made when a worker first resets them.
  LazyEvent check_done_{true, false};
  LazyEvent download_started_{true, false};
  LazyEvent download_finished_{true, false};

  // Uninitialize takes it exclusive before it frees the downloader (waiting
  // at most a minute for the workers); the workers and CancelDownload hold
  // it shared while they use it.
  RwGate gate_;
  std::unique_ptr<net::HttpDownloader> downloader_;

  std::mutex threads_mutex_;
  CoolingThread check_thread_;     // "UpdateCheckingProc"
  CoolingThread download_thread_;  // "UpdateDownloadProc"

  std::atomic<std::chrono::milliseconds> check_timeout_{std::chrono::milliseconds(30000)};
};

}  // namespace update
