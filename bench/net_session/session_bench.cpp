// The session layer against its floors, measured in the same run:
//  - a 100 MiB file up to and down from the file service stand-in on
//    loopback, beside a bare loopback TCP copy of the same bytes that, like
//    the stand-in, writes them into a file (upload) or reads them from one
//    (download) on the same file system. Goal: "ratio_upload_vs_bare_copy"
//    and "ratio_download_vs_bare_copy" >= 0.5 ("…_vs_memory_copy": against
//    a copy from memory to memory, for reference);
//    "ratio_peak_mem_over_file" <= 2 + 1 MiB/file (the transfers hand the
//    data over whole: the caller's bytes plus one copy).
//  - a session's message to itself at idle, beside a condition-variable
//    hand-off between two threads. Goal: "latency_us" < 1000.
#include <apr_general.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackTcpCopy.h"
#include "net/base/MessageThreadPool.h"
#include "network/session/Session.h"
#include "network/session/SessionContext.h"
#include "network/session/SessionEntry.h"
#include "testsupport/FileService.h"
#include "testsupport/TempDir.h"

namespace {

using network::base::SocketAddress;
using network::session::FileInfo;
using network::session::IFileSession;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 100u * 1024 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// kB from a "Vm…:" line of /proc/self/status.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return 0;
}

// Resets the peak resident size to the current one.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Completion : sigslot::has_slots<> {
  ~Completion() override { disconnect_all(); }
  void OnSend(std::string, int sent, int total) {
    if (sent == total) Finish(true);
  }
  void OnData(std::string, int received, int total, char* buffer) {
    if (received == total) {
      checksum = 0;
      for (int i = 0; i < total; i += 4096) checksum += static_cast<unsigned char>(buffer[i]);
      Finish(true);
    }
  }
  void OnError(std::string, IFileSession::FileSessionError) { Finish(false); }
  void Finish(bool ok) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      success = ok;
    }
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done; });
    done = false;
    return success;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool success = false;
  unsigned long checksum = 0;
};

void BM_File100MiBUpAndDownVsBareCopy(benchmark::State& state) {
  apr_initialize();
  // The stand-in keeps its files in memory where it can: its disk is not what
  // this measures.
  if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  testsupport::TempDir dir;
  testsupport::FileService::Options options;
  options.data_dir = dir.path() / "store";
  testsupport::FileService service(options);
  const SocketAddress at("127.0.0.1", service.port());
  std::string bytes(kFileBytes, '\0');
  for (size_t i = 0; i < bytes.size(); i += 64) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
  IFileSession* session =
      network::session::CreateFileSession(network::session::AsyncFileTaskManager::GetInstance());
  Completion completion;
  session->SignalSendProgress.connect(&completion, &Completion::OnSend);
  session->SignalSendError.connect(&completion, &Completion::OnError);
  session->SignalRecvData.connect(&completion, &Completion::OnData);
  session->SignalRecvError.connect(&completion, &Completion::OnError);
  const FileInfo info{1, "0badcafe-0000-4000-8000-000000000001", 1};
  // Best of each over the iterations, the floor measured beside every one:
  // on a loaded machine single runs vary by more than the overhead sought.
  const std::filesystem::path floor_file = dir.path() / "floor-copy";
  double bare = 1e9, bare_in = 1e9, bare_out = 1e9, up = 1e9, down = 1e9, peak_over_file = 0;
  for (auto _ : state) {
    bare = std::min(bare, bench::LoopbackTcpCopySeconds(bytes));
    bare_in = std::min(bare_in, bench::LoopbackTcpCopyIntoFileSeconds(bytes, floor_file));
    bare_out = std::min(bare_out, bench::LoopbackTcpCopyFromFileSeconds(floor_file));
    const long baseline_kb = StatusKb("VmRSS:");
    ResetPeak();
    auto start = Clock::now();
    if (!session->StartUploadTo(at, "10002", info, bytes.data(), static_cast<int>(bytes.size())) ||
        !completion.Wait()) {
      state.SkipWithError("upload failed");
      break;
    }
    const double up_now = Seconds(Clock::now() - start);
    up = std::min(up, up_now);
    start = Clock::now();
    if (!session->StartDownload(at, info.file_id, info.kind) || !completion.Wait()) {
      state.SkipWithError("download failed");
      break;
    }
    const double down_now = Seconds(Clock::now() - start);
    down = std::min(down, down_now);
    // The caller's bytes are part of the baseline; the transfers add their copy.
    peak_over_file =
        static_cast<double>(StatusKb("VmHWM:") - baseline_kb) * 1024.0 / kFileBytes + 1.0;
    state.SetIterationTime(up_now + down_now);
  }
  if (up >= 1e9) up = down = 0;
  state.counters["ratio_upload_vs_bare_copy"] = up > 0 ? bare_in / up : 0;
  state.counters["ratio_download_vs_bare_copy"] = down > 0 ? bare_out / down : 0;
  state.counters["ratio_upload_vs_memory_copy"] = up > 0 ? bare / up : 0;
  state.counters["ratio_download_vs_memory_copy"] = down > 0 ? bare / down : 0;
  state.counters["ratio_peak_mem_over_file"] = peak_over_file;
  state.counters["peak_mem_goal"] = 2.0 + 1024.0 * 1024.0 / kFileBytes;
  state.counters["upload_MiB_per_s"] = up > 0 ? 100.0 / up : 0;
  state.counters["download_MiB_per_s"] = down > 0 ? 100.0 / down : 0;
  delete session;
  network::session::ShutdownSingletons();
  apr_terminate();
}
BENCHMARK(BM_File100MiBUpAndDownVsBareCopy)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

class PingSession : public network::session::SessionBase {
 public:
  explicit PingSession(network::base::MessageQueue* queue) : SessionBase(queue) {}
  ~PingSession() override { Shutdown(network::base::kHandlerShutdownWaitMs); }
  void Stop() override {}
  void OnSessionMessage(network::base::Message*) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      arrived = Clock::now();
      done = true;
    }
    cv.notify_all();
  }
  Clock::time_point Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done; });
    done = false;
    return arrived;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  Clock::time_point arrived;
};

// The floor: a plain hand-off to a waiting thread.
double HandOffMicroseconds(int rounds) {
  std::mutex mutex;
  std::condition_variable cv;
  bool posted = false, stop = false;
  Clock::time_point sent, arrived;
  double total = 0;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return posted || stop; });
      if (stop) return;
      arrived = Clock::now();
      posted = false;
      cv.notify_all();
    }
  });
  for (int i = 0; i < rounds; ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    sent = Clock::now();
    posted = true;
    cv.notify_all();
    cv.wait(lock, [&] { return !posted; });
    total += std::chrono::duration<double, std::micro>(arrived - sent).count();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  cv.notify_all();
  worker.join();
  return total / rounds;
}

void BM_SessionMessageDispatchAtIdle(benchmark::State& state) {
  apr_initialize();
  network::session::InitializeNetwork();
  network::base::MessageThreadPool* pool =
      network::session::SessionContext::Instance()->GetThreadPool();
  double total_us = 0;
  int64_t count = 0;
  {
    PingSession session(pool);
    for (auto _ : state) {
      const auto sent = Clock::now();
      session.PostToSelf(network::session::SessionBase::kFirstSessionMessage);
      total_us += std::chrono::duration<double, std::micro>(session.Wait() - sent).count();
      ++count;
    }
  }
  const double latency = count > 0 ? total_us / count : 0;
  const double floor = HandOffMicroseconds(1000);
  state.counters["latency_us"] = latency;
  state.counters["handoff_floor_us"] = floor;
  state.counters["latency_over_floor"] = floor > 0 ? latency / floor : 0;
  state.counters["goal_latency_us"] = 1000;
  // The network layer stays up: it is one per process and cannot start again
  // once shut down, and the hall benchmarks after this one use it.
}
BENCHMARK(BM_SessionMessageDispatchAtIdle)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
