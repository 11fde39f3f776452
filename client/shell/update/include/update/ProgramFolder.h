// How the updater of one program folder finds the clients started from that
// folder, and only those: each client holds an instance mutex named after its
// folder and joins the broadcast group of its folder (ui/Broadcast.h), besides
// holding "QuorvaneInstanceMutex" as every client does.
#pragma once

#include <filesystem>
#include <string>

namespace update {

// A short name of the folder, the same for every spelling of its path
// (relative, with "..", through symbolic links): 16 hex digits.
std::string ProgramFolderKey(const std::filesystem::path& programDir);

// "QuorvaneInstanceMutex-" + the folder's key.
std::string FolderInstanceMutexName(const std::filesystem::path& programDir);

// "QuorvaneProgramFolder-" + the folder's key: the broadcast group of its clients.
std::string ProgramFolderGroup(const std::filesystem::path& programDir);

}  // namespace update
