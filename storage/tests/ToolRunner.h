// Runs a command-line tool with an argument vector (no shell) and collects
// its exit status and output, for tests that check files with real tools.
#pragma once

#include <string>
#include <vector>

namespace storage_test {

struct ToolResult {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input = {});

}  // namespace storage_test
