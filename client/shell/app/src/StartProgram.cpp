/*
 * Starts a program with posix_spawn and returns without waiting, so success means only that it was
 * started, not how it ended.
 */
#include "StartProgram.h"

#include <spawn.h>

extern char** environ;

bool StartProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into words, which must stay unchanged until the spawn.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}
