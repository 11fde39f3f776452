// Downloads one big file (1 GiB unless QUORVANE_BENCH_HTTP_MIB says otherwise)
// from lighttpd on loopback:
//   BM_HttpDownloader/0   net::HttpDownloader into a file on disk
//   BM_HttpDownloader/1   the same into memory (/dev/shm), to leave the disk out
//   BM_CurlToFile/0, /1   `curl -o <file>`, the same work
//   BM_CurlToDevNull      `curl -o /dev/null`, the reference without writing
// Counters: bytes per second, and the process's peak resident memory after
// the downloader's runs (it must not grow with the file).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "HttpFixtures.h"
#include "net/HttpDownloader.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"

namespace {

size_t FileBytes() {
  const char* mib = std::getenv("QUORVANE_BENCH_HTTP_MIB");
  const long value = mib != nullptr ? std::atol(mib) : 1024;
  return static_cast<size_t>(value > 0 ? value : 1024) * 1024 * 1024;
}

// The served file and the server, made once for all benchmarks.
struct Server {
  testsupport::TempDir dir{"quorvane-bench-http"};
  std::unique_ptr<httptest::Lighttpd> lighttpd;
  size_t bytes = FileBytes();

  Server() {
    const auto www = dir.path() / "www";
    std::filesystem::create_directories(www);
    // Written with real bytes (not sparse) so the server reads like in use.
    const int fd = open((www / "big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
    for (size_t done = 0; done < bytes; done += block.size()) {
      if (write(fd, block.data(), block.size()) < 0) break;
    }
    close(fd);
    lighttpd = std::make_unique<httptest::Lighttpd>(www);
  }
  std::string Url() const { return lighttpd->Url("/big.bin"); }
  // Target on disk (0) or in memory (1).
  std::filesystem::path Target(int64_t where) const {
    if (where == 1) return "/dev/shm/quorvane-bench-download-" + std::to_string(getpid());
    return dir.path() / "download.bin";
  }
};

Server& TheServer() {
  static Server server;
  return server;
}

class Waiter : public net::HttpEventHandler {
 public:
  void OnProgress(int32_t, double, double, double, double) override {}
  void OnComplete(int32_t) override { Finish(true); }
  void OnError(int32_t, int32_t, net::HttpFailure) override { Finish(false); }
  void OnStopped(net::HttpDownloader*) override {}
  bool Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    done_ = false;
    return ok_;
  }

 private:
  void Finish(bool ok) {
    std::lock_guard lock(mutex_);
    ok_ = ok;
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false, ok_ = false;
};

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_HttpDownloader(benchmark::State& state) {
  Server& server = TheServer();
  auto downloader = net::HttpDownloader::Create();
  Waiter waiter;
  downloader->AddEventHandler(&waiter);
  downloader->Start();
  const long rss_before = PeakRssKib();
  for (auto _ : state) {
    int32_t id = 0;
    const auto target = server.Target(state.range(0));
    downloader->AddTask(&id, {server.Url(), target});
    if (!waiter.Wait()) state.SkipWithError("download failed");
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
  downloader->Stop();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * server.bytes));
  state.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKib()) / 1024.0;
  state.counters["rss_growth_MiB"] = static_cast<double>(PeakRssKib() - rss_before) / 1024.0;
}

void RunCurl(benchmark::State& state, const std::string& output) {
  Server& server = TheServer();
  for (auto _ : state) {
    auto run = testsupport::RunProgram({"curl", "-s", "-f", "-o", output, server.Url()}, {},
                                       std::chrono::minutes(10));
    if (run.exit_code != 0) state.SkipWithError("curl failed");
    if (output != "/dev/null") {
      state.PauseTiming();
      std::filesystem::remove(output);
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * server.bytes));
}

void BM_CurlToFile(benchmark::State& state) {
  RunCurl(state, TheServer().Target(state.range(0)).string());
}
void BM_CurlToDevNull(benchmark::State& state) { RunCurl(state, "/dev/null"); }

BENCHMARK(BM_HttpDownloader)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CurlToFile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CurlToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
