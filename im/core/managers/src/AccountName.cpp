/*
 * Accepts an account name of 1 to 64 ASCII letters, digits and . _ - + @ without a leading or
 * doubled dot: "a.b" passes, "a..b" fails.
 */
#include "managers/AccountName.h"

namespace im {

bool IsSafeAccountName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  if (name.find("..") != std::string::npos) return false;
  for (const char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == '_' || c == '-' || c == '+' || c == '@';
    if (!ok) return false;
  }
  return true;
}

}  // namespace im
