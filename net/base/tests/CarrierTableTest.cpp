/*
 * Checks how carrier range files become address ranges and how an address is matched to a carrier.
 * The parser is tested on plain strings, loading and lookup on small files in a temporary
 * directory, and the shipped files by comparing their range count with their line count.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "net/base/CarrierTable.h"

namespace network::base {
namespace {

using Range = CarrierTable::Range;

// Puts the first octet in the highest byte: Ip(10, 8, 1, 0) is 0x0A080100.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Each expected range is a network and its mask. A prefix of 23 leaves 32 - 23 = 9 low bits clear,
// hence 0xFFFFFE00. Where a bad line is followed by a good one, the good one must be missing from
// the result, which shows that parsing stopped instead of skipping the line.
TEST(CarrierTableTest, ParseCases) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Range> expected;
  };
  const std::vector<Case> cases = {
      {"two lines",
       "10.8.1.0/24\n10.8.2.0/23\n",
       {{Ip(10, 8, 1, 0), 0xFFFFFF00u}, {Ip(10, 8, 2, 0), 0xFFFFFE00u}}},
      {"carriage returns and both",
       "1.2.3.0/24\r5.6.0.0/16\r\n",
       {{Ip(1, 2, 3, 0), 0xFFFFFF00u}, {Ip(5, 6, 0, 0), 0xFFFF0000u}}},
      {"last line without its end is not used",
       "10.0.0.0/8\n11.0.0.0/8",
       {{Ip(10, 0, 0, 0), 0xFF000000u}}},
      {"blank line between ranges",
       "10.0.0.0/8\n\n11.0.0.0/8\n",
       {{Ip(10, 0, 0, 0), 0xFF000000u}, {Ip(11, 0, 0, 0), 0xFF000000u}}},
      {"separators are interchangeable", "10/8/1.0.24\n", {{Ip(10, 8, 1, 0), 0xFFFFFF00u}}},
      {"prefix 0 and 32", "0.0.0.0/0\n1.2.3.4/32\n", {{0, 0}, {Ip(1, 2, 3, 4), 0xFFFFFFFFu}}},
      {"space before a number is skipped", " 10.0.0.0/8\n", {{Ip(10, 0, 0, 0), 0xFF000000u}}},
      // Malformed lines end the parse; the ranges before them stay.
      {"two separators in a row",
       "10.0.0.0/8\n10..1.0/24\n11.0.0.0/8\n",
       {{Ip(10, 0, 0, 0), 0xFF000000u}}},
      {"separator at line start", "10.0.0.0/8\n/1.0.0.0/8\n", {{Ip(10, 0, 0, 0), 0xFF000000u}}},
      {"separator at line end", "10.0.0.0/8\n1.0.0.0/\n", {{Ip(10, 0, 0, 0), 0xFF000000u}}},
      {"prefix above 32", "10.0.0.0/8\n1.0.0.0/33\n12.0.0.0/8\n", {{Ip(10, 0, 0, 0), 0xFF000000u}}},
      {"prefix far above 32", "1.0.0.0/999\n", {}},
      {"octet above 255", "10.0.0.0/8\n256.0.0.0/8\n", {{Ip(10, 0, 0, 0), 0xFF000000u}}},
      {"number longer than three characters",
       "10.0.0.0/8\n0010.0.0.0/8\n",
       {{Ip(10, 0, 0, 0), 0xFF000000u}}},
      {"five numbers before the prefix", "1.2.3.4.5/8\n", {}},
      {"three numbers before the prefix", "1.2.3/8\n", {}},
      {"no prefix", "1.2.3.4\n", {}},
      {"negative number", "-1.0.0.0/8\n", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since all cases share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CarrierTable::Parse(c.text), c.expected);
  }
}

// Gives each test its own directory, named after the process and the test, so runs side by side do
// not overwrite each other's files.
class CarrierFiles : public ::testing::Test {
 protected:
  CarrierFiles() {
    dir_ = std::filesystem::temp_directory_path() /
           ("qv-carriers-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  ~CarrierFiles() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // Binary mode keeps line ends as written. The temporary stream closes at the end of the
    // statement, so the file is complete before Load reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(CarrierFiles, FindCases) {
  CarrierTable table;
  // Loaded first although its name sorts second: the address found in both carriers then proves
  // that name order decides, not load order.
  EXPECT_EQ(table.Load("ChinaUnicom", Write("u.ips", "10.8.0.0/16\n")), 1u);
  EXPECT_EQ(table.Load("ChinaTelecom", Write("t.ips", "10.8.1.0/24\n10.8.2.0/23\n255.0.0.0/8\n")),
            3u);
  struct Case {
    const char* ip;
    const char* carrier;
  };
  const Case cases[] = {
      {"10.8.3.7", "ChinaTelecom"},
      {"10.8.4.1", "ChinaUnicom"},  // only in the other carrier's /16
      {"10.9.0.1", "unknown"},
      {"10.8.1.9", "ChinaTelecom"},  // in both: the first carrier in name order
      {"not an address", "unknown"},
      {"255.255.255.255", "ChinaTelecom"},  // searched like any other address
  };
  for (const Case& c : cases) EXPECT_EQ(table.Find(c.ip), c.carrier) << c.ip;
}

TEST_F(CarrierFiles, LoadRules) {
  CarrierTable table;
  // A missing file yields 0 and leaves the carrier without ranges, so the later load under the
  // same name still works.
  EXPECT_EQ(table.Load("ChinaTelecom", (dir_ / "missing.ips").string()), 0u);
  EXPECT_EQ(table.Find("10.8.3.7"), "unknown");
  EXPECT_EQ(table.Load("ChinaTelecom", Write("a.ips", "10.8.2.0/23\n")), 1u);
  // A carrier that already has ranges is not loaded again.
  EXPECT_EQ(table.Load("ChinaTelecom", Write("b.ips", "20.0.0.0/8\n")), 0u);
  // The first address lies just past the loaded /23, the second only in the file that was turned
  // down.
  EXPECT_EQ(table.Find("10.8.4.1"), "unknown");
  EXPECT_EQ(table.Find("20.1.1.1"), "unknown");
  ASSERT_NE(table.Ranges("ChinaTelecom"), nullptr);
  EXPECT_EQ(table.Ranges("ChinaTelecom")->size(), 1u);
}

// The shipped range files parse completely.
TEST(CarrierResources, ShippedFilesParse) {
  for (const char* name : {"ChinaTelecom.ips", "ChinaUnicom.ips"}) {
    const std::string path = std::string(QV_RESOURCES_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    // Without this an empty file would pass, with 0 ranges for 0 lines.
    EXPECT_GT(lines, 0u);
    // Parsing ends at the first malformed line, so one bad line makes the count fall short. A
    // blank line or a last line without its end would fail here as well.
    EXPECT_EQ(CarrierTable::Parse(text).size(), lines) << name;
  }
}

}  // namespace
}  // namespace network::base
