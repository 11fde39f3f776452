#include "WidgetTestSupport.h"
#include "mfc/WinThread.h"
#include "ui/Display.h"
#include "widgets/MsgBox.h"

namespace {

using wtest::InsideLoop;

class MsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { wtest::LoadSkin(); }
};

gdi::POINT CentreOf(HWND h) {
  gdi::RECT r{};
  ui::GetWindowRect(h, &r);
  return gdi::POINT{r.left + r.Width() / 2, r.top + r.Height() / 2};
}

void PressKey(int vk) {
  ui::InjectKey(vk, true);
  ui::InjectKey(vk, false);
}

TEST_F(MsgBoxTest, EnterAndEscapeAnswerByType) {
  struct Case {
    UINT type;
    int vk;
    int expected;
  } cases[] = {
      {mfc::MB_OK, ui::VK_RETURN, ui::IDOK},
      {mfc::MB_OK, ui::VK_ESCAPE, ui::IDOK},
      {mfc::MB_OKCANCEL, ui::VK_RETURN, ui::IDOK},
      {mfc::MB_OKCANCEL, ui::VK_ESCAPE, ui::IDCANCEL},
      {mfc::MB_YESNOCANCEL, ui::VK_RETURN, ui::IDYES},
      {mfc::MB_YESNOCANCEL, ui::VK_ESCAPE, ui::IDCANCEL},
      {mfc::MB_YESNO, ui::VK_RETURN, ui::IDYES},
      {mfc::MB_YESNO, ui::VK_ESCAPE, ui::IDNO},
  };
  for (const Case& c : cases) {
    CMsgBox box("是否继续?", c.type, nullptr);
    InsideLoop([&] { PressKey(c.vk); });
    EXPECT_EQ(box.DoModal(), c.expected) << "type " << c.type << " key " << c.vk;
  }
}

TEST_F(MsgBoxTest, ButtonsCaptionedHiddenAndFocusedByType) {
  struct Case {
    UINT type;
    UINT window;
    bool visible[3];
    std::string captions[3];
    int focus;
  } cases[] = {
      {mfc::MB_OK, 1165, {false, true, false}, {"", "确定", ""}, 1168},
      {mfc::MB_OKCANCEL, 1175, {true, false, true}, {"确定", "", "取消"}, 1167},
      {mfc::MB_YESNOCANCEL, 1165, {true, true, true}, {"是(&Y)", "否(&N)", "取消"}, 1167},
      {mfc::MB_YESNO, 1175, {true, false, true}, {"是(&Y)", "", "否(&N)"}, 1167},
  };
  for (const Case& c : cases) {
    CMsgBox box("text", c.type, nullptr);
    EXPECT_EQ(box.WindowID(), c.window);
    InsideLoop([&] {
      for (int i = 0; i < 3; ++i) {
        HWND b = box.GetDlgItem(1167 + i);
        if (!b) {
          EXPECT_FALSE(c.visible[i]);
          continue;
        }
        EXPECT_EQ(ui::IsWindowVisible(b) != 0, c.visible[i])
            << "type " << c.type << " button " << 1167 + i;
        if (c.visible[i]) {
          EXPECT_EQ(ui::GetWindowText(b), c.captions[i]);
        }
      }
      EXPECT_EQ(ui::GetFocus(), box.GetDlgItem(c.focus));
      EXPECT_EQ(box.GetWindowText(), "Quorvane");
      box.EndDialog(0);
    });
    box.DoModal();
  }
}

TEST_F(MsgBoxTest, ButtonClickEndsWithItsResult) {
  CMsgBox box("删除这条记录?", mfc::MB_YESNO, nullptr);
  InsideLoop([&] {
    ui::UpdateWindow(box.m_hWnd);
    gdi::POINT p = CentreOf(box.GetDlgItem(1169));
    ui::InjectMouseButton(ui::MouseButton::Left, true, p);
    ui::InjectMouseButton(ui::MouseButton::Left, false, p);
  });
  EXPECT_EQ(box.DoModal(), ui::IDNO);
}

TEST_F(MsgBoxTest, OtherTypesSelectNoWindow) {
  CMsgBox box("text", mfc::MB_RETRYCANCEL, nullptr);
  EXPECT_EQ(box.WindowID(), 0u);
  EXPECT_EQ(box.DoModal(), -1);
}

TEST_F(MsgBoxTest, AmpersandIsDoubledAndShownOnce) {
  CMsgBox box("A&B", mfc::MB_OK, nullptr);
  EXPECT_EQ(box.Text(), "A&&B");
  EXPECT_EQ(EscapeAmpersands("&&x&"), "&&&&x&&");
}

TEST_F(MsgBoxTest, ShortTextKeepsSkinSizeAndCentres) {
  CMsgBox box("短文本", mfc::MB_OK, nullptr);
  InsideLoop([&] {
    EXPECT_EQ(box.GetWindowRect().Height(), 150);
    auto* label = box.GetSkinControl<LibUIDK::CSkinStatic>(1166);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetTextAlignHor(), LibUIDK::TAH_CENTER);
    box.EndDialog(1);
  });
  box.DoModal();
}

TEST_F(MsgBoxTest, LongTextGrowsByTheMissingHeightAndAlignsLeft) {
  std::string text;
  for (int i = 0; i < 10; ++i)
    text += "第" + std::to_string(i + 1) + "行：这一行的文字足够长，长到需要在标签里折行显示出来。";
  CMsgBox box(text, mfc::MB_OKCANCEL, nullptr);
  InsideLoop([&] {
    auto* label = box.GetSkinControl<LibUIDK::CSkinStatic>(1166);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetTextAlignHor(), LibUIDK::TAH_LEFT);
    gdi::RECT need{0, 0, 312, 2060};  // the skin label is 312 x 60
    gdi::Bitmap probe(1, 1);
    gdi::DC dc(&probe);
    dc.SelectFont(label->GetTextFont());
    dc.DrawText(text, need, gdi::DT_CALCRECT | gdi::DT_WORDBREAK);
    ASSERT_GT(need.Height(), 60 * 3);
    EXPECT_EQ(box.GetWindowRect().Height(), 150 + need.Height() - 60);
    EXPECT_EQ(label->GetWindowRect().Height(), need.Height());
    // The buttons stay below the text.
    EXPECT_GE(box.GetSkinControl(1167)->GetWindowRect().top, label->GetWindowRect().bottom);
    box.EndDialog(1);
  });
  box.DoModal();
}

TEST_F(MsgBoxTest, DraggedByAnyPointOfItsSurface) {
  CMsgBox box("拖动我", mfc::MB_OK, nullptr);
  gdi::RECT before{}, after{};
  InsideLoop([&] {
    before = box.GetWindowRect();
    gdi::POINT p = CentreOf(box.GetDlgItem(1166));  // on the text label
    ui::InjectMouseButton(ui::MouseButton::Left, true, p);
    // Each step once the previous one has been handled (the capture is
    // taken by the press).
    InsideLoop([&, p] {
      ui::InjectMouseMove(gdi::POINT{p.x + 40, p.y + 25});
      InsideLoop([&, p] {
        ui::InjectMouseButton(ui::MouseButton::Left, false, gdi::POINT{p.x + 40, p.y + 25});
        InsideLoop([&] {
          after = box.GetWindowRect();
          box.EndDialog(1);
        });
      });
    });
  });
  box.DoModal();
  EXPECT_EQ(after.left, before.left + 40);
  EXPECT_EQ(after.top, before.top + 25);
}

TEST_F(MsgBoxTest, ProgramMessageBoxTrimsAndDisablesTheMainWindow) {
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "main",
                            ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 400, 300}, nullptr, 0));
  size_t windowsBefore = ui::GetTopLevelWindows().size();
  EXPECT_EQ(ShowProgramMessageBox("  \t\r\n ", mfc::MB_OK, main.m_hWnd), ui::IDCANCEL);
  EXPECT_EQ(ui::GetTopLevelWindows().size(), windowsBefore);
  bool disabledDuring = false;
  InsideLoop([&] {
    disabledDuring = !main.IsWindowEnabled();
    PressKey(ui::VK_RETURN);
  });
  EXPECT_EQ(ShowProgramMessageBox("  已保存  ", mfc::MB_OK, main.m_hWnd), ui::IDOK);
  EXPECT_TRUE(disabledDuring);
  EXPECT_TRUE(main.IsWindowEnabled());
}

// The box belongs to the shown main window: it stands centred on it, also
// away from the screen's middle.
TEST_F(MsgBoxTest, ProgramMessageBoxStandsCentredOnTheMainWindow) {
  CWnd main;
  const gdi::RECT place{40, 30, 640, 530};
  ASSERT_TRUE(main.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "main",
                            ui::WS_POPUP | ui::WS_VISIBLE, place, nullptr, 0));
  gdi::RECT box{};
  HWND owner = nullptr;
  InsideLoop([&] {
    for (HWND w : ui::GetTopLevelWindows())
      if (w != main.m_hWnd && ui::IsWindowVisible(w)) {
        ui::GetWindowRect(w, &box);
        owner = ui::GetWindowOwner(w);
      }
    PressKey(ui::VK_RETURN);
  });
  EXPECT_EQ(ShowProgramMessageBox("确定离开会议吗？", mfc::MB_OKCANCEL, main.m_hWnd), ui::IDOK);
  EXPECT_EQ(owner, main.m_hWnd);
  EXPECT_NEAR((box.left + box.right) / 2, (place.left + place.right) / 2, 1);
  EXPECT_NEAR((box.top + box.bottom) / 2, (place.top + place.bottom) / 2, 1);
}

TEST_F(MsgBoxTest, ScreenshotMatchesGolden) {
  CMsgBox box("文件 A&B.txt 已存在，是否覆盖?", mfc::MB_YESNOCANCEL, nullptr);
  std::optional<gdi::Bitmap> shot;
  InsideLoop([&] {
    wtest::PumpAll();
    ui::UpdateWindow(box.m_hWnd);
    for (HWND c : ui::GetChildren(box.m_hWnd)) ui::UpdateWindow(c);
    shot = ui::CaptureWindowSurface(box.m_hWnd);
    box.EndDialog(1);
  });
  box.DoModal();
  ASSERT_TRUE(shot.has_value());
  EXPECT_TRUE(wtest::MatchesGolden(*shot, "msgbox.png"));
}

}  // namespace
