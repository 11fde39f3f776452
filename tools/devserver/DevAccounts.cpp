/*
 * Holds the two fixed account lists and turns a chosen one into a Lua configuration line and into
 * accounts on a running Prosody. Both steps read the same list, so the directory and the server
 * agree on the users.
 */
#include "DevAccounts.h"

#include "os/PasswordDigest.h"
#include "testsupport/ProsodyServer.h"

namespace devserver {

const std::vector<DevAccount>& Accounts(AccountSet set) {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // The order counts: the first demo account owns the demo group.
  static const std::vector<DevAccount> demo = {
      {"10001", "alice123", "alice@example.org", "13800000001", "爱丽丝"},
      {"10002", "bob12345", "bob@example.org", "13800000002", "鲍勃"},
      {"10003", "carol123", "carol@example.org", "13800000003", "卡萝尔"},
  };
  static const std::vector<DevAccount> named = {
      {"alice", "alice123", "alice@example.org", "", ""},
      {"bob", "bob12345", "bob@example.org", "", ""},
      {"carol", "carol123", "carol@example.org", "", ""},
  };
  return set == AccountSet::kDemo ? demo : named;
}

std::string AccountDirectoryConfig(AccountSet set) {
  std::string config = "quorvane_accounts = {";
  for (const auto& account : Accounts(set)) {
    // Values are not escaped, so they must hold no quotes or backslashes.
    config += " [\"" + account.user + "\"] = { email = \"" + account.email + "\"";
    if (!account.phone.empty()) config += ", phone = \"" + account.phone + "\"";
    if (!account.nickname.empty()) config += ", nick = \"" + account.nickname + "\"";
    // Lua accepts the trailing comma.
    config += " },";
  }
  return config + " }";
}

void CreateAccounts(testsupport::ProsodyServer& server, AccountSet set) {
  for (const auto& account : Accounts(set)) {
    // The client logs in with the digest, never with the typed password.
    server.CreateAccount(account.user, os::HashPassword(account.password));
  }
}

}  // namespace devserver
