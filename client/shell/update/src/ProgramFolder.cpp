/*
 * Derives names from the folder a program sits in, so that different spellings of one path give
 * the same name. ProgramFolderKey hashes the normalised path, and the other two functions put
 * their own prefix before that key.
 */
#include "update/ProgramFolder.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

namespace update {

std::string ProgramFolderKey(const std::filesystem::path& programDir) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::weakly_canonical(programDir, ec);
  // This fallback tidies dots and doubled slashes but does not resolve symbolic links.
  if (ec) folder = std::filesystem::absolute(programDir, ec).lexically_normal();
  // "/opt/q/" and "/opt/q" are one folder.
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // FNV-1a: stable across processes and builds, unlike std::hash.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  // 16 hex digits, padded with zeros, and the closing NUL.
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
  return key;
}

std::string FolderInstanceMutexName(const std::filesystem::path& programDir) {
  return "QuorvaneInstanceMutex-" + ProgramFolderKey(programDir);
}

std::string ProgramFolderGroup(const std::filesystem::path& programDir) {
  return "QuorvaneProgramFolder-" + ProgramFolderKey(programDir);
}

}  // namespace update
