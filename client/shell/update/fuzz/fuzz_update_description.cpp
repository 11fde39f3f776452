// The update description reader on whatever an update server might send: it
// must return 0 or -1 and leave sane values, never crash or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "update/UpdateDescription.h"

namespace {

// One scratch file per process; the reader takes a path.
const std::string& ScratchPath() {
  static const std::string path = [] {
    char name[] = "/tmp/quorvane-fuzz-update-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(ScratchPath().c_str()); });
    return std::string(name);
  }();
  return path;
}

bool LowerHex(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  update::UpdateDescription description;
  const int result = update::ParseUpdateDescription(path, description);
  if (result != 0 && result != -1) std::abort();
  if (result == 0) {
    if (description.installerSize < -1) std::abort();
    const std::string& sha = description.installerSha256;
    if (!sha.empty() && (sha.size() != 64 || !LowerHex(sha))) std::abort();
    if (description.latestAgain != description.latest) std::abort();
    for (const auto& item : description.changes) {
      if (item.type < update::kChangeUnknown || item.type > update::kChangeFix) std::abort();
    }
  }
  return 0;
}
