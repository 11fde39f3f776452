#include "DevAccounts.h"

#include "os/PasswordDigest.h"
#include "testsupport/ProsodyServer.h"

namespace devserver {

const std::vector<DevAccount>& Accounts() {
  static const std::vector<DevAccount> accounts = {
      {"alice", "alice123"},
      {"bob", "bob12345"},
  };
  return accounts;
}

void CreateAccounts(testsupport::ProsodyServer& server) {
  for (const auto& account : Accounts()) {
    // The client logs in with the digest, never with the typed password.
    server.CreateAccount(account.user, os::HashPassword(account.password));
  }
}

}  // namespace devserver
