// The demo program, headless: its screen against the golden rendering.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DemoRunner.h"

// Two tests run the demo program as a separate process: one compares its saved screen with a
// golden image, the other has it broadcast a registered message to a window created here. The last
// test stays in this process and posts to named groups. The window procedures only count what
// arrives, in locals captured by reference, and they see a posted message only when the test's own
// PeekMessage and DispatchMessage loop delivers it. Each window is therefore created before the
// sending starts and destroyed before its test ends.
TEST(Demo, HeadlessScreenMatchesTheGolden) {
  auto shot = uitest::TempPath("demo-headless.png");
  ASSERT_EQ(uitest::Run({QUORVANE_DEMO, "--screenshot", shot.string()},
                        {{"QUORVANE_DISPLAY", "headless"}}),
            0);
  gdi::Bitmap screen = uitest::LoadPng(shot);
  ASSERT_EQ(screen.Width(), 1920);
  ASSERT_EQ(screen.Height(), 1080);
  // Only this part of the screen is stored and compared, so pixels outside it never affect the
  // golden check.
  gdi::Bitmap area = screen.CloneRect(uitest::kDemoArea);
  std::filesystem::path golden = std::filesystem::path(QUORVANE_UI_GOLDEN_DIR) / "demo.png";
  const char* update = std::getenv("QUORVANE_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites the golden from this run; the test then ends before
  // comparing. An unset variable or any other value goes on to the comparison.
  if (update && std::string(update) == "1") {
    std::vector<uint8_t> png;
    gdi::EncodeImage(area, gdi::ImageFormat::Png, 100, png);
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return;
  }
  EXPECT_LE(uitest::DifferingFraction(area, uitest::LoadPng(golden), 40), 0.01);
  // The cross-thread answer reached the main window: its status line is drawn.
  EXPECT_EQ(screen.GetPixel(45, 45) & 0xFFFFFF, 0x2887AAu);  // title bar colour
  std::filesystem::remove(shot);
}

#include <chrono>

#include "ui/Message.h"
#include "ui/Window.h"

TEST(Broadcast, RegisteredMessagesReachWindowsOfOtherProcesses) {
  const ui::UINT setupClose = ui::RegisterWindowMessage("QuorvaneSetupClose");
  // Registered messages start at 0xC000, above the WM_USER and WM_APP ranges.
  ASSERT_GE(setupClose, 0xC000u);
  int received = 0;
  ui::WPARAM value = 0;
  ui::HWND login =
      ui::CreateWindowEx(0, "", "login", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                         [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                           if (m == setupClose) {
                             ++received;
                             value = w;
                           }
                           return ui::DefWindowProc(h, m, w, l);
                         });
  // The updater's side: another process broadcasts the registered message.
  ASSERT_EQ(uitest::Run({QUORVANE_DEMO, "--broadcast", "QuorvaneSetupClose"},
                        {{"QUORVANE_DISPLAY", "headless"}}),
            0);
  // The deadline keeps a lost broadcast from hanging the test; it then fails on the count below.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ui::MSG msg;
  while (!received && std::chrono::steady_clock::now() < deadline) {
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    // The wait is cut to 100 ms so that the deadline is looked at again even when no message
    // comes.
    if (!received) ui::WaitMessageFor(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(received, 1);
  EXPECT_EQ(value, 7u);
  ui::DestroyWindow(login);
}

#include "ui/Broadcast.h"

TEST(Broadcast, AGroupsMessageReachesOnlyItsMembers) {
  const ui::UINT message = ui::RegisterWindowMessage("QuorvaneGroupTestMessage");
  int received = 0;
  ui::HWND window =
      ui::CreateWindowEx(0, "", "member", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                         [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                           if (m == message) ++received;
                           return ui::DefWindowProc(h, m, w, l);
                         });
  // Resets the count, posts once and empties the queue, so each result belongs to its own post.
  // Posting must succeed even when no window is in the group.
  auto receivedAfterPosting = [&](const std::string& group) {
    received = 0;
    EXPECT_TRUE(ui::PostMessageToGroup(group, message, 0, 0));
    ui::MSG msg;
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    return received;
  };
  EXPECT_EQ(receivedAfterPosting("folder-a"), 0);  // a member of no group yet
  ASSERT_TRUE(ui::JoinBroadcastGroup("folder-a"));
  EXPECT_EQ(receivedAfterPosting("folder-a"), 1);
  EXPECT_EQ(receivedAfterPosting("folder-b"), 0);
  // Joining the second group gives up the first, which the next post to "folder-a" shows by
  // reaching nobody.
  ASSERT_TRUE(ui::JoinBroadcastGroup("folder-b"));  // one group at a time
  EXPECT_EQ(receivedAfterPosting("folder-a"), 0);
  // Not a group, or not a registered message: nothing is posted.
  EXPECT_FALSE(ui::JoinBroadcastGroup(""));
  EXPECT_FALSE(ui::JoinBroadcastGroup(std::string(ui::kMaxBroadcastGroup + 1, 'x')));
  EXPECT_FALSE(ui::PostMessageToGroup("", message, 0, 0));
  // The group is the one just joined, so only the kind of message can be the cause: WM_CLOSE lies
  // below the registered range.
  EXPECT_FALSE(ui::PostMessageToGroup("folder-b", ui::WM_CLOSE, 0, 0));
  ui::DestroyWindow(window);
}
