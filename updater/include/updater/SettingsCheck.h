// What the updater needs from its program folder before it can check for an
// update: the update record "updater.xml" (where the update description is,
// and the running version) and the CA file that "quorvane.xml" names for the
// update server, when it names one.
#pragma once

#include <filesystem>
#include <string>

namespace updater {

inline constexpr char kRecordFile[] = "updater.xml";

// Empty when everything is there; otherwise the message that says what is
// missing and where it is looked for. `caFile`: the CA file the deployment
// settings name (empty: none named, the system's store).
std::string MissingSettingsText(const std::filesystem::path& programDir,
                                const std::filesystem::path& caFile);

}  // namespace updater
