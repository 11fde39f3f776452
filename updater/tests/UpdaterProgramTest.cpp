// The Updater program against lighttpd serving the description and the
// installer, with a stand-in client that holds the instance mutex.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "HttpFixtures.h"
#include "InstallerProbe.h"
#include "os/NamedMutex.h"
#include "properties/ClientConfig.h"
#include "testsupport/Certificates.h"
#include "testsupport/Process.h"
#include "testsupport/TempDir.h"
#include "update/InstallerCheck.h"
#include "update/UpdateRecord.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longest wait for a started program to end, and for the real client to show that it is up. It
// only limits a hang: the polling loops that use it stop as soon as their condition holds.
constexpr auto kExitBound = std::chrono::seconds(90);

// Gives each test its own folder tree: `www` is what lighttpd serves, `program` holds the
// deployment's settings and the initial update record, `data` and `run` stand in for the user's
// own folders. A test publishes a description, writes the record that points at it, runs the
// updater and then reads its output, its record and the probe.
class UpdaterProgramTest : public ::testing::Test {
 protected:
  // The order matters in two places: the folders exist before files go into them, and the
  // certificates are made before quorvane.xml, which names their CA file.
  void SetUp() override {
    www_ = dir_.path() / "www";
    program_ = dir_.path() / "program";
    fs::create_directories(www_);
    fs::create_directories(program_);
    fs::create_directories(dir_.path() / "run");
    fs::create_directories(UpdateDir());
    // The certificate is issued for 127.0.0.1. Since quorvane.xml names this CA, a server started
    // with `certs_` is trusted by the updater, and one with certificates from elsewhere is not.
    certs_ = testsupport::MakeTestCertificates(dir_.path(), "www", {"127.0.0.1"});
    std::ofstream(program_ / "quorvane.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<properties>\n"
           "  <property key=\"app_net_ca_file\">"
        << certs_.ca_cert.string() << "</property>\n</properties>\n";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before a test measures or hashes it.
    std::ofstream(www_ / "Setup.sh") << probe_.Script();
  }

  // Has to lie below the `data` folder that Env() passes as XDG_DATA_HOME, or the tests would look
  // for results where the updater does not put them.
  fs::path DataRoot() const { return dir_.path() / "data" / "Quorvane" / "Quorvane Standard"; }
  fs::path UpdateDir() const { return DataRoot() / "Update"; }
  // The user's update record, which starts from the program folder's.
  fs::path UserRecord() const { return UpdateDir() / "updater.xml"; }
  fs::path Installer() const { return UpdateDir() / "Quorvane_3.6.0.1.run"; }

  // The description of version 3.6.0.1 with this installer element's content.
  void PublishInstaller(const std::string& installer) {
    // `installer` goes in as raw XML, unescaped and unchecked. That lets a test publish an empty
    // size, a size that is no number or a wrong digest.
    std::ofstream(www_ / "latestVersion.xml", std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><update><latest>"
           "<stable version=\"3.6.0.1\" compatible=\"3.0.0.0\"><installer>"
        << installer << "</installer><changes><item type=\"fix\">修正</item></changes>"
        << "</stable></latest></update>";
  }
  // The description of version 3.6.0.1, with the installer's digest or not.
  void Publish(const std::string& installerUrl, bool withDigest, int changes = 2) {
    // Size and digest are taken from Setup.sh as it is on disk at this moment, so the script has
    // to be written first and Publish called again after each change to it.
    std::string installer = "<installer><url>" + installerUrl + "</url>";
    if (withDigest) {
      installer += "<size>" + std::to_string(fs::file_size(www_ / "Setup.sh")) + "</size><sha256>" +
                   update::FileSha256Hex(www_ / "Setup.sh") + "</sha256>";
    }
    installer += "</installer>";
    std::string items;
    // Numbers the entries from 1: with `changes` = 12 they run from "修正 1" to "修正 12", which gives
    // the list both one-digit and two-digit numbers.
    for (int i = 1; i <= changes; ++i) items += "<item type=\"fix\">修正 " + std::to_string(i) + "</item>";
    std::ofstream(www_ / "latestVersion.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><update><latest>"
           "<stable version=\"3.6.0.1\" compatible=\"3.0.0.0\">"
        << installer << "<changes>" << items << "</changes></stable></latest></update>";
  }
  void WriteRecord(const std::string& descriptionUrl) {
    update::UpdateRecord record;
    record.updateUrl = descriptionUrl;
    record.currentVersion = {3, 5, 1, 10227};
    ASSERT_EQ(record.Save(program_ / "updater.xml"), 0);
  }
  // Stores the automatic installation setting through the client's own configuration class, so the
  // updater meets it in the form the client saves. The callback maps a folder name to a directory
  // below DataRoot()/Users and creates it on demand.
  void SetAutoInstall(bool on) {
    ClientConfig config(ClientConfig::Folders{program_, [this](const std::string& folder) {
                                                fs::path p = DataRoot() / "Users" / folder;
                                                fs::create_directories(p);
                                                return p;
                                              }});
    // Loaded before the one setting is changed, so that the save starts from what is already
    // stored.
    config.LoadShared();
    config.m_autoInstallUpdate = on;
    ASSERT_TRUE(config.SaveShared());
  }
  // The updater and the client get the same runtime folder, which is where the instance mutex is
  // kept; with different ones the updater would not find the running client.
  std::map<std::string, std::string> Env() const {
    return {{"QUORVANE_DISPLAY", "headless"},
            {"QUORVANE_PROGRAM_DIR", program_.string()},
            {"XDG_DATA_HOME", (dir_.path() / "data").string()},
            {"XDG_RUNTIME_DIR", (dir_.path() / "run").string()}};
  }
  // With a `stdoutFd` the output goes to that descriptor, for a test that follows it live. Out()
  // then has nothing to read, because the file of an earlier run has just been removed.
  testsupport::ProcessGuard StartUpdater(const std::vector<std::string>& args, int stdoutFd = -1) {
    // Each run's own output only.
    fs::remove(dir_.path() / "stderr");
    fs::remove(dir_.path() / "stdout");
    testsupport::ProcessGuard::Options options;
    options.extra_env = Env();
    options.stderr_file = dir_.path() / "stderr";
    if (stdoutFd >= 0) {
      options.stdout_fd = stdoutFd;
    } else {
      options.stdout_file = dir_.path() / "stdout";
    }
    std::vector<std::string> argv{QV_UPDATER};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::ProcessGuard(argv, options);
  }
  // Runs the updater to its end; its exit code (-1 when it did not end).
  int RunUpdater(const std::vector<std::string>& args) {
    testsupport::ProcessGuard updater = StartUpdater(args);
    const int status = updater.Wait(kExitBound);
    // Death by a signal also gives -1, since WIFEXITED is false then, so a crash cannot pass for
    // one of the updater's own exit codes.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A stand-in client, listening once this returns.
  testsupport::ProcessGuard StartClient() {
    int fds[2];
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method has to
    // return a guard.
    EXPECT_EQ(pipe(fds), 0);
    testsupport::ProcessGuard::Options options;
    options.extra_env = Env();
    options.stdout_fd = fds[1];
    testsupport::ProcessGuard client({QV_FAKE_CLIENT}, options);
    // The client keeps its own copy of the write end. With this one closed, a client that dies
    // before reporting makes the read below return 0 instead of blocking.
    close(fds[1]);
    char ready[6] = {};
    // Blocks until the client has written its five-byte "ready". Only then may the updater start,
    // or it could look for a client that is not listening yet.
    EXPECT_EQ(read(fds[0], ready, 5), 5);
    close(fds[0]);
    return client;
  }
  std::string Out() const { return httptest::ReadFile(dir_.path() / "stdout"); }
  std::string Err() const { return httptest::ReadFile(dir_.path() / "stderr"); }

  // Declared before `probe_`, whose initializer uses its path: members are built in this order and
  // destroyed in reverse, so the probe closes its pipe before the folder object goes.
  testsupport::TempDir dir_{"quorvane-updater"};
  fs::path www_;
  fs::path program_;
  testsupport::TestCertificates certs_;
  updatertest::InstallerProbe probe_{dir_.path()};
};

TEST_F(UpdaterProgramTest, InteractiveRunClosesTheClientAndStartsTheVerifiedInstaller) {
  httptest::Lighttpd server(www_, {}, &certs_);
  // The published format carries no digest: both transfers over verified https.
  Publish(server.Url("/Setup.sh"), false, 12);
  WriteRecord(server.Url("/latestVersion.xml"));
  testsupport::ProcessGuard client = StartClient();

  EXPECT_EQ(RunUpdater({}), 0) << Err();
  // The script prints its argument count, so "started 0" shows both that it ran and that the
  // updater passed it no arguments.
  EXPECT_EQ(probe_.WaitForStart(), "started 0");
  const int clientStatus = client.Wait(30s);
  // WIFEXITED with status 0 means that the client ended by itself when asked; one killed by a
  // signal would fail here.
  EXPECT_TRUE(clientStatus != -1 && WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0);

  const std::string out = Out();
  // The spacing is part of the check: entry 1 has three spaces after its dot and entry 12 has one,
  // which is why twelve changes are published.
  EXPECT_NE(out.find("当前版本 3.5.1.10227\r\n最新版本 3.6.0.1\r\n    1.   修正 1 \r\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("    12. 修正 12 \r\n"), std::string::npos);
  EXPECT_NE(out.find("1006: 正在下载文件..."), std::string::npos);
  EXPECT_NE(out.find("1005: 100"), std::string::npos);  // the last notice always shows
  EXPECT_NE(out.find("1006: 下载完成."), std::string::npos);
  // The headless run writes the question to standard error. The test supplies no answer, yet the
  // client closes and the installer runs.
  EXPECT_NE(Err().find("发现“Quorvane会议”正在运行，现在关闭吗？"), std::string::npos);
  // Told once the installer has run.
  EXPECT_NE(Err().find("更新提示: 更新完成."), std::string::npos) << Err();

  update::UpdateRecord record;
  // The outcome is read from the user's record; WriteRecord wrote only the one in the program
  // folder.
  ASSERT_EQ(record.Load(UserRecord()), 0);
  EXPECT_EQ(record.downloadedVersion, (update::Version{3, 6, 0, 1}));
  EXPECT_EQ(record.downloadedInstaller, Installer());
  EXPECT_TRUE(record.installerExists);
  // Cleared because this run has started the installer itself; a background run leaves it set for
  // the client.
  EXPECT_FALSE(record.needToInstall);
  // The description carried no digest, so this value cannot have been copied from it and has to
  // come from the downloaded file.
  EXPECT_EQ(record.downloadedInstallerSha256, update::FileSha256Hex(www_ / "Setup.sh"));
  EXPECT_FALSE(fs::exists(UpdateDir() / "Quorvane_3.6.0.1.tmp"));
}

TEST_F(UpdaterProgramTest, TaskDownloadsInTheBackgroundOnlyWithAutomaticInstallation) {
  httptest::Lighttpd server(www_, {}, &certs_);
  Publish(server.Url("/Setup.sh"), true);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool autoInstall;
    bool background;
  };
  // Background mode needs both the exact argument "Task" and the setting. The third case keeps the
  // setting on, so the spelling alone makes it interactive.
  const Case cases[] = {
      {"Task with automatic installation", {"Task"}, true, true},
      {"Task without it runs interactively", {"Task"}, false, false},
      {"lower-case task runs interactively", {"task"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case downloaded, so the installer verified below is the one this
    // run fetched.
    fs::remove(Installer());
    WriteRecord(server.Url("/latestVersion.xml"));
    SetAutoInstall(c.autoInstall);
    // The probe's destructor closes its descriptor but leaves the path, so later cases open the
    // same named pipe again. Unread bytes are dropped once both ends are closed, so one case's
    // report does not reach the next.
    updatertest::InstallerProbe probe(dir_.path() / "www");  // a fresh pipe per case
    // The script contains the pipe's path, so it is rewritten for this probe, and before Publish,
    // which hashes it.
    std::ofstream(www_ / "Setup.sh", std::ios::trunc) << probe.Script();
    Publish(server.Url("/Setup.sh"), true);

    EXPECT_EQ(RunUpdater(c.args), 0) << Err();
    update::UpdateRecord record;
    ASSERT_EQ(record.Load(UserRecord()), 0);
    EXPECT_TRUE(record.installerExists);
    // The installer is downloaded and recorded in all three cases; only the background one leaves
    // it waiting to be installed.
    EXPECT_EQ(record.needToInstall, c.background);
    EXPECT_TRUE(update::VerifyInstaller(Installer(), record.downloadedInstallerSize,
                                        record.downloadedInstallerSha256));
    if (c.background) {
      // The client offers the installer at its next start; no progress is shown.
      EXPECT_TRUE(probe.NothingYet());
      EXPECT_EQ(Out().find("1007:"), std::string::npos);
    } else {
      EXPECT_EQ(probe.WaitForStart(), "started 0");
    }
  }
}

TEST_F(UpdaterProgramTest, NothingRunsThatFailedItsCheck) {
  // Both servers serve the same folder, so a case chooses plain http or https without any other
  // difference.
  httptest::Lighttpd plain(www_);
  httptest::Lighttpd secure(www_, {}, &certs_);
  const std::string script = probe_.Script();
  struct Case {
    const char* name;
    const httptest::Lighttpd& server;
    std::string installer;  // between <url> and </installer>; the URL is the server's
    bool tamper;            // the file served differs from the one described
    const char* message;
  };
  const std::string size = std::to_string(script.size());
  // Taken while Setup.sh still holds the script from SetUp. The cases keep describing this
  // original even when the file served has been changed.
  const std::string sha = update::FileSha256Hex(www_ / "Setup.sh");
  // The last case gives the right digest, so only the size can stop it. The script is longer than
  // 39 bytes: its fixed text takes 33 and the pipe's file name alone adds 17.
  const Case cases[] = {
      // Over plain http a description without a digest cannot vouch for the installer.
      {"plain http without a digest", plain, "", false,
       "下载失败.\r\n版本说明没有给出安装程序的校验值, 而下载又不是经由受信任的 https 连接."},
      // The description's digest does not match what the server sends.
      {"digest of another file", plain, "<size>" + size + "</size><sha256>" + sha + "</sha256>",
       true, "下载失败.\r\n下载的安装程序与版本说明中的校验值不符, 已删除."},
      // Without a size the stated digest is checked all the same, also over https.
      {"digest of another file, no size, over https", secure, "<sha256>" + sha + "</sha256>", true,
       "下载失败.\r\n下载的安装程序与版本说明中的校验值不符, 已删除."},
      // A server sending more than described is stopped there.
      {"larger than described", plain, "<size>39</size><sha256>" + sha + "</sha256>", false,
       "下载失败.\r\n服务器发送的安装程序比版本说明中的大, 已停止并删除."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the script that a tampering case before this one may have changed.
    std::ofstream(www_ / "Setup.sh", std::ios::trunc) << script;
    PublishInstaller("<url>" + c.server.Url("/Setup.sh") + "</url>" + c.installer);
    if (c.tamper) {  // one byte changed, the size kept
      std::string changed = script;
      // Script() ends in a newline, which becomes '#'. The length stays equal to the stated size,
      // so only the digest can tell the two files apart.
      changed.back() = '#';
      std::ofstream(www_ / "Setup.sh", std::ios::trunc) << changed;
    }
    WriteRecord(c.server.Url("/latestVersion.xml"));
    EXPECT_EQ(RunUpdater({}), 1);
    EXPECT_NE(Err().find("更新提示: " + std::string(c.message)), std::string::npos) << Err();
    // Neither the installer nor either temporary name may remain, so a refused download cannot be
    // picked up later.
    EXPECT_FALSE(fs::exists(Installer()));
    EXPECT_FALSE(fs::exists(UpdateDir() / "Quorvane_3.6.0.1.tmp"));
    EXPECT_FALSE(fs::exists(UpdateDir() / "Quorvane_3.6.0.1.tmp.download"));
    EXPECT_TRUE(probe_.NothingYet());
    update::UpdateRecord record;
    ASSERT_EQ(record.Load(UserRecord()), 0);
    EXPECT_FALSE(record.installerExists);
  }
}

TEST_F(UpdaterProgramTest, ADamagedOrOversizedDescriptionIsRefusedAndNothingRuns) {
  httptest::Lighttpd server(www_, {}, &certs_);
  const std::string url = "<url>" + server.Url("/Setup.sh") + "</url>";
  // 64 characters is the length of a SHA-256 in hex, so the digest is well formed but wrong. If a
  // bad size were treated as absent, the installer would be downloaded and fail with the digest
  // message, not with the one for a damaged description.
  const std::string wrongDigest = "<sha256>" + std::string(64, 'a') + "</sha256>";
  const std::string damaged = "检测新版本失败.\r\n更新服务器上的版本说明已损坏.";
  struct Case {
    const char* name;
    // A function rather than ready text, because the cases share one file and each has to write it
    // just before its own run.
    std::function<void()> publish;
    std::string message;
  };
  const Case cases[] = {
      {"empty size and a wrong digest",
       [&] { PublishInstaller(url + "<size></size>" + wrongDigest); }, damaged},
      {"size that is not a number and a wrong digest",
       [&] { PublishInstaller(url + "<size>many</size>" + wrongDigest); }, damaged},
      {"description cut in the middle",
       [&] {
         PublishInstaller(url);
         const auto file = www_ / "latestVersion.xml";
         // Half the file ends before the closing tags, so it is no longer well-formed XML.
         fs::resize_file(file, fs::file_size(file) / 2);
       },
       damaged},
      {"300 MB description",
       [&] {
         PublishInstaller(url);
         // 300u << 20 is 314,572,800 bytes; the added part reads as zeros without being stored.
         fs::resize_file(www_ / "latestVersion.xml", 300u << 20);  // sparse
       },
       "检测新版本失败.\r\n更新服务器发送的版本说明过大, 已拒绝."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.publish();
    WriteRecord(server.Url("/latestVersion.xml"));
    EXPECT_EQ(RunUpdater({}), 1);
    EXPECT_NE(Err().find("更新提示: " + c.message), std::string::npos) << Err();
    EXPECT_FALSE(fs::exists(Installer()));
    EXPECT_TRUE(probe_.NothingYet());
  }
}

TEST_F(UpdaterProgramTest, AServerWhoseCertificateIsNotTrustedIsNamed) {
  // The server's certificate comes from another CA than the deployment's.
  fs::create_directories(dir_.path() / "other");
  // Issued for the same address as the fixture's certificate, so only the unknown CA can make the
  // connection fail.
  const auto other = testsupport::MakeTestCertificates(dir_.path() / "other", "www", {"127.0.0.1"});
  httptest::Lighttpd server(www_, {}, &other);
  Publish(server.Url("/Setup.sh"), true);
  WriteRecord(server.Url("/latestVersion.xml"));
  EXPECT_EQ(RunUpdater({}), 1);
  EXPECT_NE(Err().find("更新提示: 检测新版本失败.\r\n更新服务器的证书不受信任."), std::string::npos)
      << Err();
  EXPECT_TRUE(probe_.NothingYet());
}

TEST_F(UpdaterProgramTest, A300MegabyteDescriptionCostsTheUpdaterNoMoreMemoryThanASmallOne) {
  httptest::Lighttpd server(www_, {}, &certs_);
  WriteRecord(server.Url("/latestVersion.xml"));
  // The peak memory of one run, as GNU time measures it (kB).
  auto peakKb = [&] {
    // The report has a file of its own, so the figure does not mix with the updater's messages in
    // stderr.
    const fs::path report = dir_.path() / "peak";
    fs::remove(report);
    testsupport::ProcessGuard::Options options;
    options.extra_env = Env();
    options.stderr_file = dir_.path() / "stderr";
    options.stdout_file = dir_.path() / "stdout";
    testsupport::ProcessGuard run({"/usr/bin/time", "-f", "%M", "-o", report.string(), QV_UPDATER},
                                  options);
    // Only checks that the run ended. Its exit code is left open because the run with the padded
    // description is expected to fail.
    EXPECT_NE(run.Wait(kExitBound), -1);
    // The last line; a run that failed has a line about its status before it.
    std::string text = httptest::ReadFile(report);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // With a single line rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken.
    // With a status line before it, only what follows the last newline is converted.
    return std::stol(text.substr(text.rfind('\n') + 1));
  };
  // The same description, once as it is and once padded to 300 MB with
  // real bytes after a comment (the server sends all of them).
  PublishInstaller("<url>" + server.Url("/Setup.sh") + "</url>");
  const long small = peakKb();
  {
    // Appends, so the valid description stays in front. A comment after the root element is legal
    // XML, which leaves the size as the only reason to refuse it.
    std::ofstream out(www_ / "latestVersion.xml", std::ios::app);
    out << "<!--";
    const std::string block(1 << 20, ' ');
    for (int i = 0; i < 300; ++i) out << block;
    out << "-->";
  }
  // The figures are in kB, so the allowance of 16 * 1024 below is 16 MB, far less than the 300 MB
  // of padding.
  const long large = peakKb();
  EXPECT_NE(Err().find("更新服务器发送的版本说明过大"), std::string::npos) << Err();
  // Read whole, the description alone would take 300 MB.
  EXPECT_LT(large, small + 16 * 1024) << "small " << small << " kB, large " << large << " kB";
}

TEST_F(UpdaterProgramTest, CheckOutcomesEndTheRun) {
  httptest::Lighttpd server(www_, {}, &certs_);
  struct Case {
    const char* name;
    std::string description;  // empty: none on the server
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // empty: none
  };
  // The second case fails like the first, with exit code 1, but in the background it must not show
  // a message. The third publishes the version WriteRecord stores, so there is nothing to update
  // and the run ends with 0.
  const Case cases[] = {
      {"no description", "", {}, 1, "检测新版本失败."},
      {"no description, in the background", "", {"Task"}, 1, ""},
      {"already the latest",
       "<update><latest><stable version=\"3.5.1.10227\" compatible=\"3.0.0.0\"><installer><url>"
       "https://127.0.0.1/x</url></installer></stable></latest></update>",
       {}, 0, "当前版本已经是最新版本：3.5.1.10227\r\n"},
  };
  // Needed for the "Task" case, which runs in the background only with this setting on.
  SetAutoInstall(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's description; an empty `description` then really means that the
    // server has none.
    fs::remove(www_ / "latestVersion.xml");
    if (!c.description.empty()) std::ofstream(www_ / "latestVersion.xml") << c.description;
    WriteRecord(server.Url("/latestVersion.xml"));
    EXPECT_EQ(RunUpdater(c.args), c.exitCode);
    if (c.message.empty()) {
      EXPECT_EQ(Err().find("更新提示"), std::string::npos) << Err();
    } else {
      EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
    }
  }
}

TEST_F(UpdaterProgramTest, WithoutItsSettingsItSaysWhatIsMissing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  };
  const fs::path record = program_ / "updater.xml";
  const fs::path missingCa = dir_.path() / "gone.crt";
  // This test starts no server, so the expected messages have to come from the settings
  // themselves. The second message names the user's record although the program folder's was
  // damaged, because the user's starts as a copy of it.
  const Case cases[] = {
      {"no update record", [&] { fs::remove(record); }, "缺少更新设置文件 " + record.string()},
      {"a record without its version",
       [&] {
         std::ofstream(record, std::ios::trunc)
             << "<?xml version=\"1.0\"?><properties><property key=\"update_update_url\">"
                "https://127.0.0.1:1/latestVersion.xml</property></properties>";
       },
       "更新设置文件 " + UserRecord().string() + " 不完整"},
      {"a CA file that is not there",
       [&] {
         // A complete record again, so the run gets past the record and meets the missing CA file.
         WriteRecord("https://127.0.0.1:1/latestVersion.xml");
         std::ofstream(program_ / "quorvane.xml", std::ios::trunc)
             << "<?xml version=\"1.0\"?><properties><property key=\"app_net_ca_file\">"
             << missingCa.string() << "</property></properties>";
       },
       "找不到更新服务器的证书 " + missingCa.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(RunUpdater({}), 1);
    EXPECT_NE(Err().find("更新提示: " + c.message), std::string::npos) << Err();
  }
}

TEST_F(UpdaterProgramTest, CancelDuringTheDownloadLeavesNothingBehind) {
  // A large installer served slowly (a minute), so the cancel arrives mid-transfer.
  httptest::WriteRandomFile(www_ / "Setup.sh", 8 * 1024 * 1024, 5);
  // 8 MiB at 128 kB a second is 8192 / 128 = 64 seconds.
  httptest::Lighttpd server(www_, "server.kbytes-per-second = 128", &certs_);
  Publish(server.Url("/Setup.sh"), true);
  WriteRecord(server.Url("/latestVersion.xml"));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  testsupport::ProcessGuard updater = StartUpdater({}, fds[1]);
  // Without this the pipe would stay open for writing in this process, and the loop that reads to
  // the end would hang after the updater has gone.
  close(fds[1]);
  // Wait for the first progress shown, then press cancel (SIGTERM).
  std::string out;
  char buffer[4096];
  // Searches all the text gathered so far, since one read may end in the middle of the marker.
  while (out.find("1007: ") == std::string::npos) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_NE(out.find("1007: "), std::string::npos) << out;
  ASSERT_EQ(kill(updater.pid(), SIGTERM), 0);
  // Reads until the updater closes its output before waiting for it, so it cannot block on a full
  // pipe while this process waits for its end.
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  const int status = updater.Wait(kExitBound);
  ASSERT_NE(status, -1);
  // A cancelled run has its own exit code, 2, apart from 0 for success and 1 for failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  const size_t cancelling = out.find("1006: 正在取消下载...");
  ASSERT_NE(cancelling, std::string::npos) << out;
  // The search starts at the cancelling notice, so the two messages have to come in this order.
  EXPECT_NE(out.find("1006: 已取消下载。", cancelling), std::string::npos) << out;
  EXPECT_EQ(out.find("下载完成."), std::string::npos);
  EXPECT_FALSE(fs::exists(Installer()));
  EXPECT_FALSE(fs::exists(UpdateDir() / "Quorvane_3.6.0.1.tmp"));
}

#ifdef QV_PROGRAM
// The real client's start-up check reaches the deployment's own update server:
// its certificate comes from the deployment's CA, which no system store holds.
TEST_F(UpdaterProgramTest, TheClientsStartUpCheckTrustsTheDeploymentsCa) {
  httptest::Lighttpd server(www_, {}, &certs_);
  Publish(server.Url("/Setup.sh"), true);
  // A program folder of the client's own: its resources, the deployment's
  // settings naming the CA, the update record, and a stand-in updater.
  const fs::path client = dir_.path() / "client";
  fs::create_directories(client);
  for (const char* name : {"Resource", "Language.dll"})
    fs::create_symlink(fs::path(QV_PROGRAM_DIR) / name, client / name);
  fs::copy_file(program_ / "quorvane.xml", client / "quorvane.xml");
  update::UpdateRecord record;
  record.updateUrl = server.Url("/latestVersion.xml");
  record.currentVersion = {3, 5, 1, 10227};
  ASSERT_EQ(record.Save(client / "updater.xml"), 0);
  const fs::path started = dir_.path() / "updater-started";
  // Appends on each start and prints its arguments, so the comparison below also fails if the
  // client starts the updater twice or with anything but "Task".
  std::ofstream(client / "Updater")
      << "#!/bin/sh\necho \"started $*\" >> '" << started.string() << "'\n";
  // A file made by ofstream is not executable, and the client has to be able to start this one.
  fs::permissions(client / "Updater", fs::perms::owner_all);

  testsupport::ProcessGuard::Options options;
  options.extra_env = Env();
  // Replaces the fixture's program folder from Env(), so the client reads the settings and record
  // prepared above.
  options.extra_env["QUORVANE_PROGRAM_DIR"] = client.string();
  options.stderr_file = dir_.path() / "client-stderr";
  testsupport::ProcessGuard program({QV_PROGRAM}, options);
  const auto bound = std::chrono::steady_clock::now() + kExitBound;
  // Also stops when the client has ended, so an early failure is reported at once with its error
  // output.
  while (!fs::exists(started) && std::chrono::steady_clock::now() < bound && program.running())
    std::this_thread::sleep_for(20ms);  // polls the client's check, bounded
  EXPECT_EQ(httptest::ReadFile(started), "started Task\n")
      << httptest::ReadFile(dir_.path() / "client-stderr");
}

// The real client, closed by the updater's broadcast before its installer runs.
TEST_F(UpdaterProgramTest, InteractiveRunClosesTheRealClient) {
  httptest::Lighttpd server(www_, {}, &certs_);
  Publish(server.Url("/Setup.sh"), true);
  WriteRecord(server.Url("/latestVersion.xml"));
  // This process looks for the client's mutex where the client and the
  // updater keep theirs.
  ASSERT_EQ(setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1), 0);
  // The client runs from the folder the updater updates.
  for (const char* name : {"Resource", "Language.dll"})
    fs::create_symlink(fs::path(QV_PROGRAM_DIR) / name, program_ / name);
  testsupport::ProcessGuard::Options options;
  options.extra_env = Env();
  options.stderr_file = dir_.path() / "client-stderr";
  testsupport::ProcessGuard client({QV_PROGRAM}, options);
  const auto bound = std::chrono::steady_clock::now() + kExitBound;
  // The instance mutex can be opened once the client holds it, which marks it as running. Starting
  // the updater earlier could miss the client and skip the question.
  while (!os::NamedMutex::Open("QuorvaneInstanceMutex") &&
         std::chrono::steady_clock::now() < bound && client.running()) {
    std::this_thread::sleep_for(20ms);  // polls the client's start, bounded
  }
  ASSERT_NE(os::NamedMutex::Open("QuorvaneInstanceMutex"), nullptr)
      << httptest::ReadFile(dir_.path() / "client-stderr");

  EXPECT_EQ(RunUpdater({}), 0) << Err();
  EXPECT_NE(Err().find("发现“Quorvane会议”正在运行，现在关闭吗？"), std::string::npos) << Err();
  const int status = client.Wait(kExitBound);
  ASSERT_NE(status, -1);
  // Status 0 shows that the real client shut down by itself when asked, not that it was killed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(probe_.WaitForStart(), "started 0");
  EXPECT_NE(Err().find("更新提示: 更新完成."), std::string::npos) << Err();
}
#endif

}  // namespace
