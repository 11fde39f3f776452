// libcurl multi implementation of net::HttpDownloader (see HttpDownloader.h).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/HttpDownloader.h"
#include "shell/CoolingThread.h"

namespace net {

struct HttpTask;

class HttpDownloaderImpl final : public HttpDownloader {
 public:
  HttpDownloaderImpl();
  ~HttpDownloaderImpl() override;

  int AddEventHandler(HttpEventHandler* handler) override;
  int RemoveEventHandler(HttpEventHandler* handler) override;
  int AddTask(int32_t* id, const HttpRequest& request) override;
  int GetTaskInfo(HttpRequest* out, int32_t id) override;
  int PauseTask(int32_t id) override;
  int ResumeTask(int32_t id) override;
  int CancelTask(int32_t id) override;
  int Start() override;
  int Stop() override;
  int RequestStop() override;

  // What the worker hands from libcurl's callbacks to the handlers.
  struct Event {
    enum Kind { kProgress, kComplete, kError, kStopped } kind;
    int32_t id = 0;
    int32_t status = 0;
    double dltotal = 0, dlnow = 0, ultotal = 0, ulnow = 0;
    HttpFailure cause = HttpFailure::kTransfer;  // of a kError
  };
  // Called from libcurl's progress callback (worker thread, multi lock held).
  void QueueProgress(HttpTask* task, double dltotal, double dlnow, double ultotal, double ulnow);

 private:
  class CallerLock;
  static unsigned WorkerProc(void* parameter);
  void Run();
  void Finish(CURL* easy, CURLcode result);
  void FlushProgress(bool all_due);
  void Dispatch(std::vector<Event>& events);
  void LetCallersIn();
  void RemoveTaskLocked(std::map<int32_t, std::unique_ptr<HttpTask>>::iterator it);
  bool OnWorkerThread() const { return std::this_thread::get_id() == worker_id_.load(); }

  // Handler list; dispatching_ counts notifications in flight so that
  // RemoveEventHandler can wait for them.
  std::mutex handlers_mutex_;
  std::condition_variable handlers_idle_;
  std::vector<HttpEventHandler*> handlers_;
  int dispatching_ = 0;

  // Lock order: multi_mutex_, then tasks_mutex_, then handlers_mutex_. No
  // lock is held while a handler runs.
  std::recursive_mutex multi_mutex_;
  CURLM* multi_ = nullptr;
  std::recursive_mutex tasks_mutex_;
  std::map<int32_t, std::unique_ptr<HttpTask>> tasks_;
  int32_t last_id_ = 1;

  // Guarded by multi_mutex_: notices collected during one pass, the newest
  // count of each transfer not yet handed on, and tasks cancelled meanwhile.
  std::vector<Event> pending_;
  std::map<int32_t, Event> latest_progress_;
  std::vector<int32_t> cancelled_;
  // Guarded by handlers_mutex_: tasks cancelled while a batch is handed on.
  std::vector<int32_t> cancelled_seen_;

  // Callers waiting for multi_mutex_; the worker lets them in between passes.
  std::atomic<int> waiters_{0};
  std::mutex wake_mutex_;
  CURLM* wake_multi_ = nullptr;  // the multi handle while the worker runs

  std::atomic<bool> quit_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> thread_created_{false};
  CoolingThread worker_;  // "HttpDownloadProc"
  std::atomic<std::thread::id> worker_id_{};
  std::mutex ended_mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  bool started_ = false;
};

}  // namespace net
