// Keys of the update record "updater.xml" that hold what a downloaded
// installer is checked against before it is started (the other keys of the
// record are in properties/SettingsKeys.h).
#pragma once

namespace update::keys {

inline constexpr char kDownloadedInstallerSize[] = "update_downloaded_installer_size";
inline constexpr char kDownloadedInstallerSha256[] = "update_downloaded_installer_sha256";

}  // namespace update::keys
