// Per-user folders of the XDG base directory rules and the program's own
// folder. None of them is created here.
#pragma once

#include <filesystem>

namespace os {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::filesystem::path RoamingAppDataDir();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::filesystem::path ConfigDir();
// $XDG_RUNTIME_DIR when it is an absolute path, else a private folder
// /tmp/quorvane-<uid> (created with mode 0700 and checked to be ours).
std::filesystem::path RuntimeDir();
// Folder of the running program file.
std::filesystem::path ExecutableDir();
// The program's own folder, where the files it ships lie: $QUORVANE_PROGRAM_DIR
// when set and not empty (tests and development runs), else ExecutableDir().
std::filesystem::path ProgramDir();
// Full path of the running program file.
std::filesystem::path ExecutablePath();
// The user's home folder ($HOME, else the password database).
std::filesystem::path HomeDir();

}  // namespace os
