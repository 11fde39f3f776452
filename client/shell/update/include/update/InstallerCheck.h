// The check a downloaded installer must pass before it is reported complete:
// when the update description gives its SHA-256, the file must have exactly
// that digest (and the size, when that is given too), whatever the link. A
// description without a digest (the published format has none) is trusted
// only when it and the installer both came over https from a server whose
// certificate was verified (the downloader always verifies), never over
// plain http.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace update {

// Lower-case hex SHA-256 of the file; empty when it cannot be read.
std::string FileSha256Hex(const std::filesystem::path& file);

// True only when expectedSha256 has 64 hex digits and the file has exactly
// that digest, and exactly expectedSize bytes unless that is -1 (not given).
bool VerifyInstaller(const std::filesystem::path& file, int64_t expectedSize,
                     const std::string& expectedSha256);

// The same check for a file whose SHA-256 was computed while it was written
// (`actualSha256` in lower-case hex, as FileSha256Hex gives it): only the
// size is taken from the file.
bool VerifyInstallerDigest(const std::filesystem::path& file, int64_t expectedSize,
                           const std::string& expectedSha256, const std::string& actualSha256);

// True for an https URL (scheme in any letter case).
bool IsHttpsUrl(const std::string& url);

// What a download needs before it may start.
enum class InstallerTrust {
  kDigest,     // SHA-256 given: the file is checked against it (and the size, if given)
  kTransport,  // no digest, but description and installer both over https
  kNone,       // neither: the installer must not be fetched
};
InstallerTrust InstallerTrustFor(const std::string& expectedSha256,
                                 const std::string& descriptionUrl,
                                 const std::string& installerUrl);

}  // namespace update
