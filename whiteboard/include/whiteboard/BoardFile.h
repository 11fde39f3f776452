// The board file container (".qwb"): a canvas's archive stream compressed
// with zlib behind a 12-byte header — "QWB", a flag byte (1; 3 when written
// with a password), the stream length (unsigned 32-bit, little-endian) and
// four reserved zero bytes. A file without the magic is a bare stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace whiteboard {

// A board file whose header or compressed body does not hold together.
class BoardFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr size_t kBoardHeaderSize = 12;
// The longest archive stream a board file may announce.
inline constexpr uint64_t kMaxBoardStream = 512ull << 20;

// The file bytes for an archive stream (zlib level 1, flag 1).
std::vector<uint8_t> PackBoardFile(std::span<const uint8_t> stream);
// The archive stream of a board file's bytes. A file starting with "QWB"
// must carry a whole header, announce at most kMaxBoardStream bytes (and no
// more than zlib can produce from the body), and inflate to exactly that
// length; anything else throws BoardFileError. Other files are bare streams.
std::vector<uint8_t> UnpackBoardFile(std::span<const uint8_t> file);

// Whole files; false (and errno-style text in error) when the file cannot
// be read or written. The write goes to a temporary file renamed over the
// target, so a failed save leaves the old file as it was.
bool ReadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                   std::string* error = nullptr);
bool WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                    std::string* error = nullptr);

}  // namespace whiteboard
