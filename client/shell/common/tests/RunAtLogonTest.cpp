/*
 * Checks the start-at-logon functions through the files and registry values they leave behind.
 * Each test points XDG_CONFIG_HOME at its own temporary folder first, so the entry is written
 * there and not in the user's configuration. The functions return Windows-style codes: 0 for
 * success, 2 for not found, 234 for more data.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "testsupport/TempDir.h"
#include "os/Paths.h"
#include "os/Registry.h"
#include "shell/RunAtLogon.h"

namespace {

TEST(RunAtLogon, SetQueryAndClearTheAutostartEntry) {
  testsupport::TempDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  const auto entry = config.path() / "autostart" / "quorvane.desktop";

  EXPECT_EQ(QueryRunAtLogon(), 2);
  EXPECT_EQ(ClearRunAtLogon(), 2);  // nothing there: not found, nothing changed
  EXPECT_FALSE(std::filesystem::exists(config.path() / "autostart"));

  EXPECT_EQ(SetRunAtLogon(), 0);
  // Setting it again succeeds and replaces the entry; the count below must still be one.
  EXPECT_EQ(SetRunAtLogon(), 0);
  EXPECT_EQ(QueryRunAtLogon(), 0);
  ASSERT_TRUE(std::filesystem::exists(entry));
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Exec=\"" + os::ExecutablePath().string() + "\"\n"), std::string::npos)
      << text;
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& item :
       std::filesystem::directory_iterator(config.path() / "autostart")) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);

  EXPECT_EQ(ClearRunAtLogon(), 0);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(QueryRunAtLogon(), 2);
}

TEST(RunAtLogon, StoredPathLongerThanTheBufferGivesMoreData) {
  testsupport::TempDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // The path has 5 + 300 + 9 = 314 characters.
  const std::string longPath = "/opt/" + std::string(300, 'q') + "/Quorvane";
  ASSERT_EQ(os::Registry::SetString(os::RegistryRoot::kCurrentUser, os::kRunKeyPath, "Quorvane",
                                    longPath),
            os::kErrorSuccess);
  EXPECT_EQ(QueryRunAtLogon(), 234);
  // Clearing works although the query could not return the value.
  EXPECT_EQ(ClearRunAtLogon(), 0);
}

}  // namespace
