#include <gtest/gtest.h>

#include "testsupport/TempDir.h"
#include "os/Shell.h"

namespace {

TEST(Shell, TargetReachesTheOpenerAsOneArgumentWithoutAShell) {
  testsupport::TempDir folder;
  // `touch` stands in for xdg-open: it creates a file named exactly by its
  // one argument, so any splitting or shell expansion would show.
  os::SetDesktopOpener("touch");
  auto target = folder.path() / "a b; touch pwned $(id) `id` 'q' \"d\" &";
  EXPECT_TRUE(os::OpenWithDesktopHandler(target.string(), true));
  EXPECT_TRUE(std::filesystem::exists(target));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder.path()))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Shell, TargetsThatCouldBeReadAsOptionsAreRefused) {
  os::SetDesktopOpener("touch");
  EXPECT_FALSE(os::OpenWithDesktopHandler("", true));
  EXPECT_FALSE(os::OpenWithDesktopHandler("--help", true));
  EXPECT_FALSE(os::OpenWithDesktopHandler("/tmp/x\ny", true));
}

TEST(Shell, MissingProgramIsReportedNotThrown) {
  EXPECT_EQ(os::SpawnDetached("/nonexistent/program", {}), -1);
  EXPECT_EQ(os::SpawnAndWait("no-such-program-quorvane", {}), -1);
  os::SetDesktopOpener("no-such-opener-quorvane");
  EXPECT_FALSE(os::OpenWithDesktopHandler("https://example.test/"));
  EXPECT_EQ(os::SpawnAndWait("false", {}), 1);
}

}  // namespace
