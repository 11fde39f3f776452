// CommonUI::CCommon: where the program keeps its data on disk, folder and
// whole-file helpers, GUID texts, opening web pages, and the system
// description of crash reports. No state between calls; any thread.
//
// Folders (paths with '/', without a trailing separator):
//   data root      $XDG_DATA_HOME/Quorvane/Quorvane Standard
//   users          <data root>/Users
//   account        <users>/<account>
//   shared         <users>/All Users, its TempImages folder
//   update, debug  <data root>/Update, <data root>/Debug
// Getters create missing folders (mode 0700). They never fail: when a folder
// cannot be made, a private fallback folder of this process
// (/tmp/quorvane-fallback-XXXXXX, mode 0700) stands in for it.
//
// An account or folder name is one path component: '/', '\\', '%', control
// characters and a leading '.' are written as %XX, so no text can reach a
// folder outside its parent. An empty account gets the fallback folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CommonUI {

class CCommon {
 public:
  // Program folder + "/" + relative path ('\\' taken as '/'); nothing checked.
  static std::string GetModuleDir(const std::string& relativePath);
  static std::string GetDataRoot();
  static std::string GetUserDataDir(const std::string& account);
  static std::string GetUserSubDir(const std::string& account, const std::string& subFolder);
  static std::string GetTempImagesDir();
  static std::string GetUpdateDir();
  static std::string GetDebugDir();
  // parent + "/" + name, created when missing; empty when it cannot be made.
  static std::string MakeSubDir(const std::string& parent, const std::string& name);
  // The fallback folder that stands in for folders that cannot be made.
  static std::string FallbackDir();
  // An account or folder name as the single path component it is stored under.
  static std::string SafeFolderName(const std::string& name);

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case; without braces on
  // request.
  static std::string NewGuidString(bool withoutBraces);

  // Full paths of the files under `folder` whose names match the wildcard
  // pattern ('*', '?'; "*.*" matches every name; case ignored). Sub-folders
  // that the same pattern matches are searched where they stand; folders
  // whose names begin with '.' and symbolic links to folders are skipped.
  static std::vector<std::string> ListFilesRecursive(const std::string& folder,
                                                     const std::string& pattern);
  // Names of the sub-folders not beginning with '.'.
  static std::vector<std::string> ListFolder(const std::string& folder);
  // Deletes the folder with everything in it; symbolic links are removed, not
  // followed. Failures are ignored.
  static void DeleteFolderTree(const std::string& folder);

  // Reads the whole file into a new buffer; the number of bytes read, 0 (and
  // no buffer) for an empty or unreadable file. A file that ends early gives
  // the bytes read.
  static int64_t ReadWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>& bytes);
  // Writes (truncating) and flushes to disk; the number of bytes written,
  // which is less than `count` when the disk refuses more; 0 when the file
  // cannot be opened or the data could not be stored.
  static int64_t WriteWholeFile(const std::string& path, const uint8_t* bytes, int64_t count);

  // Opens an http, https, ftp or mailto address, or an absolute path, with
  // the desktop's handler (one argument, no shell). False for anything else
  // or when no handler could be started.
  static bool OpenWebPage(const std::string& address);
  // Opens an http or https address with the desktop's handler.
  static bool OpenInDefaultBrowser(const std::string& address);

  // Windows version facts: none on this platform (false, "").
  static bool IsVistaOrLater();
  // "Linux <release> (<machine>)"; empty when the system cannot be asked.
  static std::string GetWindowsName();
  // The kernel's identity as "name=value<br/>" rows.
  static std::string GetVersionInfoHtml();
  // "dwPageSize=%d<br/>dwActiveProcessorMask=%d<br/>…" from this machine.
  static std::string GetSystemInfoHtml();
};

}  // namespace CommonUI

// The value under `key`; a missing key is inserted with an empty value.
std::string GetMapString(std::map<std::string, std::string>& map, const std::string& key);
// Reads the value as a decimal integer (leading blanks skipped, reading stops
// at the first character that is not part of the number). Empty key: false,
// `value` untouched. Missing key: false and 0. Otherwise true.
bool GetMapInt(const std::map<std::string, std::string>& map, const std::string& key,
               int32_t& value);
// Checks that the MD5 digest (os/Md5.h) is available; true when it is.
bool LoadSystemMd5();
