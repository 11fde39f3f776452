// The check a downloaded installer must pass before it is reported complete
// and again before it is started: its size and SHA-256 must equal what the
// update description gave. An installer without both values never passes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace update {

// Lower-case hex SHA-256 of the file; empty when it cannot be read.
std::string FileSha256Hex(const std::filesystem::path& file);

// True only when expectedSize >= 0, expectedSha256 has 64 hex digits, and the
// file has exactly that size and digest.
bool VerifyInstaller(const std::filesystem::path& file, int64_t expectedSize,
                     const std::string& expectedSha256);

}  // namespace update
