// The update service: finds out whether a newer client exists and downloads
// its installer. One object per process, shared by the main program and the
// updater.
//
//   auto* manager = update::UpdateManager::GetInstance();   // initialised
//   manager->AddCheckHandler(&app);
//   manager->SetConfigFile(programDir / "updater.xml");
//   manager->CheckUpdate(updateDir / "latestVersion.xml", &app, 10);
//   ...app.OnCheckFinished(info, &app) on "UpdateCheckingProc"...
//   manager->Uninitialize();
//   update::UpdateManager::DeleteInstance();
//
// Threads: the check runs on "UpdateCheckingProc", a download on
// "UpdateDownloadProc"; progress and the stop notice come from the
// downloader's "HttpDownloadProc". Handlers are called on those threads,
// never on the caller's, and with no lock of the manager held; once a Remove…
// call has returned on another thread the handler is not called again.
//
// A downloaded installer is reported complete only after it passed its check
// (size and SHA-256 from the update description, see InstallerCheck.h); until
// then any earlier file at the target path is left as it was. What a server
// sends is bounded: the description by kMaxDescriptionBytes, the installer by
// the size the description gives; a transfer that passes its bound is
// stopped at once and what it wrote is deleted.
#pragma once

#include <cstdint>
#include <filesystem>

#include "update/UpdateDescription.h"

namespace update {

// Results of the manager's operations.
inline constexpr int kUpdateDone = 0;
inline constexpr int kUpdateFailed = -1;
inline constexpr int kUpdateEmptyPath = 1;
inline constexpr int kUpdateBusy = 4;
inline constexpr int kUpdateNothingToCancel = 8;

// Codes given to OnUpdateCheckingFailed and OnDownloadFailed.
inline constexpr int32_t kCheckFailed = -1;         // transfer refused or failed (not 404)
inline constexpr int32_t kCheckNotFound = 2;        // the server answered 404
inline constexpr int32_t kNoAnswerInTime = 7;       // no result / no progress within the time-out
inline constexpr int32_t kDescriptionInvalid = 11;  // the description is damaged or incomplete
inline constexpr int32_t kInstallerRejected = 12;   // the installer's digest or size did not match
inline constexpr int32_t kServerUntrusted = 13;     // the https server's certificate is not trusted
inline constexpr int32_t kTooLarge =
    14;  // the description, or the installer, was larger than allowed
inline constexpr int32_t kInstallerUnverifiable = 15;  // no digest, and not over verified https

// Check handlers; both run on "UpdateCheckingProc".
class UpdateEventHandler {
 public:
  virtual ~UpdateEventHandler() = default;
  virtual void OnUpdateCheckingFailed(int32_t code) = 0;
  virtual void OnCheckFinished(const UpdateInfo& info, void* userData) = 0;
};

// Download handlers.
class UpdateProgressHandler {
 public:
  virtual ~UpdateProgressHandler() = default;
  // Never called by the manager.
  virtual void OnReserved(int /*value*/) {}
  // "HttpDownloadProc". kind is always 0; byte counts as libcurl gives them.
  virtual void OnDownloadProgress(int32_t kind, double dltotal, double dlnow, double ultotal,
                                  double ulnow) = 0;
  // "UpdateDownloadProc": the installer is at the target path and passed its check.
  virtual void OnDownloadComplete(void* userData) = 0;
  // "UpdateDownloadProc".
  virtual void OnDownloadFailed(void* userData, int32_t code) = 0;
  // "HttpDownloadProc": the downloader stopped (CancelDownload or Uninitialize).
  virtual void OnDownloadStopped() = 0;
};

class UpdateManager {
 public:
  virtual ~UpdateManager() = default;
  // Null is ignored; a handler is held once.
  virtual void AddDownloadHandler(UpdateProgressHandler* handler) = 0;
  virtual void RemoveDownloadHandler(UpdateProgressHandler* handler) = 0;
  virtual void AddCheckHandler(UpdateEventHandler* handler) = 0;
  virtual void RemoveCheckHandler(UpdateEventHandler* handler) = 0;
  // 0, or -1 when the downloader cannot be created.
  virtual int Initialize() = 0;
  // Stops the downloader, waits for the workers and frees the downloader; 0.
  virtual int Uninitialize() = 0;
  virtual bool IsInitialized() = 0;
  // 0; 1 empty path; -1 record not readable (see the update record's rules).
  virtual int SetConfigFile(const std::filesystem::path& path) = 0;
  // Verifies https servers against the certificate authorities in this PEM
  // file instead of the system's store (a deployment's own CA); empty for
  // the system's store. Applies to transfers started afterwards.
  virtual void SetTrustedCaFile(const std::filesystem::path& file) = 0;
  // No known use; -1.
  virtual int Reserved(int32_t value) = 0;
  // Starts the one check of the manager's life: 0 started, 1 empty path,
  // 4 busy (also once a check was started), -1 record not readable or no thread.
  virtual int CheckUpdate(const std::filesystem::path& descriptionFile, void* userData,
                          int unused) = 0;
  // 0 started, 1 empty path, 4 a download runs, -1 no thread. A relative path
  // is taken from the current working directory.
  virtual int DownloadInstaller(const std::filesystem::path& target, void* userData,
                                int timeoutSeconds) = 0;
  // 0 downloader stopped (for good), 8 no download was ever started, -1 otherwise.
  virtual int CancelDownload() = 0;

  // The process's manager, created and initialised on the first call.
  static UpdateManager* GetInstance();
  // Uninitialises and deletes it.
  static void DeleteInstance();
};

}  // namespace update
