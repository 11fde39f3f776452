/*
 * Joins the skin directory and a file name, adding a slash only where needed.
 */
#include "callui/CallContext.h"

namespace callui {

std::string SkinFile(const std::string& skin_dir, const std::string& name) {
  if (skin_dir.empty()) return name;
  const char last = skin_dir.back();
  return last == '/' || last == '\\' ? skin_dir + name : skin_dir + "/" + name;
}

}  // namespace callui
