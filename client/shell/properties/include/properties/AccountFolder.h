// Folders of the stores, and the check that lets an account name become a
// folder name.
#pragma once

#include <filesystem>
#include <string>

// True for a text that may name an account folder: 1 to 64 bytes of ASCII
// letters, digits and the e-mail characters "@", ".", "_", "-" and "+", not
// starting with "." (so never "." or ".."). Account names come from the
// server and the login form; anything else never becomes a path.
bool IsValidAccountFolderName(const std::string& account);

// The folder of an account (or of the pseudo-account "All Users") under the
// data root's "Users" folder, created when missing.
std::filesystem::path AccountDataFolder(const std::string& folderName);
