#include "update/UpdateManagerImpl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "update/InstallerCheck.h"
#include "update/InstallerDigest.h"

namespace update {

namespace {

constexpr int32_t kCheckConnectTimeoutSeconds = 30;

std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix) {
  std::filesystem::path result = path;
  result += suffix;
  return result;
}

// The failure code a handler hears for a transfer that failed.
int32_t FailureCode(net::HttpFailure cause, int32_t httpStatus) {
  switch (cause) {
    case net::HttpFailure::kUntrusted:
      return kServerUntrusted;
    case net::HttpFailure::kTooLarge:
      return kTooLarge;
    case net::HttpFailure::kStatus:
      return httpStatus == 404 ? kCheckNotFound : kCheckFailed;
    case net::HttpFailure::kTransfer:
    case net::HttpFailure::kWrite:
      break;
  }
  return kCheckFailed;
}

// A wait of `limit` in the events' milliseconds; never the endless wait.
uint32_t WaitMs(std::chrono::milliseconds limit) {
  const int64_t ms = std::max<int64_t>(0, limit.count());
  return static_cast<uint32_t>(std::min<int64_t>(ms, os::kInfinite - 1));
}

}  // namespace

UpdateManagerImpl::UpdateManagerImpl() = default;

UpdateManagerImpl::~UpdateManagerImpl() {
  // Nothing may run on a freed manager: stop and wait whatever the caller did.
  Uninitialize();
  for (LazyEvent* event : {&check_done_, &download_started_, &download_finished_}) event->Close();
}

void UpdateManagerImpl::AddDownloadHandler(UpdateProgressHandler* handler) {
  download_handlers_.Add(handler);
}
void UpdateManagerImpl::RemoveDownloadHandler(UpdateProgressHandler* handler) {
  download_handlers_.Remove(handler);
}
void UpdateManagerImpl::AddCheckHandler(UpdateEventHandler* handler) {
  check_handlers_.Add(handler);
}
void UpdateManagerImpl::RemoveCheckHandler(UpdateEventHandler* handler) {
  check_handlers_.Remove(handler);
}

int UpdateManagerImpl::Initialize() {
  RwGateExclusiveGuard gate(gate_);
  if (!gate.entered()) return kUpdateFailed;
  if (!downloader_) {
    downloader_ = net::HttpDownloader::Create();
    if (!downloader_) return kUpdateFailed;
    downloader_->AddEventHandler(this);
    downloader_->Start();
  }
  std::lock_guard lock(mutex_);
  initialized_ = true;
  return kUpdateDone;
}

int UpdateManagerImpl::Uninitialize() {
  std::unique_ptr<net::HttpDownloader> downloader;
  {
    RwGateSharedGuard gate(gate_);
    if (downloader_) {
      downloader_->RemoveEventHandler(this);
      downloader_->Stop();
    }
  }
  // The downloader no longer reports: end the waits of the workers as failures.
  {
    std::lock_guard lock(mutex_);
    if (check_result_ == 0 && checking_) check_result_ = -1;
    if (downloading_ && download_state_ != 2 && download_error_ == 0) download_error_ = -1;
  }
  check_done_.Set();
  download_started_.Set();
  download_finished_.Set();
  JoinWorkers();
  {
    // A worker still holding the downloader after the wait keeps it; it
    // goes with the manager.
    RwGateExclusiveGuard gate(gate_);
    if (gate.entered()) downloader = std::move(downloader_);
  }
  downloader.reset();
  std::lock_guard lock(mutex_);
  initialized_ = false;
  return kUpdateDone;
}

void UpdateManagerImpl::JoinWorkers() {
  std::lock_guard lock(threads_mutex_);
  check_thread_.End();
  download_thread_.End();
}

bool UpdateManagerImpl::IsInitialized() {
  std::lock_guard lock(mutex_);
  return initialized_;
}

int UpdateManagerImpl::ReadRecord(const std::filesystem::path& path) {
  UpdateRecord record;
  record.Load(path);
  record_ = record;
  return record_.loaded ? kUpdateDone : kUpdateFailed;
}

int UpdateManagerImpl::SetConfigFile(const std::filesystem::path& path) {
  if (path.empty()) return kUpdateEmptyPath;
  std::lock_guard lock(mutex_);
  if (!record_path_.empty() && record_path_ != path) {
    record_path_ = path;
    return ReadRecord(path);
  }
  UpdateRecord record;
  if (record.Load(path) != 0) return kUpdateFailed;
  record_ = record;
  record_path_ = path;
  return kUpdateDone;
}

void UpdateManagerImpl::SetTrustedCaFile(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  ca_file_ = file;
}

int UpdateManagerImpl::Reserved(int32_t) { return kUpdateFailed; }

int UpdateManagerImpl::CheckUpdate(const std::filesystem::path& descriptionFile, void* userData,
                                   int unused) {
  {
    RwGateSharedGuard gate(gate_);
    std::lock_guard lock(mutex_);
    if (check_task_id_ > 0 || !downloader_ || checking_) return kUpdateBusy;
    if (descriptionFile.empty()) return kUpdateEmptyPath;
    if (!record_.loaded) {
      if (record_path_.empty() || ReadRecord(record_path_) != kUpdateDone) return kUpdateFailed;
    }
    checking_ = true;
    check_user_data_ = userData;
    check_unused_ = unused;
    check_file_ = descriptionFile;
    // Reset here, not on the worker: a stop that lands before the worker runs
    // must still end its wait.
    check_result_ = 0;
    check_done_.Reset();
  }
  std::lock_guard threads(threads_mutex_);
  if (check_thread_.Begin(&UpdateManagerImpl::CheckingProc, this) == 0) return kUpdateFailed;
  return kUpdateDone;
}

unsigned UpdateManagerImpl::CheckingProc(void* parameter) {
  SetThreadNameForDebugger("UpdateCheckingProc");
  auto* self = static_cast<UpdateManagerImpl*>(parameter);
  if (self == nullptr) return 0;
  self->check_thread_.running = 1;
  self->CheckWorker();
  self->check_thread_.running = 0;
  return 0;
}

void UpdateManagerImpl::CheckWorker() {
  std::filesystem::path file;
  std::string url;
  std::filesystem::path ca_file;
  {
    std::lock_guard lock(mutex_);
    file = check_file_;
    url = record_.updateUrl;
    ca_file = ca_file_;
  }
  RwGateSharedGuard gate(gate_);
  if (!downloader_) {
    check_handlers_.Notify([](UpdateEventHandler* h) { h->OnUpdateCheckingFailed(kCheckFailed); });
    return;
  }
  net::HttpRequest request;
  request.url = url;
  request.file = file;
  request.connectTimeout = kCheckConnectTimeoutSeconds;
  request.caFile = ca_file;
  request.maxBytes = kMaxDescriptionBytes;
  int added;
  {
    std::lock_guard lock(mutex_);
    added = downloader_->AddTask(&check_task_id_, request);
  }
  if (added != net::kHttpDone) {
    check_handlers_.Notify([](UpdateEventHandler* h) { h->OnUpdateCheckingFailed(kCheckFailed); });
    return;
  }
  int32_t task_id;
  {
    std::lock_guard lock(mutex_);
    task_id = check_task_id_;
  }
  if (!check_done_.Wait(WaitMs(check_timeout_.load()))) {
    downloader_->CancelTask(task_id);
    check_handlers_.Notify(
        [](UpdateEventHandler* h) { h->OnUpdateCheckingFailed(kNoAnswerInTime); });
    return;
  }
  int32_t result;
  {
    std::lock_guard lock(mutex_);
    result = check_result_;
  }
  if (result != 0) {
    downloader_->CancelTask(task_id);
    check_handlers_.Notify([result](UpdateEventHandler* h) { h->OnUpdateCheckingFailed(result); });
    return;
  }
  UpdateDescription parsed;
  if (ParseUpdateDescription(file.string(), parsed) != 0) {
    check_handlers_.Notify(
        [](UpdateEventHandler* h) { h->OnUpdateCheckingFailed(kDescriptionInvalid); });
    return;
  }
  UpdateInfo info;
  void* user_data;
  {
    std::lock_guard lock(mutex_);
    parsed.current = record_.currentVersion;
    description_ = parsed;
    description_url_ = url;
    user_data = check_user_data_;
  }
  info.current = parsed.current;
  info.latest = parsed.latest;
  info.compatible = parsed.compatible;
  info.latestAgain = parsed.latest;
  info.changes = parsed.changes;
  info.history = parsed.history;
  check_handlers_.Notify([&](UpdateEventHandler* h) { h->OnCheckFinished(info, user_data); });
  std::lock_guard lock(mutex_);
  checking_ = false;
}

int UpdateManagerImpl::DownloadInstaller(const std::filesystem::path& target, void* userData,
                                         int timeoutSeconds) {
  {
    std::lock_guard lock(mutex_);
    if (downloading_) return kUpdateBusy;
    if (target.empty()) return kUpdateEmptyPath;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(target, error);
    if (error) return kUpdateFailed;
    downloading_ = true;
    download_started_once_ = true;
    download_file_ = absolute;
    download_user_data_ = userData;
    download_timeout_ = timeoutSeconds;
    // Reset here, not on the worker: a cancel or stop that lands before the
    // worker runs must still end its waits.
    download_state_ = 0;
    download_error_ = 0;
    download_task_id_ = 0;
    download_started_.Reset();
    download_finished_.Reset();
  }
  // Begin first waits for the previous worker, which has already finished.
  std::lock_guard threads(threads_mutex_);
  if (download_thread_.Begin(&UpdateManagerImpl::DownloadProc, this) == 0) return kUpdateFailed;
  return kUpdateDone;
}

unsigned UpdateManagerImpl::DownloadProc(void* parameter) {
  SetThreadNameForDebugger("UpdateDownloadProc");
  auto* self = static_cast<UpdateManagerImpl*>(parameter);
  if (self == nullptr) return 0;
  self->download_thread_.running = 1;
  self->DownloadWorker();
  self->download_thread_.running = 0;
  return 0;
}

void UpdateManagerImpl::DownloadWorker() {
  std::filesystem::path target;
  void* user_data;
  int timeout;
  std::string url;
  int64_t size;
  std::string sha256;
  std::string description_url;
  std::filesystem::path ca_file;
  {
    std::lock_guard lock(mutex_);
    target = download_file_;
    user_data = download_user_data_;
    timeout = download_timeout_;
    url = description_.installerUrl;
    size = description_.installerSize;
    sha256 = description_.installerSha256;
    description_url = description_url_;
    ca_file = ca_file_;
  }
  // The download counts as over before its handlers hear of the end, so a
  // handler (or a caller woken by it) may start the next one at once.
  auto finish = [this] {
    std::lock_guard lock(mutex_);
    downloading_ = false;
  };
  auto fail = [&](int32_t code) {
    finish();
    download_handlers_.Notify(
        [&](UpdateProgressHandler* h) { h->OnDownloadFailed(user_data, code); });
  };
  RwGateSharedGuard gate(gate_);
  if (!downloader_ || url.empty()) {  // no downloader, or no successful check yet
    fail(kCheckFailed);
    return;
  }
  const InstallerTrust trust = InstallerTrustFor(sha256, description_url, url);
  if (trust == InstallerTrust::kNone) {
    // Nothing would vouch for the file: no digest, and a plain http link.
    fail(kInstallerUnverifiable);
    return;
  }
  // The new installer arrives beside the target; an earlier file at the target
  // stays until the new one is complete and checked.
  const std::filesystem::path staging = WithSuffix(target, ".download");
  net::HttpRequest request;
  request.url = url;
  request.file = staging;
  request.connectTimeout = timeout;
  request.caFile = ca_file;
  // A server sending more than described is cut off there, not at its end.
  request.maxBytes = size;
  // The digest is taken as the bytes are written: the check below needs no
  // second pass over the file. (The installer is checked again from disk
  // right before it is started.)
  std::shared_ptr<InstallerDigest> digest;
  if (trust == InstallerTrust::kDigest) {
    digest = std::make_shared<InstallerDigest>();
    request.bodyObserver = digest;
  }
  int added;
  {
    std::lock_guard lock(mutex_);
    added = downloader_->AddTask(&download_task_id_, request);
  }
  if (added != net::kHttpDone) {
    fail(kCheckFailed);
    return;
  }
  int32_t task_id;
  {
    std::lock_guard lock(mutex_);
    task_id = download_task_id_;
  }
  if (!download_started_.Wait(WaitMs(std::chrono::seconds(timeout > 0 ? timeout : 0)))) {
    downloader_->CancelTask(task_id);
    fail(kNoAnswerInTime);
    return;
  }
  auto error = [this] {
    std::lock_guard lock(mutex_);
    return download_error_;
  };
  if (error() != 0) {
    fail(error());
    return;
  }
  // Ends with the transfer: completion, failure, a stall (the downloader's
  // stall time-out) or the downloader's stop.
  download_finished_.Wait(os::kInfinite);
  if (error() != 0) {
    fail(error());
    return;
  }
  std::error_code ignored;
  std::error_code size_error;
  const auto received = std::filesystem::file_size(staging, size_error);
  if ((size >= 0 && (size_error || received != static_cast<uintmax_t>(size))) ||
      (trust == InstallerTrust::kDigest &&
       !VerifyInstallerDigest(staging, size, sha256, digest->Hex()))) {
    std::filesystem::remove(staging, ignored);
    fail(kInstallerRejected);
    return;
  }
  std::error_code rename_error;
  std::filesystem::rename(staging, target, rename_error);
  if (rename_error) {
    std::filesystem::remove(staging, ignored);
    fail(kCheckFailed);
    return;
  }
  finish();
  download_handlers_.Notify([&](UpdateProgressHandler* h) { h->OnDownloadComplete(user_data); });
}

int UpdateManagerImpl::CancelDownload() {
  {
    std::lock_guard lock(mutex_);
    if (!download_started_once_) return kUpdateNothingToCancel;
  }
  RwGateSharedGuard gate(gate_);
  if (downloader_ && downloader_->Stop() == net::kHttpDone) return kUpdateDone;
  return kUpdateFailed;
}

void UpdateManagerImpl::OnProgress(int32_t taskId, double dltotal, double dlnow, double ultotal,
                                   double ulnow) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (taskId != download_task_id_ || download_task_id_ == 0) return;
    if (download_state_ == 0) {
      download_state_ = 1;
      download_error_ = 0;
      first = true;
    }
  }
  if (first) download_started_.Set();
  download_handlers_.Notify(
      [&](UpdateProgressHandler* h) { h->OnDownloadProgress(0, dltotal, dlnow, ultotal, ulnow); });
}

void UpdateManagerImpl::OnComplete(int32_t taskId) {
  std::unique_lock lock(mutex_);
  if (taskId == check_task_id_) {
    check_result_ = 0;
    lock.unlock();
    check_done_.Set();
  } else if (taskId == download_task_id_) {
    download_state_ = 2;
    download_error_ = 0;
    lock.unlock();
    // A transfer so short that no count was reported has started all the same.
    download_started_.Set();
    download_finished_.Set();
  }
}

void UpdateManagerImpl::OnError(int32_t taskId, int32_t httpStatus, net::HttpFailure cause) {
  std::unique_lock lock(mutex_);
  if (taskId == check_task_id_) {
    check_result_ = FailureCode(cause, httpStatus);
    lock.unlock();
    check_done_.Set();
  } else if (taskId == download_task_id_) {
    download_error_ = FailureCode(cause, httpStatus);
    lock.unlock();
    download_started_.Set();
    download_finished_.Set();
  }
}

void UpdateManagerImpl::OnStopped(net::HttpDownloader*) {
  download_handlers_.Notify([](UpdateProgressHandler* h) { h->OnDownloadStopped(); });
  // No event of a running transfer will come any more: it has failed.
  {
    std::lock_guard lock(mutex_);
    if (downloading_ && download_state_ != 2 && download_error_ == 0) download_error_ = -1;
    if (checking_ && check_result_ == 0) check_result_ = -1;
  }
  download_started_.Set();
  download_finished_.Set();
  check_done_.Set();
}

namespace {
UpdateManager* g_instance = nullptr;
}

UpdateManager* UpdateManager::GetInstance() {
  if (g_instance == nullptr) {
    g_instance = new UpdateManagerImpl();
    g_instance->Initialize();
  }
  return g_instance;
}

void UpdateManager::DeleteInstance() {
  if (g_instance == nullptr) return;
  g_instance->Uninitialize();
  delete g_instance;
  g_instance = nullptr;
}

}  // namespace update
