// Starting another program of the client (the updater, an installer, the
// program itself after a crash) without waiting for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The program inherits the environment and no descriptors beyond the
// standard three; false when it could not be started.
bool StartProgram(const std::filesystem::path& program, const std::vector<std::string>& args);
