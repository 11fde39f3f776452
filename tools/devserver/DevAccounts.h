// The demo accounts of the local server stack.
//
// The demo set is shaped like the operator's accounts: numbers of 5 to 10
// digits with a nickname, an e-mail address and a phone number to log in
// with. The named set (users "alice", "bob" and "carol", no contacts) is
// for tests that make their own contacts and groups.
#pragma once

#include <string>
#include <vector>

namespace testsupport {
class ProsodyServer;
}

namespace devserver {

struct DevAccount {
  std::string user;      // the account: digits in the demo set
  std::string password;  // as typed in the login window
  std::string email;     // the login window takes this address
  std::string phone;     // or this phone number (empty: none)
  std::string nickname;  // shown in the contacts (empty: none)
};

enum class AccountSet {
  kDemo,   // numeric accounts, friends of each other, one chat group
  kNamed,  // "alice", "bob", "carol", nothing else
};

const std::vector<DevAccount>& Accounts(AccountSet set);
// The server's account directory entry naming every account's e-mail
// address and phone (a line of the server configuration).
std::string AccountDirectoryConfig(AccountSet set);
// Creates every account of the set on `server`, storing the password digest
// the client sends at login.
void CreateAccounts(testsupport::ProsodyServer& server, AccountSet set);

}  // namespace devserver
