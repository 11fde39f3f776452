// The login window and its form on the headless display: options, the
// password placeholder, Enter, request ids, result texts, auto-login and
// the saved-login store.
#include <gtest/gtest.h>

#include <memory>

#include "LoginTestSupport.h"
#include "app/LoginResults.h"
#include "os/PasswordDigest.h"
#include "ui/Display.h"

namespace {

using apptest::PumpAll;

constexpr const char* kAccount = "alice@example.org";

// Runs a real CUILogin against a host that only counts calls. As the host never answers, a login
// started here keeps running until the test cancels it or posts a result itself.
class LoginWindowTest : public ::testing::Test {
 public:
  void SetUp() override { apptest::LoadSkin(); }
  void TearDown() override {
    // The window goes first, while the host it points to is still alive. Pumping afterwards
    // empties the queue, so no message left by one test reaches the next one's window.
    window.reset();
    PumpAll();
  }

  // Saved records and host.lastActiveUser must be set before this call, because the form is filled
  // from them, and an auto-login started, before it returns. Every call builds a new window and
  // sets pane anew, so a pane pointer from before window.reset() must not be used.
  void Open() {
    window = std::make_unique<CUILogin>(nullptr, &host);
    ASSERT_TRUE(window->Create());
    window->ShowWindow(ui::SW_SHOW);
    pane = window->Pane();
    ASSERT_NE(pane, nullptr);
    PumpAll();
  }
  HWND Control(int id) const { return pane->GetDlgItem(id); }
  std::string Text(int id) const { return ui::GetWindowText(Control(id)); }
  // What the user's typing does: the field's text changes.
  void Type(int id, const std::string& text) {
    ui::SetWindowText(Control(id), text);
    PumpAll();
  }
  void Char(int id, char32_t ch) {
    // Posted rather than sent, so that PumpAll offers the message to PreTranslateMessage before
    // dispatching it. A direct send would skip that step.
    ui::PostMessage(Control(id), ui::WM_CHAR, ch, 0);
    PumpAll();
  }
  void Key(HWND target, int vk) {
    ui::PostMessage(target, ui::WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    PumpAll();
  }
  void Click(HWND target) {
    gdi::RECT r{};
    ui::GetWindowRect(target, &r);
    // GetWindowRect gives screen coordinates, which the injected mouse events use as well. The
    // click lands on whatever is at that point, so the target has to be visible.
    const gdi::POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ui::InjectMouseMove(centre);
    ui::InjectMouseButton(ui::MouseButton::Left, true, centre);
    ui::InjectMouseButton(ui::MouseButton::Left, false, centre);
    PumpAll();
  }
  void Post(unsigned message, int requestId, long long lParam = 0) {
    // Results go to the window, not to the pane: wParam carries the request id and lParam the
    // detail, such as the result code or, for a logout, 1 on the program's way out and 0 for the
    // user's own.
    ui::PostMessage(window->m_hWnd, message, static_cast<WPARAM>(requestId),
                    static_cast<LPARAM>(lParam));
    PumpAll();
  }
  bool Checked(int id) const {
    return pane->GetSkinControl<LibUIDK::CSkinButton>(id)->GetCheck() != 0;
  }
  // Compares the pane's answers and the drawn check marks separately, so an option that changes
  // without its box, or the reverse, fails.
  void ExpectOptions(bool account, bool password, bool autoLogin, const std::string& what) {
    EXPECT_EQ(pane->RememberAccount(), account) << what;
    EXPECT_EQ(pane->RememberPassword(), password) << what;
    EXPECT_EQ(pane->AutoLogin(), autoLogin) << what;
    EXPECT_EQ(Checked(CUILoginPane::kRememberAccount), account) << what;
    EXPECT_EQ(Checked(CUILoginPane::kRememberPassword), password) << what;
    EXPECT_EQ(Checked(CUILoginPane::kAutoLogin), autoLogin) << what;
  }
  void FillValidForm() {
    Type(CUILoginPane::kAccount, kAccount);
    // Eight characters, above the minimum of six, so StartLogin gets past the form's checks.
    Type(CUILoginPane::kPassword, "alice123");
  }

  apptest::DataRoot root;
  apptest::RecordingHost host;
  std::unique_ptr<CUILogin> window;
  CUILoginPane* pane = nullptr;
};

// Auto-login needs the password option, which needs the account option. Switching one on brings in
// those it needs, and switching one off drops those that need it: from all on, a click on
// kRememberPassword leaves only the account option.
TEST_F(LoginWindowTest, OptionsFormAChainForBoxesAndLabels) {
  const struct {
    bool startAllOn;
    int clicked;
    bool account, password, autoLogin;
  } cases[] = {
      {false, CUILoginPane::kAutoLoginLabel, true, true, true},
      {false, CUILoginPane::kRememberPasswordLabel, true, true, false},
      {false, CUILoginPane::kRememberAccountLabel, true, false, false},
      {false, CUILoginPane::kAutoLogin, true, true, true},
      {false, CUILoginPane::kRememberPassword, true, true, false},
      {true, CUILoginPane::kRememberAccount, false, false, false},
      {true, CUILoginPane::kRememberPassword, true, false, false},
      {true, CUILoginPane::kAutoLogin, true, true, false},
      {true, CUILoginPane::kRememberAccountLabel, false, false, false},
      {true, CUILoginPane::kAutoLoginLabel, true, true, false},
  };
  for (const auto& c : cases) {
    Open();
    // By the same chain, one click on auto-login from an empty form switches all three on.
    if (c.startAllOn) Click(Control(CUILoginPane::kAutoLogin));
    // Also shows that the options are not stored without a successful login: the first row ends
    // with all on, yet the second starts with all off.
    ExpectOptions(c.startAllOn, c.startAllOn, c.startAllOn, "start");
    Click(Control(c.clicked));
    ExpectOptions(c.account, c.password, c.autoLogin, "after click on " + std::to_string(c.clicked));
    window.reset();
    PumpAll();
  }
}

TEST_F(LoginWindowTest, RememberedPasswordShowsAPlaceholderThatTypingReplaces) {
  const std::string digest = os::HashPassword("alice123");
  // Auto-login is off in the record, so Open leaves an idle form that can be edited. State 2 is
  // there to be found again in UserState().
  ASSERT_TRUE(SaveLoginRecord(kAccount, digest, true, 2, false));
  host.lastActiveUser = kAccount;
  const struct {
    const char* what;
    std::function<void(LoginWindowTest&)> edit;
    const char* field;
    bool typed;
  } cases[] = {
      {"a typed letter", [](LoginWindowTest& t) { t.Char(CUILoginPane::kPassword, U'a'); }, "a",
       true},
      {"a typed x", [](LoginWindowTest& t) { t.Char(CUILoginPane::kPassword, U'x'); }, "x", true},
      {"backspace", [](LoginWindowTest& t) { t.Char(CUILoginPane::kPassword, 0x08); }, "", true},
      // Part of the placeholder deleted: the x's left are no password.
      {"six x's left", [](LoginWindowTest& t) { t.Type(CUILoginPane::kPassword, "xxxxxx"); }, "",
       true},
      {"one x left", [](LoginWindowTest& t) { t.Type(CUILoginPane::kPassword, "x"); }, "", true},
      // The placeholder written again unchanged keeps the remembered digest.
      {"unchanged",
       [](LoginWindowTest& t) {
         t.Type(CUILoginPane::kPassword, CUILoginPane::kPasswordPlaceholder);
       },
       "xxxxxxxx", false},
  };
  for (const auto& c : cases) {
    Open();
    ASSERT_EQ(Text(CUILoginPane::kAccount), kAccount);
    ASSERT_EQ(Text(CUILoginPane::kPassword), "xxxxxxxx");
    ASSERT_FALSE(pane->PasswordTyped());
    EXPECT_EQ(pane->UserState(), 2);
    ExpectOptions(true, true, false, "saved record");
    // The first edit replaces the whole placeholder instead of adding to it: 'a' gives "a", not
    // eight x's and an a. A typed 'x' counts as typing too, although the placeholder is made of
    // the same letter.
    c.edit(*this);
    EXPECT_EQ(Text(CUILoginPane::kPassword), c.field) << c.what;
    EXPECT_EQ(pane->PasswordTyped(), c.typed) << c.what;
    window.reset();
    PumpAll();
  }
}

TEST_F(LoginWindowTest, LoginUsesTheDigestOfWhatWasTypedOverThePlaceholder) {
  ASSERT_TRUE(SaveLoginRecord(kAccount, os::HashPassword("old-password"), true, 1, false));
  host.lastActiveUser = kAccount;
  Open();
  // The 'n' takes the place of the eight x's; the letters after it are appended, which gives
  // "newpass".
  Char(CUILoginPane::kPassword, U'n');
  for (char32_t ch : std::u32string(U"ewpass")) Char(CUILoginPane::kPassword, ch);
  ASSERT_EQ(Text(CUILoginPane::kPassword), "newpass");
  pane->StartLogin();
  EXPECT_EQ(pane->GetCurrentRecord().digest, os::HashPassword("newpass"));

  // With the placeholder untouched, the remembered digest is sent unchanged.
  window.reset();
  // The login above never got its success message, so the store still holds the old digest and the
  // next Open loads that one.
  PumpAll();
  Open();
  pane->StartLogin();
  EXPECT_EQ(pane->GetCurrentRecord().digest, os::HashPassword("old-password"));
}

TEST_F(LoginWindowTest, EnterStartsALoginAndCancelsTheRunningOne) {
  Open();
  FillValidForm();
  Key(Control(CUILoginPane::kPassword), ui::VK_RETURN);
  EXPECT_EQ(host.requests, 1);
  EXPECT_TRUE(pane->IsLoggingIn());
  EXPECT_FALSE(ui::IsWindowVisible(pane->m_hWnd));
  EXPECT_TRUE(ui::IsWindowVisible(pane->ProgressPane()->m_hWnd));
  EXPECT_EQ(pane->GetCurrentRecord().account, kAccount);

  // The form is hidden now, so the key goes to the window itself. The same key that started the
  // login cancels it while one is running.
  Key(window->m_hWnd, ui::VK_RETURN);
  EXPECT_EQ(host.cancels, 1);
  EXPECT_FALSE(pane->IsLoggingIn());
  EXPECT_TRUE(ui::IsWindowVisible(pane->m_hWnd));
  EXPECT_FALSE(ui::IsWindowVisible(pane->ProgressPane()->m_hWnd));

  // The progress pane's cancel button does the same.
  Key(Control(CUILoginPane::kAccount), ui::VK_RETURN);
  ASSERT_TRUE(pane->IsLoggingIn());
  Click(pane->ProgressPane()->GetDlgItem(CUILoginPane::kCancelButton));
  PumpAll();
  EXPECT_EQ(host.cancels, 2);
  EXPECT_FALSE(pane->IsLoggingIn());
}

TEST_F(LoginWindowTest, FormChecksStopALoginWithTheirText) {
  const struct {
    const char* account;
    const char* password;
    const char* status;
  } cases[] = {
      {"abc", "alice123", "请输入正确的邮箱/手机号/5-10位数字账号."},
      {kAccount, "", "请输入密码."},
      {kAccount, "12345", "密码长度不能小于6位."},
  };
  // One window serves all rows. The request counter is never reset, so the 0 expected in each row
  // covers the earlier rows too.
  Open();
  for (const auto& c : cases) {
    Type(CUILoginPane::kAccount, c.account);
    Type(CUILoginPane::kPassword, c.password);
    // Each row passes the checks before the one it is about: "abc" fails on the account despite a
    // good password, and "12345" is one character short of six.
    pane->StartLogin();
    EXPECT_EQ(host.requests, 0) << c.account;
    EXPECT_FALSE(pane->IsLoggingIn());
    EXPECT_EQ(pane->StatusText(), c.status);
    EXPECT_TRUE(ui::IsWindowVisible(pane->m_hWnd));
  }
}

TEST_F(LoginWindowTest, ResultCodesShowTheirTextsAndBringTheFormBack) {
  Open();
  FillValidForm();
  // The form is filled only once. That StartLogin succeeds nine times shows that a failure leaves
  // both account and password in place.
  for (int code = 1; code <= 9; ++code) {
    pane->StartLogin();
    ASSERT_TRUE(pane->IsLoggingIn());
    // The id has to be read after StartLogin, because a result that carries an earlier request's
    // id is ignored.
    Post(app::kMsgLoginResult, pane->CurrentRequestId(), code);
    EXPECT_FALSE(pane->IsLoggingIn()) << code;
    EXPECT_EQ(pane->StatusText(), app::LoginResultText(code)) << code;
    EXPECT_TRUE(ui::IsWindowVisible(pane->m_hWnd)) << code;
    EXPECT_EQ(Text(CUILoginPane::kAccount), kAccount);
  }
  // Code 0 is the worker's success notice: the form stays on the progress pane.
  pane->StartLogin();
  Post(app::kMsgLoginResult, pane->CurrentRequestId(), 0);
  EXPECT_TRUE(pane->IsLoggingIn());
}

TEST_F(LoginWindowTest, LateResultsOfAnEarlierRequestAreIgnored) {
  Open();
  FillValidForm();
  pane->StartLogin();
  const int first = pane->CurrentRequestId();
  pane->CancelRunningLogin();
  pane->StartLogin();
  const int second = pane->CurrentRequestId();
  ASSERT_NE(first, second);

  // A failure, a success and a logout, all with the cancelled request's id. None may end the
  // running login, mark it as logged in or leave a text.
  Post(app::kMsgLoginResult, first, app::kLoginRefused);
  Post(app::kMsgLoginSucceeded, first);
  Post(app::kMsgLoggedOut, first, 0);
  EXPECT_TRUE(pane->IsLoggingIn());
  EXPECT_FALSE(pane->IsLoggedIn());
  EXPECT_EQ(pane->StatusText(), "");

  // The same success message with the current id is accepted, so the id alone made the difference
  // above.
  Post(app::kMsgLoginSucceeded, second);
  EXPECT_TRUE(pane->IsLoggedIn());
}

TEST_F(LoginWindowTest, SavedAutoLoginStartsWhileTheWindowIsCreated) {
  ASSERT_TRUE(SaveLoginRecord(kAccount, os::HashPassword("alice123"), true, 3, true));
  host.lastActiveUser = kAccount;
  Open();
  // The test itself pressed nothing: the request comes from the saved record, within Open.
  EXPECT_EQ(host.requests, 1);
  EXPECT_TRUE(pane->IsLoggingIn());
  // ShowWindow runs after Create and must not bring the form back over the progress pane.
  EXPECT_FALSE(ui::IsWindowVisible(pane->m_hWnd));
  EXPECT_TRUE(ui::IsWindowVisible(pane->ProgressPane()->m_hWnd));
  const LoginRecord current = window->GetCurrentLoginRecord();
  EXPECT_EQ(current.account, kAccount);
  EXPECT_EQ(current.digest, os::HashPassword("alice123"));
  EXPECT_EQ(current.state, 3);
  EXPECT_TRUE(current.autoLogin);
}

TEST_F(LoginWindowTest, AUserLogoutSwitchesAutoLoginOffInTheStore) {
  ASSERT_TRUE(SaveLoginRecord(kAccount, os::HashPassword("alice123"), true, 1, true));
  host.lastActiveUser = kAccount;
  Open();
  // The saved auto-login is already running when Open returns, so this is the id of a live
  // request.
  const int id = pane->CurrentRequestId();
  Post(app::kMsgLoginSucceeded, id);
  ASSERT_TRUE(pane->IsLoggedIn());

  // A logout on the program's way out keeps auto-login.
  Post(app::kMsgLoggedOut, id, 1);
  EXPECT_TRUE(LoadLoginRecords()[kAccount].autoLogin);
  Post(app::kMsgLoggedOut, id, 0);
  EXPECT_FALSE(pane->AutoLogin());
  EXPECT_FALSE(Checked(CUILoginPane::kAutoLogin));
  const LoginRecord stored = LoadLoginRecords()[kAccount];
  EXPECT_FALSE(stored.autoLogin);
  // Only the flag is cleared. The digest stays, which is why the form can show the placeholder
  // again below.
  EXPECT_EQ(stored.digest, os::HashPassword("alice123"));

  // Back at the form: the remembered password, but no login by itself.
  window->ReturnToLogin();
  // ReturnToLogin reads a record whose auto-login is now off. With the flag still set, the user
  // would be logged in again right after logging out.
  EXPECT_EQ(Text(CUILoginPane::kPassword), "xxxxxxxx");
  EXPECT_FALSE(pane->IsLoggingIn());
}

TEST_F(LoginWindowTest, SuccessKeepsOrForgetsTheAccountByTheOptions) {
  Open();
  FillValidForm();
  // The label switches on the account option as well, so the success below has both an account and
  // a digest to store.
  Click(Control(CUILoginPane::kRememberPasswordLabel));
  pane->StartLogin();
  Post(app::kMsgLoginSucceeded, pane->CurrentRequestId());
  auto stored = LoadLoginRecords();
  ASSERT_EQ(stored.count(kAccount), 1u);
  EXPECT_EQ(stored[kAccount].digest, os::HashPassword("alice123"));
  // After the success the typed password is gone from the field, and the placeholder stands for
  // the stored digest.
  EXPECT_EQ(Text(CUILoginPane::kPassword), "xxxxxxxx");
  EXPECT_FALSE(pane->PasswordTyped());

  // Remember account switched off: the account leaves the store and the list.
  pane->ResetForm();
  // Switching the account off takes the password option with it, so the next success deletes the
  // saved record instead of rewriting it, and no placeholder remains.
  Click(Control(CUILoginPane::kRememberAccount));
  ExpectOptions(false, false, false, "account off");
  pane->StartLogin();
  Post(app::kMsgLoginSucceeded, pane->CurrentRequestId());
  EXPECT_EQ(LoadLoginRecords().count(kAccount), 0u);
  EXPECT_TRUE(pane->SavedAccounts().empty());
  EXPECT_EQ(Text(CUILoginPane::kPassword), "");
}

TEST_F(LoginWindowTest, AfterTheCloseButtonLateResultsChangeNothing) {
  Open();
  FillValidForm();
  pane->StartLogin();
  Click(window->GetDlgItem(CUILogin::kCloseButton));
  EXPECT_EQ(host.closes, 1);
  EXPECT_TRUE(window->IsClosing());
  // The close button hides the window but does not destroy it, so window and pane can still be
  // used below.
  EXPECT_FALSE(window->IsWindowVisible());
  // This carries the current id, so it is not dropped as a late result; the closing state alone
  // makes the window ignore it.
  Post(app::kMsgLoginResult, pane->CurrentRequestId(), app::kLoginRefused);
  EXPECT_TRUE(pane->IsLoggingIn());
  EXPECT_EQ(pane->StatusText(), "");
}

TEST_F(LoginWindowTest, TheUpdaterCloseMessageEndsTheLoopDuringALogin) {
  Open();
  FillValidForm();
  pane->StartLogin();
  // Registering the same name yields the same message number, so the name is what sender and
  // window must agree on.
  const UINT close = ui::RegisterWindowMessage("QuorvaneSetupClose");
  ASSERT_NE(close, 0u);
  ui::PostMessage(window->m_hWnd, close, 0, 0);
  bool quit = false;
  apptest::PumpUntil([&] {
    ui::MSG m;
    // The condition drains the queue itself because PumpAll discards WM_QUIT, the very message
    // this test waits for.
    while (ui::PeekMessage(&m)) {
      if (m.message == ui::WM_QUIT) quit = true;
      if (!ui::PreTranslateMessage(m)) ui::DispatchMessage(&m);
    }
    return quit;
  });
  EXPECT_TRUE(quit);
}

TEST(LoginWindowPlacement, SavedRectanglesArePulledIntoTheWorkArea) {
  const gdi::RECT work{0, 0, 1920, 1040};
  const gdi::SIZE own{260, 630};
  const struct {
    gdi::RECT saved;
    gdi::RECT placed;
  } cases[] = {
      {{100, 100, 360, 730}, {100, 100, 360, 730}},
      {{-50, -20, 210, 610}, {0, 0, 260, 630}},
      {{1800, 900, 2060, 1530}, {1660, 410, 1920, 1040}},
      // Larger than the work area, or empty: the default place.
      {{0, 0, 2000, 630}, {1610, 205, 1870, 835}},
      {{0, 0, 0, 0}, {1610, 205, 1870, 835}},
  };
  // The third row sticks out on the right and below, so it moves to 1920 - 260 = 1660 and 1040 -
  // 630 = 410 with its size kept. The default place is 50 from the right edge and centred in
  // height: 1920 - 260 - 50 = 1610 and (1040 - 630) / 2 = 205.
  for (const auto& c : cases) {
    const gdi::RECT r = CUILogin::Placement(c.saved, own, work);
    EXPECT_EQ(r.left, c.placed.left);
    EXPECT_EQ(r.top, c.placed.top);
    EXPECT_EQ(r.right, c.placed.right);
    EXPECT_EQ(r.bottom, c.placed.bottom);
  }
}

}  // namespace
