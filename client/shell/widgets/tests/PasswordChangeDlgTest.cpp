// The password change dialog: field checks in GBK bytes, the submit's
// refusals, the request on the worker with digests, result texts, and
// Escape while a request runs.
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "WidgetTestSupport.h"
#include "os/PasswordDigest.h"
#include "ui/Display.h"
#include "widgets/PasswordChangeDlg.h"

namespace {

using Dlg = CUIPasswordChange;
// Seven bytes long, inside the limits of 6 and 16, so no length check gets in the way where it is
// used.
const std::string kPassword = "secret1";

// The account manager's side: records the requests and answers each with
// the next result once the test lets it.
struct FakeServer {
  // Guards requests and results, which the worker changes while the test's thread polls the count.
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> requests;
  std::vector<int> results;
  // While false, a request is held inside the service call, which lets a test look at the dialog
  // in its busy state.
  std::atomic<bool> release{true};
  std::atomic<int> running{0};
  // Digests the dialog reports after a successful change; it stays empty after a failure or when
  // the dialog closed before the result came.
  std::vector<std::string> changed;

  PasswordChangeServices Services() {
    return {[this](const std::string& oldDigest, const std::string& newDigest, int ms) {
              EXPECT_EQ(ms, 5000);
              // Raised before the wait, so a test can tell that the worker has arrived while it is
              // still being held.
              ++running;
              while (!release) std::this_thread::yield();
              std::lock_guard<std::mutex> lock(m);
              requests.emplace_back(oldDigest, newDigest);
              // With no result queued the answer is 0, the code for success.
              int r = results.empty() ? 0 : results.front();
              if (!results.empty()) results.erase(results.begin());
              --running;
              return r;
            },
            [this](const std::string& digest) { changed.push_back(digest); }};
  }
  size_t Requests() {
    std::lock_guard<std::mutex> lock(m);
    return requests.size();
  }
};

class PasswordChangeDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { wtest::LoadSkin(); }

  static void Set(Dlg& d, int id, const std::string& text) {
    d.GetSkinControl(id)->SetWindowText(text);
  }
  static std::string Get(Dlg& d, int id) { return d.GetSkinControl(id)->GetWindowText(); }
  // Sends the notification an edit gives when it loses focus, which starts that field's check; no
  // real focus change is needed.
  static void Leave(Dlg& d, int id) {
    d.SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(id, mfc::EN_KILLFOCUS),
                  reinterpret_cast<LPARAM>(d.GetDlgItem(id)));
  }
  // Sets the texts without leaving the fields, so a submit that follows has to make the length
  // checks itself.
  static void Fill(Dlg& d, const std::string& oldPw, const std::string& newPw,
                   const std::string& confirm) {
    Set(d, Dlg::kOld, oldPw);
    Set(d, Dlg::kNew, newPw);
    Set(d, Dlg::kConfirm, confirm);
  }
  static void Submit(Dlg& d) { d.SendMessage(ui::WM_COMMAND, Dlg::kSubmit, 0); }
  // Runs the steps inside the dialog's modal loop, then closes it.
  static int Run(Dlg& d, std::function<void()> steps) {
    // The close is sent after the steps return, in the same callback. A failed ASSERT leaves only
    // the steps function, so the dialog still closes and DoModal cannot hang.
    wtest::InsideLoop([&d, steps] {
      steps();
      d.SendMessage(ui::WM_COMMAND, Dlg::kCloseOne, 0);
    });
    return d.DoModal();
  }
};

TEST_F(PasswordChangeDlgTest, FieldChecksCountGbkBytes) {
  FakeServer server;
  Dlg d(nullptr, os::HashPassword(kPassword), server.Services());
  struct Case {
    int edit, hint;
    std::string text, message;
  };
  // The limits of 6 and 16 apply to GBK bytes, two for each Chinese character here: nine of them
  // make 18 and are too long, though only nine characters. The row with \xF0 holds a four-byte
  // UTF-8 character that GBK cannot express, and it gets its own message instead of a length one.
  const Case cases[] = {
      {Dlg::kOld, Dlg::kOldHint, "", "旧密码不能为空!"},
      {Dlg::kOld, Dlg::kOldHint, "12345", "密码长度不能小于6!"},
      {Dlg::kOld, Dlg::kOldHint, "12345678901234567", "密码长度不能超过16!"},
      {Dlg::kOld, Dlg::kOldHint, "一二", "密码长度不能小于6!"},  // 4 GBK bytes
      {Dlg::kOld, Dlg::kOldHint, "一二三", ""},                  // 6 GBK, 9 UTF-8
      {Dlg::kOld, Dlg::kOldHint, "一二三四五六七八", ""},        // 16 GBK, 24 UTF-8
      {Dlg::kOld, Dlg::kOldHint, "一二三四五六七八九", "密码长度不能超过16!"},
      {Dlg::kOld, Dlg::kOldHint, "abc\xF0\x9F\x98\x80xyz", "旧密码含有不能使用的字符!"},
      {Dlg::kNew, Dlg::kNewHint, "", "新密码不能为空!"},
      {Dlg::kNew, Dlg::kNewHint, "abcde", "新密码长度不能小于6!"},
      {Dlg::kNew, Dlg::kNewHint, "abcdefghijklmnopq", "新密码长度不能超过16!"},
      {Dlg::kNew, Dlg::kNewHint, "abcdef", ""},
  };
  Run(d, [&] {
    for (const Case& c : cases) {
      // Filled in beforehand, so an expected empty hint proves that the check cleared it.
      Set(d, c.hint, "stale");
      Set(d, c.edit, c.text);
      Leave(d, c.edit);
      EXPECT_EQ(Get(d, c.hint), c.message) << c.text;
    }
    // The confirmation: at once while typing, and cleared when it agrees.
    Set(d, Dlg::kNew, "abcdef1");
    Set(d, Dlg::kConfirm, "abcdef");
    EXPECT_EQ(Get(d, Dlg::kConfirmHint), "两次输入密码不一致!");
    // Differs from the new password only in the case of one letter, so the comparison must be
    // exact.
    Set(d, Dlg::kConfirm, "abcdeF1");
    EXPECT_EQ(Get(d, Dlg::kConfirmHint), "两次输入密码不一致!");
    Set(d, Dlg::kConfirm, "abcdef1");
    EXPECT_EQ(Get(d, Dlg::kConfirmHint), "");
    // Entering a field clears its hint and the status line.
    Set(d, Dlg::kStatus, "old news");
    Set(d, Dlg::kNewHint, "hint");
    d.SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(Dlg::kNew, mfc::EN_SETFOCUS), 0);
    EXPECT_EQ(Get(d, Dlg::kStatus), "");
    EXPECT_EQ(Get(d, Dlg::kNewHint), "");
  });
  EXPECT_EQ(server.Requests(), 0u);
}

TEST_F(PasswordChangeDlgTest, SubmitRefusesWithoutARequest) {
  FakeServer server;
  Dlg d(nullptr, os::HashPassword(kPassword), server.Services());
  struct Case {
    const char* oldPw;
    const char* newPw;
    const char* confirm;
    int line;
    const char* text;
  };
  // The rows show which check wins. "short" is also the wrong password but gets the length
  // message, so lengths are checked before the old password is compared. Reusing the password and
  // giving a wrong old one are reported in the status line, not beside a field.
  const Case cases[] = {
      {"short", "newpass1", "newpass1", Dlg::kOldHint, "密码长度不能小于6!"},
      {"secret1", "new", "new", Dlg::kNewHint, "新密码长度不能小于6!"},
      {"secret1", "newpass1", "newpass2", Dlg::kConfirmHint, "两次输入密码不一致!"},
      {"secret1", "secret1", "secret1", Dlg::kStatus, "新旧密码不能相同!"},
      {"Secret1", "newpass1", "newpass1", Dlg::kStatus, "旧密码错误!"},
  };
  Run(d, [&] {
    for (const Case& c : cases) {
      Fill(d, c.oldPw, c.newPw, c.confirm);
      Submit(d);
      EXPECT_EQ(Get(d, c.line), c.text) << c.oldPw << "/" << c.newPw;
      EXPECT_EQ(Get(d, Dlg::kOld), c.oldPw);  // inputs left as they are
      EXPECT_FALSE(d.IsRequesting());
    }
  });
  EXPECT_EQ(server.Requests(), 0u);
}

TEST_F(PasswordChangeDlgTest, SuccessSendsDigestsAndTheNextChangeUsesTheNewPassword) {
  FakeServer server;
  // Holds the worker so that the busy state can be examined for as long as needed.
  server.release = false;
  Dlg d(nullptr, os::HashPassword(kPassword), server.Services());
  Run(d, [&] {
    Fill(d, kPassword, "newpass1", "newpass1");
    Submit(d);
    // While the request runs: edits empty, inputs off, the busy pop-up up.
    ASSERT_TRUE(wtest::PumpUntil([&] { return server.running == 1; }));
    EXPECT_EQ(Get(d, Dlg::kOld), "");
    EXPECT_EQ(Get(d, Dlg::kNew), "");
    EXPECT_FALSE(d.GetSkinControl(Dlg::kSubmit)->IsWindowEnabled());
    EXPECT_FALSE(d.GetSkinControl(Dlg::kOld)->IsWindowEnabled());
    server.release = true;
    // The result reaches the dialog through its messages, so the test must keep pumping until the
    // text appears.
    ASSERT_TRUE(wtest::PumpUntil([&] { return Get(d, Dlg::kStatus) == "修改密码成功!"; }));
    EXPECT_TRUE(d.GetSkinControl(Dlg::kSubmit)->IsWindowEnabled());
    EXPECT_EQ(d.CurrentDigest(), os::HashPassword("newpass1"));
    // The old password of the login no longer counts.
    Fill(d, kPassword, "newpass2", "newpass2");
    Submit(d);
    EXPECT_EQ(Get(d, Dlg::kStatus), "旧密码错误!");
    Fill(d, "newpass1", "newpass2", "newpass2");
    Submit(d);
    // The request count rises before the service call has returned, so it is not enough by itself.
    // The pump after it handles what is still queued, so that the second change is reported before
    // the dialog closes.
    ASSERT_TRUE(wtest::PumpUntil([&] { return server.Requests() == 2 && !d.IsRequesting(); }));
    wtest::PumpAll();
  });
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[0],
            std::make_pair(os::HashPassword(kPassword), os::HashPassword("newpass1")));
  EXPECT_EQ(server.requests[1],
            std::make_pair(os::HashPassword("newpass1"), os::HashPassword("newpass2")));
  EXPECT_EQ(server.changed,
            (std::vector<std::string>{os::HashPassword("newpass1"), os::HashPassword("newpass2")}));
}

TEST_F(PasswordChangeDlgTest, ResultTexts) {
  const std::pair<int, const char*> table[] = {
      {0, "修改密码成功!"},
      {-1, "修改密码失败：未知错误!"},
      {4, "修改密码失败：连接超时!"},
      {9, "修改密码失败：管理器尚未运行!"},
      {10, "修改密码失败：尚未连接到服务器!"},
      {17, "修改密码失败：尚未登录!"},
      {41, "修改密码失败：服务器不允许修改密码!"},
      {53, "修改密码失败：意外请求!"},
      {42, ""},
  };
  // Code 42 has no text and gives an empty string, which the dialog below treats as leaving the
  // status alone.
  for (auto [code, text] : table) EXPECT_EQ(Dlg::ResultText(code), text) << code;
  // A failure keeps the digest; a code without a text keeps the status.
  FakeServer server;
  // The first submit fails with a code that has a text, the second with one that has none.
  server.results = {41, 42};
  Dlg d(nullptr, os::HashPassword(kPassword), server.Services());
  Run(d, [&] {
    Fill(d, kPassword, "newpass1", "newpass1");
    Submit(d);
    ASSERT_TRUE(wtest::PumpUntil(
        [&] { return Get(d, Dlg::kStatus) == "修改密码失败：服务器不允许修改密码!"; }));
    Fill(d, kPassword, "newpass1", "newpass1");
    Submit(d);
    // The status cannot signal the end this time, since it is expected to keep the earlier text.
    // The submit button being enabled again shows that the dialog has dealt with the second
    // result.
    ASSERT_TRUE(wtest::PumpUntil([&] {
      return server.Requests() == 2 && d.GetSkinControl(Dlg::kSubmit)->IsWindowEnabled();
    }));
    EXPECT_EQ(Get(d, Dlg::kStatus), "修改密码失败：服务器不允许修改密码!");
    EXPECT_EQ(Get(d, Dlg::kOld), "");
  });
  EXPECT_EQ(d.CurrentDigest(), os::HashPassword(kPassword));
  EXPECT_TRUE(server.changed.empty());
}

TEST_F(PasswordChangeDlgTest, EscapeDuringARequestClosesAndTheWorkerFinishesAlone) {
  FakeServer server;
  server.release = false;
  // Held by pointer so that the test can choose the moment of destruction, while the fake server,
  // declared earlier, outlives it.
  auto d = std::make_unique<Dlg>(nullptr, os::HashPassword(kPassword), server.Services());
  wtest::InsideLoop([&] {
    Fill(*d, kPassword, "newpass1", "newpass1");
    Submit(*d);
    ASSERT_TRUE(wtest::PumpUntil([&] { return server.running == 1; }));
    d->EndDialog(2);  // what Escape does (the filter is tested below)
  });
  EXPECT_EQ(d->DoModal(), 2);
  // Closing the dialog does not cancel the request; the worker is still held in the service call.
  EXPECT_TRUE(d->IsRequesting());
  // Must come before the reset: the destructor waits for the worker, and the worker waits for this
  // flag.
  server.release = true;
  d.reset();  // waits for the worker; its result finds no window
  EXPECT_EQ(server.Requests(), 1u);
  // The server answered with success, but with the window gone the dialog does not report the new
  // digest.
  EXPECT_TRUE(server.changed.empty());
}

TEST_F(PasswordChangeDlgTest, EscapeKeyAndEditShortcutsInTheFilter) {
  FakeServer server;
  Dlg d(nullptr, os::HashPassword(kPassword), server.Services());
  bool swallowedRight = false, swallowedCtrl = false, passedPlain = false;
  wtest::InsideLoop([&] {
    HWND edit = d.GetDlgItem(Dlg::kOld);
    // The messages go straight to the filter instead of through the queue, because its return
    // value is what is tested: true means the message was swallowed.
    ui::MSG right{edit, ui::WM_RBUTTONUP, 0, 0};
    swallowedRight = ui::PreTranslateMessage(right);
    // The key is injected and pumped first, so that Ctrl counts as held when the filter sees the
    // V. It is released the same way before the plain V, which must pass.
    ui::InjectKey(ui::VK_CONTROL, true);
    wtest::PumpAll();
    ui::MSG ctrlV{edit, ui::WM_KEYDOWN, 'V', 0};
    swallowedCtrl = ui::PreTranslateMessage(ctrlV);
    ui::InjectKey(ui::VK_CONTROL, false);
    wtest::PumpAll();
    ui::MSG plain{edit, ui::WM_KEYDOWN, 'V', 0};
    passedPlain = !ui::PreTranslateMessage(plain);
    // Comes last because it ends the dialog, with the value 2 that DoModal returns.
    ui::MSG escape{edit, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0};
    ui::PreTranslateMessage(escape);
  });
  EXPECT_EQ(d.DoModal(), 2);
  EXPECT_TRUE(swallowedRight);
  EXPECT_TRUE(swallowedCtrl);
  EXPECT_TRUE(passedPlain);
}

TEST_F(PasswordChangeDlgTest, ScreenshotMatchesGolden) {
  FakeServer server;
  Dlg d(nullptr, os::HashPassword(kPassword), server.Services());
  std::optional<gdi::Bitmap> shot = wtest::ShootModal(d, [&] {
    // Chosen so that the picture shows two hints at once: the old password has five bytes, one too
    // few, and the confirmation lacks the final 1 of the new password.
    Fill(d, "12345", "abcdef1", "abcdef");
    Leave(d, Dlg::kOld);
    Leave(d, Dlg::kConfirm);
  });
  // Stops the test here if no picture was taken, since the next line dereferences it.
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "password_change.png"));
}

}  // namespace
