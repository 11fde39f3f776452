/*
 * Runs the update manager against local HTTP and HTTPS servers and checks what it reports and what
 * it leaves on disk. The fixture writes an update description and an installer into a served
 * directory, saves a record naming the description's URL, and lets the manager check and download.
 * Results come through callbacks, which Handlers stores under a lock so that the test can wait for
 * them. A manager runs one check in its life, so tests with several cases build a fresh manager
 * for each. The later tests cover cancelling and shutting down, including straight after a call
 * has returned.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HttpFixtures.h"
#include "testsupport/Certificates.h"
#include "testsupport/Net.h"
#include "testsupport/TempDir.h"
#include "update/InstallerCheck.h"
#include "update/UpdateManagerImpl.h"
#include "update/UpdateRecord.h"

namespace {

using namespace std::chrono_literals;

// Collects the manager's callbacks for the test thread. Each callback stores its values under the
// mutex and wakes the waiters, so a result that arrives before the test starts waiting is not
// lost. The tests read the public fields directly, after a wait has shown that the result is
// there.
class Handlers : public update::UpdateEventHandler, public update::UpdateProgressHandler {
 public:
  void OnUpdateCheckingFailed(int32_t code) override {
    std::lock_guard lock(mutex_);
    check_failure_ = code;
    cv_.notify_all();
  }
  void OnCheckFinished(const update::UpdateInfo& info, void* user) override {
    std::lock_guard lock(mutex_);
    // Copied, so the test can look at it after the callback has returned.
    info_ = info;
    check_user_ = user;
    cv_.notify_all();
  }
  void OnDownloadProgress(int32_t kind, double total, double now, double, double) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(kind, 0);
    last_now_ = now;
    last_total_ = total;
    ++progress_;
    cv_.notify_all();
  }
  void OnDownloadComplete(void* user) override {
    std::lock_guard lock(mutex_);
    // Completions and failures share one list, in order of arrival, with 0 standing for
    // completion.
    outcomes_.push_back(0);
    download_user_ = user;
    cv_.notify_all();
  }
  void OnDownloadFailed(void* user, int32_t code) override {
    std::lock_guard lock(mutex_);
    // A failure reported with code 0 is stored as 1000, or it would pass for a completion.
    outcomes_.push_back(code == 0 ? 1000 : code);
    download_user_ = user;
    cv_.notify_all();
  }
  void OnDownloadStopped() override {
    std::lock_guard lock(mutex_);
    ++stopped_;
    cv_.notify_all();
  }

  // The check's outcome: the failure code, or nothing when it finished.
  std::optional<int32_t> WaitCheck(std::chrono::seconds deadline = 60s) {
    // Either callback ends the wait. On a time-out the result is also empty, like that of a
    // finished check, but the expectation has then already failed the test.
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(cv_.wait_for(lock, deadline, [&] { return check_failure_ || info_; }));
    return check_failure_;
  }
  // The next download outcome: 0 complete, else the failure code.
  int32_t WaitDownload(size_t index = 0, std::chrono::seconds deadline = 60s) {
    // The index counts outcomes since this object was made, so a second download is awaited with
    // 1. A time-out fails the test and returns -999, which keeps the index from reading past the
    // end of the list.
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(cv_.wait_for(lock, deadline, [&] { return outcomes_.size() > index; }));
    return outcomes_.size() > index ? outcomes_[index] : -999;
  }
  bool WaitProgressAbove(double bytes) {
    std::unique_lock lock(mutex_);
    // Looks at the latest report only; before the first one the value is -1, so even a bound of 0
    // needs a real report.
    return cv_.wait_for(lock, 60s, [&] { return last_now_ > bytes; });
  }
  bool WaitStopped() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 60s, [&] { return stopped_ > 0; });
  }

  // Guards all the fields below while callbacks may still arrive.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<int32_t> check_failure_;
  std::optional<update::UpdateInfo> info_;
  void* check_user_ = nullptr;
  void* download_user_ = nullptr;
  std::vector<int32_t> outcomes_;
  double last_now_ = -1, last_total_ = -1;
  int progress_ = 0;
  int stopped_ = 0;
};

class UpdateManagerTest : public ::testing::Test {
 protected:
  // Each test starts with a served installer, an "Update" directory for the description, and an
  // initialized manager with its handlers already attached. The servers are left to the tests,
  // since they differ in speed and protocol.
  void SetUp() override {
    www_ = dir_.path() / "www";
    std::filesystem::create_directories(www_);
    std::filesystem::create_directories(dir_.path() / "Update");
    httptest::WriteRandomFile(www_ / "Setup.exe", kInstallerSize, 3);
    manager_.AddCheckHandler(&handlers_);
    manager_.AddDownloadHandler(&handlers_);
    ASSERT_EQ(manager_.Initialize(), update::kUpdateDone);
  }
  // Some tests have already uninitialized the manager themselves, so this may be the second call.
  void TearDown() override { manager_.Uninitialize(); }

  // Builds a description of version 2.0.1.5. A negative size or an empty digest leaves its element
  // out, which is how tests describe an installer that cannot be fully checked.
  std::string Description(const std::string& url, const std::string& sha, int64_t size) {
    std::string installer = "<installer><url>" + url + "</url>";
    if (size >= 0) installer += "<size>" + std::to_string(size) + "</size>";
    if (!sha.empty()) installer += "<sha256>" + sha + "</sha256>";
    installer += "</installer>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><update><latest>"
           "<stable version=\"2.0.1.5\" compatible=\"1.9.0.0\">" +
           installer +
           "<changes><item type=\"add\">one</item><item type=\"fix\">two</item></changes>"
           "</stable></latest><history><changes version=\"1.9.0.0\"><item type=\"mod\">old</item>"
           "</changes></history></update>";
  }
  void WriteDescription(const std::string& text) {
    std::ofstream(www_ / "latestVersion.xml", std::ios::binary) << text;
  }
  // Describes the installer with its real digest and size. The server must already be running,
  // because its URL goes into the text.
  void WriteGoodDescription(const httptest::Lighttpd& server) {
    WriteDescription(Description(server.Url("/Setup.exe"),
                                 update::FileSha256Hex(www_ / "Setup.exe"), kInstallerSize));
  }
  std::filesystem::path WriteRecord(const std::string& url) {
    update::UpdateRecord record;
    record.updateUrl = url;
    record.currentVersion = {1, 9, 5, 0};
    const auto path = dir_.path() / "updater.xml";
    EXPECT_EQ(record.Save(path), 0);
    return path;
  }
  std::filesystem::path DescriptionFile() const {
    return dir_.path() / "Update" / "latestVersion.xml";
  }
  // Runs the check against the server and expects it to finish.
  void Check(const httptest::Lighttpd& server) {
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(manager_.SetConfigFile(WriteRecord(server.Url("/latestVersion.xml"))), 0);
    ASSERT_EQ(manager_.CheckUpdate(DescriptionFile(), this, 10), update::kUpdateDone);
    ASSERT_EQ(handlers_.WaitCheck(), std::nullopt);
  }

  // 3145745 bytes: large enough for a throttled transfer to be caught midway, and not a round
  // number of blocks.
  static constexpr size_t kInstallerSize = 3 * 1024 * 1024 + 17;
  testsupport::TempDir dir_{"quorvane-update"};
  std::filesystem::path www_;
  // Declared before the manager and so destroyed after it: the manager holds a pointer to this
  // object.
  Handlers handlers_;
  update::UpdateManagerImpl manager_;
};

TEST_F(UpdateManagerTest, CheckReportsTheDescription) {
  httptest::Lighttpd server(www_);
  WriteGoodDescription(server);
  Check(server);
  const update::UpdateInfo& info = *handlers_.info_;
  // The user pointer given to CheckUpdate comes back unchanged.
  EXPECT_EQ(handlers_.check_user_, this);
  EXPECT_EQ(info.current, (update::Version{1, 9, 5, 0}));
  EXPECT_EQ(info.latest, (update::Version{2, 0, 1, 5}));
  EXPECT_EQ(info.latestAgain, info.latest);
  EXPECT_EQ(info.compatible, (update::Version{1, 9, 0, 0}));
  ASSERT_EQ(info.changes.size(), 2u);
  // The item was written as UTF-8 in the XML and arrives as UTF-16.
  EXPECT_EQ(info.changes[1].text, u"two");
  ASSERT_EQ(info.history.size(), 1u);
  EXPECT_TRUE(info.text.empty());
  // One check in a manager's life.
  EXPECT_EQ(manager_.CheckUpdate(DescriptionFile(), nullptr, 10), update::kUpdateBusy);
}

// Each case must end in its own failure code. The fixture's manager stays idle here, as a manager
// can check only once.
TEST_F(UpdateManagerTest, CheckFailures) {
  struct Case {
    const char* name;
    std::string description;  // empty: none on the server
    int32_t code;
  };
  const Case cases[] = {
      {"no description on the server (404)", "", update::kCheckNotFound},
      {"description without a version",
       "<update><latest><stable><installer><url>u</url></installer></stable></latest></update>",
       update::kDescriptionInvalid},
      {"description cut short",
       "<update><latest><stable version=\"9.0.0.0\"><installer><url>http://h/s</url></installer>",
       update::kDescriptionInvalid},
      {"size that cannot be read and a wrong digest",
       "<update><latest><stable version=\"9.0.0.0\"><installer><url>http://h/s</url>"
       "<size>x</size><sha256>" +
           std::string(64, 'a') + "</sha256></installer></stable></latest></update>",
       update::kDescriptionInvalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the previous case's description, so that a case with an empty one really gets a
    // 404.
    std::filesystem::remove(www_ / "latestVersion.xml");
    if (!c.description.empty()) WriteDescription(c.description);
    httptest::Lighttpd server(www_);
    Handlers handlers;
    update::UpdateManagerImpl manager;
    manager.AddCheckHandler(&handlers);
    ASSERT_EQ(manager.Initialize(), 0);
    ASSERT_EQ(manager.SetConfigFile(WriteRecord(server.Url("/latestVersion.xml"))), 0);
    { std::ofstream(DescriptionFile()) << "previous"; }
    ASSERT_EQ(manager.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
    EXPECT_EQ(handlers.WaitCheck(), c.code);
    // With a 404 there is nothing to store, so the file from an earlier check must keep its
    // content.
    if (c.description.empty()) {
      EXPECT_EQ(httptest::ReadFile(DescriptionFile()), "previous");
    }
    manager.Uninitialize();
  }
}

// The body is too large both when its length is announced and when it is chunked and the length is
// unknown. In both cases the check must fail with kTooLarge and leave the earlier description as
// it was.
TEST_F(UpdateManagerTest, DescriptionsLargerThanTheBoundAreRefusedUnread) {
  struct Case {
    const char* name;
    std::string head;  // before the endless body; empty: lighttpd's file of 300 MB
  };
  const Case cases[] = {
      {"300 MB file with its length", ""},
      {"chunked without a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<httptest::Lighttpd> files;
    std::unique_ptr<httptest::ScriptedHttpServer> scripted;
    std::string url;
    if (c.head.empty()) {
      // Sparse: the test makes no 300 MB of real bytes.
      { std::ofstream(www_ / "latestVersion.xml") << "<update>"; }
      // 300 << 20 is 314572800 bytes; the file starts with "<update>" and the rest reads as zeros.
      std::filesystem::resize_file(www_ / "latestVersion.xml", 300u << 20);
      files = std::make_unique<httptest::Lighttpd>(www_);
      url = files->Url("/latestVersion.xml");
    } else {
      scripted = std::make_unique<httptest::ScriptedHttpServer>([&](int fd, const std::string&) {
        if (!httptest::SendAll(fd, c.head)) return;
        // The chunk size is hexadecimal: 1000 means the 4096 blanks that follow.
        const std::string chunk = "1000\r\n" + std::string(4096, ' ') + "\r\n";
        // 300 * 256 chunks of 4096 bytes make 314572800 bytes, as much as the file in the other
        // case. The script ends early once a send fails, as it does when the client has hung up.
        for (int i = 0; i < 300 * 256; ++i)
          if (!httptest::SendAll(fd, chunk)) return;
      });
      url = scripted->Url("/latestVersion.xml");
    }
    Handlers handlers;
    update::UpdateManagerImpl manager;
    manager.AddCheckHandler(&handlers);
    ASSERT_EQ(manager.Initialize(), 0);
    ASSERT_EQ(manager.SetConfigFile(WriteRecord(url)), 0);
    { std::ofstream(DescriptionFile()) << "previous"; }
    ASSERT_EQ(manager.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
    EXPECT_EQ(handlers.WaitCheck(), update::kTooLarge);
    EXPECT_EQ(httptest::ReadFile(DescriptionFile()), "previous");
    manager.Uninitialize();
    if (scripted) scripted->Shutdown();
  }
}

// No connection at all gives kCheckFailed, as opposed to kCheckNotFound, where a server answered
// with a 404.
TEST_F(UpdateManagerTest, UnreachableServerFailsTheCheck) {
  testsupport::RefusingTcpPort nobody;
  const uint16_t port = nobody.port();
  ASSERT_EQ(manager_.SetConfigFile(WriteRecord("http://127.0.0.1:" + std::to_string(port) + "/x")),
            0);
  ASSERT_EQ(manager_.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
  EXPECT_EQ(handlers_.WaitCheck(), update::kCheckFailed);
}

TEST_F(UpdateManagerTest, SilentServerTimesTheCheckOut) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  // Takes the request and holds it without an answer. The 30 s limit lets the script end even if
  // the test never releases it. The server is declared after the mutex and the condition, so it is
  // destroyed while both still exist.
  httptest::ScriptedHttpServer server([&](int, const std::string&) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 30s, [&] { return release; });
  });
  // Far below the 30 s the script holds on, so the time-out comes from the manager and not from
  // the server closing.
  manager_.SetCheckTimeout(500ms);
  ASSERT_EQ(manager_.SetConfigFile(WriteRecord(server.Url("/latestVersion.xml"))), 0);
  ASSERT_EQ(manager_.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
  EXPECT_EQ(handlers_.WaitCheck(), update::kNoAnswerInTime);
  {
    std::lock_guard lock(mutex);
    // Lets the script return, so that shutting the server down need not wait for the 30 s to pass.
    release = true;
  }
  cv.notify_all();
}

// The order of the calls matters: the first ones rely on no record being set, the last one on the
// manager being uninitialized.
TEST_F(UpdateManagerTest, ArgumentAndRecordRules) {
  EXPECT_EQ(manager_.CheckUpdate(DescriptionFile(), nullptr, 10),
            update::kUpdateFailed);  // no record yet
  // There is still no record either, but the empty path is reported first.
  EXPECT_EQ(manager_.CheckUpdate({}, nullptr, 10), update::kUpdateEmptyPath);
  EXPECT_EQ(manager_.SetConfigFile({}), update::kUpdateEmptyPath);
  EXPECT_EQ(manager_.SetConfigFile(dir_.path() / "missing.xml"), update::kUpdateFailed);
  EXPECT_EQ(manager_.Reserved(5), -1);
  EXPECT_EQ(manager_.CancelDownload(), update::kUpdateNothingToCancel);
  EXPECT_EQ(manager_.DownloadInstaller({}, nullptr, 5), update::kUpdateEmptyPath);
  const auto record = WriteRecord("http://127.0.0.1:1/x");
  EXPECT_EQ(manager_.SetConfigFile(record), 0);
  // A different, unreadable record replaces the path all the same.
  EXPECT_EQ(manager_.SetConfigFile(dir_.path() / "other.xml"), update::kUpdateFailed);
  // The good record set before is no longer used. The result is kUpdateFailed and not kUpdateBusy,
  // so the refused checks above have not used up the manager's one check.
  EXPECT_EQ(manager_.CheckUpdate(DescriptionFile(), nullptr, 10), update::kUpdateFailed);
  EXPECT_TRUE(manager_.IsInitialized());
  manager_.Uninitialize();
  EXPECT_FALSE(manager_.IsInitialized());
  EXPECT_EQ(manager_.CheckUpdate(DescriptionFile(), nullptr, 10),
            update::kUpdateBusy);  // no downloader
}

// The call itself is accepted with 0; that no check has supplied an installer to fetch is reported
// to the handler.
TEST_F(UpdateManagerTest, DownloadBeforeACheckFails) {
  ASSERT_EQ(manager_.DownloadInstaller(dir_.path() / "Setup.exe", nullptr, 5), 0);
  EXPECT_EQ(handlers_.WaitDownload(), update::kCheckFailed);
}

TEST_F(UpdateManagerTest, DownloadsAndChecksTheInstaller) {
  httptest::Lighttpd server(www_);
  WriteGoodDescription(server);
  Check(server);
  const auto target = dir_.path() / "Update" / "Setup.exe";
  { std::ofstream(target) << "previous installer"; }
  // A relative path is taken from the working directory.
  ASSERT_EQ(chdir((dir_.path() / "Update").c_str()), 0);
  ASSERT_EQ(manager_.DownloadInstaller("Setup.exe", &handlers_, 5), 0);
  // Comes while the first download is running and must be refused without disturbing it: the user
  // pointer reported below is still the first call's.
  EXPECT_EQ(manager_.DownloadInstaller("Setup.exe", nullptr, 5), update::kUpdateBusy);
  EXPECT_EQ(handlers_.WaitDownload(), 0);
  EXPECT_EQ(handlers_.download_user_, &handlers_);
  EXPECT_EQ(httptest::ReadFile(target), httptest::ReadFile(www_ / "Setup.exe"));
  // The file is gathered under the target's name plus ".download", and nothing of that may remain
  // after success.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Update" / "Setup.exe.download"));
  EXPECT_GT(handlers_.progress_, 0);
  // The last progress report must cover the whole file, 3145745 bytes.
  EXPECT_EQ(handlers_.last_now_, static_cast<double>(kInstallerSize));
  // A second download waits for its own transfer.
  std::filesystem::remove(target);
  ASSERT_EQ(manager_.DownloadInstaller(target, nullptr, 5), 0);
  // Index 1, because outcome 0 still holds the first download's result.
  EXPECT_EQ(handlers_.WaitDownload(1), 0);
  EXPECT_TRUE(
      update::VerifyInstaller(target, kInstallerSize, update::FileSha256Hex(www_ / "Setup.exe")));
}

// The download's check uses the digest taken as the bytes arrived; the file
// on disk is what the check before the start reads, so a byte changed after
// the download is caught there.
TEST_F(UpdateManagerTest, AByteChangedAfterTheDownloadFailsTheCheckBeforeTheStart) {
  httptest::Lighttpd server(www_);
  WriteGoodDescription(server);
  Check(server);
  const auto target = dir_.path() / "Update" / "Setup.exe";
  ASSERT_EQ(manager_.DownloadInstaller(target, nullptr, 5), 0);
  ASSERT_EQ(handlers_.WaitDownload(), 0);
  const std::string sha = update::FileSha256Hex(www_ / "Setup.exe");
  // Passes before the change, so the failure at the end can only come from the altered byte.
  ASSERT_TRUE(update::VerifyInstaller(target, kInstallerSize, sha));
  {
    // The inner block closes the stream, which puts the byte into the file before it is checked
    // again.
    std::fstream file(target, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(kInstallerSize / 2);
    const char byte = static_cast<char>(file.get());
    // Reading moved the position on by one, and a file stream needs a seek between reading and
    // writing.
    file.seekp(kInstallerSize / 2);
    // Flipping one bit changes the byte whatever its value was.
    file.put(static_cast<char>(byte ^ 0x01));
  }
  // With the size unchanged, only the digest can reveal the difference.
  EXPECT_EQ(std::filesystem::file_size(target), kInstallerSize);
  EXPECT_FALSE(update::VerifyInstaller(target, kInstallerSize, sha));
}

// An installer that does not match its description must neither replace the file already at the
// target nor leave a staging file behind. The described sizes are 5, the real 3145745, 3145746 and
// none at all.
TEST_F(UpdateManagerTest, InstallerThatFailsItsCheckIsDiscarded) {
  httptest::Lighttpd server(www_);
  struct Case {
    const char* name;
    std::string sha;
    int64_t size;
    int32_t outcome;
  };
  const std::string sha = update::FileSha256Hex(www_ / "Setup.exe");
  const auto size = static_cast<int64_t>(kInstallerSize);
  const Case cases[] = {
      {"wrong digest", std::string(64, 'a'), size, update::kInstallerRejected},
      // Without a size the stated digest is checked all the same.
      {"wrong digest, no size", std::string(64, 'a'), -1, update::kInstallerRejected},
      // The transfer is stopped where the file passes the described size.
      {"larger than described", sha, 5, update::kTooLarge},
      {"smaller than described", sha, size + 1, update::kInstallerRejected},
      // Over plain http nothing else vouches for the file.
      {"no digest in the description", "", size, update::kInstallerUnverifiable},
  };
  size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteDescription(Description(server.Url("/Setup.exe"), c.sha, c.size));
    Handlers handlers;
    update::UpdateManagerImpl manager;
    manager.AddCheckHandler(&handlers);
    manager.AddDownloadHandler(&handlers);
    ASSERT_EQ(manager.Initialize(), 0);
    ASSERT_EQ(manager.SetConfigFile(WriteRecord(server.Url("/latestVersion.xml"))), 0);
    ASSERT_EQ(manager.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
    ASSERT_EQ(handlers.WaitCheck(), std::nullopt);
    // A separate target for each case, Setup0.exe, Setup1.exe and so on, keeps one case's
    // leftovers from deciding the next.
    const auto target = dir_.path() / ("Setup" + std::to_string(index++) + ".exe");
    { std::ofstream(target) << "previous installer"; }
    ASSERT_EQ(manager.DownloadInstaller(target, nullptr, 5), 0);
    EXPECT_EQ(handlers.WaitDownload(), c.outcome);
    // The file that was there before is kept whatever the reason for the refusal.
    EXPECT_EQ(httptest::ReadFile(target), "previous installer");
    auto staging = target;
    staging += ".download";
    EXPECT_FALSE(std::filesystem::exists(staging));
    manager.Uninitialize();
  }
}

// Without a digest the connection has to vouch for the file, so both the description and the
// installer must come over https. One plain http leg in either place is enough to refuse the
// download.
TEST_F(UpdateManagerTest, InstallerWithoutDigestIsTakenOnlyOverVerifiedHttps) {
  // The published description format names the installer's URL only.
  const auto certs = testsupport::MakeTestCertificates(dir_.path(), "www", {"127.0.0.1"});
  httptest::Lighttpd secure(www_, {}, &certs);
  // Serves the same directory, so the cases differ only in the protocol used.
  httptest::Lighttpd plain(www_);
  struct Case {
    const char* name;
    // References, so both servers must outlive the table.
    const httptest::Lighttpd& description_server;
    const httptest::Lighttpd& installer_server;
    int32_t outcome;  // 0: downloaded
  };
  const Case cases[] = {
      {"both over https", secure, secure, 0},
      {"installer over http", secure, plain, update::kInstallerUnverifiable},
      {"description over http", plain, secure, update::kInstallerUnverifiable},
      {"both over http", plain, plain, update::kInstallerUnverifiable},
  };
  size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty digest and a size of -1 leave both elements out, and only the URL describes the
    // installer.
    WriteDescription(Description(c.installer_server.Url("/Setup.exe"), "", -1));
    Handlers handlers;
    update::UpdateManagerImpl manager;
    manager.AddCheckHandler(&handlers);
    manager.AddDownloadHandler(&handlers);
    // Without the test CA the https cases would already end at the check with kServerUntrusted, as
    // the next test shows.
    manager.SetTrustedCaFile(certs.ca_cert);
    ASSERT_EQ(manager.Initialize(), 0);
    ASSERT_EQ(manager.SetConfigFile(WriteRecord(c.description_server.Url("/latestVersion.xml"))),
              0);
    ASSERT_EQ(manager.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
    ASSERT_EQ(handlers.WaitCheck(), std::nullopt);
    const auto target = dir_.path() / ("Setup" + std::to_string(index++) + ".exe");
    ASSERT_EQ(manager.DownloadInstaller(target, nullptr, 5), 0);
    EXPECT_EQ(handlers.WaitDownload(), c.outcome);
    if (c.outcome == 0) {
      EXPECT_EQ(update::FileSha256Hex(target), update::FileSha256Hex(www_ / "Setup.exe"));
    } else {
      // Nothing was put at the target beforehand, so a refused installer must not appear there at
      // all.
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    manager.Uninitialize();
  }
}

TEST_F(UpdateManagerTest, HttpsServerThatCannotBeVerifiedFailsTheCheck) {
  // Made with the same arguments as in the test before, where https succeeds; the CA that is not
  // set here makes the difference.
  const auto certs = testsupport::MakeTestCertificates(dir_.path(), "www", {"127.0.0.1"});
  httptest::Lighttpd secure(www_, {}, &certs);
  WriteDescription(Description(secure.Url("/Setup.exe"), "", -1));
  // No trusted CA set: the test CA is not in the system's store.
  ASSERT_EQ(manager_.SetConfigFile(WriteRecord(secure.Url("/latestVersion.xml"))), 0);
  ASSERT_EQ(manager_.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
  EXPECT_EQ(handlers_.WaitCheck(), update::kServerUntrusted);
}

// The description is served, so the check succeeds; the 404 for the installer comes out as the
// download's own failure, with the same code a missing description gives the check.
TEST_F(UpdateManagerTest, MissingInstallerFailsTheDownload) {
  httptest::Lighttpd server(www_);
  WriteDescription(Description(server.Url("/Missing.exe"), std::string(64, 'a'), 10));
  Check(server);
  ASSERT_EQ(manager_.DownloadInstaller(dir_.path() / "Setup.exe", nullptr, 5), 0);
  EXPECT_EQ(handlers_.WaitDownload(), update::kCheckNotFound);
}

TEST_F(UpdateManagerTest, CancelStopsTheDownloaderForGood) {
  // At 256 KB per second the installer takes about 12 seconds, which leaves time to cancel in the
  // middle.
  httptest::Lighttpd server(www_, "server.kbytes-per-second = 256");
  WriteGoodDescription(server);
  Check(server);
  const auto target = dir_.path() / "Setup.exe";
  { std::ofstream(target) << "previous installer"; }
  ASSERT_EQ(manager_.DownloadInstaller(target, nullptr, 5), 0);
  // Waits until data has arrived, so the cancel meets a transfer under way and not one about to
  // start.
  ASSERT_TRUE(handlers_.WaitProgressAbove(1000));
  EXPECT_EQ(manager_.CancelDownload(), update::kUpdateDone);
  // A cancel is announced twice: through OnDownloadStopped and as the failure of the running
  // download.
  EXPECT_TRUE(handlers_.WaitStopped());
  EXPECT_EQ(handlers_.WaitDownload(), update::kCheckFailed);  // the running download ends
  // The partial download never reached the target, so the installer from before is intact.
  EXPECT_EQ(httptest::ReadFile(target), "previous installer");
  // The downloader stays stopped: a later download never starts.
  ASSERT_EQ(manager_.DownloadInstaller(target, nullptr, 1), 0);
  // The call is accepted, but its download ends in a time-out.
  EXPECT_EQ(handlers_.WaitDownload(1), update::kNoAnswerInTime);
}

// A download is over for the manager before its handlers hear of the end, so
// a handler may start the next one from the notice itself.
TEST_F(UpdateManagerTest, AHandlerMayStartTheNextDownloadFromTheFailureNotice) {
  struct Retry : update::UpdateProgressHandler {
    void OnDownloadProgress(int32_t, double, double, double, double) override {}
    void OnDownloadComplete(void*) override {}
    void OnDownloadFailed(void*, int32_t) override {
      // Only the first failure starts another download; without the flag each retry would fail and
      // start the next one without end.
      if (!tried.exchange(true)) again = manager->DownloadInstaller(target, nullptr, 1);
    }
    void OnDownloadStopped() override {}
    update::UpdateManagerImpl* manager = nullptr;
    std::filesystem::path target;
    std::atomic<bool> tried{false};
    // Atomic, as it is written in the callback and read by the test thread. -999 means that no
    // retry was made.
    std::atomic<int> again{-999};
  } retry;
  retry.manager = &manager_;
  retry.target = dir_.path() / "Setup.exe";
  manager_.AddDownloadHandler(&retry);
  // No check has run, so each download fails at once.
  ASSERT_EQ(manager_.DownloadInstaller(retry.target, nullptr, 1), update::kUpdateDone);
  EXPECT_EQ(handlers_.WaitDownload(0), update::kCheckFailed);
  EXPECT_EQ(handlers_.WaitDownload(1), update::kCheckFailed);  // the retry ran
  EXPECT_EQ(retry.again.load(), update::kUpdateDone);
  // The handler is a local of this test and the manager outlives it, so it has to be taken off the
  // list before it goes out of scope.
  manager_.RemoveDownloadHandler(&retry);
}

// Shutting the manager down midway must end the transfer, report it as failed and leave no file at
// the target.
TEST_F(UpdateManagerTest, UninitializeEndsARunningDownload) {
  httptest::Lighttpd server(www_, "server.kbytes-per-second = 256");
  WriteGoodDescription(server);
  Check(server);
  const auto target = dir_.path() / "Setup.exe";
  ASSERT_EQ(manager_.DownloadInstaller(target, nullptr, 5), 0);
  ASSERT_TRUE(handlers_.WaitProgressAbove(1000));
  EXPECT_EQ(manager_.Uninitialize(), 0);  // returns only once the workers have ended
  EXPECT_EQ(handlers_.WaitDownload(), update::kCheckFailed);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(manager_.IsInitialized());
}

// A server that reads the request and then says nothing until released.
class SilentServer {
 public:
  // Each request is held until the destructor releases it, or for 60 s at the longest.
  SilentServer()
      : server_([this](int, const std::string&) {
          std::unique_lock lock(mutex_);
          cv_.wait_for(lock, 60s, [&] { return released_; });
        }) {}
  ~SilentServer() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so a script that is just about to wait cannot miss it. The release
      // comes before Shutdown, which would otherwise meet scripts that are still waiting.
      released_ = true;
    }
    cv_.notify_all();
    server_.Shutdown();
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  // Declared last, so the mutex, the condition and the flag exist before a request can use them.
  httptest::ScriptedHttpServer server_;
};

// The worker starts on its own thread some time after the call has returned;
// a cancel or stop issued at once must still reach it. The rounds give the
// worker's start every chance to land after the stop; the time-outs being
// avoided are far longer than the deadline of each round.
constexpr int kEarlyCancelRounds = 20;
// Well below the 60 s SilentServer holds a request, so an end within this time is owed to the
// cancel or stop and not to the server giving up.
constexpr std::chrono::seconds kPromptEnd = 10s;

// The description comes from a working server and the installer from the silent one, so the check
// succeeds and the download would hang if the cancel were lost.
TEST_F(UpdateManagerTest, CancelRightAfterTheCallEndsTheDownloadAtOnce) {
  httptest::Lighttpd server(www_);
  SilentServer silent;
  WriteDescription(Description(silent.Url("/Setup.exe"), update::FileSha256Hex(www_ / "Setup.exe"),
                               kInstallerSize));
  const auto record = WriteRecord(server.Url("/latestVersion.xml"));
  const auto target = dir_.path() / "Setup.exe";
  for (int round = 0; round < kEarlyCancelRounds; ++round) {
    SCOPED_TRACE(round);
    Handlers handlers;
    // New in each round, because a cancelled downloader stays stopped and a manager checks only
    // once.
    update::UpdateManagerImpl manager;
    manager.AddCheckHandler(&handlers);
    manager.AddDownloadHandler(&handlers);
    ASSERT_EQ(manager.Initialize(), 0);
    ASSERT_EQ(manager.SetConfigFile(record), 0);
    ASSERT_EQ(manager.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
    ASSERT_EQ(handlers.WaitCheck(), std::nullopt);
    // The large limit keeps the download's own time-out out of the round's 10 s.
    ASSERT_EQ(manager.DownloadInstaller(target, nullptr, 600), 0);
    EXPECT_EQ(manager.CancelDownload(), update::kUpdateDone);
    EXPECT_EQ(handlers.WaitDownload(0, kPromptEnd), update::kCheckFailed);
    manager.Uninitialize();
    EXPECT_FALSE(std::filesystem::exists(target));
    // If cancels were lost, each round would wait out its 10 s, over three minutes for all 20; one
    // failure is enough.
    if (HasFailure()) break;
  }
}

TEST_F(UpdateManagerTest, UninitializeRightAfterTheCheckEndsItAtOnce) {
  SilentServer silent;
  const auto record = WriteRecord(silent.Url("/latestVersion.xml"));
  for (int round = 0; round < kEarlyCancelRounds; ++round) {
    SCOPED_TRACE(round);
    Handlers handlers;
    update::UpdateManagerImpl manager;
    manager.AddCheckHandler(&handlers);
    // Far above the round's deadline, so a check that ends in time was ended by Uninitialize.
    manager.SetCheckTimeout(60s);
    ASSERT_EQ(manager.Initialize(), 0);
    ASSERT_EQ(manager.SetConfigFile(record), 0);
    ASSERT_EQ(manager.CheckUpdate(DescriptionFile(), nullptr, 10), 0);
    // Uninitialize returns once the worker has ended, so it runs beside the wait.
    std::thread stopper([&] { manager.Uninitialize(); });
    // An expectation and not an assertion: returning here with the thread not yet joined would end
    // the whole test program.
    EXPECT_EQ(handlers.WaitCheck(kPromptEnd), update::kCheckFailed);
    // Must come before the end of the round, as the thread uses this round's manager.
    stopper.join();
    if (HasFailure()) break;
  }
}

TEST(UpdateManagerSingletonTest, GetInstanceInitialisesOnce) {
  update::UpdateManager* manager = update::UpdateManager::GetInstance();
  ASSERT_NE(manager, nullptr);
  // The shared instance comes already initialized, unlike the managers the other tests build
  // themselves.
  EXPECT_TRUE(manager->IsInitialized());
  EXPECT_EQ(update::UpdateManager::GetInstance(), manager);
  // After this the pointer above must not be used any more.
  update::UpdateManager::DeleteInstance();
  update::UpdateManager::DeleteInstance();  // harmless
}

}  // namespace
