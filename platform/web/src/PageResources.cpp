/*
 * Turns a page's number into the path of its HTML file, or an empty path for an unlisted number.
 * The folder is looked for beside the program, then one level up, before the compiled-in path is
 * used.
 */
#include "web/PageResources.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace web {
namespace {

std::filesystem::path ResourceFolder() {
  std::error_code ec;
  // Comes before the other places and is taken without checking that the folder exists.
  if (const char* env = std::getenv("QUORVANE_WEB_RESOURCES"); env && *env) return env;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (auto base : {exe.parent_path(), exe.parent_path().parent_path()}) {
      auto folder = base / "resources" / "web";
      if (std::filesystem::is_directory(folder, ec)) return folder;
    }
  }
  return QUORVANE_SOURCE_WEB_RESOURCES;
}

}  // namespace

std::filesystem::path PageResource(int id) {
  switch (id) {
    case 130:
      return ResourceFolder() / "chat.html";
    case 144:
      return ResourceFolder() / "notice.html";
    default:
      return {};
  }
}

}  // namespace web
