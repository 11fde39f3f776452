// The update record "updater.xml": what the updater last downloaded and what
// the installed program is. An XML properties file:
//   <properties><property key="update_current_version">3.5.1.10227</property>…</properties>
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "update/Version.h"

namespace update {

struct UpdateRecord {
  bool loaded = false;    // set when the whole record was read
  std::string updateUrl;  // where the update description is fetched
  Version currentVersion{};
  bool needToInstall = false;
  bool installerExists = false;
  Version downloadedVersion{};
  std::filesystem::path downloadedInstaller;
  // What the downloaded installer was checked against (from the update
  // description); the installer is checked again before it is started.
  int64_t downloadedInstallerSize = -1;
  std::string downloadedInstallerSha256;

  // Reads the record. 0 when the file opens and the current version (four
  // numbers), the update URL and both flags read; -1 otherwise (loaded stays
  // false). The downloaded version, installer and its check values are taken
  // when present.
  int Load(const std::filesystem::path& path);
  // Writes every key (other keys of the file are kept) through a temporary
  // file renamed over the record, so a crash never leaves half a file. 0 or -1.
  int Save(const std::filesystem::path& path) const;
};

// Where this user's update record is: "updater.xml" in `userDir` (the data
// root's "Update" folder, in the user's XDG data folder), which the programs
// may write also when their own folder is read-only, as an installed one is.
// The record a deployment puts beside the programs is where it starts from:
// it is copied there when the user has none yet or the program folder's is
// newer (a new installation or deployment). The user's record is returned
// whether or not it exists.
std::filesystem::path UserUpdateRecord(const std::filesystem::path& programDir,
                                       const std::filesystem::path& userDir);

}  // namespace update
