// The installer's decisions: the command-line number, the caller test, the
// section by processor and print server, and the queue's device URI.
#include <gtest/gtest.h>

#include "Installer.h"

namespace brenhollow {
namespace {
using namespace std::chrono;

// Leading blanks and a sign are accepted, but anything after the digits spoils the number. The
// limits are those of 32 bits: 2147483647 is kept and 2147483648 gives 0, the same answer as for
// empty text.
TEST(Installer, ParsesTheTokenLikeADecimalNumberOrGivesZero) {
  const std::pair<const char*, int32_t> cases[] = {
      {"123", 123},
      {"  42", 42},
      {"+7", 7},
      {"-15", -15},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"12a", 0},
      {"0x10", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"99999999999999999999", 0},
      {"1 2", 0},
  };
  // The text is printed in quotes so that cases made of blanks can be told apart.
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseToken(text), value) << '"' << text << '"';
}

TEST(Installer, TheCallerTestFollowsTheUtcDateAndNeverPassesZero) {
  // Fixed times keep the test independent of the clock: 00:01 and 23:59 of one UTC day must share
  // a token, and the days on either side must not.
  const auto day = sys_days{year{2026} / 12 / 18};
  const auto morning = day + hours(0) + minutes(1);
  const auto evening = day + hours(23) + minutes(59);
  const int32_t token = CallerToken(morning);
  EXPECT_NE(token, 0);
  EXPECT_EQ(CallerToken(evening), token);
  EXPECT_TRUE(PassesCallerTest(token, evening));
  EXPECT_FALSE(PassesCallerTest(token, day + days(1)));
  EXPECT_NE(CallerToken(day - days(1)), token);
  // ParseToken gives 0 for unreadable input, so 0 must be refused on any day.
  EXPECT_FALSE(PassesCallerTest(0, morning));
  EXPECT_FALSE(PassesCallerTest(token + 1, morning));
}

TEST(Installer, ChoosesTheSectionByProcessorAndServerGeneration) {
  struct Case {
    const char* machine;
    int major;
    const char* section;
    const char* folder;
  };
  // Major number 2 selects the "_vista" sections and NT60, 1 the plain ones and NT50. The aarch64
  // row pins that this machine gets the x86 section.
  const Case cases[] = {
      {"x86_64", 1, "FaxPrinterInstall_amd64", "NT50"},
      {"x86_64", 2, "FaxPrinterInstall_amd64_vista", "NT60"},
      {"i686", 2, "FaxPrinterInstall_x86_vista", "NT60"},
      {"aarch64", 1, "FaxPrinterInstall_x86", "NT50"},
  };
  for (const auto& c : cases) {
    auto s = ChooseSection(c.machine, c.major);
    EXPECT_EQ(s.name, c.section) << c.machine << " " << c.major;
    EXPECT_EQ(s.source_folder, c.folder) << c.machine << " " << c.major;
  }
}

TEST(Installer, DeviceUriCarriesOnlyAPlainAbsoluteFolder) {
  // A blank and a percent sign both need escaping, as %20 and %25, and the folder must come back
  // unchanged.
  const std::filesystem::path folder = "/home/u/My Prints/%x";
  const std::string uri = DeviceUriFor(folder);
  EXPECT_EQ(uri, "quorvane-raster:/home/u/My%20Prints/%25x");
  EXPECT_EQ(FolderOfDeviceUri(uri), folder);
  for (const char* bad : {"relative/dir", "/home/u/../../etc", "/a/./b"}) {
    EXPECT_EQ(DeviceUriFor(bad), "") << bad;
  }
  // "%2E%2E" is ".." once decoded, so dot segments have to be looked for after decoding. A cut-off
  // escape, an encoded null byte, a relative path and a foreign scheme give an empty path too.
  for (const char* bad : {"quorvane-raster:/a/%2E%2E/etc", "quorvane-raster:rel", "ipp:/x",
                          "quorvane-raster:/a%0", "quorvane-raster:/a%00b", ""}) {
    EXPECT_EQ(FolderOfDeviceUri(bad), "") << bad;
  }
}

}  // namespace
}  // namespace brenhollow
