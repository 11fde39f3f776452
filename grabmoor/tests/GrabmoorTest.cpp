/*
 * Plays a user's screen capture against CGrabmoor by sending mouse and key messages straight to
 * its overlay window. Init comes first, then AddEventListener, then DoGrabmoor for each capture;
 * the outcome reaches the listeners, which write it to a log the test compares. The fixture puts
 * up one coloured window of known place and size, so that expected sizes and pixels can be worked
 * out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Windows.h"
#include "grabmoor/Grabmoor.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using grabmoortest::Drain;
using grabmoortest::Filler;

// The log is held by reference, so several recorders can share one, and it has to outlive them.
// Keeping the shared_ptr lets the picture be examined after the callback.
struct Recorder : IGrabmoorEvent {
  explicit Recorder(std::vector<std::string>& log) : log(log) {}
  void OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void* user) override {
    log.push_back("finished " + std::to_string(bitmap->Width()) + "x" +
                  std::to_string(bitmap->Height()));
    lastUser = user;
    kept = bitmap;
  }
  void OnCaptureCanceled(void* user) override {
    log.push_back("canceled");
    lastUser = user;
  }
  std::vector<std::string>& log;
  void* lastUser = nullptr;
  std::shared_ptr<gdi::Bitmap> kept;
};

ui::LRESULT Send(ui::HWND h, ui::UINT m, int x, int y, ui::WPARAM keys = 0) {
  return ui::SendMessage(h, m, keys, ui::MAKELPARAM(x, y));
}

class GrabmoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = ui::CreateWindowEx(0, "", "page", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 400, 300,
                                 nullptr, 0, nullptr, Filler(gdi::RGB(0, 128, 255)));
    // Lets the window paint itself before a capture is taken.
    Drain();
  }
  void TearDown() override {
    ui::DestroyWindow(window_);
    Drain();
  }
  ui::HWND window_ = nullptr;
};

TEST_F(GrabmoorTest, WithoutOverlayNothingStartsAndNobodyHears) {
  std::vector<std::string> log;
  Recorder r(log);
  CGrabmoor grab;
  grab.AddEventListener(&r);  // ignored: no overlay yet
  EXPECT_FALSE(grab.DoGrabmoor(&r));
  ASSERT_TRUE(grab.Init(nullptr));
  ASSERT_TRUE(grab.DoGrabmoor(&r));
  Send(grab.Window(), ui::WM_KEYDOWN, 0, 0);
  // 27 is Escape. The recorder is only the user pointer here, not a registered listener, so it
  // hears nothing.
  ui::SendMessage(grab.Window(), ui::WM_KEYDOWN, 27, 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(GrabmoorTest, DraggedRegionGoesToEveryListenerOnEnter) {
  std::vector<std::string> log;
  Recorder first(log), second(log);
  CGrabmoor grab;
  ASSERT_TRUE(grab.Init(nullptr));
  grab.AddEventListener(&first);
  grab.AddEventListener(&second);
  ASSERT_TRUE(grab.DoGrabmoor(&first));
  ui::HWND overlay = grab.Window();
  EXPECT_TRUE(ui::IsWindowVisible(overlay));
  Drain();

  Send(overlay, ui::WM_LBUTTONDOWN, 150, 120, ui::MK_LBUTTON);
  Send(overlay, ui::WM_MOUSEMOVE, 350, 220, ui::MK_LBUTTON);
  Send(overlay, ui::WM_LBUTTONUP, 350, 220);
  Drain();
  // The overlay shows the screen dimmed, the region as it was, framed.
  gdi::Bitmap shown = ui::CaptureScreen();
  // (200, 150) is inside the region, (150, 170) on its left edge, and (120, 150) in the window but
  // outside the region.
  EXPECT_EQ(shown.GetPixel(200, 150) & 0xFFFFFF, 0x0080FFu);
  EXPECT_EQ(shown.GetPixel(150, 170) & 0xFFFFFF, 0xFF00FFu);
  EXPECT_NE(shown.GetPixel(120, 150) & 0xFFFFFF, 0x0080FFu);

  ui::SendMessage(overlay, ui::WM_KEYDOWN, 13, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"finished 200x100", "finished 200x100"}));
  EXPECT_EQ(first.kept, second.kept);  // one picture for all
  EXPECT_EQ(first.kept->GetPixel(10, 10) & 0xFFFFFF, 0x0080FFu);
  // The pointer given to DoGrabmoor is handed to both listeners, so the second gets the first's
  // address.
  EXPECT_EQ(second.lastUser, &first);
  EXPECT_FALSE(ui::IsWindowVisible(overlay));
}

TEST_F(GrabmoorTest, AClickPicksAWindowAndEscapeOrRightButtonCancel) {
  std::vector<std::string> log;
  Recorder r(log);
  CGrabmoor grab;
  ASSERT_TRUE(grab.Init(nullptr));
  grab.AddEventListener(&r);

  ASSERT_TRUE(grab.DoGrabmoor(&r));
  Send(grab.Window(), ui::WM_MOUSEMOVE, 200, 200);
  Send(grab.Window(), ui::WM_LBUTTONDOWN, 200, 200, ui::MK_LBUTTON);
  Send(grab.Window(), ui::WM_LBUTTONUP, 200, 200);
  // The click has confirmed the 400x300 window, and the double click finishes the capture as Enter
  // does.
  Send(grab.Window(), ui::WM_LBUTTONDBLCLK, 200, 200);
  EXPECT_EQ(log, std::vector<std::string>{"finished 400x300"});

  log.clear();
  ASSERT_TRUE(grab.DoGrabmoor(&r));
  // Enter leaves no entry in the log, so the previous capture's selection has not carried over.
  ui::SendMessage(grab.Window(), ui::WM_KEYDOWN, 13, 0);  // nothing confirmed yet
  Send(grab.Window(), ui::WM_RBUTTONDOWN, 5, 5);
  EXPECT_EQ(log, std::vector<std::string>{"canceled"});

  log.clear();
  ASSERT_TRUE(grab.DoGrabmoor(&r));
  ui::SendMessage(grab.Window(), ui::WM_KEYDOWN, 27, 0);
  EXPECT_EQ(log, std::vector<std::string>{"canceled"});
  EXPECT_TRUE(grab.UnInit());
  EXPECT_FALSE(grab.DoGrabmoor(&r));
}

}  // namespace
