// The whole login on the x11 backend: the login window as drawn (checked
// against its golden picture), a login typed and clicked through the
// backend's input injection, the main window, the logout and the end.
#include "AppLoginFixture.h"
#include "../../../../platform/gdi/tests/Golden.h"
#include "ui/Display.h"
#include "widgets/SystemMessage.h"

namespace {

using apptest::AppLoginTest;

void ClickCentre(HWND target) {
  gdi::RECT r{};
  ui::GetWindowRect(target, &r);
  const gdi::POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ui::InjectMouseMove(centre);
  ui::InjectMouseButton(ui::MouseButton::Left, true, centre);
  ui::InjectMouseButton(ui::MouseButton::Left, false, centre);
}

void TypeText(const std::string& text) {
  for (char c : text) {
    ui::InjectKey(0, true, static_cast<char32_t>(c));
    ui::InjectKey(0, false);
  }
}

using AppX11Test = AppLoginTest;

TEST_F(AppX11Test, TheLoginWindowIsDrawnAndATypedLoginOpensTheMainWindow) {
  ASSERT_EQ(ui::DisplayName(), "x11");
  ASSERT_TRUE(app->InitInstance());
  HWND login = app->LoginWindow();
  ASSERT_TRUE(Pump([&] { return ui::IsWindowVisible(login); }));
  ui::GetBackend().Flush();
  apptest::PumpAll();
  auto picture = ui::CaptureWindowSurface(login);
  ASSERT_TRUE(picture.has_value());
  gditest::ExpectMatchesGolden(*picture, std::filesystem::path(QV_GOLDEN_DIR) / "login_window.png");

  CUILoginPane* pane = Pane();
  ClickCentre(pane->GetDlgItem(CUILoginPane::kAccount));
  ASSERT_TRUE(Pump([&] { return ui::GetFocus() == pane->GetDlgItem(CUILoginPane::kAccount); }));
  TypeText(apptest::kAccount);
  ASSERT_TRUE(Pump([&] { return ui::GetWindowText(pane->GetDlgItem(CUILoginPane::kAccount)) ==
                                apptest::kAccount; }));
  ClickCentre(pane->GetDlgItem(CUILoginPane::kPassword));
  ASSERT_TRUE(Pump([&] { return ui::GetFocus() == pane->GetDlgItem(CUILoginPane::kPassword); }));
  TypeText(apptest::kPassword);
  ASSERT_TRUE(Pump([&] { return ui::GetWindowText(pane->GetDlgItem(CUILoginPane::kPassword)) ==
                                apptest::kPassword; }));
  ClickCentre(pane->GetDlgItem(CUILoginPane::kLoginButton));

  ASSERT_TRUE(Pump([&] { return MainWindow() && ui::IsWindowVisible(MainWindow()); }))
      << pane->StatusText();
  EXPECT_TRUE(Pump([&] { return !ui::IsWindowVisible(login); }));

  // The user menu, answered with its logout item.
  HWND main = MainWindow();
  ASSERT_TRUE(Pump([&] { return ui::IsWindowEnabled(main); }));  // the fade-in has ended
  // The main window as drawn after the login: the panel with the user,
  // the empty contacts pane and tab host.
  ui::GetBackend().Flush();
  apptest::PumpAll();
  auto mainPicture = ui::CaptureWindowSurface(main);
  ASSERT_TRUE(mainPicture.has_value());
  gditest::ExpectMatchesGolden(*mainPicture,
                               std::filesystem::path(QV_GOLDEN_DIR) / "main_window.png");

  // A system notice becomes a card in the corner after the notice timer.
  HWND card = nullptr;
  ASSERT_TRUE(ui::RunOnOwnerThread(main, [main] {
    auto* frame = dynamic_cast<CUIMainFrame*>(CWnd::FromHandle(main));
    frame->OnSystemMessage(u"服务器将于今晚22:00维护，届时暂停服务。", u"https://www.quorvane.example/");
  }));
  ASSERT_TRUE(Pump([&] {
    ui::RunOnOwnerThread(main, [&] {
      auto* frame = dynamic_cast<CUIMainFrame*>(CWnd::FromHandle(main));
      if (!frame->ShownNotices().empty()) card = frame->ShownNotices().front()->m_hWnd;
    });
    return card != nullptr && ui::IsWindowEnabled(card);  // the fade-in has ended
  }));
  ui::GetBackend().Flush();
  apptest::PumpAll();
  auto cardPicture = ui::CaptureWindowSurface(card);
  ASSERT_TRUE(cardPicture.has_value());
  gditest::ExpectMatchesGolden(*cardPicture,
                               std::filesystem::path(QV_GOLDEN_DIR) / "notice_card.png");

  ASSERT_TRUE(ui::RunOnOwnerThread(main, [main] {
    auto* frame = dynamic_cast<CUIMainFrame*>(CWnd::FromHandle(main));
    frame->SetMenuTracker([](int menu, const std::vector<CUIMainFrame::MenuItemInfo>&) {
      return menu == CUIMainFrame::kMenuUser ? static_cast<int>(CUIMainFrame::kCmdLogout) : 0;
    });
  }));
  ClickCentre(ui::GetDlgItem(main, CUIMainFrame::kUserMenu));
  ASSERT_TRUE(Pump([&] { return !app->IsUIThreadRunning() && ui::IsWindowVisible(login); }));
  EXPECT_FALSE(ui::IsWindow(main));

  EXPECT_EQ(app->ExitInstance(), 0);
  app.reset();
  EXPECT_EQ(apptest::SettledThreadCount(threadsBefore), threadsBefore) << apptest::ThreadNames();
}

}  // namespace
