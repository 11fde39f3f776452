// Keys of the update record "updater.xml".
#pragma once

namespace update::keys {

inline constexpr char kCurrentVersion[] = "update_current_version";
inline constexpr char kUpdateUrl[] = "update_update_url";
inline constexpr char kNeedToInstall[] = "update_need_to_install";
inline constexpr char kDownloadedVersion[] = "update_downloaded_version";
inline constexpr char kDownloadedInstaller[] = "update_downloaded_installer";
inline constexpr char kExistInstaller[] = "update_exist_installer";
// What the downloaded installer is checked against before it is started.
inline constexpr char kDownloadedInstallerSize[] = "update_downloaded_installer_size";
inline constexpr char kDownloadedInstallerSha256[] = "update_downloaded_installer_sha256";

}  // namespace update::keys
