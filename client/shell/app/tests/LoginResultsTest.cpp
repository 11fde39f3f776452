/*
 * Pins down the lookups behind the login form: a login or connect result becomes a window code,
 * the code becomes the text to show, an account string becomes a login kind, and a user state
 * becomes a presence with its text. Each test walks a table of its own and shares no state with
 * the others, so a changed mapping fails on the row whose input is streamed after the check.
 */
#include "app/LoginResults.h"

#include <gtest/gtest.h>

namespace {

TEST(LoginResults, EveryFailureCodeHasItsTextAndSuccessHasNone) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {1, "登录失败：你已登录."},
      {2, "登录失败：管理器尚未运行."},
      {3, "登录失败：连接服务器超时."},
      {4, "登录失败：尚未连接到服务器."},
      {5, "登录失败：密码错误或账号未激活."},
      {6, "登录失败：未知错误."},
      {7, "连接服务器失败."},
      {8, "登录失败：用户名或密码错误."},
      // A refusal by policy must bring the form back with a text too.
      {9, "登录失败：服务器拒绝了连接."},
  };
  for (const auto& c : cases) EXPECT_EQ(app::LoginResultText(c.code), c.text) << c.code;
  EXPECT_EQ(app::LoginResultText(0), "");
  EXPECT_EQ(app::LoginResultText(10), "");
  EXPECT_EQ(app::LoginResultText(-1), "");
}

TEST(LoginResults, LibraryResultsMapToWindowCodes) {
  const struct {
    int result;
    int code;
  } cases[] = {{0, 0}, {18, 1}, {9, 2}, {4, 3}, {10, 4}, {16, 5}, {-1, 6},
               {26, 8}, {54, 9}, {3, 6}, {99, 6}};
  // Results without a row of their own fall to 6: 3 and 99 end where -1 does. The two mappers
  // differ on the same number, since 4 gives 3 here but 7 from ConnectFailureCode, while 54 gives
  // 9 in both.
  for (const auto& c : cases) EXPECT_EQ(app::LoginFailureCode(c.result), c.code) << c.result;
  EXPECT_EQ(app::ConnectFailureCode(54), 9);
  EXPECT_EQ(app::ConnectFailureCode(2), 7);
  EXPECT_EQ(app::ConnectFailureCode(4), 7);
}

TEST(LoginResults, AccountTextChoosesTheLoginKind) {
  using app::LoginKind;
  const struct {
    const char* account;
    LoginKind kind;
  } cases[] = {
      {"13800000001", LoginKind::kPhone},
      {"10001", LoginKind::kUserName},
      {"1234567890", LoginKind::kUserName},
      {"1234", LoginKind::kRefused},
      {"123456789012", LoginKind::kRefused},
      {"alice@example.org", LoginKind::kEmail},
      {"a.b-c@mail.example.com", LoginKind::kEmail},
      {"alice@localhost", LoginKind::kRefused},
      {"abc", LoginKind::kRefused},
      {"10001\n", LoginKind::kRefused},
      {"", LoginKind::kRefused},
  };
  // The digit rows sit on the length limits: 5 and 10 digits are a user name, 11 a phone number, 4
  // and 12 are refused.
  for (const auto& c : cases) {
    EXPECT_EQ(app::ClassifyAccount(c.account), c.kind) << c.account;
  }
  // The explicit length of 12 keeps the bytes behind the NUL. Without it the string would end
  // after "10001" and be a valid user name.
  EXPECT_EQ(app::ClassifyAccount(std::string("10001\0@x.org", 12)), LoginKind::kRefused);
}

TEST(LoginResults, UserStatesMapToPresenceAndText) {
  const struct {
    int state;
    im::OnlineStatus presence;
    const char* text;
  } cases[] = {
      {1, im::OnlineStatusAvailable, "在线"}, {2, im::OnlineStatusAway, "离开"},
      {3, im::OnlineStatusDnd, "忙碌"},       {4, im::OnlineStatusUnavailable, "离线"},
      {0, im::OnlineStatusUnknown, "未知"},   {5, im::OnlineStatusUnknown, "未知"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::PresenceOfUserState(c.state), c.presence) << c.state;
    EXPECT_EQ(app::PresenceText(c.presence), c.text) << c.state;
  }
}

}  // namespace
