// The meeting windows' volume pop-up on a test clock: shown 200 ms after the
// mouse comes over the anchor, hidden 200 ms after it has left both, the
// wheel's steps of 10 within 0..255, and the listener hearing each change.
#include "WidgetTestSupport.h"
#include "properties/ClientConfig.h"
#include "testsupport/TempDir.h"
#include "widgets/VolumeSettingWnd.h"

namespace {

class Listener : public IVolumeListener {
 public:
  void OnVolumeChanged(int volume) override { heard.push_back(volume); }
  std::vector<int> heard;
};

class VolumeSettingWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetClock(&clock);
    wtest::LoadSkin();
    config = std::make_unique<ClientConfig>(ClientConfig::Folders{
        dir.path(), [this](const std::string& name) { return dir.path() / name; }});
    ASSERT_TRUE(button.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "volume",
                                ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{300, 300, 330, 320},
                                nullptr, 0));
    popup = std::make_unique<CUIVolumeSettingWnd>(config.get());
    ASSERT_TRUE(popup->CreateEx(ui::WS_EX_TOOLWINDOW, LibUIDK::kUIWndClass, "VolumeSetting",
                                ui::WS_POPUP, gdi::RECT{0, 0, 140, 40}, nullptr, 0));
    popup->InitSlider();
    popup->listener = &listener;
    popup->anchor = button.m_hWnd;
  }
  void TearDown() override {
    popup.reset();
    button.DestroyWindow();
    wtest::PumpAll();
    ui::SetClock(nullptr);
  }
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    wtest::PumpAll();
  }
  // The owner's message with the cursor at `at`.
  void Owner(UINT message, gdi::POINT at, WPARAM wParam = 0) {
    ui::SetCursorPos(at.x, at.y);
    MSG m{};
    m.hwnd = button.m_hWnd;
    m.message = message;
    m.wParam = wParam;
    popup->CheckMouseLeave(m, button.GetWindowRect(), -50, -45);
  }

  ui::ManualClock clock{1000};
  testsupport::TempDir dir{"quorvane-volume"};
  std::unique_ptr<ClientConfig> config;
  CWnd button;
  std::unique_ptr<CUIVolumeSettingWnd> popup;
  Listener listener;
};

TEST_F(VolumeSettingWndTest, HoveringTheButtonShowsThePopUpAfterItsDelayAndLeavingHidesIt) {
  config->m_audioOutputVolume = 120;
  Owner(ui::WM_MOUSEMOVE, {310, 310});
  EXPECT_TRUE(CUIVolumeSettingWnd::IsArmed());
  Advance(199);
  EXPECT_FALSE(popup->IsWindowVisible());
  Advance(1);
  ASSERT_TRUE(popup->IsWindowVisible());
  EXPECT_EQ(popup->GetWindowRect().left, 250);
  EXPECT_EQ(popup->GetWindowRect().top, 255);
  EXPECT_EQ(popup->Volume(), 120);
  // Still over the button: it stays; the mouse goes away: gone 200 ms later.
  Advance(400);
  EXPECT_TRUE(popup->IsWindowVisible());
  Owner(ui::WM_MOUSEMOVE, {600, 600});
  EXPECT_FALSE(CUIVolumeSettingWnd::IsArmed());
  Advance(200);
  EXPECT_FALSE(popup->IsWindowVisible());
  // Over the pop-up itself it stays.
  Owner(ui::WM_MOUSEMOVE, {310, 310});
  Advance(200);
  ASSERT_TRUE(popup->IsWindowVisible());
  ui::SetCursorPos(260, 265);
  Advance(600);
  EXPECT_TRUE(popup->IsWindowVisible());
}

TEST_F(VolumeSettingWndTest, TheWheelMovesByTenWithinTheRangeAndTellsTheListener) {
  popup->ShowAt(gdi::POINT{100, 100}, false);
  ASSERT_TRUE(popup->IsWindowVisible());
  struct Step {
    int from;
    int delta;  // wheel delta: away from the user is positive
    int expect;
    bool heard;
  };
  for (const Step& s :
       {Step{250, 120, 255, true}, Step{5, -120, 0, true}, Step{100, 120, 110, true},
        Step{255, 120, 255, false}, Step{0, -120, 0, false}}) {
    popup->GetSkinControl<LibUIDK::CSkinSlider>(CUIVolumeSettingWnd::kSlider)->SetPos(s.from);
    listener.heard.clear();
    popup->SendMessage(ui::WM_MOUSEWHEEL, ui::MAKEWPARAM(0, static_cast<uint16_t>(s.delta)), 0);
    EXPECT_EQ(popup->Volume(), s.expect) << s.from;
    EXPECT_EQ(listener.heard, s.heard ? std::vector<int>{s.expect} : std::vector<int>{}) << s.from;
  }
  // The wheel over the owner's button does the same.
  popup->GetSkinControl<LibUIDK::CSkinSlider>(CUIVolumeSettingWnd::kSlider)->SetPos(50);
  Owner(ui::WM_MOUSEWHEEL, {310, 310}, ui::MAKEWPARAM(0, static_cast<uint16_t>(-120)));
  EXPECT_EQ(popup->Volume(), 40);
}

}  // namespace
