// What the updater needs before it can check for an update: the user's update
// record (where the update description is, and the running version; it starts
// from the "updater.xml" the deployment puts in the program folder, see
// update::UserUpdateRecord) and the CA file that "quorvane.xml" names for the
// update server, when it names one.
#pragma once

#include <filesystem>
#include <string>

namespace updater {

inline constexpr char kRecordFile[] = "updater.xml";

// Empty when everything is there; otherwise the message that says what is
// missing and where it is looked for (a record that is not there at all is
// looked for in the program folder, where a deployment puts it). `record`:
// the user's update record; `caFile`: the CA file the deployment settings
// name (empty: none named, the system's store).
std::string MissingSettingsText(const std::filesystem::path& programDir,
                                const std::filesystem::path& record,
                                const std::filesystem::path& caFile);

}  // namespace updater
