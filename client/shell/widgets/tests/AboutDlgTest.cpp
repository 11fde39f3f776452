// The About box: its fixed version line, the build's notice, and the close
// button's result.
#include "WidgetTestSupport.h"
#include "widgets/AboutDlg.h"

namespace {

TEST(AboutDlgTest, ShowsTheFixedVersionAndClosesWithOne) {
  wtest::LoadSkin();
  CUIAbout about(nullptr);
  std::string version, notice;
  wtest::InsideLoop([&] {
    version = about.GetSkinControl(CUIAbout::kVersionLine)->GetWindowText();
    notice = about.GetSkinControl(CUIAbout::kNoticeLine)->GetWindowText();
    about.SendMessage(ui::WM_COMMAND, CUIAbout::kClose, 0);
  });
  EXPECT_EQ(about.DoModal(), 1);
  EXPECT_EQ(version, "v3.5.1.10227");
  EXPECT_EQ(notice, CUIAbout::NoticeLine());
  EXPECT_FALSE(notice.empty());
}

}  // namespace
