// The demo chat group of the local server stack: every demo account a
// member, the first its owner.
#pragma once

#include <filesystem>
#include <string>

namespace devserver {

inline constexpr char kDemoGroupName[] = "演示群";

// Writes the group service's data file with the demo group, unless the file
// exists (the groups the service kept win). `domain`: the accounts' domain.
void WriteDemoGroups(const std::filesystem::path& data_file, const std::string& domain);

}  // namespace devserver
