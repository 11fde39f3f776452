/*
 * Decides whether an installer file matches the size and SHA-256 it was described with, and what
 * can vouch for a download before it begins. VerifyInstaller hashes the file from disk, while
 * VerifyInstallerDigest compares a digest the caller already has and looks at the file for its
 * size alone. Both first normalise the expected digest, and a malformed one fails the check. The
 * functions keep no state, so they need no order of calls.
 */
#include "update/InstallerCheck.h"

#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "crypto/Encoding.h"

namespace update {

std::string FileSha256Hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<char> buffer(1 << 16);
  // The last read usually comes up short and ends the loop, but gcount still reports its bytes, so
  // they are hashed before the stream is tested again.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::streamsize got = in.gcount();
    if (got > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(got)) != 1)
      return {};
  }
  // Reaching the end also sets the fail bit, so bad() is what tells a read error from a normal
  // end.
  if (in.bad()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return {};
  return crypto::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

namespace {

// The lower-case form of a digest given as 64 hex digits; empty otherwise.
std::string NormalisedSha256(const std::string& sha256) {
  if (sha256.size() != 64) return {};
  std::string normalised;
  for (char c : sha256) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    normalised.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return normalised;
}

bool HasSize(const std::filesystem::path& file, int64_t expectedSize) {
  if (expectedSize < 0) return true;  // not given
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  return !error && size == static_cast<uintmax_t>(expectedSize);
}

}  // namespace

bool VerifyInstaller(const std::filesystem::path& file, int64_t expectedSize,
                     const std::string& expectedSha256) {
  const std::string expected = NormalisedSha256(expectedSha256);
  if (expected.empty() || !HasSize(file, expectedSize)) return false;
  // A file that could not be read gives an empty digest, which never equals the 64 digits here.
  return FileSha256Hex(file) == expected;
}

bool VerifyInstallerDigest(const std::filesystem::path& file, int64_t expectedSize,
                           const std::string& expectedSha256, const std::string& actualSha256) {
  const std::string expected = NormalisedSha256(expectedSha256);
  if (expected.empty() || !HasSize(file, expectedSize)) return false;
  return actualSha256 == expected;
}

bool IsHttpsUrl(const std::string& url) {
  static constexpr char kScheme[] = "https://";
  if (url.size() < sizeof kScheme - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

InstallerTrust InstallerTrustFor(const std::string& expectedSha256,
                                 const std::string& descriptionUrl,
                                 const std::string& installerUrl) {
  // A well-formed digest decides first, so even a plain http installer link gives kDigest.
  if (!NormalisedSha256(expectedSha256).empty()) return InstallerTrust::kDigest;
  if (IsHttpsUrl(descriptionUrl) && IsHttpsUrl(installerUrl)) return InstallerTrust::kTransport;
  return InstallerTrust::kNone;
}

}  // namespace update
