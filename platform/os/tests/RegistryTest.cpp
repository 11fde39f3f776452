/*
 * Exercises the registry calls against real files: the per-user store, and the autostart entry
 * that stands in for a value under the Run key. The fixture points XDG_CONFIG_HOME at a fresh
 * temporary folder before each test, so calls on the current user's root read and write there. The
 * tests then check results both through the registry calls and by looking at the files themselves.
 * ReadText compares file contents, and ExecArgument turns an autostart entry back into the program
 * path it was made from.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "ReadText.h"
#include "os/Registry.h"
#include "testsupport/TempDir.h"

namespace {

using os::Registry;
using os::RegistryRoot;

class KeyStore : public ::testing::Test {
 protected:
  // The variable belongs to the whole process and each test has a new folder, so it is set again
  // for each test, before its first registry call.
  void SetUp() override { setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1); }
  std::filesystem::path StoreFile() const {
    return config_.path() / "quorvane" / "registry" / "current-user.reg";
  }
  std::filesystem::path Autostart() const {
    return config_.path() / "autostart" / "quorvane.desktop";
  }
  testsupport::TempDir config_;
};

using ostest::ReadText;

TEST_F(KeyStore, ValuesOfEveryTypeRoundTrip) {
  const char* key = "Software\\Quorvane";
  // A store that has no file yet counts as having no such key, unlike the empty file in the damage
  // test, which is invalid data.
  EXPECT_EQ(Registry::OpenKey(RegistryRoot::kCurrentUser, key), os::kErrorFileNotFound);
  EXPECT_EQ(Registry::SetString(RegistryRoot::kCurrentUser, key, "Text", "中文 a=b"),
            os::kErrorSuccess);
  EXPECT_EQ(Registry::SetDword(RegistryRoot::kCurrentUser, key, "Count", 0xFFFFFFFFu),
            os::kErrorSuccess);
  // The length 3 is given because the blob starts with a zero byte, at which a plain C string
  // would end.
  EXPECT_EQ(
      Registry::SetBinary(RegistryRoot::kCurrentUser, key, "Blob", std::string("\0\x01\xff", 3)),
      os::kErrorSuccess);
  // Setting values in Software\Quorvane also created the parent key, and the lower-case spelling
  // finds it because key names ignore case.
  EXPECT_EQ(Registry::OpenKey(RegistryRoot::kCurrentUser, "software"), os::kErrorSuccess);
  // Only the owner may enter the folder that holds the store.
  EXPECT_EQ(std::filesystem::status(StoreFile().parent_path()).permissions(),
            std::filesystem::perms::owner_all);

  std::string text, blob;
  uint32_t count = 0;
  EXPECT_EQ(Registry::GetString(RegistryRoot::kCurrentUser, key, "TEXT", text), os::kErrorSuccess);
  EXPECT_EQ(text, "中文 a=b");
  EXPECT_EQ(Registry::GetDword(RegistryRoot::kCurrentUser, key, "Count", count), os::kErrorSuccess);
  EXPECT_EQ(count, 0xFFFFFFFFu);
  EXPECT_EQ(Registry::GetBinary(RegistryRoot::kCurrentUser, key, "Blob", blob), os::kErrorSuccess);
  EXPECT_EQ(blob, std::string("\0\x01\xff", 3));
  // The value exists but is text, so asking for a number gives invalid data rather than not found.
  EXPECT_EQ(Registry::GetDword(RegistryRoot::kCurrentUser, key, "Text", count),
            os::kErrorInvalidData);

  os::RegistryType type;
  uint32_t size = 0;
  EXPECT_EQ(Registry::QueryValue(RegistryRoot::kCurrentUser, key, "Text", type, size),
            os::kErrorSuccess);
  EXPECT_EQ(type, os::RegistryType::kString);
  // The size is in bytes and includes a terminator: six bytes for the two Chinese characters, four
  // for the rest and one more make 11.
  EXPECT_EQ(size, std::string("中文 a=b").size() + 1);

  // The other root is a separate store.
  EXPECT_EQ(Registry::GetString(RegistryRoot::kLocalMachine, key, "Text", text),
            os::kErrorFileNotFound);

  std::vector<std::string> names;
  EXPECT_EQ(Registry::ListValues(RegistryRoot::kCurrentUser, key, names), os::kErrorSuccess);
  // Values are listed in the order they were set; sorted by name, Blob would come first.
  EXPECT_EQ(names, (std::vector<std::string>{"Text", "Count", "Blob"}));
  EXPECT_EQ(Registry::ListSubKeys(RegistryRoot::kCurrentUser, "Software", names),
            os::kErrorSuccess);
  // The vector still held three value names before the call, so this exact match also shows that a
  // listing replaces the old contents.
  EXPECT_EQ(names, (std::vector<std::string>{"Quorvane"}));

  EXPECT_EQ(Registry::DeleteValue(RegistryRoot::kCurrentUser, key, "Count"), os::kErrorSuccess);
  EXPECT_EQ(Registry::DeleteValue(RegistryRoot::kCurrentUser, key, "Count"),
            os::kErrorFileNotFound);
  // Deleting the parent takes its subkeys along, which the next line checks through the child.
  EXPECT_EQ(Registry::DeleteKey(RegistryRoot::kCurrentUser, "Software"), os::kErrorSuccess);
  EXPECT_EQ(Registry::OpenKey(RegistryRoot::kCurrentUser, key), os::kErrorFileNotFound);
}

TEST_F(KeyStore, DamagedStoreFileIsReportedAndNeverOverwritten) {
  std::filesystem::create_directories(StoreFile().parent_path());
  // Each entry breaks one rule of the format. The limit for d: is 4294967295, so 4294967296 is the
  // first number too large.
  const std::string damagedFiles[] = {
      "QuorvaneKeyStore 1\n[Software]\nbroken line without a type\n",
      "QuorvaneKeyStore 2\n",  // unknown version
      "QuorvaneKeyStore 1\nName=s:value before a key\n",
      "QuorvaneKeyStore 1\n[Software\n",                   // key line not closed
      "QuorvaneKeyStore 1\n[Software]\nN=d:4294967296\n",  // more than 32 bits
      "QuorvaneKeyStore 1\n[Software]\nN=d:-1\n",
      "QuorvaneKeyStore 1\n[Software]\nN=b:abc\n",  // odd hex digits
      "QuorvaneKeyStore 1\n[Software]\nN=s:bad \\xZZ escape\n",
      "QuorvaneKeyStore 1\n[Software]\nN=q:unknown type\n",
      "",
  };
  for (const auto& damaged : damagedFiles) {
    SCOPED_TRACE(damaged);
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the registry reads it.
    std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << damaged;
    std::string value;
    // No file in the list has a value x, so the damage must be reported ahead of a missing value.
    EXPECT_EQ(Registry::GetString(RegistryRoot::kCurrentUser, "Software", "x", value),
              os::kErrorInvalidData);
    // A write has to load the old contents first; if it started from an empty store instead,
    // everything else in the file would be lost.
    EXPECT_EQ(Registry::SetString(RegistryRoot::kCurrentUser, "Software", "x", "y"),
              os::kErrorInvalidData);
    EXPECT_EQ(ReadText(StoreFile()), damaged);
  }
}

TEST_F(KeyStore, WritersInParallelLoseNothing) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([t] {
      for (uint32_t i = 0; i < 10; ++i) {
        // The thread and loop numbers make each name unique, from v0_0 to v7_9. Eight threads with
        // ten values each leave 80, and an update that overwrote another thread's would lower that
        // count.
        EXPECT_EQ(Registry::SetDword(RegistryRoot::kCurrentUser, "Software\\Quorvane",
                                     "v" + std::to_string(t) + "_" + std::to_string(i), i),
                  os::kErrorSuccess);
      }
    });
  }
  for (auto& w : writers) w.join();
  std::vector<std::string> names;
  EXPECT_EQ(Registry::ListValues(RegistryRoot::kCurrentUser, "Software\\Quorvane", names),
            os::kErrorSuccess);
  EXPECT_EQ(names.size(), 80u);
}

// Undoes the desktop entry rules for one quoted Exec argument: string escapes
// first, then the quoting.
std::string ExecArgument(const std::string& desktopFile) {
  std::string exec;
  std::istringstream lines(desktopFile);
  for (std::string line; std::getline(lines, line);) {
    // Takes what follows the five characters of Exec= on a line that starts with them.
    if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
  }
  std::string unescaped;
  // First pass: a backslash is dropped and the character after it kept. A quote in the path is
  // written as two backslashes and a quote, which becomes one backslash and a quote here and a
  // bare quote in the second pass.
  for (std::size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
    unescaped.push_back(exec[i]);
  }
  EXPECT_EQ(unescaped.front(), '"');
  EXPECT_EQ(unescaped.back(), '"');
  std::string argument;
  // The bounds leave out the enclosing quotes, so reading one character ahead stays inside the
  // string.
  for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\') {
      ++i;
    } else if (unescaped[i] == '%') {
      // A single percent sign would start a field code, so a literal one has to be doubled.
      EXPECT_EQ(unescaped[i + 1], '%');
      ++i;
    }
    argument.push_back(unescaped[i]);
  }
  return argument;
}

TEST_F(KeyStore, RunValueBecomesAnAutostartEntry) {
  // Holds the characters an Exec line treats specially: a space, a double quote, a dollar sign, a
  // backtick, a backslash and a percent sign.
  const std::string program = "/opt/My Apps/Quo\"rv$ane`\\100%/Quorvane";
  EXPECT_EQ(Registry::SetString(RegistryRoot::kCurrentUser, os::kRunKeyPath, "Quorvane", program),
            os::kErrorSuccess);
  ASSERT_TRUE(std::filesystem::exists(Autostart()));
  std::string entry = ReadText(Autostart());
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_EQ(ExecArgument(entry), program);
  // Nothing of the Run key goes into the store file.
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));

  std::string value;
  EXPECT_EQ(Registry::GetString(RegistryRoot::kCurrentUser, os::kRunKeyPath, "quorvane", value),
            os::kErrorSuccess);
  EXPECT_EQ(value, program);
  // Set twice: still one entry.
  EXPECT_EQ(
      Registry::SetString(RegistryRoot::kCurrentUser, os::kRunKeyPath, "Quorvane", "/usr/bin/q"),
      os::kErrorSuccess);
  std::vector<std::string> names;
  EXPECT_EQ(Registry::ListValues(RegistryRoot::kCurrentUser, os::kRunKeyPath, names),
            os::kErrorSuccess);
  EXPECT_EQ(names, std::vector<std::string>{"Quorvane"});

  EXPECT_EQ(Registry::DeleteValue(RegistryRoot::kCurrentUser, os::kRunKeyPath, "Quorvane"),
            os::kErrorSuccess);
  EXPECT_FALSE(std::filesystem::exists(Autostart()));
  EXPECT_EQ(Registry::DeleteValue(RegistryRoot::kCurrentUser, os::kRunKeyPath, "Quorvane"),
            os::kErrorFileNotFound);
}

TEST_F(KeyStore, RunValueRefusesNamesAndDataItCannotWriteSafely) {
  // The value name becomes part of a file name, as Quorvane does in quorvane.desktop, so a name
  // with path separators could land outside the autostart folder.
  EXPECT_EQ(
      Registry::SetString(RegistryRoot::kCurrentUser, os::kRunKeyPath, "../../evil", "/bin/x"),
      os::kErrorInvalidData);
  // A line break in the command would start a second Exec line in the entry.
  EXPECT_EQ(Registry::SetString(RegistryRoot::kCurrentUser, os::kRunKeyPath, "Quorvane",
                                "/bin/x\nExec=evil"),
            os::kErrorInvalidData);
  EXPECT_EQ(Registry::SetDword(RegistryRoot::kCurrentUser, os::kRunKeyPath, "Quorvane", 1),
            os::kErrorInvalidData);
  // None of the three refused calls may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(config_.path() / "autostart" / "quorvane.desktop"));
  // A desktop entry that is not ours is not taken for a Run value.
  std::filesystem::create_directories(config_.path() / "autostart");
  std::ofstream(config_.path() / "autostart" / "other.desktop") << "[Desktop Entry]\nExec=other\n";
  std::string value;
  EXPECT_EQ(Registry::GetString(RegistryRoot::kCurrentUser, os::kRunKeyPath, "other", value),
            os::kErrorFileNotFound);
  EXPECT_EQ(Registry::DeleteValue(RegistryRoot::kCurrentUser, os::kRunKeyPath, "other"),
            os::kErrorFileNotFound);
  EXPECT_TRUE(std::filesystem::exists(config_.path() / "autostart" / "other.desktop"));
}

}  // namespace
