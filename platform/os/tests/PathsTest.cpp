/*
 * Checks how the folder lookups follow HOME and the XDG variables, and how the running program
 * finds itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "os/Paths.h"

namespace {

TEST(Paths, RoamingFolderFollowsXdgDataHome) {
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(os::RoamingAppDataDir(), "/tmp/xdg-data");
  // A relative value is ignored, as the XDG rules say.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // The variables change between calls, so each call has to read the environment again.
  EXPECT_EQ(os::RoamingAppDataDir(), "/home/someone/.local/share");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(os::RoamingAppDataDir(), "/home/someone/.local/share");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(os::ConfigDir(), "/home/someone/.config");
}

TEST(Paths, ExecutableDirHoldsThisTest) {
  auto path = os::ExecutablePath();
  // Tied to the test program's file name; renaming the program breaks this check.
  EXPECT_EQ(path.filename(), "qv_platform_os_tests");
  EXPECT_EQ(os::ExecutableDir(), path.parent_path());
}

}  // namespace
