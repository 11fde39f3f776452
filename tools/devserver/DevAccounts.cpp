#include "DevAccounts.h"

#include "os/PasswordDigest.h"
#include "testsupport/ProsodyServer.h"

namespace devserver {

const std::vector<DevAccount>& Accounts() {
  static const std::vector<DevAccount> accounts = {
      {"alice", "alice123", "alice@example.org"},
      {"bob", "bob12345", "bob@example.org"},
      {"carol", "carol123", "carol@example.org"},
  };
  return accounts;
}

std::string AccountDirectoryConfig() {
  std::string config = "quorvane_accounts = {";
  for (const auto& account : Accounts()) {
    config += " [\"" + account.user + "\"] = { email = \"" + account.email + "\" },";
  }
  return config + " }";
}

void CreateAccounts(testsupport::ProsodyServer& server) {
  for (const auto& account : Accounts()) {
    // The client logs in with the digest, never with the typed password.
    server.CreateAccount(account.user, os::HashPassword(account.password));
  }
}

}  // namespace devserver
