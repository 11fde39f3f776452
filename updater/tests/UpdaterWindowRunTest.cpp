// A whole run with the updater window against lighttpd over https with the
// test CA: the buttons drive the run, its texts and boxes reach the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HttpFixtures.h"
#include "WindowTestSupport.h"
#include "testsupport/Certificates.h"
#include "testsupport/TempDir.h"
#include "update/InstallerCheck.h"
#include "update/UpdateManagerImpl.h"
#include "update/UpdateRecord.h"
#include "updater/WindowRun.h"

namespace {

namespace fs = std::filesystem;
using updater::CUpdaterWnd;
using updatertest::Click;
using updatertest::Visible;

// Gives each test its own temporary web root, program folder and Update folder. A test starts the
// server, calls Publish and WriteRecord with its URLs, then Run, whose callback plays the user.
class UpdaterWindowRunTest : public updatertest::SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    www_ = dir_.path() / "www";
    program_ = dir_.path() / "program";
    update_ = dir_.path() / "Update";
    for (const fs::path& p : {www_, program_, update_}) fs::create_directories(p);
    certs_ = testsupport::MakeTestCertificates(dir_.path(), "www", {"127.0.0.1"});
    // Must exist before Publish, which reads its size and hash from disk.
    std::ofstream(www_ / "Setup.sh") << "#!/bin/sh\nexit 0\n";
  }
  // Size and hash come from Setup.sh as it is at this moment, so a test that replaces the file
  // does so before publishing. The URL is only written down, which lets a test announce a path
  // that has no file behind it.
  void Publish(const std::string& installerUrl) {
    std::ofstream(www_ / "latestVersion.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?><update><latest>"
           "<stable version=\"3.6.0.1\" compatible=\"3.0.0.0\"><installer><url>"
        << installerUrl << "</url><size>" << fs::file_size(www_ / "Setup.sh") << "</size><sha256>"
        << update::FileSha256Hex(www_ / "Setup.sh")
        << "</sha256></installer><changes><item type=\"fix\">修正 1</item></changes>"
           "</stable></latest></update>";
  }
  void WriteRecord(const std::string& descriptionUrl) {
    update::UpdateRecord record;
    record.updateUrl = descriptionUrl;
    // The same version as the running one that Run passes in, so record and program agree.
    record.currentVersion = {3, 5, 1, 10227};
    ASSERT_EQ(record.Save(program_ / "updater.xml"), 0);
  }
  // One windowed run; what the stand-in system saw.
  struct Seen {
    int exitCode = -1;
    std::vector<std::string> boxes;
    std::vector<fs::path> started;
    std::vector<bool> updateButton;  // each time it was enabled or disabled by the run
  };
  // Drives one run from start to exit code. The callback is entered on each report about the
  // update button, with times counting from 1 and including the reports that disable it. The hooks
  // write into seen by reference, and it is returned only after RunWithWindow has ended.
  Seen Run(const std::function<void(CUpdaterWnd&, bool enabled, int times)>& onUpdateButton) {
    Seen seen;
    auto* manager = update::UpdateManager::GetInstance();
    EXPECT_TRUE(manager->IsInitialized());
    // Has to precede the run: the https server presents a certificate from the test CA, not from a
    // public one.
    manager->SetTrustedCaFile(certs_.ca_cert);
    updater::CMainFrame::Setup setup;
    setup.programDir = program_;
    setup.recordFile = update::UserUpdateRecord(program_, update_);
    setup.updateDir = update_;
    setup.running = {3, 5, 1, 10227};
    // Starts from the system's own hand-over and replaces two parts: no client counts as running,
    // and the installer's path is noted instead of being executed, with 0 as its exit code.
    setup.system = updater::SystemHandOver(program_, nullptr);
    setup.system.clientRuns = [] { return false; };
    setup.system.runInstaller = [&](const fs::path& program) -> std::optional<int> {
      seen.started.push_back(program);
      return 0;
    };
    updater::WindowRunHooks hooks;
    // Answers OK at once, so no box waits for a user, and checks that the box is owned by a window
    // that still exists.
    hooks.messageBox = [&](const std::string& text, unsigned, HWND owner) {
      EXPECT_TRUE(ui::IsWindow(owner));
      seen.boxes.push_back(text);
      return static_cast<int>(ui::IDOK);
    };
    hooks.updateButton = [&](CUpdaterWnd& wnd, bool enabled) {
      // Recorded before the callback, so that times already includes this report.
      seen.updateButton.push_back(enabled);
      onUpdateButton(wnd, enabled, static_cast<int>(seen.updateButton.size()));
    };
    seen.exitCode = updater::RunWithWindow(*manager, std::move(setup), std::move(hooks));
    // Drops the shared manager with its CA setting, so that the next test does not inherit it.
    update::UpdateManager::DeleteInstance();
    return seen;
  }

  testsupport::TempDir dir_{"quorvane-updater-window"};
  fs::path www_, program_, update_;
  testsupport::TestCertificates certs_;
};

TEST_F(UpdaterWindowRunTest, TheUpdateButtonDownloadsVerifiesAndHandsOver) {
  httptest::Lighttpd server(www_, {}, &certs_);
  Publish(server.Url("/Setup.sh"));
  WriteRecord(server.Url("/latestVersion.xml"));
  std::string changeList;
  Seen seen = Run([&](CUpdaterWnd& wnd, bool enabled, int) {
    if (!enabled) return;
    // Read before the click, while the window still shows what the check found.
    changeList = ui::GetWindowText(ui::GetDlgItem(wnd.m_hWnd, updater::kChangeList));
    EXPECT_TRUE(wnd.IsWindowVisible());
    Click(wnd.m_hWnd, updater::kUpdateButton);
  });
  EXPECT_EQ(seen.exitCode, updater::kExitDone);
  // A single entry: the click disables the button inside the window, and that does not pass
  // through the run's hook.
  EXPECT_EQ(seen.updateButton, std::vector<bool>{true});
  EXPECT_EQ(changeList, "当前版本 3.5.1.10227\r\n最新版本 3.6.0.1\r\n    1.   修正 1 \r\n");
  EXPECT_EQ(seen.started, std::vector<fs::path>{update_ / "Quorvane_3.6.0.1.run"});
  // Shown over the window once the installer has run.
  EXPECT_EQ(seen.boxes, std::vector<std::string>{"更新完成."});
  // WriteRecord put the starting record into the program folder; this one is the user's record in
  // the Update folder, where the run notes the downloaded installer.
  update::UpdateRecord record;
  ASSERT_EQ(record.Load(update_ / "updater.xml"), 0);
  EXPECT_TRUE(record.installerExists);
}

TEST_F(UpdaterWindowRunTest, AFailedDownloadKeepsTheWindowForAnotherTry) {
  httptest::Lighttpd server(www_, {}, &certs_);
  // The description is found and offers an update, but nothing lies under /missing, so the failure
  // comes only with the download.
  Publish(server.Url("/missing/Setup.sh"));
  WriteRecord(server.Url("/latestVersion.xml"));
  std::map<int, bool> stateShown;
  Seen seen = Run([&](CUpdaterWnd& wnd, bool enabled, int times) {
    if (!enabled) return;
    // The first report is the offer, the second follows the failure. Clicking update on both would
    // repeat the failing download without end.
    if (times == 1) {
      Click(wnd.m_hWnd, updater::kUpdateButton);
      return;
    }
    // Enabled again after the failure: the texts and the bar are hidden.
    for (int id : {updater::kStateText, updater::kAmountText, updater::kProgressBar})
      stateShown[id] = Visible(wnd, id);
    Click(wnd.m_hWnd, updater::kCloseButton);
  });
  EXPECT_EQ(seen.exitCode, updater::kExitCancelled);
  EXPECT_EQ(seen.boxes, std::vector<std::string>{"下载失败.\r\n更新服务器上没有找到所需的文件."});
  EXPECT_EQ(seen.updateButton, (std::vector<bool>{true, true}));
  EXPECT_EQ(stateShown, (std::map<int, bool>{{updater::kProgressBar, false},
                                             {updater::kStateText, false},
                                             {updater::kAmountText, false}}));
  EXPECT_TRUE(seen.started.empty());
  // Neither the finished name nor the temporary one may be left behind.
  EXPECT_FALSE(fs::exists(update_ / "Quorvane_3.6.0.1.run"));
  EXPECT_FALSE(fs::exists(update_ / "Quorvane_3.6.0.1.tmp"));
}

// Runs action on the window's thread once cond holds there, looking again
// after everything queued meanwhile.
void WhenTrue(std::function<bool()> cond, std::function<void()> action) {
  if (cond()) {
    action();
    return;
  }
  // Posting instead of looping lets the window handle its messages between two looks; a loop here
  // would block the very change it waits for. The number of looks is not limited, so cond must
  // come true at some point. Both functions are copied into each post.
  ui::PostToThread(ui::GetCurrentThreadId(), [cond, action] { WhenTrue(cond, action); });
}

TEST_F(UpdaterWindowRunTest, CancelStopsTheDownloadAndASecondCancelCloses) {
  // A large installer served slowly, so the cancel arrives mid-transfer.
  httptest::WriteRandomFile(www_ / "Setup.sh", 8 * 1024 * 1024, 5);
  httptest::Lighttpd server(www_, "server.kbytes-per-second = 128", &certs_);
  Publish(server.Url("/Setup.sh"));
  WriteRecord(server.Url("/latestVersion.xml"));
  std::vector<std::string> states;
  bool barHiddenAfterCancel = false;
  Seen seen = Run([&](CUpdaterWnd& wnd, bool enabled, int) {
    if (!enabled) return;
    const HWND hwnd = wnd.m_hWnd;
    // Holds the handle by value because the copies of this function are used after the callback
    // has returned.
    const auto state = [hwnd] {
      return ui::GetWindowText(ui::GetDlgItem(hwnd, updater::kStateText));
    };
    Click(hwnd, updater::kUpdateButton);
    // The amount text becoming visible is the sign that the transfer is under way. The later steps
    // can run after this callback has returned, so they copy hwnd and state; states and
    // barHiddenAfterCancel belong to the test and live until Run returns.
    WhenTrue([&wnd] { return Visible(wnd, updater::kAmountText); },
             [&, hwnd, state] {
               states.push_back(state());
               Click(hwnd, updater::kCancelButton);
               // Waits for the cancelled text before the second click, which would otherwise reach
               // a download that is still stopping and not close the window.
               WhenTrue([state] { return state() == "已取消下载。"; },
                        [&, hwnd, state] {
                          states.push_back(state());
                          barHiddenAfterCancel = !Visible(wnd, updater::kProgressBar) &&
                                                 !Visible(wnd, updater::kAmountText);
                          Click(hwnd, updater::kCancelButton);  // nothing runs: closes
                        });
             });
  });
  EXPECT_EQ(seen.exitCode, updater::kExitCancelled);
  EXPECT_EQ(states, (std::vector<std::string>{"正在下载文件...", "已取消下载。"}));
  EXPECT_TRUE(barHiddenAfterCancel);
  EXPECT_TRUE(seen.started.empty());
  EXPECT_FALSE(fs::exists(update_ / "Quorvane_3.6.0.1.run"));
  EXPECT_FALSE(fs::exists(update_ / "Quorvane_3.6.0.1.tmp"));
}

}  // namespace
