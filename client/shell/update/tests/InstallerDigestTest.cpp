#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "update/InstallerCheck.h"
#include "update/InstallerDigest.h"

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

// With the part file named, the digest reads the bytes back from the file as
// the downloader writes them through its buffered stream: whatever the
// pieces, across a restart that empties the file, and once the file is
// closed. Bytes counted that never reach the file leave no digest at all.
TEST(InstallerDigestTest, ReadsTheBytesBackFromThePartFile) {
  testsupport::TempDir dir("quorvane-digest");
  struct Case {
    const char* name;
    size_t total;
    size_t piece;
    size_t restart_after;  // bytes written before a restart; 0: none
    size_t unwritten;      // bytes counted at the end but never written
  } cases[] = {
      {"nothing", 0, 1, 0, 0},
      {"single bytes", 4099, 1, 0, 0},
      {"pieces as TLS delivers them", (3 << 20) + 17, 16384, 0, 0},
      {"pieces larger than a read-back", (5 << 20) + 3, (1 << 20) + 5, 0, 0},
      {"more than may wait as copies", (24 << 20) + 1, 65536, 0, 0},
      {"restart after some pieces", (3 << 20) + 9, 16384, (2 << 20) + 100, 0},
      {"bytes that never reach the file", (1 << 20) + 1, 16384, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto part = dir.path() / "download.part";
    FILE* file = std::fopen(part.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    update::InstallerDigest digest;
    digest.OnBodyFile(part);
    const auto write = [&](const std::string& bytes) {
      for (size_t at = 0; at < bytes.size(); at += c.piece) {
        const std::string_view piece = std::string_view(bytes).substr(at, c.piece);
        ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), file), piece.size());
        digest.OnBodyBytes(piece);
      }
    };
    if (c.restart_after != 0) {
      write(Bytes(c.restart_after, 3));
      // As a resumed transfer: the file is emptied, then the observer told.
      ASSERT_EQ(std::fflush(file), 0);
      ASSERT_EQ(ftruncate(fileno(file), 0), 0);
      std::rewind(file);
      digest.OnBodyRestart();
    }
    const std::string bytes = Bytes(c.total, static_cast<uint32_t>(c.total));
    write(bytes);
    if (c.unwritten != 0) digest.OnBodyBytes(std::string(c.unwritten, 'x'));
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(digest.Hex(), c.unwritten != 0 ? std::string() : FileDigest(dir, bytes));
  }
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
      {"no size given: the digest decides", file, -1, actual, actual, true},
      {"no size given, other digest", file, -1, std::string(64, '0'), actual, false},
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
