// Brenhollow: installs the virtual printer "Quorvane", which prints pages as
// picture files into the user's folder "Quorvane". Started with one number,
// the caller's token; exits 0 when the printer is installed, 1 otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Installer.h"

int main(int argc, char** argv) {
  brenhollow::InstallOptions options;
  options.token = argc > 1 ? brenhollow::ParseToken(argv[1]) : 0;
  std::error_code ec;
  options.program_dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  if (const char* dir = std::getenv("QUORVANE_CUPS_BACKEND_DIR"); dir && *dir)
    options.backend_dir = dir;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    std::fprintf(stderr, "brenhollow: HOME is not set\n");
    return 1;
  }
  options.output_folder = std::filesystem::path(home) / "Quorvane";
  auto result = brenhollow::Install(options);
  if (result != brenhollow::InstallResult::kInstalled) {
    std::fprintf(stderr, "brenhollow: %s\n", brenhollow::InstallResultText(result));
    return 1;
  }
  return 0;
}
