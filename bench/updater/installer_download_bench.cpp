// One installer (200 MiB unless QUORVANE_BENCH_INSTALLER_MIB says otherwise)
// served by lighttpd over https on loopback, fetched in pairs: the update
// service's download into the Update folder with the installer's size and
// SHA-256 check, as the updater runs them, and `curl` fetching the same file
// to the same disk (goal: at least 0.9 of curl's speed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "HttpFixtures.h"
#include "Median.h"
#include "testsupport/Certificates.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "update/InstallerCheck.h"
#include "update/UpdateManagerImpl.h"
#include "update/UpdateRecord.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
    // The same installer described without size and digest: trusted for
    // coming over https, so nothing is hashed (the transfer's own speed).
    std::ofstream(www / "latestVersionTransport.xml")
        << "<update><latest><stable version=\"3.6.0.1\" compatible=\"3.0.0.0\"><installer><url>"
        << lighttpd->Url("/Setup.bin") << "</url></installer></stable></latest></update>";
    update::UpdateRecord record;
    record.updateUrl = lighttpd->Url("/latestVersion.xml");
    record.currentVersion = {3, 5, 1, 10227};
    record.Save(dir.path() / "updater.xml");
    record.updateUrl = lighttpd->Url("/latestVersionTransport.xml");
    record.Save(dir.path() / "updater-transport.xml");
    // A description of 300 MB (sparse: its bytes cost the server nothing),
    // which the check refuses once it passes the description's bound.
    { std::ofstream(www / "latestVersionHuge.xml") << "<update>"; }
    fs::resize_file(www / "latestVersionHuge.xml", 300u << 20);
    record.updateUrl = lighttpd->Url("/latestVersionHuge.xml");
    record.Save(dir.path() / "updater-huge.xml");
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

// The updater's download and check of the installer, as the updater runs
// them; the check of the description before it is not timed (curl has
// nothing like it). `record`: the updater's record naming the description.
// Seconds.
double TimeInstallerDownload(Server& server, benchmark::State& state,
                             const char* record = "updater.xml") {
  Waiter waiter;
  update::UpdateManagerImpl manager;
  manager.AddCheckHandler(&waiter);
  manager.AddDownloadHandler(&waiter);
  manager.SetTrustedCaFile(server.certs.ca_cert);
  manager.Initialize();
  manager.SetConfigFile(server.dir.path() / record);
  manager.CheckUpdate(server.dir.path() / "Update" / "latestVersion.xml", nullptr, 10);
  if (!waiter.Wait()) state.SkipWithError("check failed");
  const auto start = Clock::now();
  manager.DownloadInstaller(server.Target(), nullptr, 30);
  if (!waiter.Wait()) state.SkipWithError("download failed");
  const double seconds = Seconds(Clock::now() - start);
  manager.Uninitialize();
  fs::remove(server.Target());
  return seconds;
}

// One check of the description the record names, from the call to its
// outcome; true when the check's outcome was `expectFinished`. Seconds.
double TimeCheck(Server& server, const char* record, bool expectFinished, benchmark::State& state) {
  Waiter waiter;
  update::UpdateManagerImpl manager;
  manager.AddCheckHandler(&waiter);
  manager.SetTrustedCaFile(server.certs.ca_cert);
  manager.Initialize();
  manager.SetConfigFile(server.dir.path() / record);
  const auto start = Clock::now();
  manager.CheckUpdate(server.dir.path() / "Update" / "latestVersion.xml", nullptr, 10);
  if (waiter.Wait() != expectFinished) state.SkipWithError("unexpected check outcome");
  const double seconds = Seconds(Clock::now() - start);
  manager.Uninitialize();
  return seconds;
}

// `curl --cacert <ca> -o <file>`: the same transfer to the same disk.
double TimeCurl(Server& server, benchmark::State& state) {
  const auto start = Clock::now();
  auto run = testsupport::RunProgram(
      {"curl", "-s", "-f", "--cacert", server.certs.ca_cert.string(), "-o",
       server.Target().string(), server.lighttpd->Url("/Setup.bin")},
      {}, std::chrono::minutes(10));
  const double seconds = Seconds(Clock::now() - start);
  if (run.exit_code != 0) state.SkipWithError("curl failed");
  fs::remove(server.Target());
  return seconds;
}

// SHA-256 of the served installer read from the page cache, nothing else:
// the check's own cost, which the download can overlap but never undercut
// (a CPU without SHA instructions hashes about as fast as loopback TLS
// delivers). Seconds.
double TimeSha256Alone(Server& server) {
  const auto start = Clock::now();
  const std::string hex = update::FileSha256Hex(server.dir.path() / "www" / "Setup.bin");
  benchmark::DoNotOptimize(hex.data());
  return Seconds(Clock::now() - start);
}

// One pair per round, the two taking turns going first; the ratio reported
// is the median pair's, so a pair disturbed by the shared machine's load
// (one transfer alone can take twice as long) does not decide it.
void BM_InstallerDownloadVsCurl(benchmark::State& state) {
  Server& server = TheServer();
  std::vector<double> ours, curl, ratios, hash_ratios, transfer_ratios;
  for (auto _ : state) {
    double mine = 0, theirs = 0;
    if (ours.size() % 2 == 0) {
      mine = TimeInstallerDownload(server, state);
      theirs = TimeCurl(server, state);
    } else {
      theirs = TimeCurl(server, state);
      mine = TimeInstallerDownload(server, state);
    }
    ours.push_back(mine);
    curl.push_back(theirs);
    ratios.push_back(theirs / mine);
    hash_ratios.push_back(theirs / TimeSha256Alone(server));
    transfer_ratios.push_back(theirs /
                              TimeInstallerDownload(server, state, "updater-transport.xml"));
  }
  const double mib = static_cast<double>(server.bytes) / (1024 * 1024);
  state.counters["ours_MiB_per_s"] = mib / Median(ours);
  state.counters["curl_MiB_per_s"] = mib / Median(curl);
  state.counters["ratio_speed_vs_curl"] = Median(ratios);
  // What bounds ratio_speed_vs_curl on this machine: curl's time over the
  // time the digest alone takes, and over the same download without a
  // digest to take.
  state.counters["ratio_sha256_alone_vs_curl"] = Median(hash_ratios);
  state.counters["ratio_transfer_alone_vs_curl"] = Median(transfer_ratios);
  state.counters["pairs"] = static_cast<double>(ratios.size());
}

BENCHMARK(BM_InstallerDownloadVsCurl)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);

// The refusal of a 300 MB description beside the check of an ordinary one
// (the floor: the same connection and TLS handshake, a few hundred bytes):
// the refusal may cost at most a few times the ordinary check, never the
// time to receive 300 MB.
void BM_OversizedDescriptionRefusalVsCheck(benchmark::State& state) {
  Server& server = TheServer();
  std::vector<double> ratios, refusals;
  for (auto _ : state) {
    const double check = TimeCheck(server, "updater.xml", true, state);
    const double refusal = TimeCheck(server, "updater-huge.xml", false, state);
    refusals.push_back(refusal);
    ratios.push_back(refusal / check);
  }
  state.counters["refusal_ms"] = Median(refusals) * 1000;
  state.counters["ratio_refusal_vs_check"] = Median(ratios);
}

BENCHMARK(BM_OversizedDescriptionRefusalVsCheck)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);

}  // namespace
