/*
 * Translates raw connect and login results into the program's own login codes, those codes into
 * the text a user reads, and user states into presence values and their labels. It also sorts a
 * typed account name by its form. The functions keep no state apart from two compiled patterns,
 * and input they don't recognise gets a fallback value.
 */
#include "app/LoginResults.h"

#include "shell/Regex.h"

namespace app {

std::string LoginResultText(int code) {
  switch (code) {
    case kLoginAlreadyLoggedIn:
      return "登录失败：你已登录.";
    case kLoginNotRunning:
      return "登录失败：管理器尚未运行.";
    case kLoginTimeout:
      return "登录失败：连接服务器超时.";
    case kLoginNotConnected:
      return "登录失败：尚未连接到服务器.";
    case kLoginRefused:
      return "登录失败：密码错误或账号未激活.";
    case kLoginUnknownError:
      return "登录失败：未知错误.";
    case kLoginConnectFailed:
      return "连接服务器失败.";
    case kLoginBadCredentials:
      return "登录失败：用户名或密码错误.";
    case kLoginPolicyRefused:
      // The server ended the stream by policy: without a text the form would
      // never come back.
      return "登录失败：服务器拒绝了连接.";
    default:
      // kLoginOk and codes without a text end here; CUILogin::HandleLoginMessage takes the empty
      // string as nothing to show.
      return {};
  }
}

int ConnectFailureCode(int connectResult) {
  return connectResult == 54 ? kLoginPolicyRefused : kLoginConnectFailed;
}

int LoginFailureCode(int loginResult) {
  switch (loginResult) {
    case 0:
      return kLoginOk;
    case 18:
      return kLoginAlreadyLoggedIn;
    case 9:
      return kLoginNotRunning;
    case 4:
      return kLoginTimeout;
    case 10:
      return kLoginNotConnected;
    case 16:
      return kLoginRefused;
    case 26:
      return kLoginBadCredentials;
    case 54:
      return kLoginPolicyRefused;
    default:
      return kLoginUnknownError;
  }
}

// Five to eleven digits are tried first: 13800 is a user name, while exactly eleven digits make a
// phone number. Anything else must match the email pattern or is refused.
LoginKind ClassifyAccount(const std::string& account) {
  // Compiled once per process; matching is safe from several threads.
  static const auto patterns = [] {
    struct {
      CompiledRegex digits;
      CompiledRegex email;
    } p;
    CompileRegex("^\\d{5,11}$", p.digits);
    // The domain takes one or two dotted labels before an ending of 2 to 6 letters, so
    // mail.example.com matches but a.mail.example.com does not.
    CompileRegex("^[\\w\\.-]{1,64}?@([\\w\\-]+\\.){1,2}[a-zA-Z]{2,6}$", p.email);
    return p;
  }();
  if (account.find('\0') != std::string::npos) return LoginKind::kRefused;
  if (MatchRegex(patterns.digits, account)) {
    return account.size() == 11 ? LoginKind::kPhone : LoginKind::kUserName;
  }
  if (MatchRegex(patterns.email, account)) return LoginKind::kEmail;
  return LoginKind::kRefused;
}

im::OnlineStatus PresenceOfUserState(int state) {
  switch (state) {
    case 1:
      return im::OnlineStatusAvailable;
    case 2:
      return im::OnlineStatusAway;
    case 3:
      return im::OnlineStatusDnd;
    case 4:
      return im::OnlineStatusUnavailable;
    default:
      return im::OnlineStatusUnknown;
  }
}

std::string PresenceText(im::OnlineStatus status) {
  switch (status) {
    case im::OnlineStatusAvailable:
      return "在线";
    case im::OnlineStatusAway:
      return "离开";
    case im::OnlineStatusDnd:
      return "忙碌";
    case im::OnlineStatusUnavailable:
      return "离线";
    default:
      return "未知";
  }
}

}  // namespace app
