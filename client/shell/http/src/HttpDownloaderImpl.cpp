#include "HttpDownloaderImpl.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>

namespace net {

namespace {

constexpr char kUserAgent[] = "http-downloader-agent/1.0";
constexpr auto kStopWait = std::chrono::milliseconds(10000);
constexpr auto kStartWait = std::chrono::milliseconds(1000);
// Longest the worker waits on the sockets before it looks at the quit flag.
constexpr int kPollMs = 10;
// Progress of one transfer is handed on at most this often (and always at the end).
constexpr auto kProgressInterval = std::chrono::milliseconds(10);
constexpr long kReceiveBufferBytes = 256 * 1024;
// The part file's stream buffer: the body comes in pieces of one TLS record
// (16 KiB), and a write call for each cost more than the copy into a large
// buffer written in one call.
constexpr size_t kWriteBufferBytes = 1 << 20;

void InitCurlOnce() {
  // libcurl's global state is set up once per process and never torn down
  // while the process runs: other threads may use libcurl at any time.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::filesystem::path PartPath(const std::filesystem::path& target) {
  std::filesystem::path part = target;
  part += ".part";
  return part;
}

}  // namespace

struct HttpTask {
  int32_t id = -1;
  HttpRequest request;
  CURL* easy = nullptr;
  FILE* file = nullptr;
  std::filesystem::path part;
  bool header_pending = true;
  bool awaiting_status_line = true;  // the next header line starts a response
  bool informational = false;        // inside the headers of a 1xx response
  bool write_failed = false;
  bool too_large = false;  // the body passed request.maxBytes
  bool in_multi = false;
  curl_off_t written = 0;
  double last_dlnow = -1, last_dltotal = -1;
  std::chrono::steady_clock::time_point last_progress{};
  HttpDownloaderImpl* owner = nullptr;
  std::unique_ptr<char[]> write_buffer;  // the file's stream buffer; outlives the stream

  ~HttpTask() { CloseFile(); }
  void CloseFile() {
    if (file != nullptr) {
      std::fclose(file);
      file = nullptr;
    }
  }
  void DiscardPart() {
    CloseFile();
    if (!part.empty()) {
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
    }
  }
};

namespace {

size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<HttpTask*>(user);
  const size_t n = size * count;
  if (task == nullptr) return 0;
  std::string_view line(data, n);
  if (!task->header_pending) return n;
  if (!task->awaiting_status_line) {
    // The blank line that ends an informational response: a new status line follows.
    if (task->informational && (line == "\r\n" || line == "\n")) {
      task->awaiting_status_line = true;
      task->informational = false;
    }
    return n;
  }
  task->awaiting_status_line = false;
  if (line.substr(0, 4) != "HTTP") {
    task->header_pending = false;
    return n;
  }
  // "HTTP/1.1 200 OK": judge the number after the first blank, not a substring.
  int code = 0;
  size_t pos = line.find(' ');
  if (pos != std::string_view::npos && pos + 3 < line.size()) {
    for (size_t i = pos + 1; i < pos + 4 && i < line.size(); ++i) {
      if (line[i] < '0' || line[i] > '9') {
        code = 0;
        break;
      }
      code = code * 10 + (line[i] - '0');
    }
  }
  if (code >= 100 && code < 200) {
    task->informational = true;  // "100 Continue" and the like: wait for the final status
    return n;
  }
  if (code == 200) {
    task->header_pending = false;
    return n;
  }
  return 0;  // libcurl aborts the transfer; the outcome follows the response code
}

size_t BodyCallback(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<HttpTask*>(user);
  const size_t n = size * count;
  if (size == 0 || task == nullptr) return 0;
  if (task->file == nullptr) return n;
  if (task->request.maxBytes >= 0) {
    // A body larger than allowed is refused as soon as it is known to be:
    // before its first byte when the server announced its length, else the
    // moment it passes the bound (a chunked body has no length).
    curl_off_t announced = -1;
    if (task->written == 0 &&
        curl_easy_getinfo(task->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > task->request.maxBytes) {
      task->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (task->written + static_cast<curl_off_t>(n) > task->request.maxBytes) {
      task->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // The stream's buffer is flushed when the file is closed (its result
  // decides the outcome) or rewound: a flush per piece cost one system call
  // for every few kilobytes received.
  size_t done = std::fwrite(data, 1, n, task->file);
  if (done != n) {
    task->write_failed = true;
    return 0;
  }
  task->written += static_cast<curl_off_t>(n);
  if (task->request.bodyObserver) task->request.bodyObserver->OnBodyBytes({data, n});
  return n;
}

int ProgressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                     curl_off_t ulnow) {
  auto* task = static_cast<HttpTask*>(user);
  task->owner->QueueProgress(task, static_cast<double>(dltotal), static_cast<double>(dlnow),
                             static_cast<double>(ultotal), static_cast<double>(ulnow));
  return 0;
}

}  // namespace

// Takes the multi-handle lock for an operation of a caller: wakes the worker
// out of its socket wait and keeps it from taking the lock again first.
class HttpDownloaderImpl::CallerLock {
 public:
  explicit CallerLock(HttpDownloaderImpl& owner) : owner_(owner) {
    ++owner_.waiters_;
    {
      std::lock_guard lock(owner_.wake_mutex_);
      if (owner_.wake_multi_ != nullptr) curl_multi_wakeup(owner_.wake_multi_);
    }
    owner_.multi_mutex_.lock();
    --owner_.waiters_;
  }
  ~CallerLock() { owner_.multi_mutex_.unlock(); }
  CallerLock(const CallerLock&) = delete;
  CallerLock& operator=(const CallerLock&) = delete;

 private:
  HttpDownloaderImpl& owner_;
};

std::unique_ptr<HttpDownloader> HttpDownloader::Create() {
  InitCurlOnce();
  return std::make_unique<HttpDownloaderImpl>();
}

HttpDownloaderImpl::HttpDownloaderImpl() { InitCurlOnce(); }

HttpDownloaderImpl::~HttpDownloaderImpl() {
  // Never free what the worker uses: wait for it, however long it takes.
  quit_ = true;
  worker_.End();
  std::lock_guard multi_lock(multi_mutex_);
  std::lock_guard tasks_lock(tasks_mutex_);
  for (auto& [id, task] : tasks_) {
    if (multi_ != nullptr && task->in_multi) curl_multi_remove_handle(multi_, task->easy);
    curl_easy_cleanup(task->easy);
    task->DiscardPart();
  }
  tasks_.clear();
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  multi_ = nullptr;
}

int HttpDownloaderImpl::AddEventHandler(HttpEventHandler* handler) {
  if (handler == nullptr) return kHttpFailed;
  std::lock_guard lock(handlers_mutex_);
  for (auto* h : handlers_)
    if (h == handler) return kHttpFailed;
  handlers_.push_back(handler);
  return kHttpDone;
}

int HttpDownloaderImpl::RemoveEventHandler(HttpEventHandler* handler) {
  if (handler == nullptr) return kHttpFailed;
  std::unique_lock lock(handlers_mutex_);
  bool found = false;
  for (auto it = handlers_.begin(); it != handlers_.end();) {
    if (*it == handler) {
      it = handlers_.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  // A notification in flight may still hold the handler: let it end, unless
  // this is the worker itself (a handler removing itself).
  if (found && !OnWorkerThread()) handlers_idle_.wait(lock, [this] { return dispatching_ == 0; });
  return found ? kHttpDone : kHttpFailed;
}

int HttpDownloaderImpl::AddTask(int32_t* id, const HttpRequest& request) {
  if (request.url.empty()) return kHttpEmptyUrl;
  CallerLock multi_lock(*this);
  std::lock_guard tasks_lock(tasks_mutex_);
  const int32_t new_id = ++last_id_;
  auto task = std::make_unique<HttpTask>();
  task->id = new_id;
  task->request = request;
  task->owner = this;
  task->easy = curl_easy_init();
  if (task->easy == nullptr) return kHttpFailed;
  CURL* easy = task->easy;
  const long stall = request.stallTimeout > 0 ? request.stallTimeout : kDefaultStallTimeoutSeconds;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeout));
  curl_easy_setopt(easy, CURLOPT_URL, task->request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BodyCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, task.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HeaderCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, task.get());
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, task.get());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  // Downloaded programs come through here: plain web protocols only, no
  // redirects, TLS peers verified (libcurl's defaults, stated on purpose).
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!task->request.caFile.empty())
    curl_easy_setopt(easy, CURLOPT_CAINFO, task->request.caFile.c_str());
  // A transfer that receives nothing for `stall` seconds fails.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stall);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, task.get());

  task->part = PartPath(request.file);
  task->file = std::fopen(task->part.c_str(), "w+b");
  if (task->file == nullptr) {
    curl_easy_cleanup(easy);
    return kHttpBadTargetFile;
  }
  task->write_buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);
  std::setvbuf(task->file, task->write_buffer.get(), _IOFBF, kWriteBufferBytes);
  if (task->request.bodyObserver) task->request.bodyObserver->OnBodyFile(task->part);
  // The multi handle exists from Start to Stop: a task added meanwhile runs
  // at once (also before the worker has marked itself running).
  if (multi_ != nullptr) {
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      curl_easy_cleanup(easy);
      task->DiscardPart();
      return kHttpFailed;
    }
    task->in_multi = true;
  }
  tasks_.emplace(new_id, std::move(task));
  if (id != nullptr) *id = new_id;
  return kHttpDone;
}

int HttpDownloaderImpl::GetTaskInfo(HttpRequest* out, int32_t id) {
  std::lock_guard lock(tasks_mutex_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return kHttpUnknownTask;
  if (out != nullptr) *out = it->second->request;
  return kHttpDone;
}

int HttpDownloaderImpl::PauseTask(int32_t id) {
  CallerLock multi_lock(*this);
  if (!thread_created_) return kHttpFailed;  // not running
  std::lock_guard tasks_lock(tasks_mutex_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return kHttpUnknownTask;
  HttpTask& task = *it->second;
  if (multi_ == nullptr || !task.in_multi) return kHttpFailed;
  if (curl_multi_remove_handle(multi_, task.easy) != CURLM_OK) return kHttpFailed;
  task.in_multi = false;
  return kHttpDone;
}

int HttpDownloaderImpl::ResumeTask(int32_t id) {
  CallerLock multi_lock(*this);
  if (!thread_created_) return kHttpFailed;  // not running
  std::lock_guard tasks_lock(tasks_mutex_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return kHttpUnknownTask;
  HttpTask& task = *it->second;
  if (multi_ == nullptr || task.in_multi || task.file == nullptr) return kHttpFailed;
  // libcurl starts a re-added transfer from its first byte: so does the file.
  if (std::fflush(task.file) != 0 || ftruncate(fileno(task.file), 0) != 0 ||
      std::fseek(task.file, 0, SEEK_SET) != 0)
    return kHttpFailed;
  task.written = 0;
  task.header_pending = true;
  task.awaiting_status_line = true;
  task.informational = false;
  task.write_failed = false;
  task.too_large = false;
  if (task.request.bodyObserver) task.request.bodyObserver->OnBodyRestart();
  if (curl_multi_add_handle(multi_, task.easy) != CURLM_OK) return kHttpFailed;
  task.in_multi = true;
  return kHttpDone;
}

int HttpDownloaderImpl::CancelTask(int32_t id) {
  CallerLock multi_lock(*this);
  if (!thread_created_) return kHttpFailed;  // not running
  std::lock_guard tasks_lock(tasks_mutex_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return kHttpUnknownTask;
  RemoveTaskLocked(it);
  // Counts of this task that are already collected are not handed on.
  latest_progress_.erase(id);
  cancelled_.push_back(id);
  return kHttpDone;
}

void HttpDownloaderImpl::RemoveTaskLocked(
    std::map<int32_t, std::unique_ptr<HttpTask>>::iterator it) {
  HttpTask& task = *it->second;
  if (multi_ != nullptr && task.in_multi) curl_multi_remove_handle(multi_, task.easy);
  task.in_multi = false;
  curl_easy_cleanup(task.easy);
  task.easy = nullptr;
  task.DiscardPart();
  tasks_.erase(it);
}

int HttpDownloaderImpl::Start() {
  std::unique_lock multi_lock(multi_mutex_);
  if (running_ || thread_created_) return kHttpAlreadyStarted;
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return kHttpFailed;
  {
    std::lock_guard tasks_lock(tasks_mutex_);
    for (auto& [id, task] : tasks_) {
      if (task->easy != nullptr && curl_multi_add_handle(multi_, task->easy) == CURLM_OK) {
        task->in_multi = true;
      }
    }
  }
  {
    std::lock_guard lock(ended_mutex_);
    ended_ = false;
    started_ = false;
  }
  if (worker_.Begin(&HttpDownloaderImpl::WorkerProc, this) == 0) return kHttpFailed;
  thread_created_ = true;
  multi_lock.unlock();
  std::unique_lock lock(ended_mutex_);
  ended_cv_.wait_for(lock, kStartWait, [this] { return started_; });
  return kHttpDone;
}

int HttpDownloaderImpl::Stop() {
  if (!running_ && !thread_created_) return kHttpDone;
  RequestStop();
  {
    std::unique_lock lock(ended_mutex_);
    if (!ended_cv_.wait_for(lock, kStopWait, [this] { return ended_; })) return kHttpTimeout;
  }
  worker_.End();
  std::lock_guard multi_lock(multi_mutex_);
  if (multi_ != nullptr) {
    std::lock_guard tasks_lock(tasks_mutex_);
    for (auto& [id, task] : tasks_) {
      if (task->in_multi) curl_multi_remove_handle(multi_, task->easy);
      task->in_multi = false;
    }
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }
  return kHttpDone;
}

int HttpDownloaderImpl::RequestStop() {
  if (running_ || thread_created_) {
    quit_ = true;
    std::lock_guard lock(wake_mutex_);
    if (wake_multi_ != nullptr) curl_multi_wakeup(wake_multi_);
  }
  return kHttpDone;
}

void HttpDownloaderImpl::QueueProgress(HttpTask* task, double dltotal, double dlnow, double ultotal,
                                       double ulnow) {
  if (dlnow == task->last_dlnow && dltotal == task->last_dltotal) return;
  task->last_dlnow = dlnow;
  task->last_dltotal = dltotal;
  latest_progress_[task->id] = Event{Event::kProgress, task->id, 0, dltotal, dlnow, ultotal, ulnow};
}

void HttpDownloaderImpl::FlushProgress(bool all_due) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard tasks_lock(tasks_mutex_);
  for (auto it = latest_progress_.begin(); it != latest_progress_.end();) {
    auto task = tasks_.find(it->first);
    if (task == tasks_.end()) {
      it = latest_progress_.erase(it);
      continue;
    }
    HttpTask& t = *task->second;
    const bool first = t.last_progress == std::chrono::steady_clock::time_point{};
    if (all_due || first || now - t.last_progress >= kProgressInterval) {
      t.last_progress = now;
      pending_.push_back(it->second);
      it = latest_progress_.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

HttpFailure FailureOf(const HttpTask& task, CURLcode result, long code) {
  if (task.too_large) return HttpFailure::kTooLarge;
  if (task.write_failed) return HttpFailure::kWrite;
  if (code != 0 && code != 200) return HttpFailure::kStatus;
  // The TLS library may end a handshake whose verification failed with a
  // general error: its verification result says why.
  long verify = 0;
  if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE ||
      result == CURLE_SSL_ISSUER_ERROR ||
      (curl_easy_getinfo(task.easy, CURLINFO_SSL_VERIFYRESULT, &verify) == CURLE_OK && verify != 0))
    return HttpFailure::kUntrusted;
  return HttpFailure::kTransfer;
}

}  // namespace

void HttpDownloaderImpl::Finish(CURL* easy, CURLcode result) {
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t announced = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  std::lock_guard tasks_lock(tasks_mutex_);
  auto it = tasks_.begin();
  for (; it != tasks_.end(); ++it)
    if (it->second->easy == easy) break;
  if (it == tasks_.end()) return;
  HttpTask& task = *it->second;
  const int32_t id = task.id;
  // Complete only when libcurl saw no error, the status was 200, every write
  // worked and the byte count matches the announced length.
  bool ok = result == CURLE_OK && code == 200 && !task.write_failed &&
            (announced < 0 || announced == task.written);
  if (task.file != nullptr) {
    ok = (std::fclose(task.file) == 0) && ok;
    task.file = nullptr;
  }
  if (ok) {
    std::error_code error;
    std::filesystem::rename(task.part, task.request.file, error);
    ok = !error;
  }
  if (ok) task.part.clear();  // nothing left to discard
  // The last count of the transfer goes out before its outcome.
  auto latest = latest_progress_.find(id);
  if (latest != latest_progress_.end()) {
    pending_.push_back(latest->second);
    latest_progress_.erase(latest);
  }
  Event outcome{ok ? Event::kComplete : Event::kError, id, 0};
  if (!ok) {
    outcome.status = (code != 200) ? static_cast<int32_t>(code) : 0;
    outcome.cause = FailureOf(task, result, code);
  }
  pending_.push_back(outcome);
  RemoveTaskLocked(it);
}

void HttpDownloaderImpl::Dispatch(std::vector<Event>& events) {
  auto take_cancels = [this] {
    std::lock_guard multi_lock(multi_mutex_);
    std::lock_guard lock(handlers_mutex_);
    cancelled_seen_.insert(cancelled_seen_.end(), cancelled_.begin(), cancelled_.end());
    cancelled_.clear();
  };
  for (const Event& event : events) {
    take_cancels();  // a task cancelled meanwhile gets no further counts
    std::vector<HttpEventHandler*> handlers;
    {
      std::lock_guard lock(handlers_mutex_);
      if (event.kind == Event::kProgress &&
          std::find(cancelled_seen_.begin(), cancelled_seen_.end(), event.id) !=
              cancelled_seen_.end())
        continue;
      handlers = handlers_;
      ++dispatching_;
    }
    for (HttpEventHandler* handler : handlers) {
      switch (event.kind) {
        case Event::kProgress:
          handler->OnProgress(event.id, event.dltotal, event.dlnow, event.ultotal, event.ulnow);
          break;
        case Event::kComplete:
          handler->OnComplete(event.id);
          break;
        case Event::kError:
          handler->OnError(event.id, event.status, event.cause);
          break;
        case Event::kStopped:
          handler->OnStopped(this);
          break;
      }
    }
    {
      std::lock_guard lock(handlers_mutex_);
      --dispatching_;
    }
    handlers_idle_.notify_all();
  }
  take_cancels();
  std::lock_guard lock(handlers_mutex_);
  cancelled_seen_.clear();
}

void HttpDownloaderImpl::LetCallersIn() {
  while (waiters_.load() > 0) std::this_thread::yield();
}

unsigned HttpDownloaderImpl::WorkerProc(void* parameter) {
  SetThreadNameForDebugger("HttpDownloadProc");
  auto* self = static_cast<HttpDownloaderImpl*>(parameter);
  if (self == nullptr) return 0;
  self->worker_.running = 1;
  self->Run();
  self->worker_.running = 0;
  return 0;
}

void HttpDownloaderImpl::Run() {
  worker_id_ = std::this_thread::get_id();
  {
    std::lock_guard multi_lock(multi_mutex_);
    std::lock_guard lock(wake_mutex_);
    wake_multi_ = multi_;
  }
  running_ = true;
  {
    std::lock_guard lock(ended_mutex_);
    started_ = true;
  }
  ended_cv_.notify_all();
  while (!quit_) {
    std::vector<Event> events;
    LetCallersIn();
    {
      std::lock_guard multi_lock(multi_mutex_);
      int still_running = 0;
      curl_multi_perform(multi_, &still_running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) Finish(message->easy_handle, message->data.result);
      }
      FlushProgress(false);
      events.swap(pending_);
    }
    Dispatch(events);
    if (quit_) break;
    LetCallersIn();
    std::lock_guard multi_lock(multi_mutex_);
    curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
  }
  {
    std::lock_guard lock(wake_mutex_);
    wake_multi_ = nullptr;
  }
  {
    // Transfers that did not finish leave their target untouched.
    std::lock_guard multi_lock(multi_mutex_);
    std::lock_guard tasks_lock(tasks_mutex_);
    for (auto& [id, task] : tasks_) task->DiscardPart();
    latest_progress_.clear();
  }
  std::vector<Event> stopped{Event{Event::kStopped, 0, 0}};
  Dispatch(stopped);
  {
    std::lock_guard lock(ended_mutex_);
    ended_ = true;
  }
  ended_cv_.notify_all();
}

}  // namespace net
