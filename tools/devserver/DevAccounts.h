// The demo accounts of the local server stack.
#pragma once

#include <string>
#include <vector>

namespace testsupport {
class ProsodyServer;
}

namespace devserver {

struct DevAccount {
  std::string user;
  std::string password;  // as typed in the login window
  std::string email;     // the client's login window takes this address
};

const std::vector<DevAccount>& Accounts();
// The server's account directory entry naming every account's e-mail
// address (a line of the server configuration).
std::string AccountDirectoryConfig();
// Creates every demo account on `server`, storing the password digest the
// client sends at login.
void CreateAccounts(testsupport::ProsodyServer& server);

}  // namespace devserver
