// The certificate authority a deployment's servers are verified against:
// "app_net_ca_file" in the program folder's "quorvane.xml". The client's
// start-up check and the updater both take it from here, so one deployment
// is trusted the same way everywhere.
#pragma once

#include <filesystem>

namespace update {

// The CA file named by the deployment's settings, taken relative to the
// program folder when it is relative; empty when none is named (the system's
// store is used).
std::filesystem::path DeploymentCaFile(const std::filesystem::path& programDir);

}  // namespace update
