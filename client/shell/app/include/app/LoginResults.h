// The login's vocabulary shared by the login window, the login worker and
// the main window: the result codes posted to the login window and their
// texts, how an account text is sent to the server, and the presence of the
// user's choice in the state picker.
#pragma once

#include <string>

#include "im/Types.h"

namespace app {

// Messages of the login window (posted; wParam is the login request id).
enum : unsigned {
  kMsgLoginResult = 0x0400 + 2001,      // lParam: a code below
  kMsgUIThreadEnded = 0x0400 + 2003,    // thread message of the application thread
  kMsgLoginReady = 0x0400 + 2004,       // thread message of the UI thread
  kMsgLoginSucceeded = 0x0400 + 2005,   // lParam unused
  kMsgLoggedOut = 0x0400 + 2006,        // lParam: keep auto-login (the user is exiting)
  kMsgConnectionLost = 0x0400 + 2007,   // lParam: kicked
};

// Codes of kMsgLoginResult.
enum LoginResultCode : int {
  kLoginOk = 0,
  kLoginAlreadyLoggedIn = 1,
  kLoginNotRunning = 2,
  kLoginTimeout = 3,
  kLoginNotConnected = 4,
  kLoginRefused = 5,
  kLoginUnknownError = 6,
  kLoginConnectFailed = 7,
  kLoginBadCredentials = 8,
  kLoginPolicyRefused = 9,
};

// The text the login pane shows for a failure code; empty for 0 and for
// codes it does not know.
std::string LoginResultText(int code);

// The code for a failed Connect (54: the server refused the stream).
int ConnectFailureCode(int connectResult);
// The code for the result of AccountManager::Login.
int LoginFailureCode(int loginResult);

// How the account text names the account at the server.
enum class LoginKind { kUserName = 0, kEmail = 1, kPhone = 2, kRefused = -1 };
// 5 to 11 digits: a phone number when exactly 11 long, an account number
// otherwise; else an e-mail address; else refused.
LoginKind ClassifyAccount(const std::string& account);

// The state picker's entries (1 online, 2 away, 3 busy, 4 offline) as the
// presence sent to the server; anything else is 0.
im::OnlineStatus PresenceOfUserState(int state);
// "在线", "离开", "忙碌", "离线", else "未知".
std::string PresenceText(im::OnlineStatus status);

}  // namespace app
