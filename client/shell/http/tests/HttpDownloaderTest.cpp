/*
 * Runs net::HttpDownloader against servers on the local machine and checks both the files it
 * leaves behind and the notices it sends. Lighttpd serves real files, with a speed limit where a
 * transfer must be caught midway, while scripted servers send exact bytes to provoke a given
 * failure. Notices arrive on the downloader's worker thread and are stored by a recorder under its
 * mutex; the test thread sleeps on the recorder's condition variable until what it needs has come.
 * The fixture starts a downloader before each test and stops it afterwards. The last two tests
 * create their own, because they look at the states before Start and after Stop.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HttpFixtures.h"
#include "net/HttpDownloader.h"
#include "testsupport/Net.h"
#include "testsupport/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Records the downloader's notices; tests wait on conditions over them.
class Recorder : public net::HttpEventHandler {
 public:
  struct Progress {
    double total, now;
  };
  // Runs on the downloader's worker thread and is read without the mutex, so set it before adding
  // the task whose progress it should see.
  std::function<void(int32_t, double, double)> on_progress;

  // The count is stored and waiters are woken before the hook runs. The hook is called with mutex_
  // released: it is not recursive, so a hook that asked this recorder for anything would otherwise
  // block itself.
  void OnProgress(int32_t id, double dltotal, double dlnow, double, double) override {
    {
      std::lock_guard lock(mutex_);
      progress_[id].push_back({dltotal, dlnow});
      order_.push_back("progress:" + std::to_string(id));
    }
    cv_.notify_all();
    if (on_progress) on_progress(id, dltotal, dlnow);
  }
  void OnComplete(int32_t id) override {
    std::lock_guard lock(mutex_);
    complete_.push_back(id);
    order_.push_back("complete:" + std::to_string(id));
    cv_.notify_all();
  }
  // Status and cause are stored under one lock, so a waiter that sees the error can read its cause
  // at once.
  void OnError(int32_t id, int32_t status, net::HttpFailure cause) override {
    std::lock_guard lock(mutex_);
    errors_[id] = status;
    causes_[id] = cause;
    order_.push_back("error:" + std::to_string(id));
    cv_.notify_all();
  }
  void OnStopped(net::HttpDownloader*) override {
    std::lock_guard lock(mutex_);
    ++stopped_;
    cv_.notify_all();
  }

  // Waits until the task has an outcome; true for complete.
  bool WaitOutcome(int32_t id, int32_t* status = nullptr) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so an outcome that came before this call is found
    // too. A time-out also returns false, like a failed transfer, but the EXPECT below marks the
    // test as failed.
    bool done = cv_.wait_for(lock, 60s, [&] {
      return errors_.count(id) > 0 ||
             std::find(complete_.begin(), complete_.end(), id) != complete_.end();
    });
    EXPECT_TRUE(done) << "no outcome for task " << id;
    // Left untouched for a completed task. Callers start with -1, which tells "no error recorded"
    // from a reported status of 0.
    if (status != nullptr && errors_.count(id) > 0) *status = errors_[id];
    return std::find(complete_.begin(), complete_.end(), id) != complete_.end();
  }
  net::HttpFailure CauseOf(int32_t id) {
    std::lock_guard lock(mutex_);
    // Throws when the task has no recorded error, so call it only after WaitOutcome has seen one.
    return causes_.at(id);
  }
  bool WaitProgressAbove(int32_t id, double bytes) {
    std::unique_lock lock(mutex_);
    // Only the newest count is compared, and strictly: with bytes = 0 this waits for the first
    // count above zero.
    return cv_.wait_for(lock, 60s,
                        [&] { return !progress_[id].empty() && progress_[id].back().now > bytes; });
  }
  std::vector<Progress> ProgressOf(int32_t id) {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the test can walk it while the worker goes on appending.
    return progress_[id];
  }
  std::vector<std::string> Order() {
    std::lock_guard lock(mutex_);
    return order_;
  }
  int Stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  // Looks without waiting. To prove that no outcome comes, call it after Stop, when the worker has
  // handed on its last notice.
  bool HasOutcome(int32_t id) {
    std::lock_guard lock(mutex_);
    return errors_.count(id) > 0 ||
           std::find(complete_.begin(), complete_.end(), id) != complete_.end();
  }

 private:
  // Guards every field below: the worker writes them, the test thread reads them.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<int32_t, std::vector<Progress>> progress_;
  std::vector<int32_t> complete_;
  std::map<int32_t, int32_t> errors_;
  std::map<int32_t, net::HttpFailure> causes_;
  std::vector<std::string> order_;
  int stopped_ = 0;
};

class HttpDownloaderTest : public ::testing::Test {
 protected:
  // The handler is registered before the worker starts, so no notice can be missed.
  void SetUp() override {
    downloader_ = net::HttpDownloader::Create();
    ASSERT_TRUE(downloader_);
    ASSERT_EQ(downloader_->AddEventHandler(&recorder_), net::kHttpDone);
    ASSERT_EQ(downloader_->Start(), net::kHttpDone);
  }
  // Also right for tests that have already stopped the downloader: a second Stop finds the worker
  // ended and returns kHttpDone again.
  void TearDown() override { EXPECT_EQ(downloader_->Stop(), net::kHttpDone); }

  // A stall of 0 selects the downloader's default time-out, and a negative maxBytes means no bound
  // on the body.
  int32_t Add(const std::string& url, const std::filesystem::path& file, int stall = 0,
              std::shared_ptr<net::HttpBodyObserver> observer = nullptr, int64_t maxBytes = -1) {
    net::HttpRequest request;
    request.maxBytes = maxBytes;
    request.url = url;
    request.file = file;
    request.connectTimeout = 5;
    request.stallTimeout = stall;
    request.bodyObserver = std::move(observer);
    int32_t id = 0;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
    // refusal the id stays 0, which no task gets because ids begin at 2.
    EXPECT_EQ(downloader_->AddTask(&id, request), net::kHttpDone);
    return id;
  }

  // Members are destroyed in reverse order: the downloader goes first, while the recorder it
  // points to and the directory holding its part files still exist.
  testsupport::TempDir dir_{"quorvane-http"};
  Recorder recorder_;
  std::unique_ptr<net::HttpDownloader> downloader_;
};

TEST_F(HttpDownloaderTest, DownloadsWholeFileFromLighttpdWithProgress) {
  const auto www = dir_.path() / "www";
  std::filesystem::create_directories(www);
  // 6291579 bytes is not a multiple of the 1 MiB stream buffer, so the end of the body reaches the
  // file only when it is closed. A rename before that close would show as a short file.
  constexpr size_t kSize = 6 * 1024 * 1024 + 123;
  httptest::WriteRandomFile(www / "Setup.exe", kSize);
  httptest::Lighttpd server(www);

  const auto target = dir_.path() / "Setup.exe";
  const int32_t id = Add(server.Url("/Setup.exe"), target);
  ASSERT_TRUE(recorder_.WaitOutcome(id));

  EXPECT_EQ(httptest::ReadFile(target), httptest::ReadFile(www / "Setup.exe"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Setup.exe.part"));
  auto progress = recorder_.ProgressOf(id);
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].now, progress[i - 1].now);
  // Counts are thinned out to one per 10 ms, but the newest one held back is sent just before the
  // outcome, so the last count is the exact size.
  EXPECT_EQ(progress.back().now, static_cast<double>(kSize));
  EXPECT_EQ(progress.back().total, static_cast<double>(kSize));
  auto order = recorder_.Order();
  EXPECT_EQ(order.back(), "complete:" + std::to_string(id));      // the last count came before
  // The worker removes the task in the same step that queues its outcome, so by the time the
  // notice arrives the id is unknown.
  EXPECT_EQ(downloader_->CancelTask(id), net::kHttpUnknownTask);  // finished tasks are gone
}

TEST_F(HttpDownloaderTest, ManyTransfersAtOnceAllComplete) {
  const auto www = dir_.path() / "www";
  std::filesystem::create_directories(www);
  std::vector<int32_t> ids;
  // Sizes run from 1000 to 351000 bytes, all different, so a body that landed in another task's
  // file would fail the comparison.
  for (int i = 0; i < 8; ++i)
    httptest::WriteRandomFile(www / ("f" + std::to_string(i)), 1000 + i * 50000, i + 1);
  httptest::Lighttpd server(www);
  for (int i = 0; i < 8; ++i)
    ids.push_back(
        Add(server.Url("/f" + std::to_string(i)), dir_.path() / ("f" + std::to_string(i))));
  // Transfers may end in any order. The recorder keeps each outcome, so waiting for them one by
  // one loses none.
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(recorder_.WaitOutcome(ids[i]));
    const std::string name = "f" + std::to_string(i);
    EXPECT_EQ(httptest::ReadFile(dir_.path() / name), httptest::ReadFile(www / name));
  }
}

TEST_F(HttpDownloaderTest, CancelMidwayKeepsTheEarlierFileAndReportsNothing) {
  const auto www = dir_.path() / "www";
  std::filesystem::create_directories(www);
  httptest::WriteRandomFile(www / "big.bin", 4 * 1024 * 1024);
  // At 512 KiB per second the 4 MiB take about 8 seconds, so the transfer is still running when
  // the 64 KiB mark is seen.
  httptest::Lighttpd server(www, "server.kbytes-per-second = 512");
  const auto target = dir_.path() / "big.bin";
  { std::ofstream(target) << "previous installer"; }

  const int32_t id = Add(server.Url("/big.bin"), target);
  ASSERT_TRUE(recorder_.WaitProgressAbove(id, 64 * 1024));
  EXPECT_EQ(downloader_->CancelTask(id), net::kHttpDone);
  EXPECT_EQ(downloader_->CancelTask(id), net::kHttpUnknownTask);
  // The stop is reported after everything the worker had to say.
  EXPECT_EQ(downloader_->Stop(), net::kHttpDone);
  EXPECT_EQ(recorder_.Stopped(), 1);
  EXPECT_FALSE(recorder_.HasOutcome(id));
  // The body goes to the .part file, which replaces the target only after a complete transfer, so
  // a cancelled one leaves the earlier content.
  EXPECT_EQ(httptest::ReadFile(target), "previous installer");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "big.bin.part"));
}

TEST_F(HttpDownloaderTest, CancelFromInsideAProgressNoticeIsSafe) {
  const auto www = dir_.path() / "www";
  std::filesystem::create_directories(www);
  httptest::WriteRandomFile(www / "big.bin", 4 * 1024 * 1024);
  httptest::Lighttpd server(www, "server.kbytes-per-second = 1024");
  std::mutex mutex;
  std::condition_variable cv;
  // Marks that the hook has not cancelled yet.
  int result = -100;
  // The worker calls this with none of the downloader's locks held, which is why CancelTask can be
  // called from here. It uses the id from the notice, since it may run before Add has returned.
  recorder_.on_progress = [&](int32_t id, double, double now) {
    if (now <= 0) return;
    std::lock_guard lock(mutex);
    if (result != -100) return;
    result = downloader_->CancelTask(id);  // on "HttpDownloadProc"
    cv.notify_all();
  };
  const int32_t id = Add(server.Url("/big.bin"), dir_.path() / "big.bin");
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return result != -100; }));
  EXPECT_EQ(result, net::kHttpDone);
  // Must be released before Stop: a hook waiting for this mutex would hold up the worker that Stop
  // waits for.
  lock.unlock();
  // Ends the worker before the locals that the hook refers to go out of scope.
  EXPECT_EQ(downloader_->Stop(), net::kHttpDone);
  EXPECT_FALSE(recorder_.HasOutcome(id));
}

TEST_F(HttpDownloaderTest, PausedTransferRestartsFromTheFirstByteOnResume) {
  // The first answer stops after a part of its body and holds the connection
  // until the downloader lets go of it, so the pause always meets a running
  // transfer; the second answer is whole.
  constexpr size_t kSize = 256 * 1024;
  constexpr size_t kFirstPart = 64 * 1024;
  const auto source = dir_.path() / "source.bin";
  httptest::WriteRandomFile(source, kSize, 7);
  const std::string body = httptest::ReadFile(source);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n";
  std::atomic<int> answers{0};
  httptest::ScriptedHttpServer server([&](int fd, const std::string&) {
    // The old value is tested: 0 for the first request, which gets the partial answer, and 1 for
    // the one after the resume.
    if (answers++ > 0) {
      httptest::SendAll(fd, head + body);
      return;
    }
    if (!httptest::SendAll(fd, head + body.substr(0, kFirstPart))) return;
    char byte;
    // Blocks until the client closes the connection; recv then returns 0 or an error and the
    // handler ends.
    while (recv(fd, &byte, 1, 0) > 0) {
    }
  });
  const auto target = dir_.path() / "file.bin";
  // Sees what is written, and starts over with the file.
  struct Observer : net::HttpBodyObserver {
    // Needed because the calls come from two threads: body bytes from the worker, the restart from
    // the thread that calls ResumeTask.
    std::mutex mutex;
    std::string body;
    int restarts = 0;
    void OnBodyBytes(std::string_view bytes) override {
      std::lock_guard lock(mutex);
      body.append(bytes);
    }
    void OnBodyRestart() override {
      std::lock_guard lock(mutex);
      // The resumed transfer sends the body from its start. Without this the first 64 KiB would
      // stay in front of the full 256 KiB.
      body.clear();
      ++restarts;
    }
  };
  auto observer = std::make_shared<Observer>();
  const int32_t id = Add(server.Url("/file.bin"), target, 0, observer);
  ASSERT_TRUE(recorder_.WaitProgressAbove(id, 0));
  ASSERT_EQ(downloader_->PauseTask(id), net::kHttpDone);
  EXPECT_EQ(downloader_->PauseTask(id), net::kHttpFailed);  // not in the transfer set
  ASSERT_EQ(downloader_->ResumeTask(id), net::kHttpDone);
  ASSERT_TRUE(recorder_.WaitOutcome(id));
  EXPECT_EQ(httptest::ReadFile(target), body);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // No Range header may appear, because the part file is emptied on resume and needs the whole
  // body again.
  for (const auto& request : requests) EXPECT_EQ(request.find("Range:"), std::string::npos);
  std::lock_guard lock(observer->mutex);
  EXPECT_EQ(observer->restarts, 1);
  EXPECT_TRUE(observer->body == body);
}

struct ErrorCase {
  const char* name;
  std::function<void(int fd)> script;
  // The HTTP code of a refused answer, or 0 when the code was 200 or no HTTP answer came at all.
  int32_t status;  // expected OnError status
};

TEST_F(HttpDownloaderTest, FailedTransfersReportErrorsAndLeaveTheTargetAlone) {
  const std::string body(1000, 'x');
  const std::vector<ErrorCase> cases = {
      {"not found",
       [](int fd) {
         httptest::SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope");
       },
       404},
      {"redirect is not followed",
       [](int fd) {
         httptest::SendAll(fd,
                           "HTTP/1.1 301 Moved\r\nLocation: /other\r\nContent-Length: 0\r\n\r\n");
       },
       301},
      {"404 line that holds 200",
       [](int fd) {
         // The code is read from the three digits after the first blank, so the 200 in the reason
         // text must not count.
         httptest::SendAll(fd, "HTTP/1.1 404 Not 200 Here\r\nContent-Length: 4\r\n\r\nnope");
       },
       404},
      {"server error",
       [](int fd) { httptest::SendAll(fd, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"); },
       500},
      {"length longer than the body",
       [&](int fd) {
         // The connection closes after 1000 of the 2000 announced bytes. The code was 200, so the
         // reported status is 0.
         httptest::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + body);
       },
       0},
      {"connection cut inside a chunked body",
       [&](int fd) {
         // 3e8 is hexadecimal for 1000, so this chunk itself is whole. What is absent is the
         // zero-length chunk that ends a chunked body.
         httptest::SendAll(
             fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + body + "\r\n");
       },
       0},
      {"answer that is not HTTP", [](int fd) { httptest::SendAll(fd, "garbage\r\n\r\n"); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httptest::ScriptedHttpServer server([&](int fd, const std::string&) { c.script(fd); });
    const auto target = dir_.path() / "latestVersion.xml";
    { std::ofstream(target) << "previous"; }
    int32_t status = -1;
    EXPECT_FALSE(recorder_.WaitOutcome(Add(server.Url("/x"), target), &status));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(httptest::ReadFile(target), "previous");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "latestVersion.xml.part"));
  }
}

TEST_F(HttpDownloaderTest, BodyLargerThanItsBoundIsCutOffAndRemoved) {
  // A server that keeps sending: the transfer must end at the bound, not
  // when the server stops.
  constexpr int64_t kBound = 1000;
  // 4096 bytes is 1000 in hexadecimal, the chunk size sent below. 512 * 256 pieces make 536870912
  // bytes, the length announced in the first case.
  const std::string piece(4096, 'x');
  struct Case {
    const char* name;
    std::string head;
  };
  // The first case is refused on its announced length, before a byte is written. The other two
  // announce none, so the count decides: a first piece of 4096 bytes gives 0 + 4096 > 1000.
  const Case cases[] = {
      {"announced length above the bound", "HTTP/1.1 200 OK\r\nContent-Length: 536870912\r\n\r\n"},
      {"no length, closed at the end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
      {"chunked without a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int64_t> sent{0};
    // The framing follows from the case's name, so renaming the chunked case would change what is
    // sent.
    const bool chunked = std::string_view(c.name).starts_with("chunked");
    httptest::ScriptedHttpServer server([&](int fd, const std::string&) {
      if (!httptest::SendAll(fd, c.head)) return;
      // Up to 512 MiB, or until the client hangs up.
      for (int i = 0; i < 512 * 256; ++i) {
        const std::string bytes = chunked ? "1000\r\n" + piece + "\r\n" : piece;
        if (!httptest::SendAll(fd, bytes)) return;
        // Counts what the socket accepted, which can be more than the client read because of
        // buffering. Hence the wide 64 MiB margin below, against a bound of 1000 bytes.
        sent += static_cast<int64_t>(piece.size());
      }
    });
    const auto target = dir_.path() / "installer";
    int32_t status = -1;
    const int32_t id = Add(server.Url("/x"), target, 0, nullptr, kBound);
    EXPECT_FALSE(recorder_.WaitOutcome(id, &status));
    // The server did answer 200, so the status says nothing here and only the cause names the
    // bound.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(recorder_.CauseOf(id), net::HttpFailure::kTooLarge);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "installer.part"));
    server.Shutdown();
    // The client stopped reading long before the server's 512 MiB were out.
    EXPECT_LT(sent.load(), 64 * 1024 * 1024);
  }
}

// The body is exactly as long as its bound. Only more than maxBytes is refused, so 5 announced and
// 5 received bytes both pass.
TEST_F(HttpDownloaderTest, BodyWithinItsBoundArrivesWhole) {
  httptest::ScriptedHttpServer server([](int fd, const std::string&) {
    httptest::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  });
  const auto target = dir_.path() / "file";
  EXPECT_TRUE(recorder_.WaitOutcome(Add(server.Url("/x"), target, 0, nullptr, 5)));
  EXPECT_EQ(httptest::ReadFile(target), "hello");
}

// The blank line after the 100 answer makes the header check expect a new status line, and the 200
// that follows is the one judged.
TEST_F(HttpDownloaderTest, InformationalAnswerBeforeTheRealOneIsAccepted) {
  httptest::ScriptedHttpServer server([](int fd, const std::string&) {
    httptest::SendAll(
        fd, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  });
  const auto target = dir_.path() / "file";
  EXPECT_TRUE(recorder_.WaitOutcome(Add(server.Url("/x"), target)));
  EXPECT_EQ(httptest::ReadFile(target), "hello");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("User-Agent: http-downloader-agent/1.0"), std::string::npos);
}

TEST_F(HttpDownloaderTest, StalledServersTimeOut) {
  // With a stall time-out of 1 second, the first case fails before any header arrives and the
  // second after two of its 100 body bytes.
  const std::vector<std::pair<const char*, std::function<void(int)>>> cases = {
      {"silent after the request", [](int) {}},
      {"drip slower than the stall time-out",
       [](int fd) { httptest::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab"); }},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    // Declared ahead of the server, so they outlive the handler that waits on them.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    httptest::ScriptedHttpServer server([&](int fd, const std::string&) {
      script(fd);
      std::unique_lock lock(mutex);
      cv.wait_for(lock, 30s, [&] { return release; });  // hold the connection open
    });
    int32_t status = -1;
    EXPECT_FALSE(recorder_.WaitOutcome(Add(server.Url("/x"), dir_.path() / "f", 1), &status));
    EXPECT_EQ(status, 0);
    {
      // Set under the lock so that the handler cannot miss the wake-up between testing release and
      // going to sleep.
      std::lock_guard lock(mutex);
      release = true;
    }
    cv.notify_all();
  }
}

TEST_F(HttpDownloaderTest, RefusedConnectionIsAnError) {
  testsupport::RefusingTcpPort nobody;
  const uint16_t port = nobody.port();
  int32_t status = -1;
  EXPECT_FALSE(recorder_.WaitOutcome(
      Add("http://127.0.0.1:" + std::to_string(port) + "/x", dir_.path() / "f"), &status));
  // Without an HTTP answer libcurl reports response code 0, which is passed on as the status.
  EXPECT_EQ(status, 0);
}

TEST_F(HttpDownloaderTest, OnlyWebProtocolsAreFetched) {
  const auto secret = dir_.path() / "secret";
  { std::ofstream(secret) << "local file"; }
  int32_t status = -1;
  // AddTask accepts the URL, as Add expects; the protocol is refused when the transfer runs, so
  // the refusal arrives as an error notice.
  EXPECT_FALSE(recorder_.WaitOutcome(Add("file://" + secret.string(), dir_.path() / "f"), &status));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "f"));
}

// Walks one downloader through its whole life, without the fixture because the first half needs it
// not yet started.
TEST(HttpDownloaderApiTest, TaskIdsRefusalsAndLifecycle) {
  testsupport::TempDir dir("quorvane-http");
  auto downloader = net::HttpDownloader::Create();
  Recorder recorder;
  EXPECT_EQ(downloader->AddEventHandler(nullptr), net::kHttpFailed);
  EXPECT_EQ(downloader->AddEventHandler(&recorder), net::kHttpDone);
  EXPECT_EQ(downloader->AddEventHandler(&recorder), net::kHttpFailed);

  int32_t id = 0;
  net::HttpRequest request{"", dir.path() / "a", 0, 0};
  EXPECT_EQ(downloader->AddTask(&id, request), net::kHttpEmptyUrl);
  // The URL is checked before the part file is opened, so the refusal leaves nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.part"));
  request.url = "http://127.0.0.1:1/x";
  // The parent directory does not exist, so the part file cannot be created.
  request.file = dir.path() / "missing" / "a";
  EXPECT_EQ(downloader->AddTask(&id, request), net::kHttpBadTargetFile);

  // Before Start the tasks wait; ids go on from the ones used above.
  request.file = dir.path() / "a";
  request.reserved = 77;
  ASSERT_EQ(downloader->AddTask(&id, request), net::kHttpDone);
  const int32_t first = id;
  ASSERT_EQ(downloader->AddTask(&id, request), net::kHttpDone);
  // Compared with the first id rather than a fixed number: the bad target above had already used
  // up id 2, while the empty URL used none, so these two are 3 and 4.
  EXPECT_EQ(id, first + 1);
  net::HttpRequest info;
  EXPECT_EQ(downloader->GetTaskInfo(&info, first), net::kHttpDone);
  EXPECT_EQ(info.url, request.url);
  EXPECT_EQ(info.reserved, 77);
  EXPECT_EQ(downloader->GetTaskInfo(&info, 999), net::kHttpUnknownTask);
  // Refused before the id is looked up. Once started, the same call with an unknown id gives
  // kHttpUnknownTask instead.
  EXPECT_EQ(downloader->CancelTask(first), net::kHttpFailed);  // not running

  EXPECT_EQ(downloader->Start(), net::kHttpDone);
  EXPECT_EQ(downloader->Start(), net::kHttpAlreadyStarted);
  EXPECT_EQ(downloader->CancelTask(999), net::kHttpUnknownTask);
  EXPECT_EQ(downloader->Stop(), net::kHttpDone);
  EXPECT_EQ(downloader->Stop(), net::kHttpDone);
  // Stop does not clear the mark that a worker was created, so a downloader serves for one run
  // only.
  EXPECT_EQ(downloader->Start(), net::kHttpAlreadyStarted);
  // The notice is sent once, as the worker ends; the second Stop adds none.
  EXPECT_EQ(recorder.Stopped(), 1);
  // The recorder is declared after the downloader and so is destroyed first; removing it leaves no
  // pointer to it behind.
  EXPECT_EQ(downloader->RemoveEventHandler(&recorder), net::kHttpDone);
  EXPECT_EQ(downloader->RemoveEventHandler(&recorder), net::kHttpFailed);
}

// The counter starts at 1 and is raised before use, giving 2 and then 3. The downloader is not
// started, so neither task connects.
TEST(HttpDownloaderApiTest, FirstTaskGetsIdTwo) {
  testsupport::TempDir dir("quorvane-http");
  auto downloader = net::HttpDownloader::Create();
  int32_t id = 0;
  ASSERT_EQ(downloader->AddTask(&id, {"http://127.0.0.1:1/x", dir.path() / "a"}), net::kHttpDone);
  EXPECT_EQ(id, 2);
  ASSERT_EQ(downloader->AddTask(&id, {"http://127.0.0.1:1/x", dir.path() / "b"}), net::kHttpDone);
  EXPECT_EQ(id, 3);
}

}  // namespace
