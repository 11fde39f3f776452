// The office suite's child process, with a stand-in script in its place: the
// argument vector it gets, the time-out and the cancel, after which no
// process of its group is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "docconv/OfficeProcess.h"
#include "testsupport/ProcessGroup.h"
#include "testsupport/TempDir.h"

namespace docconv {
namespace {
namespace fs = std::filesystem;

fs::path WriteScript(const fs::path& dir, const std::string& body) {
  fs::path script = dir / "office-stand-in";
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is run.
  std::ofstream(script) << "#!/bin/sh\n" << body;
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(OfficeProcess, PassesTheDocumentAsACopyInAnArgumentVectorWithAPrivateHome) {
  testsupport::TempDir dir;
  // Records its arguments and HOME, then writes the output as the suite does.
  fs::path script =
      WriteScript(dir.path(),
                  "for a in \"$@\"; do echo \"$a\"; done > \"$HOME/args\"\n"
                  "out=''; prev=''\n"
                  "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; done\n"
                  "echo converted > \"$out/input.pdf\"\n");
  // The name has a leading dash, a space, a semicolon and a command substitution. It would be
  // taken for an option, or create "pwned", if it reached the program or a shell unchanged.
  const fs::path input = dir.path() / "-$(touch pwned); x.DOCX";
  std::ofstream(input) << "document";
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);

  OfficeProcess office({.program = script.string()});
  fs::path output;
  ASSERT_EQ(office.Convert(input, "pdf", work, &output), OfficeOutcome::kConverted);
  EXPECT_EQ(output, work / "out" / "input.pdf");

  // The script wrote to $HOME/args, so finding the file here also shows that HOME was the work
  // folder.
  std::ifstream args_file(work / "args");
  std::vector<std::string> args;
  for (std::string line; std::getline(args_file, line);) args.push_back(line);
  ASSERT_FALSE(args.empty());
  // Of the original name only the extension survives, in lower case.
  EXPECT_EQ(args.back(), (work / "in" / "input.docx").string());
  EXPECT_NE(std::find(args.begin(), args.end(), "--headless"), args.end());
  bool private_profile = false;
  for (const auto& a : args) {
    if (a == "-env:UserInstallation=file://" + (work / "profile").string()) private_profile = true;
  }
  EXPECT_TRUE(private_profile);
  EXPECT_TRUE(fs::exists(work / "profile" / "user" / "registrymodifications.xcu"));
  // A relative path, checked in the test's own working directory; the next line checks beside the
  // input.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST(OfficeProcess, TimeOutKillsTheWholeGroup) {
  testsupport::TempDir dir;
  // One sleep runs in the background and one in the foreground, so killing the shell alone would
  // leave processes behind.
  fs::path script = WriteScript(dir.path(), "sleep 600 &\nsleep 600\n");
  std::ofstream(dir.path() / "a.doc") << "x";
  pid_t group = -1;
  OfficeProcess office({.program = script.string(),
                        .timeout = std::chrono::milliseconds(300),
                        .on_started = [&](pid_t g) { group = g; }});
  EXPECT_EQ(office.Convert(dir.path() / "a.doc", "pdf", dir.path() / "w", nullptr),
            OfficeOutcome::kTimedOut);
  // group is still -1 if on_started never ran, and the check below would then prove nothing.
  ASSERT_GT(group, 0);
  EXPECT_EQ(testsupport::LiveMembersOnceKilled(group), 0);
}

TEST(OfficeProcess, CancelFromAnotherThreadKillsTheWholeGroup) {
  testsupport::TempDir dir;
  fs::path script = WriteScript(dir.path(), "sleep 600 &\nsleep 600\n");
  std::ofstream(dir.path() / "a.doc") << "x";
  pid_t group = -1;
  std::thread canceller;
  OfficeProcess* self = nullptr;
  OfficeProcess office(
      {.program = script.string(), .timeout = std::chrono::minutes(10), .on_started = [&](pid_t g) {
         group = g;
         // The cancel is sent from on_started, so it cannot come before the process group exists.
         // The 10 minute limit keeps a time-out from being the reason for the end.
         canceller = std::thread([&] { self->Cancel(); });
       }});
  // The callback reads self by reference, so it has to be set before Convert is called.
  self = &office;
  EXPECT_EQ(office.Convert(dir.path() / "a.doc", "pdf", dir.path() / "w", nullptr),
            OfficeOutcome::kCancelled);
  // Joined before the checks that can leave the test, since destroying a joinable std::thread ends
  // the program.
  canceller.join();
  ASSERT_GT(group, 0);
  EXPECT_EQ(testsupport::LiveMembersOnceKilled(group), 0);
  // Stays cancelled until reset.
  EXPECT_EQ(office.Convert(dir.path() / "a.doc", "pdf", dir.path() / "w", nullptr),
            OfficeOutcome::kCancelled);
}

TEST(OfficeProcess, ReportsAMissingProgramAndAFailedRun) {
  testsupport::TempDir dir;
  std::ofstream(dir.path() / "a.doc") << "x";
  OfficeProcess missing({.program = (dir.path() / "no-such-office").string()});
  EXPECT_EQ(missing.Convert(dir.path() / "a.doc", "pdf", dir.path() / "w1", nullptr),
            OfficeOutcome::kNotStarted);
  // The script exits with 0 but writes no output file: a good exit status alone does not count as
  // converted.
  OfficeProcess failing({.program = WriteScript(dir.path(), "exit 0\n").string()});
  EXPECT_EQ(failing.Convert(dir.path() / "a.doc", "pdf", dir.path() / "w2", nullptr),
            OfficeOutcome::kFailed);
  // A missing input gives the same outcome as a missing program, so kNotStarted does not tell the
  // two apart.
  EXPECT_EQ(failing.Convert(dir.path() / "missing.doc", "pdf", dir.path() / "w3", nullptr),
            OfficeOutcome::kNotStarted);
}

}  // namespace
}  // namespace docconv
