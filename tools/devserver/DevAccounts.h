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
};

const std::vector<DevAccount>& Accounts();
// Creates every demo account on `server`, storing the password digest the
// client sends at login.
void CreateAccounts(testsupport::ProsodyServer& server);

}  // namespace devserver
