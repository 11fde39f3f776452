// Logger registry, log file place, pattern and rolling.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "im/Types.h"
#include "imcore/Helpers.h"
#include "imcore/Logging.h"
#include "imcore/Protocol.h"

namespace fs = std::filesystem;

namespace {

// Points the roaming data folder at a fresh temporary folder.
class LoggingTest : public ::testing::Test {
 protected:
  // The folder must exist and XDG_DATA_HOME must point at it before the test body asks for a log
  // path. mkdtemp writes the real name over the six X characters, so it needs the string's own
  // writable buffer. If it fails, the assertion stops the set-up and gtest skips the test body.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-logging-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  // The default configuration is shared by the whole process, so a test that chose the file
  // configuration would otherwise hand it to the next one. The error_code overload keeps a failed
  // clean-up from throwing out of the fixture.
  void TearDown() override {
    logging::LoggerConfig::SetDefault(logging::LoggerConfig::DebugConfiguration());
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Spelled out by hand instead of asked from LoggerConfig, so that the path test compares two
  // independent results.
  fs::path LogFile() const {
    return root_ / "Quorvane" / "Quorvane Standard" / "Log" / "quorvane.log";
  }

  // A file that can't be opened gives an empty string, the same as an empty file. A check that
  // some text is absent therefore passes without any file, and needs a second check that another
  // line did arrive.
  static std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_F(LoggingTest, LogFolderLiesUnderTheDataFolder) {
  fs::path path;
  ASSERT_TRUE(logging::LoggerConfig::GetLogFolder("quorvane.log", path));
  EXPECT_EQ(path, LogFile());
}

// The folder name is a slash and 260 letters, 261 characters in all, so the call has to report
// failure through its return value.
TEST_F(LoggingTest, DataFolderLongerThan260CharactersGivesNoLogFolder) {
  setenv("XDG_DATA_HOME", ("/" + std::string(260, 'x')).c_str(), 1);
  fs::path path;
  EXPECT_FALSE(logging::LoggerConfig::GetLogFolder("quorvane.log", path));
}

// Loggers live as long as the process and keep their appenders between tests, which is why the
// tests here use different logger names. Reusing a name would bring in the configuration of an
// earlier test.
TEST_F(LoggingTest, SameNameGivesTheSameLoggerConfiguredOnce) {
  logging::LoggerConfig::SetDefault(logging::LoggerConfig::FileConfiguration());
  log4cplus::Logger first = logging::LoggerConfig::GetLogger("SameNameLogger");
  log4cplus::Logger second = logging::LoggerConfig::GetLogger("SameNameLogger");
  EXPECT_EQ(first.getName(), second.getName());
  // A second appender from the repeated call would write each line of this logger twice.
  EXPECT_EQ(second.getAllAppenders().size(), 1u);
  EXPECT_EQ(first.getLogLevel(), log4cplus::INFO_LOG_LEVEL);
}

// A logger takes the default configuration in force when it is first requested, and a later
// SetDefault doesn't reach it. Code that wants its lines in the file must therefore set the
// default before it gets its logger. Finding the late line shows that the file was written, so the
// missing early line isn't due to a missing file.
TEST_F(LoggingTest, LoggerMadeBeforeTheFileConfigurationDoesNotWriteTheFile) {
  log4cplus::Logger early = logging::LoggerConfig::GetLogger("EarlyLogger");
  logging::LoggerConfig::SetDefault(logging::LoggerConfig::FileConfiguration());
  log4cplus::Logger late = logging::LoggerConfig::GetLogger("LateLogger");
  LOG4CPLUS_INFO(early, "early line");
  LOG4CPLUS_INFO(late, "late line");
  const std::string text = Read(LogFile());
  EXPECT_EQ(text.find("early line"), std::string::npos);
  EXPECT_NE(text.find("late line"), std::string::npos);
}

TEST_F(LoggingTest, LoggerWithEmptyConfigurationHasNoAppenderAndStaysSo) {
  logging::LoggerConfig::SetDefault(logging::LoggerConfig::FileConfiguration());
  // The empty pointer is an explicit request for no appenders, not a request for the default,
  // although the file configuration is the default at this point.
  log4cplus::Logger silent =
      logging::LoggerConfig::GetLogger("Gloox.XmlIncoming", logging::LoggerConfigPtr());
  EXPECT_TRUE(silent.getAllAppenders().empty());
  // Asking again without a configuration must find the registered logger and not fall back to the
  // default, or the silenced output would start to appear in the log.
  log4cplus::Logger again = logging::LoggerConfig::GetLogger("Gloox.XmlIncoming");
  EXPECT_TRUE(again.getAllAppenders().empty());
  LOG4CPLUS_ERROR(again, "nowhere");
  // Passes both when no file was created and when one exists without the line.
  EXPECT_FALSE(fs::exists(LogFile()) && Read(LogFile()).find("nowhere") != std::string::npos);
}

// A class asking log4cplus for its logger directly, and a logger made
// without appenders, write nowhere and print nothing: log4cplus's "No
// appenders could be found" report would reach the user's terminal.
TEST_F(LoggingTest, LoggersWithoutAppendersPrintNothingOnStderr) {
  // Capturing has to begin before the first log call and ends at GetCapturedStderr, so one
  // comparison covers both kinds of logger.
  testing::internal::CaptureStderr();
  log4cplus::Logger outside = log4cplus::Logger::getInstance("FileManagerImpl");
  LOG4CPLUS_ERROR(outside, "a line of a logger outside the registry");
  log4cplus::Logger silent =
      logging::LoggerConfig::GetLogger("Gloox.XmlOutgoing", logging::LoggerConfigPtr());
  LOG4CPLUS_ERROR(silent, "a line of a silent logger");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LoggingTest, LinesCarryThePatternFieldsAndDebugIsNotWritten) {
  logging::LoggerConfig::SetDefault(logging::LoggerConfig::FileConfiguration());
  log4cplus::Logger logger = logging::LoggerConfig::GetLogger("PatternLogger");
  LOG4CPLUS_DEBUG(logger, "debug line");
  // The escaped bytes are the UTF-8 form of two Chinese characters, and they must reach the file
  // unchanged.
  LOG4CPLUS_INFO_FMT(logger, "value=%d text=%s", 42, "\xE4\xBD\xA0\xE5\xA5\xBD");
  LOG4CPLUS_WARN(logger, "warn line");
  const std::string text = Read(LogFile());
  EXPECT_EQ(text.find("debug line"), std::string::npos);
  const std::string pid = std::to_string(getpid());
  // The fields are local layout rules: a time with milliseconds, the process id, a numeric field,
  // the level padded to five characters and the logger name padded to twenty. PatternLogger has 13
  // letters, hence the 7 spaces. The real process id is put into the expression, so another number
  // in that place fails.
  const std::regex info("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\|" + pid +
                        " *\\|\\d+ *\\|INFO \\|PatternLogger {7}\\|value=42 text=\xE4\xBD\xA0"
                        "\xE5\xA5\xBD\n");
  EXPECT_TRUE(std::regex_search(text, info)) << text;
  EXPECT_NE(text.find("|WARN |PatternLogger"), std::string::npos) << text;
}

// Two loggers share one file here, so a roll set off by a line of one must not leave the other
// writing to the renamed file. Lost or repeated lines would show in the final count.
TEST_F(LoggingTest, FileRollsAt2MiBWithOneBackupAndLosesNoLineOfSeveralLoggers) {
  logging::LoggerConfig::SetDefault(logging::LoggerConfig::FileConfiguration());
  log4cplus::Logger a = logging::LoggerConfig::GetLogger("RollingA");
  log4cplus::Logger b = logging::LoggerConfig::GetLogger("RollingB");
  // With "line ", six digits and a space, the message alone is 212 characters; the pattern fields
  // bring a line to roughly the 260 used below.
  const std::string payload(200, 'x');
  // About 3 MiB in all: one roll, the backup holds the first 2 MiB.
  const int lines = 3 * 1024 * 1024 / 260;
  // 3145728 / 260 gives 12098 lines, numbered 0 to 12097. Odd numbers go to the first logger and
  // even ones to the second.
  for (int i = 0; i < lines; ++i) {
    LOG4CPLUS_INFO_FMT(i % 2 ? a : b, "line %06d %s", i, payload.c_str());
  }
  const fs::path backup = LogFile().string() + ".1";
  ASSERT_TRUE(fs::exists(LogFile()));
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_FALSE(fs::exists(LogFile().string() + ".2"));
  // The 512 bytes of slack leave room for the line that crosses the limit, as a line isn't split
  // between two files.
  EXPECT_LE(fs::file_size(LogFile()), 2u * 1024 * 1024 + 512);
  // The lower bound shows that the roll waited until the file was full.
  EXPECT_GE(fs::file_size(backup), 2u * 1024 * 1024);
  EXPECT_LE(fs::file_size(backup), 2u * 1024 * 1024 + 512);
  // The last line and the line that opened the current file are both there.
  const std::string current = Read(LogFile());
  char last[16];
  std::snprintf(last, sizeof last, "line %06d", lines - 1);
  EXPECT_NE(current.find(last), std::string::npos);
  // The total stays below two full files, so a single roll happens and the backup still holds the
  // earliest lines. A second roll would discard them and break the count.
  const std::string all = Read(backup) + current;
  size_t count = 0;
  // "line " appears once in a record, since neither the pattern fields nor the run of x contains
  // it, so the matches equal the records.
  for (size_t at = all.find("line "); at != std::string::npos; at = all.find("line ", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, static_cast<size_t>(lines));
}

TEST_F(LoggingTest, LayoutsAreChosenByName) {
  // This configuration is passed directly to GetLogger, so the default isn't involved.
  auto config =
      logging::LoggerConfigPtr(new logging::LoggerConfig("quorvane.log", "SimpleLayout", "", ""));
  log4cplus::Logger simple = logging::LoggerConfig::GetLogger("SimpleLogger", config);
  LOG4CPLUS_INFO(simple, "simple line");
  // SimpleLayout writes the level, " - " and the message, with no time or logger name.
  EXPECT_NE(Read(LogFile()).find("INFO - simple line\n"), std::string::npos);
}

// The form is 32 hex digits in five groups, 38 characters with hyphens and braces. Lower-case
// digits would fail the match.
TEST(HelpersTest, GuidTextHasTheBracedUpperCaseForm) {
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  const std::string first = NewGuidString();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_NE(first, NewGuidString());
}

TEST(HelpersTest, ThreadNameIsSetForTheCallingThread) {
  std::string seen;
  std::thread worker([&] {
    SetThreadName(kCurrentThread, "AlmightyThread-long-name");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  worker.join();
  // Linux keeps 15 characters of a thread name plus the terminator, and pthread_setname_np refuses
  // longer names instead of cutting them. The helper must therefore shorten the name itself: 14
  // letters and the hyphen remain.
  EXPECT_EQ(seen, "AlmightyThread-");
}

// The two events fix the order: the worker stores its id and sets the first, this thread names it
// and sets the second, and then the worker reads its name. Without them the id could be read too
// early or the name before it was set.
TEST(HelpersTest, ThreadNameIsSetForAnotherThreadByItsId) {
  im::Event named(true, false);
  im::Event started(true, false);
  pid_t id = 0;
  std::string seen;
  std::thread worker([&] {
    // The helper takes the kernel's thread id, which differs from the pthread_t that pthread_self
    // returns.
    id = static_cast<pid_t>(syscall(SYS_gettid));
    started.Set();
    named.Wait(im::Event::kInfinite);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
  });
  ASSERT_TRUE(started.Wait(10000));
  SetThreadName(id, "IM.PingThread");
  named.Set();
  worker.join();
  EXPECT_EQ(seen, "IM.PingThread");
}

// The setters refuse an empty key, return false and leave the map as it was. Integers are kept as
// decimal text, so the string getter can read them. Reading a missing key adds it with an empty
// value, so after a read the presence of a key no longer proves that it was set.
TEST(HelpersTest, MapAccessors) {
  std::map<std::string, std::string> map;
  EXPECT_FALSE(SetMapString("", "v", map));
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(SetMapString("k", "v", map));
  EXPECT_TRUE(SetMapInt("n", map, -12));
  EXPECT_FALSE(SetMapInt("", map, 1));
  EXPECT_EQ(GetMapString("n", map), "-12");
  EXPECT_EQ(GetMapString("missing", map), "");
  EXPECT_EQ(map.size(), 3u);  // the missing key was entered
}

}  // namespace
