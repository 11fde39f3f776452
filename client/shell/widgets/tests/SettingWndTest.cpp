// The system settings dialog over a real client configuration in a scratch
// folder: what each page loads, which control changes count, what apply,
// OK, close and Escape keep, and that applied choices are read back by a
// fresh configuration (a restart).
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "WidgetTestSupport.h"
#include "widgets/SettingWnd.h"

namespace {

using Dlg = CUISettingWnd;

// Plays the client around the dialog: a configuration in a scratch folder, and services that write
// into the fields below, where a test reads back what the dialog called.
class SettingWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::LoadSkin();
    // mkdtemp() writes the unique name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/qv-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    std::filesystem::create_directories(root / "program");
    config = std::make_unique<ClientConfig>(Folders());
    // The tests change away from these start values. Close action 1 is hide to tray and 0 is exit;
    // message type 0 sends on Enter and 1 on Ctrl+Enter.
    config->m_account = "alice";
    config->m_autoLogin = false;
    config->m_notifySoundMute = false;
    config->m_sendMsgType = 0;
    config->m_autoInstallUpdate = true;
    config->m_closeAction = 1;
  }
  void TearDown() override {
    // The configuration has to go before the folder that holds its stores.
    config.reset();
    std::filesystem::remove_all(root);
  }
  ClientConfig::Folders Folders() {
    // A user's folder is created when it is asked for, so the account name alone decides where the
    // profile goes.
    return ClientConfig::Folders{root / "program", [this](const std::string& name) {
                                   auto folder = root / "Users" / name;
                                   std::filesystem::create_directories(folder);
                                   return folder;
                                 }};
  }
  // A fresh configuration reading what the stores hold now.
  std::unique_ptr<ClientConfig> Restarted() {
    // Saves run on workers; reading before they finish could find the old values.
    config->WaitForSaves();
    auto fresh = std::make_unique<ClientConfig>(Folders());
    EXPECT_TRUE(fresh->LoadShared());
    // The account is set between the two loads because LoadUser() reads that user's stores.
    fresh->m_account = "alice";
    EXPECT_TRUE(fresh->LoadUser());
    return fresh;
  }
  // The callbacks hold this, so a dialog using them must not outlive the fixture.
  SettingServices Services() {
    SettingServices s;
    s.storeAutoLogin = [this](bool on) { storedAutoLogin = on; };
    s.notifySoundMuted = [this](bool mute) { mainWindowMute = mute; };
    s.ask = [this](const std::string& text) {
      asked.push_back(text);
      return answer;
    };
    s.queryRunAtLogon = [this] { return runAtLogon; };
    s.setRunAtLogon = [this](bool run) {
      runAtLogon = run;
      ++runAtLogonChanges;
    };
    return s;
  }
  // A mouse click on a control of a page (pressed and released inside).
  static void Click(LibUIDK::CUIWnd& page, int id) {
    CWnd* c = page.GetSkinControl(id);
    ASSERT_NE(c, nullptr) << id;
    c->SendMessage(ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(2, 2));
    c->SendMessage(ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(2, 2));
  }
  static bool Checked(LibUIDK::CUIWnd& page, int id) {
    return page.GetSkinControl<LibUIDK::CSkinButton>(id)->GetCheck() != 0;
  }

  std::filesystem::path root;
  std::unique_ptr<ClientConfig> config;
  // Empty until the service is called, which tells no call apart from a call with false.
  std::optional<bool> storedAutoLogin;
  std::optional<bool> mainWindowMute;
  std::vector<std::string> asked;
  int answer = ui::IDOK;
  bool runAtLogon = false;
  int runAtLogonChanges = 0;
};

TEST_F(SettingWndTest, PagesLoadTheConfiguration) {
  // Each value is the opposite of the fixture's, so a control that ignores the configuration shows
  // up.
  config->m_autoLogin = true;
  config->m_notifySoundMute = true;
  config->m_sendMsgType = 1;
  config->m_autoInstallUpdate = false;
  config->m_closeAction = 0;
  runAtLogon = true;
  Dlg d(nullptr, config.get(), Services());
  // The body is queued here and runs inside DoModal() below, when the pages have their controls.
  // It has to end the dialog, or DoModal() wouldn't return.
  wtest::InsideLoop([&] {
    EXPECT_TRUE(Checked(d.Normal(), CUISettingNormal::kAutoLogin));
    EXPECT_TRUE(Checked(d.Normal(), CUISettingNormal::kRunAtLogon));
    EXPECT_TRUE(Checked(d.Normal(), CUISettingNormal::kExit));
    EXPECT_FALSE(Checked(d.Normal(), CUISettingNormal::kHideToTray));
    EXPECT_EQ(d.Normal().m_pendingCloseAction, 0);
    EXPECT_TRUE(Checked(d.Voice(), CUISettingVoice::kMute));
    EXPECT_FALSE(Checked(d.Hotkey(), CUISettingHotkey::kEnter));
    EXPECT_TRUE(Checked(d.Hotkey(), CUISettingHotkey::kCtrlEnter));
    EXPECT_FALSE(Checked(d.Update(), CUISettingUpdate::kAuto));
    EXPECT_TRUE(Checked(d.Update(), CUISettingUpdate::kManual));
    // Loading the controls must not count as a change.
    for (CUISettingPage* p :
         {static_cast<CUISettingPage*>(&d.Normal()), static_cast<CUISettingPage*>(&d.Voice()),
          static_cast<CUISettingPage*>(&d.Hotkey()), static_cast<CUISettingPage*>(&d.Update())})
      EXPECT_FALSE(p->IsChanged());
    EXPECT_EQ(d.ShownPage(), &d.Normal());
    d.EndDialog(2);
  });
  d.DoModal();
}

// One control changed per row, applied with the apply button: the page
// reports the change, apply writes it, and a restarted configuration reads it.
TEST_F(SettingWndTest, ApplyWritesOneChangedPageAndItSurvivesARestart) {
  struct Case {
    const char* name;
    int page;  // 0 general, 1 sound, 2 hot keys, 3 update
    int control;
    std::function<bool(const ClientConfig&)> applied;
  };
  const Case cases[] = {
      {"auto login", 0, CUISettingNormal::kAutoLogin,
       [](const ClientConfig& c) { return c.m_autoLogin; }},
      {"exit on close", 0, CUISettingNormal::kExit,
       [](const ClientConfig& c) { return c.m_closeAction == 0; }},
      {"mute", 1, CUISettingVoice::kMute,
       [](const ClientConfig& c) { return c.m_notifySoundMute; }},
      {"ctrl+enter", 2, CUISettingHotkey::kCtrlEnter,
       [](const ClientConfig& c) { return c.m_sendMsgType == 1; }},
      {"no auto update", 3, CUISettingUpdate::kManual,
       [](const ClientConfig& c) { return !c.m_autoInstallUpdate; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the setup again for each case, so that it starts from the default values and not from
    // what the case before applied.
    SetUp();
    Dlg d(nullptr, config.get(), Services());
    int result = 0;
    wtest::InsideLoop([&] {
      CUISettingPage* pages[] = {&d.Normal(), &d.Voice(), &d.Hotkey(), &d.Update()};
      Click(*pages[c.page], c.control);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(pages[i]->IsChanged(), i == c.page) << i;
      // The click changes the page, not the configuration; that waits for the apply button.
      EXPECT_FALSE(c.applied(*config));
      d.SendMessage(ui::WM_COMMAND, Dlg::kApply, 0);
      EXPECT_TRUE(c.applied(*config));
      for (CUISettingPage* p : pages) EXPECT_FALSE(p->IsChanged());
      // Nothing is pending after the apply, so closing asks nothing and DoModal() returns 2, the
      // same result as leaving without saving.
      d.SendMessage(ui::WM_COMMAND, Dlg::kClose, 0);
    });
    result = d.DoModal();
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(asked.empty());
    auto fresh = Restarted();
    // Automatic login is kept in the saved login, not in these stores.
    if (c.name != std::string("auto login")) {
      EXPECT_TRUE(c.applied(*fresh));
    }
    asked.clear();
    TearDown();
  }
}

TEST_F(SettingWndTest, GeneralPageStoresTheSavedLoginAndTheLogonValue) {
  SettingServices services = Services();
  Dlg d(nullptr, config.get(), services);
  wtest::InsideLoop([&] {
    // Both start off. OK writes automatic login to the configuration and to the saved login, and
    // sets the logon value once.
    Click(d.Normal(), CUISettingNormal::kAutoLogin);
    Click(d.Normal(), CUISettingNormal::kRunAtLogon);
    d.SendMessage(ui::WM_COMMAND, Dlg::kOk, 0);
  });
  EXPECT_EQ(d.DoModal(), 1);
  EXPECT_EQ(storedAutoLogin, std::optional<bool>(true));
  EXPECT_TRUE(config->m_autoLogin);
  EXPECT_TRUE(runAtLogon);
  EXPECT_EQ(runAtLogonChanges, 1);
  EXPECT_TRUE(d.Normal().m_runAtLogon);
}

TEST_F(SettingWndTest, SoundPageSwitchesTheMainWindowsSounds) {
  Dlg d(nullptr, config.get(), Services());
  wtest::InsideLoop([&] {
    Click(d.Voice(), CUISettingVoice::kMute);
    d.SendMessage(ui::WM_COMMAND, Dlg::kOk, 0);
  });
  EXPECT_EQ(d.DoModal(), 1);
  EXPECT_EQ(mainWindowMute, std::optional<bool>(true));
}

TEST_F(SettingWndTest, ClosingWithoutChangesAsksNothingAndSavesNothing) {
  for (int button : {Dlg::kClose, Dlg::kCancel}) {
    Dlg d(nullptr, config.get(), Services());
    wtest::InsideLoop([&] { d.SendMessage(ui::WM_COMMAND, button, 0); });
    EXPECT_EQ(d.DoModal(), 2);
  }
  EXPECT_TRUE(asked.empty());
  // A save still running could create the file after the check, so the test waits first.
  config->WaitForSaves();
  EXPECT_FALSE(std::filesystem::exists(root / "Users" / "alice" / "profile.db"));
}

// Only the exit radio chosen, then close: the question decides.
TEST_F(SettingWndTest, CloseWithAChangeAsksAndKeepsItOnlyOnOk) {
  for (int reply : {ui::IDOK, ui::IDCANCEL}) {
    SCOPED_TRACE(reply);
    SetUp();
    // SetUp() resets neither answer nor asked, so the loop sets the one and clears the other
    // itself.
    answer = reply;
    Dlg d(nullptr, config.get(), Services());
    wtest::InsideLoop([&] {
      Click(d.Normal(), CUISettingNormal::kExit);
      d.SendMessage(ui::WM_COMMAND, Dlg::kClose, 0);
    });
    // OK saves, returns 1 and leaves close action 0; Cancel returns 2 and keeps the 1 from
    // SetUp().
    EXPECT_EQ(d.DoModal(), reply == ui::IDOK ? 1 : 2);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], Dlg::kQuestion);
    EXPECT_EQ(config->m_closeAction, reply == ui::IDOK ? 0 : 1);
    if (reply == ui::IDOK) {
      EXPECT_EQ(Restarted()->m_closeAction, 0);
    }
    asked.clear();
    TearDown();
  }
}

TEST_F(SettingWndTest, EscapeEndsAtOnceWithoutTheQuestion) {
  Dlg d(nullptr, config.get(), Services());
  wtest::InsideLoop([&] {
    Click(d.Voice(), CUISettingVoice::kMute);
    // Posted, not sent, so the key comes through the dialog's message loop like a typed one.
    ui::PostMessage(d.m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  });
  EXPECT_EQ(d.DoModal(), 2);
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(config->m_notifySoundMute);
}

TEST_F(SettingWndTest, WithoutACloseChoiceTheRadiosKeepTheLayoutAndCountNoChange) {
  // -1 stands for no stored choice. Neither radio is checked, and the first click counts as a
  // change: the pending action goes from -1 to 1.
  config->m_closeAction = -1;
  Dlg d(nullptr, config.get(), Services());
  wtest::InsideLoop([&] {
    EXPECT_EQ(d.Normal().m_pendingCloseAction, -1);
    EXPECT_FALSE(Checked(d.Normal(), CUISettingNormal::kExit));
    EXPECT_FALSE(Checked(d.Normal(), CUISettingNormal::kHideToTray));
    EXPECT_FALSE(d.Normal().IsChanged());
    Click(d.Normal(), CUISettingNormal::kHideToTray);
    EXPECT_EQ(d.Normal().m_pendingCloseAction, 1);
    EXPECT_TRUE(d.Normal().IsChanged());
    d.EndDialog(2);
  });
  d.DoModal();
}

TEST_F(SettingWndTest, ListClicksShowTheirPageAndBelowTheItemsNothing) {
  Dlg d(nullptr, config.get(), Services());
  wtest::InsideLoop([&] {
    CSettingList& list = d.List();
    const int h = list.GetItemHeight();
    // With item height h, h + h / 2 is the middle of the second item. The click below the items
    // comes right after the hot key page, so that page must still be showing.
    struct Row {
      int y;
      CUISettingPage* shown;
    } rows[] = {{h + h / 2, &d.Voice()},
                {2 * h + h / 2, &d.Hotkey()},
                {4 * h + h / 2, &d.Hotkey()},  // below the last item
                {3 * h + h / 2, &d.Update()},
                {h / 2, &d.Normal()}};
    for (const Row& r : rows) {
      list.SendMessage(ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(10, r.y));
      EXPECT_EQ(d.ShownPage(), r.shown) << r.y;
    }
    // No page has this name; the general page, shown by the last click, is the shown one
    // afterwards too.
    d.ShowPage("other");
    EXPECT_EQ(d.ShownPage(), &d.Normal());
    d.EndDialog(2);
  });
  d.DoModal();
}

TEST_F(SettingWndTest, ApplyTwiceRunsBothSavePairs) {
  Dlg d(nullptr, config.get(), Services());
  wtest::InsideLoop([&] {
    Click(d.Hotkey(), CUISettingHotkey::kCtrlEnter);
    d.Apply();
    Click(d.Hotkey(), CUISettingHotkey::kEnter);
    d.Apply();  // its workers run after the first pair's
    EXPECT_EQ(config->m_sendMsgType, 0);
    d.EndDialog(2);
  });
  d.DoModal();
  // If the first pair's save landed last, the restart would read 1 here instead of 0.
  EXPECT_EQ(Restarted()->m_sendMsgType, 0);
}

TEST_F(SettingWndTest, ScreenshotMatchesGolden) {
  // The close action shows in the picture as the checked radio, so the golden file holds for this
  // value.
  config->m_closeAction = 1;
  Dlg d(nullptr, config.get(), Services());
  std::optional<gdi::Bitmap> shot = wtest::ShootModal(d);
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "system_settings.png"));
}

}  // namespace
