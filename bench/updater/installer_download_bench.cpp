// One installer (200 MiB unless QUORVANE_BENCH_INSTALLER_MIB says otherwise)
// served by lighttpd over https on loopback:
//   BM_InstallerDownload   the update service's download into the Update
//                          folder and the installer's size and SHA-256
//                          check, as the updater runs them (the check of
//                          the description before it is not timed: curl
//                          has nothing like it)
//   BM_CurlInstaller       `curl --cacert <ca> -o <file>`, the same transfer
//                          to the same disk
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include "HttpFixtures.h"
#include "testsupport/Certificates.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "update/InstallerCheck.h"
#include "update/UpdateManagerImpl.h"
#include "update/UpdateRecord.h"

namespace {

namespace fs = std::filesystem;

size_t InstallerBytes() {
  const char* mib = std::getenv("QUORVANE_BENCH_INSTALLER_MIB");
  const long value = mib != nullptr ? std::atol(mib) : 200;
  return static_cast<size_t>(value > 0 ? value : 200) * 1024 * 1024;
}

struct Server {
  testsupport::TempDir dir{"quorvane-bench-updater"};
  testsupport::TestCertificates certs;
  std::unique_ptr<httptest::Lighttpd> lighttpd;
  size_t bytes = InstallerBytes();

  Server() {
    const fs::path www = dir.path() / "www";
    fs::create_directories(www);
    fs::create_directories(dir.path() / "Update");
    const int fd = open((www / "Setup.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
    for (size_t done = 0; done < bytes; done += block.size()) {
      if (write(fd, block.data(), block.size()) < 0) break;
    }
    close(fd);
    certs = testsupport::MakeTestCertificates(dir.path(), "www", {"127.0.0.1"});
    lighttpd = std::make_unique<httptest::Lighttpd>(www, std::string{}, &certs);
    std::ofstream(www / "latestVersion.xml")
        << "<update><latest><stable version=\"3.6.0.1\" compatible=\"3.0.0.0\"><installer><url>"
        << lighttpd->Url("/Setup.bin") << "</url><size>" << bytes << "</size><sha256>"
        << update::FileSha256Hex(www / "Setup.bin")
        << "</sha256></installer></stable></latest></update>";
    update::UpdateRecord record;
    record.updateUrl = lighttpd->Url("/latestVersion.xml");
    record.currentVersion = {3, 5, 1, 10227};
    record.Save(dir.path() / "updater.xml");
  }
  fs::path Target() const { return dir.path() / "Update" / "Quorvane_3.6.0.1.exe"; }
};

Server& TheServer() {
  static Server server;
  return server;
}

class Waiter : public update::UpdateEventHandler, public update::UpdateProgressHandler {
 public:
  void OnUpdateCheckingFailed(int32_t) override { Finish(false); }
  void OnCheckFinished(const update::UpdateInfo&, void*) override { Finish(true); }
  void OnDownloadProgress(int32_t, double, double, double, double) override {}
  void OnDownloadComplete(void*) override { Finish(true); }
  void OnDownloadFailed(void*, int32_t) override { Finish(false); }
  void OnDownloadStopped() override {}
  bool Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return result_.has_value(); });
    const bool ok = *result_;
    result_.reset();
    return ok;
  }

 private:
  void Finish(bool ok) {
    std::lock_guard lock(mutex_);
    result_ = ok;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<bool> result_;
};

void BM_InstallerDownload(benchmark::State& state) {
  Server& server = TheServer();
  for (auto _ : state) {
    state.PauseTiming();
    Waiter waiter;
    update::UpdateManagerImpl manager;
    manager.AddCheckHandler(&waiter);
    manager.AddDownloadHandler(&waiter);
    manager.SetTrustedCaFile(server.certs.ca_cert);
    manager.Initialize();
    manager.SetConfigFile(server.dir.path() / "updater.xml");
    manager.CheckUpdate(server.dir.path() / "Update" / "latestVersion.xml", nullptr, 10);
    if (!waiter.Wait()) state.SkipWithError("check failed");
    state.ResumeTiming();
    manager.DownloadInstaller(server.Target(), nullptr, 30);
    if (!waiter.Wait()) state.SkipWithError("download failed");
    state.PauseTiming();
    manager.Uninitialize();
    fs::remove(server.Target());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * server.bytes));
}

void BM_CurlInstaller(benchmark::State& state) {
  Server& server = TheServer();
  for (auto _ : state) {
    auto run = testsupport::RunProgram(
        {"curl", "-s", "-f", "--cacert", server.certs.ca_cert.string(), "-o",
         server.Target().string(), server.lighttpd->Url("/Setup.bin")},
        {}, std::chrono::minutes(10));
    if (run.exit_code != 0) state.SkipWithError("curl failed");
    state.PauseTiming();
    fs::remove(server.Target());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * server.bytes));
}

BENCHMARK(BM_InstallerDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlInstaller)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
