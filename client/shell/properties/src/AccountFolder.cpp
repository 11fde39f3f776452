/*
 * Decides whether an account name may serve as a folder name, and maps a folder name to its place
 * under the user data directory.
 */
#include "properties/AccountFolder.h"

#include "shell/Common.h"

namespace {

constexpr size_t kMaxAccountFolderName = 64;

bool IsAccountCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
         c == '.' || c == '_' || c == '-' || c == '+';
}

}  // namespace

bool IsValidAccountFolderName(const std::string& account) {
  // A leading dot is refused, which rules out "." and ".."; path separators fail the character
  // check below.
  if (account.empty() || account.size() > kMaxAccountFolderName || account[0] == '.') {
    return false;
  }
  for (char c : account) {
    if (!IsAccountCharacter(c)) return false;
  }
  return true;
}

std::filesystem::path AccountDataFolder(const std::string& folderName) {
  return CommonUI::CCommon::GetUserDataDir(folderName);
}
