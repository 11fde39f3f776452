// What the program does with an update check and with an installer the
// updater has already downloaded. A stand-in for the updater (and for the
// installer) records how it was started.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "LoginTestSupport.h"
#include "app/QuorvaneApp.h"
#include "update/InstallerCheck.h"
#include "update/UpdateRecord.h"
#include "update/Version.h"

namespace {

namespace fs = std::filesystem;

// A program that adds a line "started" with its arguments to `record`.
void WriteStandIn(const fs::path& program, const fs::path& record) {
  std::ofstream(program) << "#!/bin/sh\necho \"started $*\" >> '" << record.string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);
}

// The lines of the record once it holds at least `count`.
std::vector<std::string> WaitForRecord(const fs::path& record, size_t count = 1) {
  std::vector<std::string> lines;
  apptest::PumpUntil([&] {
    lines.clear();
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines.size() >= count;
  });
  return lines;
}

// Answers the next message boxes of this thread, one key each, from inside
// their modal loops.
void AnswerBoxes(std::vector<int> keys) {
  if (keys.empty()) return;
  ui::PostToThread(ui::GetCurrentThreadId(), [keys] {
    for (HWND w : ui::GetTopLevelWindows()) {
      if (ui::IsWindowVisible(w)) {
        ui::PostMessage(w, ui::WM_KEYDOWN, static_cast<WPARAM>(keys.front()), 0);
      }
    }
    // The next answer waits in the queue for the next box's loop.
    AnswerBoxes(std::vector<int>(keys.begin() + 1, keys.end()));
  });
}

update::UpdateInfo Info(const char* latest, const char* compatible) {
  update::UpdateInfo info;
  update::ParseVersionText(latest, info.latest);
  update::ParseVersionText(compatible, info.compatible);
  return info;
}

class UpdateReactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::LoadSkin();
    WriteStandIn(dir.path() / "Updater", dir.path() / "updater-started");
    StartOptions options;
    options.programDir = dir.path();
    app = std::make_unique<CQuorvaneApp>(options);
  }

  apptest::DataRoot root;
  testsupport::TempDir dir{"quorvane-update-test"};
  std::unique_ptr<CQuorvaneApp> app;
};

TEST_F(UpdateReactionTest, ANewerLatestVersionStartsTheUpdaterInTheBackground) {
  app->OnCheckFinished(Info("3.5.2.0", "3.5.1.10227"), nullptr);
  EXPECT_EQ(WaitForRecord(dir.path() / "updater-started"), std::vector<std::string>{"started Task"});
}

using UpdateReactionDeathTest = UpdateReactionTest;

TEST_F(UpdateReactionDeathTest, ACompatibleVersionAboveOursEndsTheProgramAfterStartingTheUpdater) {
  // Forked, so the child starts the stand-in of this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        AnswerBoxes({ui::VK_RETURN});
        app->OnCheckFinished(Info("3.5.1.10228", "3.5.1.10228"), nullptr);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(WaitForRecord(dir.path() / "updater-started"), std::vector<std::string>{"started "});
}

TEST_F(UpdateReactionTest, ADownloadedInstallerIsOfferedAndStartedOnlyWhenItPassesItsCheck) {
  const fs::path installer = dir.path() / "installer";
  WriteStandIn(installer, dir.path() / "installer-started");
  update::UpdateRecord record;
  update::ParseVersionText("3.5.1.10227", record.currentVersion);
  record.updateUrl = "https://updates.example/latestVersion.xml";
  record.needToInstall = true;
  record.installerExists = true;
  record.downloadedInstaller = installer;
  record.downloadedInstallerSize = static_cast<int64_t>(fs::file_size(installer));
  record.downloadedInstallerSha256 = update::FileSha256Hex(installer);
  ASSERT_EQ(record.Save(dir.path() / "updater.xml"), 0);

  // Cancel: start-up goes on.
  AnswerBoxes({ui::VK_ESCAPE});
  EXPECT_FALSE(app->OfferDownloadedInstaller());

  // A file changed after its check is not run; the failure is shown.
  record.downloadedInstallerSha256 = std::string(64, '0');
  ASSERT_EQ(record.Save(dir.path() / "updater.xml"), 0);
  AnswerBoxes({ui::VK_RETURN, ui::VK_RETURN});
  EXPECT_FALSE(app->OfferDownloadedInstaller());

  record.downloadedInstallerSha256 = update::FileSha256Hex(installer);
  ASSERT_EQ(record.Save(dir.path() / "updater.xml"), 0);
  AnswerBoxes({ui::VK_RETURN});
  EXPECT_TRUE(app->OfferDownloadedInstaller());
  // Started once: neither the cancelled offer nor the changed file ran it.
  EXPECT_EQ(WaitForRecord(dir.path() / "installer-started"), std::vector<std::string>{"started "});
}

TEST_F(UpdateReactionTest, NoRecordOrNoInstallMeansNoOffer) {
  EXPECT_FALSE(app->OfferDownloadedInstaller());
  update::UpdateRecord record;
  update::ParseVersionText("3.5.1.10227", record.currentVersion);
  record.updateUrl = "https://updates.example/latestVersion.xml";
  ASSERT_EQ(record.Save(dir.path() / "updater.xml"), 0);
  EXPECT_FALSE(app->OfferDownloadedInstaller());
}

}  // namespace
