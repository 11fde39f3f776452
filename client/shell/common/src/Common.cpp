/*
 * Turns accounts and folder names into folders under the data root and wraps POSIX calls for
 * listing, reading, writing and deleting, next to small helpers for web addresses, maps and system
 * texts. A folder getter joins its path, passes outside names through SafeFolderName and lets
 * MakeFolders create what is missing; a failure there leads to the process's fallback folder.
 * Listing and deleting share ReadEntries, which reports links as links, so neither descends into a
 * linked folder. The fallback path is the only state kept between calls.
 */
#include "shell/Common.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "os/Guid.h"
#include "os/Md5.h"
#include "os/Paths.h"
#include "os/Shell.h"
#include "os/SystemInfo.h"

namespace CommonUI {
namespace {

constexpr const char* kUsersFolder = "Users";
constexpr const char* kSharedAccount = "All Users";

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the folder and any missing parent, one level at a time (mode 0700);
// true when it is a folder afterwards.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  std::size_t slash = path.find_last_of('/');
  // Parents come first: for "/a/b/c" with only "/a" present, the calls go back to "/a", then make
  // "/a/b", then "c". A slash at position 0 ends the recursion, since the root needs no making.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  if (mkdir(path.c_str(), 0700) == 0) return true;
  // Another thread or process may have made the folder since the check above, which counts as
  // success; a plain file of that name does not.
  return errno == EEXIST && IsFolder(path);
}

std::string Join(const std::string& parent, const std::string& name) {
  if (!parent.empty() && parent.back() == '/') return parent + name;
  return parent + "/" + name;
}

// Made or found, else the fallback folder.
std::string FolderOrFallback(const std::string& path) {
  return MakeFolders(path) ? path : CCommon::FallbackDir();
}

std::string UsersDir() { return Join(CCommon::GetDataRoot(), kUsersFolder); }

// A Windows-style wildcard: "*.*" is every name.
bool MatchesPattern(const std::string& pattern, const std::string& name) {
  // Handled before fnmatch, which would demand a real dot for "*.*" and so miss a name such as
  // "README". In other patterns fnmatch also gives brackets and backslashes a special meaning.
  if (pattern == "*.*" || pattern == "*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

struct Entry {
  std::string name;
  bool folder;  // a real folder (not a link to one)
  bool link;    // a symbolic link
};

std::vector<Entry> ReadEntries(const std::string& folder) {
  std::vector<Entry> entries;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened looks the same to callers as an empty one.
  if (dir == nullptr) return entries;
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // lstat describes the link itself, so a link to a folder gets folder false and link true. An
    // entry that vanished since readdir is left out.
    if (lstat(Join(folder, name).c_str(), &info) != 0) continue;
    entries.push_back({name, S_ISDIR(info.st_mode), S_ISLNK(info.st_mode)});
  }
  closedir(dir);
  return entries;
}

// Meaningful only for an entry already known to be a link: stat follows it, and a dangling link
// gives false.
bool IsLinkToFolder(const std::string& path) { return IsFolder(path); }

bool HasScheme(const std::string& address, const char* scheme) {
  std::string prefix = std::string(scheme) + ":";
  if (address.size() <= prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string CCommon::FallbackDir() {
  static std::once_flag once;
  static std::string fallback;
  std::call_once(once, [] {
    std::string pattern = "/tmp/quorvane-fallback-XXXXXX";
    // mkdtemp writes the final name over the X's in place, hence the writable string. Running once
    // gives every caller in the process the same folder.
    if (mkdtemp(pattern.data()) != nullptr) fallback = pattern;
  });
  return fallback;
}

std::string CCommon::SafeFolderName(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string safe;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool escape =
        c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || (i == 0 && c == '.');
    // '%' is escaped too, so different names stay different: "a/b" becomes "a%2Fb", while a
    // literal "a%2Fb" becomes "a%252Fb". Escaping just the first dot is enough to defuse "..",
    // which is stored as "%2E.".
    if (escape) {
      safe.push_back('%');
      safe.push_back(kHex[c >> 4]);
      safe.push_back(kHex[c & 0xF]);
    } else {
      safe.push_back(static_cast<char>(c));
    }
  }
  return safe;
}

std::string CCommon::GetModuleDir(const std::string& relativePath) {
  std::string relative = relativePath;
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  return Join(os::ExecutableDir().string(), relative);
}

std::string CCommon::GetDataRoot() {
  std::string path = Join(os::RoamingAppDataDir().string(), "Quorvane");
  if (!MakeFolders(path)) return FallbackDir();
  return FolderOrFallback(Join(path, "Quorvane Standard"));
}

std::string CCommon::GetUserDataDir(const std::string& account) {
  std::string users = UsersDir();
  // The users folder is made even when the account is empty; the account is looked at afterwards.
  if (!MakeFolders(users) || account.empty()) return FallbackDir();
  return FolderOrFallback(Join(users, SafeFolderName(account)));
}

std::string CCommon::GetUserSubDir(const std::string& account, const std::string& subFolder) {
  std::string users = UsersDir();
  // Each failure gives the fallback folder itself, with neither the account nor the sub-folder
  // appended.
  if (!MakeFolders(users) || account.empty() || subFolder.empty()) return FallbackDir();
  std::string accountDir = Join(users, SafeFolderName(account));
  if (!MakeFolders(accountDir)) return FallbackDir();
  return FolderOrFallback(Join(accountDir, SafeFolderName(subFolder)));
}

std::string CCommon::GetTempImagesDir() {
  std::string shared = GetUserDataDir(kSharedAccount);
  return FolderOrFallback(Join(shared, "TempImages"));
}

std::string CCommon::MakeSubDir(const std::string& parent, const std::string& name) {
  if (name.empty()) return {};
  std::string path = Join(parent, SafeFolderName(name));
  // Unlike the getters, this reports failure as an empty text; GetUpdateDir and GetDebugDir turn
  // that into the fallback folder.
  return MakeFolders(path) ? path : std::string();
}

std::string CCommon::GetUpdateDir() {
  std::string path = MakeSubDir(GetDataRoot(), "Update");
  return path.empty() ? FallbackDir() : path;
}

std::string CCommon::GetDebugDir() {
  std::string path = MakeSubDir(GetDataRoot(), "Debug");
  return path.empty() ? FallbackDir() : path;
}

std::string CCommon::NewGuidString(bool withoutBraces) {
  std::string text = os::GuidToString(os::NewGuid());
  // Relies on the text starting and ending with a brace: of 38 characters, the 36 between them are
  // kept.
  return withoutBraces ? text.substr(1, text.size() - 2) : text;
}

std::vector<std::string> CCommon::ListFilesRecursive(const std::string& folder,
                                                     const std::string& pattern) {
  std::vector<std::string> files;
  for (const auto& entry : ReadEntries(folder)) {
    std::string path = Join(folder, entry.name);
    if (entry.folder) {
      // Folders are found by the same pattern as files, as the search sees them.
      if (entry.name.front() == '.' || !MatchesPattern(pattern, entry.name)) continue;
      // With "*.png" a folder "old.png" is searched and "old" is not. The results keep the order
      // in which readdir gives the entries; nothing is sorted.
      auto inner = ListFilesRecursive(path, pattern);
      files.insert(files.end(), inner.begin(), inner.end());
    } else if (entry.link && IsLinkToFolder(path)) {
      continue;
    } else if (MatchesPattern(pattern, entry.name)) {
      // A leading dot excludes folders but not files. Links to files and dangling links are listed
      // as well.
      files.push_back(path);
    }
  }
  return files;
}

std::vector<std::string> CCommon::ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : ReadEntries(folder)) {
    if (entry.folder && entry.name.front() != '.') names.push_back(entry.name);
  }
  return names;
}

void CCommon::DeleteFolderTree(const std::string& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    unlink(folder.c_str());  // a link given as the folder: only the link goes
    return;
  }
  // A folder without write or search permission could not be emptied.
  if ((info.st_mode & S_IRWXU) != S_IRWXU) chmod(folder.c_str(), info.st_mode | S_IRWXU);
  // The entries are collected and the directory closed before anything is removed, so deleting
  // cannot disturb the reading and deep trees do not pile up open handles.
  for (const auto& entry : ReadEntries(folder)) {
    std::string path = Join(folder, entry.name);
    if (entry.folder) {
      DeleteFolderTree(path);
    } else {
      unlink(path.c_str());
    }
  }
  // rmdir removes only an empty folder, so an entry that could not be deleted keeps its parents in
  // place too.
  rmdir(folder.c_str());
}

int64_t CCommon::ReadWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>& bytes) {
  // Cleared first, so no failure below leaves the caller with bytes of an earlier read.
  bytes.reset();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  // Folders, devices and pipes are refused along with empty files. The size taken here fixes the
  // buffer, so bytes appended later are not read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    close(fd);
    return 0;
  }
  const int64_t size = info.st_size;
  auto buffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(size));
  int64_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer.get() + done, static_cast<std::size_t>(size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // cut short or failed: keep what was read
    done += got;
  }
  close(fd);
  if (done > 0) bytes = std::move(buffer);
  return done;
}

int64_t CCommon::WriteWholeFile(const std::string& path, const uint8_t* bytes, int64_t count) {
  // The old content is gone from here on, even if a later write fails or `bytes` is null. Mode
  // 0600 applies only to a newly created file; an existing one keeps its own.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  int64_t done = 0;
  // One write may take less than offered: with 10 bytes and 6 accepted, the next round offers the
  // remaining 4.
  while (bytes != nullptr && done < count) {
    ssize_t put = write(fd, bytes + done, static_cast<std::size_t>(count - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;  // disk full or failed: report what was written
    done += put;
  }
  if (fsync(fd) != 0) done = 0;  // not stored: nothing counts as written
  close(fd);
  return done;
}

bool CCommon::OpenWebPage(const std::string& address) {
  // Other schemes and relative paths never reach the desktop handler. OpenInDefaultBrowser is
  // narrower still and also refuses ftp, mailto and paths.
  bool allowed = HasScheme(address, "http") || HasScheme(address, "https") ||
                 HasScheme(address, "ftp") || HasScheme(address, "mailto") ||
                 (!address.empty() && address.front() == '/');
  if (!allowed) return false;
  return os::OpenWithDesktopHandler(address);
}

bool CCommon::OpenInDefaultBrowser(const std::string& address) {
  if (!HasScheme(address, "http") && !HasScheme(address, "https")) return false;
  return os::OpenWithDesktopHandler(address);
}

// This platform stands for the newer system: menus in the larger face,
// translucent, and notice cards that fade.
bool CCommon::IsVistaOrLater() { return true; }

std::string CCommon::GetWindowsName() {
  auto kernel = os::GetKernelVersion();
  if (!kernel) return {};
  return kernel->sysname + " " + kernel->release + " (" + kernel->machine + ")";
}

std::string CCommon::GetVersionInfoHtml() {
  auto kernel = os::GetKernelVersion();
  if (!kernel) return {};
  return "sysname=" + kernel->sysname + "<br/>release=" + kernel->release +
         "<br/>version=" + kernel->version + "<br/>machine=" + kernel->machine;
}

// The labels are field names of the Windows SYSTEM_INFO structure, filled with this machine's
// values.
std::string CCommon::GetSystemInfoHtml() {
  auto cpu = os::GetProcessorInfo();
  std::ostringstream html;
  html << "dwPageSize=" << cpu.pageSize << "<br/>dwActiveProcessorMask=" << cpu.activeProcessorMask
       << "<br/>dwNumberOfProcessors=" << cpu.processorCount
       << "<br/>dwProcessorType=" << cpu.processorType
       << "<br/>dwAllocationGranularity=" << cpu.allocationGranularity
       << "<br/>wProcessorLevel=" << cpu.processorLevel
       << "<br/>wProcessorRevision=" << cpu.processorRevision;
  return html.str();
}

}  // namespace CommonUI

std::string GetMapString(std::map<std::string, std::string>& map, const std::string& key) {
  return map[key];
}

bool GetMapInt(const std::map<std::string, std::string>& map, const std::string& key,
               int32_t& value) {
  if (key.empty()) return false;
  auto found = map.find(key);
  if (found == map.end()) {
    value = 0;
    return false;
  }
  std::istringstream in(found->second);
  // Stays 0 when the text holds no number, and the result is still true: "12ab" gives 12, "abc"
  // gives 0. A number too large for 32 bits gives the nearest limit, 2147483647.
  int32_t number = 0;
  in >> number;
  value = number;
  return true;
}

bool LoadSystemMd5() {
  try {
    // Comparing with a known digest makes a wrong result count as unavailable, just like an
    // exception.
    return os::Md5Hex("") == "d41d8cd98f00b204e9800998ecf8427e";
  } catch (const std::exception&) {
    return false;
  }
}
