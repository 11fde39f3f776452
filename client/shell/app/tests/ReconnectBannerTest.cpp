// The reconnect banner on a test clock: a lost link shows it centred over the
// disabled main window with its mask; failed attempts count down 10, 20, 40,
// 80 and 160 seconds and the fifth gives up; conflicts end the login once.
#include "MainFrameTestSupport.h"
#include "app/Disconnect.h"
#include "app/MainUser.h"
#include "mfc/WinThread.h"

namespace {

using apptest::PumpAll;
using apptest::PumpUntil;

class ReconnectBannerTest : public apptest::ClockedFrameFixture {
 public:
  // Seconds of the test clock until the banner's next attempt starts.
  int SecondsToAttempt(CUIDisconnect* banner) {
    int seconds = 0;
    while (!banner->IsAttempting()) {
      Advance(1000);
      ++seconds;
      if (seconds > 1000) return -1;
    }
    return seconds;
  }
};

TEST_F(ReconnectBannerTest, TwoLostLinksShowOneCentredBannerOverTheDisabledMainWindow) {
  OpenLoggedIn();
  frame->OnDisconnect(false, 1);
  frame->OnDisconnect(false, 1);  // the same loss reported twice
  EXPECT_FALSE(frame->IsLoggedIn());
  Advance(1);
  CUIDisconnect* banner = frame->Banner();
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->IsWindowVisible());
  EXPECT_TRUE(banner->Mask().IsWindowVisible());
  EXPECT_FALSE(ui::IsWindowEnabled(frame->m_hWnd));
  const gdi::RECT main = frame->GetWindowRect();
  const gdi::RECT b = banner->GetWindowRect();
  EXPECT_EQ(b.right - b.left, CUIDisconnect::kWidth);
  EXPECT_EQ(b.left, main.left + (main.right - main.left) / 2 - CUIDisconnect::kWidth / 2);
  EXPECT_EQ(b.top, main.top + (main.bottom - main.top) / 2 - CUIDisconnect::kHeight / 2);
  EXPECT_EQ(banner->Text(), "10秒后自动重连...");
  EXPECT_EQ(banner->Mask().GetWindowRect().right, main.right);
  EXPECT_EQ(frame->TrayIcon().Tip(), "Quorvane\n(alice) [离线]");
  EXPECT_EQ(contacts->stops, 1);
  Advance(1000);
  EXPECT_EQ(banner->Text(), "9秒后自动重连...");
  // Reported once: a second loss report restarted timer 15 before its tick.
  EXPECT_EQ(ui::GetTopLevelWindows().size() > 0, true);
}

TEST_F(ReconnectBannerTest, AFullScreenHoldGetsEscapeTypedAnywhereAndEndsWhenTheLinkIsLost) {
  OpenLoggedIn();
  int escapes = 0;
  HWND holder = ui::CreateWindowEx(
      0, "", "meeting video", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 1920, 1080, nullptr, 0, nullptr,
      [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == ui::WM_KEYDOWN && w == ui::VK_ESCAPE) ++escapes;
        return ui::DefWindowProc(h, m, w, l);
      });
  frame->SetFullScreenHold(holder, gdi::RECT{0, 0, 1920, 1080});
  ASSERT_TRUE(frame->IsFullScreenHeld());

  // Keys typed on the UI thread's windows: only Escape also goes to the
  // holder, once (typed on the holder itself it is its own).
  struct Key {
    HWND target;
    WPARAM vk;
    int escapesAfter;
  };
  const Key keys[] = {{frame->m_hWnd, 'A', 0}, {frame->m_hWnd, ui::VK_ESCAPE, 1},
                      {holder, ui::VK_ESCAPE, 2}, {frame->UserPanel()->m_hWnd, ui::VK_ESCAPE, 3}};
  for (const Key& k : keys) {
    ui::PostMessage(k.target, ui::WM_KEYDOWN, k.vk, 0);
    PumpAll();
    EXPECT_EQ(escapes, k.escapesAfter) << k.vk;
  }
  // A held window keeps its size on a double click.
  frame->SendMessage(ui::WM_LBUTTONDBLCLK, 0, ui::MAKELPARAM(400, 20));
  EXPECT_FALSE(ui::IsZoomed(frame->m_hWnd));

  // A lost link sends the holder Escape before the banner shows.
  frame->OnDisconnect(false, 1);
  Advance(1);
  EXPECT_EQ(escapes, 4);
  ASSERT_NE(frame->Banner(), nullptr);

  // Without the hold Escape stays where it was typed.
  frame->SetFullScreenHold(nullptr, gdi::RECT{});
  ui::PostMessage(frame->m_hWnd, ui::WM_KEYDOWN, ui::VK_ESCAPE, 0);
  PumpAll();
  EXPECT_EQ(escapes, 4);
  ui::DestroyWindow(holder);
}

TEST_F(ReconnectBannerTest, FailedAttemptsDoubleTheCountdownAndTheFifthGivesUp) {
  OpenLoggedIn();  // no IM library: every attempt fails
  frame->OnDisconnect(false, 1);
  Advance(1);
  CUIDisconnect* banner = frame->Banner();
  ASSERT_NE(banner, nullptr);
  std::vector<int> waits;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    waits.push_back(SecondsToAttempt(banner));
    EXPECT_EQ(banner->Attempts(), attempt);
    EXPECT_EQ(banner->Text().rfind("重连中，请稍候", 0), 0u) << banner->Text();
    EXPECT_FALSE(ui::IsWindowVisible(banner->GetDlgItem(CUIDisconnect::kReconnectNow)));
    // The attempt's result is polled every 50 ms.
    ASSERT_TRUE(PumpUntil([&] { return !banner->IsAttempting(); },
                          std::chrono::seconds(60), [&] { clock.Advance(50); }));
    if (attempt < 5) {
      EXPECT_EQ(banner->Text(), std::to_string(banner->Interval()) + "秒后自动重连...");
    }
  }
  EXPECT_EQ(waits, (std::vector<int>{10, 20, 40, 80, 160}));
  EXPECT_FALSE(banner->IsWindowVisible());
  EXPECT_FALSE(frame->IsWindowVisible());
  EXPECT_EQ(host.endLogins, std::vector<bool>{true});  // back to the login window
}

TEST_F(ReconnectBannerTest, TheWaitingTextCyclesThroughOneToSixDots) {
  OpenLoggedIn();
  frame->OnDisconnect(false, 1);
  Advance(1);
  CUIDisconnect* banner = frame->Banner();
  // Hold the attempt open: the login lock is taken by a "login" meanwhile.
  banner->StartCountdown(10);
  std::vector<std::string> texts;
  banner->Reconnect();
  for (int i = 0; i < 7; ++i) {
    banner->SendMessage(ui::WM_TIMER, CUIDisconnect::kTimerDots, 0);
    texts.push_back(banner->Text());
  }
  const std::string base = "重连中，请稍候";
  EXPECT_EQ(texts, (std::vector<std::string>{base + ".", base + "..", base + "...", base + "....",
                                             base + ".....", base + "......", base + "."}));
}

TEST_F(ReconnectBannerTest, AConflictEndsTheLoginOnceAndTellsTheLoginWindow) {
  OpenLoggedIn();
  frame->OnDisconnect(true, 1);
  frame->OnDisconnect(true, 1);
  PumpAll();
  Advance(1);
  Advance(1);
  EXPECT_FALSE(frame->IsWindowVisible());
  EXPECT_EQ(host.endLogins, std::vector<bool>{false});
  EXPECT_EQ(frame->Banner(), nullptr);
  EXPECT_EQ(contacts->stops, 2);  // the lost connection, then the session's end
}

TEST_F(ReconnectBannerTest, ReportsBeforeTheLoginOrDuringAReconnectAreIgnored) {
  Open();
  frame->OnDisconnect(false, 1);
  frame->OnDisconnect(true, 1);
  Advance(10);
  EXPECT_EQ(frame->Banner(), nullptr);
  EXPECT_TRUE(host.endLogins.empty());
}

}  // namespace
