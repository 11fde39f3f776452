#include "update/InstallerDigest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "update/InstallerCheck.h"

namespace {

std::string Bytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
  return bytes;
}

std::string FileDigest(const testsupport::TempDir& dir, const std::string& bytes) {
  const auto file = dir.path() / "bytes";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return update::FileSha256Hex(file);
}

// The digest taken piece by piece as a download writes is the file's digest,
// whatever the pieces: none, tiny ones, ones larger than a gathered piece,
// and more than the hand-over holds at once (the writer waits for room).
TEST(InstallerDigestTest, EqualsTheDigestOfTheWrittenFile) {
  testsupport::TempDir dir("quorvane-digest");
  struct Case {
    const char* name;
    size_t total;
    size_t piece;
  } cases[] = {
      {"nothing", 0, 1},
      {"one byte", 1, 1},
      {"single bytes", 4099, 1},
      {"pieces as TLS delivers them", (3 << 20) + 17, 16384},
      {"pieces larger than a gathered one", (5 << 20) + 3, (1 << 20) + 5},
      {"more than may wait at once", (24 << 20) + 1, 65536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Bytes(c.total, static_cast<uint32_t>(c.total));
    update::InstallerDigest digest;
    for (size_t at = 0; at < bytes.size(); at += c.piece)
      digest.OnBodyBytes(std::string_view(bytes).substr(at, c.piece));
    EXPECT_EQ(digest.Hex(), FileDigest(dir, bytes));
    // Asking again changes nothing.
    EXPECT_EQ(digest.Hex(), FileDigest(dir, bytes));
  }
}

// A transfer that starts again from its first byte starts the digest again.
TEST(InstallerDigestTest, RestartForgetsTheEarlierBytes) {
  testsupport::TempDir dir("quorvane-digest");
  const std::string first = Bytes((2 << 20) + 11, 1);
  const std::string second = Bytes((3 << 20) + 5, 2);
  update::InstallerDigest digest;
  for (size_t at = 0; at < first.size(); at += 16384)
    digest.OnBodyBytes(std::string_view(first).substr(at, 16384));
  digest.OnBodyRestart();
  for (size_t at = 0; at < second.size(); at += 16384)
    digest.OnBodyBytes(std::string_view(second).substr(at, 16384));
  EXPECT_EQ(digest.Hex(), FileDigest(dir, second));
  digest.OnBodyRestart();
  EXPECT_EQ(digest.Hex(), FileDigest(dir, ""));
}

// The check with a digest taken while writing: the size still comes from the
// file, the expected digest must be 64 hex digits in either case.
TEST(InstallerDigestTest, CheckWithADigestTakenWhileWriting) {
  testsupport::TempDir dir("quorvane-digest");
  const std::string bytes = Bytes(1000, 9);
  const std::string actual = FileDigest(dir, bytes);
  const auto file = dir.path() / "bytes";
  std::string upper = actual;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::filesystem::path file;
    int64_t size;
    std::string expected;
    std::string actual;
    bool ok;
  } cases[] = {
      {"matching", file, 1000, actual, actual, true},
      {"expected digest in upper case", file, 1000, upper, actual, true},
      {"other digest", file, 1000, std::string(64, '0'), actual, false},
      {"digest not taken", file, 1000, actual, "", false},
      {"file of another size", file, 999, actual, actual, false},
      {"no size", file, -1, actual, actual, false},
      {"expected digest too short", file, 1000, actual.substr(1), actual.substr(1), false},
      {"expected digest not hex", file, 1000, std::string(64, 'g'), std::string(64, 'g'), false},
      {"file gone", dir.path() / "missing", 1000, actual, actual, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(update::VerifyInstallerDigest(c.file, c.size, c.expected, c.actual), c.ok);
  }
}

}  // namespace
