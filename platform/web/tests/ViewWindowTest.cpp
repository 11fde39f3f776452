// The view as a window: painted into its top-level surface, scrolled by the
// wheel, and copying with Ctrl+A, Ctrl+C. Runs on the headless screen and,
// in the x11 build of the same test, on a real X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "Golden.h"
#include "Pump.h"
#include "ViewFixture.h"
#include "ui/Clipboard.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "web/HtmlViewWindow.h"

namespace webtest {
namespace {

using uitest::Drain;
using uitest::PumpUntil;

// The name also selects the golden picture, since each backend is compared with its own.
std::string Backend() {
  const char* d = std::getenv("QUORVANE_DISPLAY");
  return d ? d : "headless";
}

TEST(ViewWindowTest, ShowsScrollsAndCopiesTheChatPage) {
  RecordingHost host;
  ui::HWND top = ui::CreateWindowEx(
      0, "", "chat", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 50, 50, 640, 480, nullptr,
      0, nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
        return ui::DefWindowProc(h, m, w, l);
      });
  ASSERT_TRUE(top);
  ui::HWND child = web::CreateHtmlViewWindow(top, ui::RECT{0, 0, 640, 480}, 1226, &host);
  ASSERT_TRUE(child);
  web::HtmlView* view = web::HtmlViewOf(child);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Navigate(ChatPagePath()));
  for (int i = 0; i < 30; ++i) {
    // Rows 6, 13, 20 and 27 come from Bob, the rest from Ann, so the picture shows both senders.
    // The minutes run from 10 to 39 and stay valid.
    std::string sender = i % 7 == 6 ? "2" : "1";
    ASSERT_TRUE(view->ExecScript(ChatCall(
        sender + "_" + std::to_string(i), sender, sender == "1" ? "Ann" : "Bob",
        "message number " + std::to_string(i), "2026-01-02 10:" + std::to_string(10 + i) + ":00")));
  }
  ASSERT_TRUE(view->ExecScript(R"(WinCall_Notify("","Bob left","2026-01-02 11:00:00"))"));
  ASSERT_TRUE(view->ExecScript("WinCall_ScrollToBottom()"));
  ui::InvalidateRect(child, nullptr, 0);
  ui::UpdateWindow(top);
  Drain();
  std::optional<gdi::Bitmap> shot;
  // Captures again until the pixel near the corner has the expected background colour, since the
  // first surface may not be painted yet. The mask leaves out the alpha byte.
  ASSERT_TRUE(PumpUntil([&] {
    shot = ui::CaptureWindowSurface(top);
    return shot && (shot->GetPixel(5, 5) & 0xFFFFFF) == 0xE1E1E1;
  }));
  gditest::ExpectMatchesGolden(
      *shot, std::filesystem::path(QUORVANE_GOLDEN_DIR) / ("chat-window-" + Backend() + ".png"));

  // The wheel scrolls up from the bottom.
  int bottom = view->ScrollY();
  // The wheel check needs a page taller than the window; at offset 0 there would be nothing to
  // scroll up to.
  ASSERT_GT(bottom, 0);
  // The wheel delta sits in the high word, and a positive one scrolls up. One step of 120 moves
  // the page by 60.
  ui::SendMessage(child, ui::WM_MOUSEWHEEL, ui::WPARAM(uint16_t(120)) << 16, 0);
  EXPECT_EQ(view->ScrollY(), bottom - 60);

  // Select all and copy, as the keys do.
  ui::SetForegroundWindow(top);
  // Injected keys go to the window with the focus, so it is set and the queue drained before the
  // first key.
  ui::SetFocus(child);
  Drain();
  // Control is held across both letters and released last; draining after each key lets the view
  // handle it before the next one arrives.
  for (auto [vk, down] : {std::pair{int(ui::VK_CONTROL), true},
                          {'A', true},
                          {'A', false},
                          {'C', true},
                          {'C', false},
                          {int(ui::VK_CONTROL), false}}) {
    ui::InjectKey(vk, down);
    Drain();
  }
  std::string copied;
  // Tries again while the clipboard can't be opened or holds no text yet. Closing it on each round
  // leaves it free for the next try.
  ASSERT_TRUE(PumpUntil([&] {
    if (!ui::OpenClipboard(nullptr)) return false;
    auto bytes = ui::GetClipboardData(ui::CF_TEXT);
    ui::CloseClipboard();
    copied = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    while (!copied.empty() && copied.back() == '\0') copied.pop_back();
    return !copied.empty();
  }));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // date line comes first, then name, message and time.
  EXPECT_EQ(copied.rfind("2026-01-02\nAnn message number 0 10:10:00\n", 0), 0u) << copied;
  EXPECT_NE(copied.find("Bob left 11:00:00"), std::string::npos);
  ui::DestroyWindow(top);
}

}  // namespace
}  // namespace webtest
