#include "WidgetTestSupport.h"
#include "shell/Common.h"
#include "ui/Display.h"
#include "widgets/MenuEx.h"

namespace {

using wtest::InsideLoop;

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, gdi::RGB(200, 200, 200)),
                               "owner", ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{50, 50, 650, 450},
                               nullptr, 0));
    menu.Attach(mfc::CreatePopupMenu());
  }

  void Fill() {
    ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 101, "打开", nullptr, -1));
    ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, mfc::MF_CHECKED, 102, "置顶", nullptr, -1));
    ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, mfc::MF_SEPARATOR, 1111, "", nullptr, -1));
    ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, mfc::MF_DISABLED | mfc::MF_GRAYED, 103,
                                         "删除", nullptr, -1));
    ASSERT_TRUE(
        menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 104, "退出", nullptr, gdi::RGB(200, 0, 0)));
  }

  gdi::POINT ItemCentre(UINT index) {
    gdi::RECT r{};
    EXPECT_TRUE(mfc::GetMenuItemRect(owner.m_hWnd, menu.m_hMenu, index, &r));
    return gdi::POINT{r.left + r.Width() / 2, r.top + r.Height() / 2};
  }

  void Click(gdi::POINT p) {
    ui::InjectMouseMove(p);
    ui::InjectMouseButton(ui::MouseButton::Left, true, p);
    ui::InjectMouseButton(ui::MouseButton::Left, false, p);
  }

  CWnd owner;
  CMenuEx menu;
};

TEST_F(MenuTest, TrackPopupReturnsTheClickedCommand) {
  Fill();
  InsideLoop([&] { Click(ItemCentre(4)); });
  EXPECT_EQ(menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, 100, 100, owner.m_hWnd), 104);
}

TEST_F(MenuTest, DisabledItemsAndSeparatorsAreNotChosen) {
  Fill();
  InsideLoop([&] {
    Click(ItemCentre(3));  // disabled
    Click(ItemCentre(2));  // separator
    InsideLoop([&] {
      EXPECT_NE(mfc::GetTrackingMenuWindow(), nullptr);  // still open
      ui::InjectKey(ui::VK_ESCAPE, true);
    });
  });
  EXPECT_EQ(menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, 100, 100, owner.m_hWnd), 0);
}

TEST_F(MenuTest, KeyboardSkipsDisabledItems) {
  Fill();
  InsideLoop([&] {
    for (int i = 0; i < 3; ++i)
      ui::InjectKey(ui::VK_DOWN, true);  // 101, 102, (skip sep and 103) 104
    ui::InjectKey(ui::VK_RETURN, true);
  });
  EXPECT_EQ(menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, 100, 100, owner.m_hWnd), 104);
}

TEST_F(MenuTest, ClickOutsideDismissesAndWithoutReturnCmdPostsTheCommand) {
  Fill();
  InsideLoop([&] { ui::InjectMouseButton(ui::MouseButton::Left, true, gdi::POINT{600, 400}); });
  EXPECT_EQ(menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, 100, 100, owner.m_hWnd), 0);
  ui::InjectMouseButton(ui::MouseButton::Left, false, gdi::POINT{600, 400});
  wtest::PumpAll();

  struct CommandWnd : CWnd {
    int command = 0;
    bool OnCommand(WPARAM w, LPARAM) override {
      command = static_cast<int>(ui::LOWORD(w));
      return true;
    }
  } target;
  ASSERT_TRUE(target.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "", ui::WS_POPUP,
                              gdi::RECT{0, 0, 10, 10}, nullptr, 0));
  CMenuEx other;
  other.Attach(mfc::CreatePopupMenu());
  ASSERT_TRUE(other.AppendOwnerDrawItem(other.m_hMenu, 0, 7, "七", nullptr, -1));
  InsideLoop([&] { ui::InjectKey(ui::VK_DOWN, true), ui::InjectKey(ui::VK_RETURN, true); });
  EXPECT_EQ(other.TrackPopup(other.m_hMenu, 0, 10, 10, target.m_hWnd), 1);
  wtest::PumpAll();
  EXPECT_EQ(target.command, 7);
}

TEST_F(MenuTest, AppendRules) {
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 5, "五", nullptr, -1));
  EXPECT_FALSE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 5, "again", nullptr, -1));
  EXPECT_FALSE(menu.AppendImageItem(menu.m_hMenu, 0, 5, "again", "", -1));
  EXPECT_EQ(mfc::GetMenuItemCount(menu.m_hMenu), 1);
  std::string longText(300, 'x');
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 6, longText, nullptr, -1));
  EXPECT_EQ(std::string(menu.FindItem(6)->text), std::string(255, 'x'));
  ASSERT_TRUE(
      menu.AppendOwnerDrawItem(menu.m_hMenu, mfc::MF_SEPARATOR, 1111, "ignored", nullptr, -1));
  EXPECT_EQ(menu.FindItem(1111)->height, 7);
  EXPECT_STREQ(menu.FindItem(1111)->text, "");
  // The menu face (18 px) is taller than 16 px: a row is its height plus 6.
  EXPECT_GT(menu.FindItem(5)->height, 22);
  EXPECT_GT(menu.FindItem(5)->width, 24 + 2 + 10 + 5);
  ASSERT_TRUE(menu.AppendImageItem(menu.m_hMenu, 0, 8, "八", "/nonexistent.png", -1));
  EXPECT_EQ(menu.FindItem(8)->picture, nullptr);
}

TEST_F(MenuTest, ImagePicturesAreCachedPerPath) {
  std::string path = std::string(QV_SKIN_FILE).substr(0, std::string(QV_SKIN_FILE).rfind('/')) +
                     "/tool/menu_checked.png";
  ASSERT_TRUE(menu.AppendImageItem(menu.m_hMenu, 0, 1, "a", path, -1));
  ASSERT_TRUE(menu.AppendImageItem(menu.m_hMenu, 0, 2, "b", path, -1));
  EXPECT_NE(menu.FindItem(1)->picture, nullptr);
  EXPECT_EQ(menu.FindItem(1)->picture, menu.FindItem(2)->picture);
  EXPECT_EQ(MenuPictureCacheSize(), 1u);
  ReleaseMenuPictures();
  EXPECT_EQ(MenuPictureCacheSize(), 0u);
}

// Draws one item into a bitmap and returns it.
gdi::Bitmap DrawOne(CMenuEx& m, int id, UINT state, int height = 22) {
  gdi::Bitmap b(120, height);
  gdi::DC dc(&b);
  mfc::DRAWITEMSTRUCT dis{mfc::ODT_MENU,
                          0,
                          static_cast<UINT>(id),
                          mfc::ODA_DRAWENTIRE,
                          state,
                          m.m_hMenu,
                          &dc,
                          gdi::RECT{0, 0, 120, height},
                          reinterpret_cast<uintptr_t>(m.FindItem(id))};
  m.DrawItem(&dis);
  return b;
}

TEST_F(MenuTest, FirstAndLastItemsLeaveARowForTheFrame) {
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 1, "A", nullptr, -1));
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 2, "M", nullptr, -1));
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 3, "B", nullptr, -1));
  const uint32_t white = 0xFFFFFF, column = 0xDCE1E1;  // RGB(220,225,225)
  auto first = DrawOne(menu, 1, 0), middle = DrawOne(menu, 2, 0), last = DrawOne(menu, 3, 0);
  EXPECT_EQ(first.GetPixel(1, 0) & 0xFFFFFF, white);
  EXPECT_EQ(first.GetPixel(1, 1) & 0xFFFFFF, column);
  EXPECT_EQ(first.GetPixel(1, 21) & 0xFFFFFF, column);
  EXPECT_EQ(middle.GetPixel(1, 0) & 0xFFFFFF, column);
  EXPECT_EQ(middle.GetPixel(1, 21) & 0xFFFFFF, column);
  EXPECT_EQ(last.GetPixel(1, 21) & 0xFFFFFF, white);
  EXPECT_EQ(middle.GetPixel(0, 5) & 0xFFFFFF, white);  // left edge
  CMenuEx single;
  single.Attach(mfc::CreatePopupMenu());
  ASSERT_TRUE(single.AppendOwnerDrawItem(single.m_hMenu, 0, 9, "S", nullptr, -1));
  auto s = DrawOne(single, 9, 0);
  EXPECT_EQ(s.GetPixel(1, 0) & 0xFFFFFF, white);
  EXPECT_EQ(s.GetPixel(1, 21) & 0xFFFFFF, white);
}

TEST_F(MenuTest, EverySeparatorIsKeptUnderAnIdOfItsOwnAndDrawsItsLine) {
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 1, "A", nullptr, -1));
  ASSERT_TRUE(menu.AppendSeparator(menu.m_hMenu));
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 2, "B", nullptr, -1));
  ASSERT_TRUE(menu.AppendSeparator(menu.m_hMenu));
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 3, "C", nullptr, -1));
  EXPECT_EQ(mfc::GetMenuItemCount(menu.m_hMenu), 5);
  ASSERT_NE(menu.FindItem(1111), nullptr);
  ASSERT_NE(menu.FindItem(2222), nullptr);
  for (int id : {1111, 2222}) {
    // The line: RGB(210,215,220) across the middle row, right of the column.
    const gdi::Bitmap b = DrawOne(menu, id, 0, 7);
    EXPECT_EQ(b.GetPixel(60, 3) & 0xFFFFFF, 0xD2D7DCu) << id;
    EXPECT_EQ(b.GetPixel(60, 1) & 0xFFFFFF, 0xFFFFFFu) << id;
  }
}

TEST_F(MenuTest, SelectionBarOnlyForEnabledItems) {
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 1, "", nullptr, -1));
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, mfc::MF_DISABLED, 2, "", nullptr, -1));
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 3, "", nullptr, -1));
  auto enabled = DrawOne(menu, 1, mfc::ODS_SELECTED);
  auto disabled = DrawOne(menu, 2, mfc::ODS_SELECTED);
  EXPECT_EQ(enabled.GetPixel(60, 1) & 0xFFFFFF, 0x419BDCu);  // RGB(65,155,220), the bar's first row
  EXPECT_EQ(enabled.GetPixel(60, 2) & 0xFFFFFF, 0x409ADBu);  // one darker per row
  EXPECT_EQ(disabled.GetPixel(60, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(MenuTest, CheckMarkIsDrawnWithOrWithoutItsPicture) {
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, mfc::MF_CHECKED, 1, "", nullptr, -1));
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 2, "", nullptr, -1));
  ASSERT_TRUE(menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 3, "", nullptr, -1));
  auto countDark = [](const gdi::Bitmap& b) {
    int n = 0;
    for (int y = 4; y < 18; ++y)
      for (int x = 4; x < 20; ++x) n += ((b.GetPixel(x, y) >> 16) & 0xFF) < 200;
    return n;
  };
  ReleaseMenuPictures();
  EXPECT_GT(countDark(DrawOne(menu, 1, 0)), 5);  // the drawn tick
  EXPECT_EQ(countDark(DrawOne(menu, 2, 0)), 0);
  std::string path = std::string(QV_SKIN_FILE).substr(0, std::string(QV_SKIN_FILE).rfind('/')) +
                     "/tool/menu_checked.png";
  LoadMenuCheckImage(path);
  EXPECT_GT(countDark(DrawOne(menu, 1, 0)), 5);  // the picture
  ReleaseMenuPictures();
}

TEST_F(MenuTest, FrameSettingsChangeWithTheFirstMenu) {
  // A fresh process per test: no CMenuEx was made before this one's fixture.
  auto s = GetMenuFrameSettings();
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.alpha, 245);
  EXPECT_EQ(s.colour, gdi::RGB(100, 100, 100));
}

TEST_F(MenuTest, HookTakesOverMenuWindowsOfTheThreadOnly) {
  Fill();
  // Without the hook the menu window keeps its own look.
  InsideLoop([&] {
    HWND w = mfc::GetTrackingMenuWindow();
    EXPECT_FALSE(IsMenuWindowTakenOver(w));
    EXPECT_FALSE(ui::GetWindowLongPtr(w, ui::GWL_EXSTYLE) & ui::WS_EX_LAYERED);
    ui::InjectKey(ui::VK_ESCAPE, true);
  });
  menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, 100, 100, owner.m_hWnd);

  InstallMenuHook();
  InstallMenuHook();  // once per thread
  HWND seen = nullptr;
  InsideLoop([&] {
    HWND w = mfc::GetTrackingMenuWindow();
    seen = w;
    EXPECT_TRUE(IsMenuWindowTakenOver(w));
    EXPECT_FALSE(ui::GetWindowLongPtr(w, ui::GWL_STYLE) & ui::WS_BORDER);
    // Transparency needs a system that composes windows (Vista or later).
    if (CommonUI::CCommon::IsVistaOrLater()) {
      EXPECT_TRUE(ui::GetWindowLongPtr(w, ui::GWL_EXSTYLE) & ui::WS_EX_LAYERED);
      uint8_t alpha = 0;
      ui::GetLayeredWindowAttributes(w, nullptr, &alpha, nullptr);
      EXPECT_EQ(alpha, 245);
    } else {
      EXPECT_FALSE(ui::GetWindowLongPtr(w, ui::GWL_EXSTYLE) & ui::WS_EX_LAYERED);
    }
    EXPECT_TRUE(ui::GetWindowRgn(w).has_value());
    ui::InjectKey(ui::VK_ESCAPE, true);
  });
  menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, 100, 100, owner.m_hWnd);
  EXPECT_FALSE(IsMenuWindowTakenOver(seen));  // given back when hidden

  // An ordinary pop-up menu of the thread (not a CMenuEx) gets the frame too.
  mfc::HMENU plain = mfc::CreatePopupMenu();
  mfc::AppendMenu(plain, 0, 1, "Copy");
  InsideLoop([&] {
    EXPECT_TRUE(IsMenuWindowTakenOver(mfc::GetTrackingMenuWindow()));
    ui::InjectKey(ui::VK_ESCAPE, true);
  });
  mfc::TrackPopupMenu(plain, mfc::TPM_RETURNCMD, 10, 10, owner.m_hWnd);
  mfc::DestroyMenu(plain);
  UninstallMenuHook();
}

TEST_F(MenuTest, HiddenMenuWindowIsGivenBackAndTakenOverAgainWhenSized) {
  InstallMenuHook();
  std::string cls = "#32768";
  HWND w = ui::CreateWindowEx(
      0, cls, "", ui::WS_POPUP | ui::WS_BORDER, 0, 0, 50, 50, owner.m_hWnd, 0, nullptr,
      [](HWND h, UINT m, WPARAM wp, LPARAM lp) { return ui::DefWindowProc(h, m, wp, lp); });
  ASSERT_NE(w, nullptr);
  mfc::NoteClassName(w, cls);
  EXPECT_TRUE(IsMenuWindowTakenOver(w));  // at WM_CREATE
  EXPECT_FALSE(ui::GetWindowLongPtr(w, ui::GWL_STYLE) & ui::WS_BORDER);
  ui::ShowWindow(w, ui::SW_SHOWNA);
  ui::ShowWindow(w, ui::SW_HIDE);
  EXPECT_FALSE(IsMenuWindowTakenOver(w));
  ui::SendMessage(w, mfc::MN_SIZEWINDOW, 0, 0);
  EXPECT_TRUE(IsMenuWindowTakenOver(w));
  ui::DestroyWindow(w);
  EXPECT_FALSE(IsMenuWindowTakenOver(w));
  UninstallMenuHook();
}

TEST_F(MenuTest, MenuAnimationIsOffOnlyWhileTracking) {
  Fill();
  for (bool initially : {true, false}) {
    mfc::SystemParametersInfo(mfc::SPI_SETMENUANIMATION, 0,
                              initially ? reinterpret_cast<void*>(1) : nullptr, 0);
    ui::BOOL during = 1;
    InsideLoop([&] {
      mfc::SystemParametersInfo(mfc::SPI_GETMENUANIMATION, 0, &during, 0);
      ui::InjectKey(ui::VK_ESCAPE, true);
    });
    menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, 100, 100, owner.m_hWnd);
    ui::BOOL after = 0;
    mfc::SystemParametersInfo(mfc::SPI_GETMENUANIMATION, 0, &after, 0);
    EXPECT_EQ(during, 0);
    EXPECT_EQ(after != 0, initially);
  }
}

TEST_F(MenuTest, ScreenshotMatchesGolden) {
  InstallMenuHook();
  Fill();
  std::optional<gdi::Bitmap> shot;
  InsideLoop([&] {
    ui::InjectMouseMove(ItemCentre(0));
    InsideLoop([&] {
      wtest::PumpAll();
      shot = ui::CaptureWindowSurface(mfc::GetTrackingMenuWindow());
      ui::InjectKey(ui::VK_ESCAPE, true);
    });
  });
  menu.TrackPopup(menu.m_hMenu, mfc::TPM_RETURNCMD, 100, 100, owner.m_hWnd);
  UninstallMenuHook();
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "menu.png"));
}

}  // namespace
