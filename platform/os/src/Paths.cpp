/*
 * Finds the folders the program uses, from environment variables first and from defaults
 * otherwise. The data, config and runtime folders honour their XDG variables only when absolute;
 * the first two otherwise fall back to places under HomeDir. RuntimeDir is the only one that
 * creates a folder, and it throws when the default one is not private.
 */
#include "os/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace os {
namespace {

// An environment folder counts only when it is an absolute path (XDG rule).
std::filesystem::path AbsoluteFromEnv(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return {};
  return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path HomeDir() {
  if (auto home = AbsoluteFromEnv("HOME"); !home.empty()) return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return std::filesystem::path(found->pw_dir);
  }
  return std::filesystem::path("/");
}

std::filesystem::path RoamingAppDataDir() {
  if (auto dir = AbsoluteFromEnv("XDG_DATA_HOME"); !dir.empty()) return dir;
  return HomeDir() / ".local" / "share";
}

std::filesystem::path ConfigDir() {
  if (auto dir = AbsoluteFromEnv("XDG_CONFIG_HOME"); !dir.empty()) return dir;
  return HomeDir() / ".config";
}

std::filesystem::path RuntimeDir() {
  if (auto dir = AbsoluteFromEnv("XDG_RUNTIME_DIR"); !dir.empty()) return dir;
  std::filesystem::path dir = "/tmp/quorvane-" + std::to_string(getuid());
  // The result is ignored because the folder may exist already; the check below decides.
  mkdir(dir.c_str(), 0700);
  // Another user may have made the folder first: use it only when it is ours
  // and private.
  struct stat info {};
  // lstat does not follow a symbolic link, so a link under this name fails the directory test.
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 0077) != 0) {
    throw std::runtime_error("no private runtime folder: " + dir.string());
  }
  return dir;
}

std::filesystem::path ExecutablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path on failure makes ExecutableDir empty too.
  return error ? std::filesystem::path() : path;
}

std::filesystem::path ExecutableDir() { return ExecutablePath().parent_path(); }

std::filesystem::path ProgramDir() {
  if (const char* dir = std::getenv("QUORVANE_PROGRAM_DIR"); dir != nullptr && *dir != '\0') {
    return dir;
  }
  return ExecutableDir();
}

}  // namespace os
