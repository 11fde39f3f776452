/*
 * Turns a board stream into its stored form and back, and moves whole files between disk and
 * memory. The stored form is a header of magic, a byte set to 1 and the stream length, followed by
 * a zlib body. PackBoardFile and UnpackBoardFile work only in memory and throw BoardFileError,
 * while ReadFileBytes and WriteFileBytes return false and fill an optional error text. The two
 * pairs do not call each other, so a caller joins them.
 */
#include "whiteboard/BoardFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace whiteboard {

namespace {
constexpr uint8_t kMagic[3] = {'Q', 'W', 'B'};
// Deflate cannot expand better than about 1032:1; a header announcing more
// than that over its body is lying.
constexpr uint64_t kMaxInflateRatio = 1032;

bool IsBoardHeader(std::span<const uint8_t> file) {
  return file.size() >= 3 && std::memcmp(file.data(), kMagic, 3) == 0;
}

// Reads errno, so it has to run before close or unlink can overwrite the value; the callers below
// keep that order.
std::string ErrnoText(const char* what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}
}  // namespace

std::vector<uint8_t> PackBoardFile(std::span<const uint8_t> stream) {
  if (stream.size() > kMaxBoardStream) throw BoardFileError("board content too large");
  // compressBound gives the worst case, so compress2 has room even for data that does not shrink.
  uLongf bound = compressBound(static_cast<uLong>(stream.size()));
  std::vector<uint8_t> file(kBoardHeaderSize + bound, 0);
  std::memcpy(file.data(), kMagic, 3);
  file[3] = 1;
  const uint32_t length = static_cast<uint32_t>(stream.size());
  // The length is stored low byte first: 300 bytes (0x12C) become 2C 01 00 00.
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  if (compress2(file.data() + kBoardHeaderSize, &bound, stream.data(),
                static_cast<uLong>(stream.size()), 1) != Z_OK)
    throw BoardFileError("board content could not be compressed");
  // compress2 has replaced bound with the size really used; the rest of the worst-case room is cut
  // off.
  file.resize(kBoardHeaderSize + bound);
  return file;
}

std::vector<uint8_t> UnpackBoardFile(std::span<const uint8_t> file) {
  // Bytes without the magic count as an unpacked stream and come back as they are, including an
  // empty file.
  if (!IsBoardHeader(file)) return {file.begin(), file.end()};
  if (file.size() < kBoardHeaderSize) throw BoardFileError("board file header cut short");
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(file[4 + i]) << (8 * i);
  const std::span<const uint8_t> body = file.subspan(kBoardHeaderSize);
  // Checked before the allocation, so a damaged header cannot ask for a huge buffer. A body of 10
  // bytes may announce at most 10320.
  if (length > kMaxBoardStream || length > body.size() * kMaxInflateRatio)
    throw BoardFileError("board file announces more content than it can hold");
  std::vector<uint8_t> stream(length);
  uLongf produced = length;
  const int result = uncompress(stream.data(), &produced, body.data(),
                                static_cast<uLong>(body.size()));
  // zlib also reports Z_OK when the data ends before the buffer is full, hence the second test.
  if (result != Z_OK || produced != length) throw BoardFileError("board file content damaged");
  return stream;
}

bool ReadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                   std::string* error) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = ErrnoText("cannot open", path);
    return false;
  }
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error) *error = ErrnoText("cannot read", path);
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return true;
}

bool WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                    std::string* error) {
  // The bytes go to a neighbouring file that is renamed at the end, so the old file stays whole
  // until the new one is complete.
  const std::filesystem::path temporary = path.string() + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        0644);
  if (fd < 0) {
    if (error) *error = ErrnoText("cannot create", temporary);
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so each round goes on from done. Empty input skips the
  // loop and yields an empty file.
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  // fsync comes before the rename, so the final name does not point at data that has not reached
  // the disk.
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  if (!written && error) *error = ErrnoText("cannot write", temporary);
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    if (written && error) *error = ErrnoText("cannot replace", path);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace whiteboard
