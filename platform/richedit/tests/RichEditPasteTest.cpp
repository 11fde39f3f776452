// The control's own Ctrl+V, typed on the test's own X server while another
// program holds a picture on the clipboard and keeps it back: the control's
// thread goes on, and the picture reaches the host once it is given, once.
#include <gtest/gtest.h>

#include "PrivateDesktop.h"
#include "SlowClipboardOwner.h"
#include "gdi/Codec.h"
#include "richedit/RichEdit.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

constexpr ui::UINT kPing = ui::WM_USER + 7;
int gPings = 0;

TEST(RichEditPaste, CtrlVPastesASlowOwnersPictureOnceItIsGiven) {
  uitest::PrivateDesktop desktop;
  ASSERT_TRUE(richedit::RegisterRichEditClass());
  ui::HWND top = ui::CreateWindowEx(
      0, "", "send box", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, 100, 100, 400, 200, nullptr, 0,
      nullptr, [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m == kPing) {
          ++gPings;
          return 0;
        }
        return ui::DefWindowProc(h, m, w, l);
      });
  ui::HWND edit = ui::CreateWindowEx(0, richedit::kRichEditClass, "",
                                     ui::WS_CHILD | ui::WS_VISIBLE | richedit::ES_MULTILINE, 0, 0, 400, 200,
                                     top, 1419, nullptr);
  ASSERT_TRUE(edit);
  std::vector<gdi::Bitmap> pasted;
  richedit::HostOf(edit)->onPastePicture = [&](const std::vector<uint8_t>& dib) {
    gdi::Bitmap b;
    if (gdi::DecodeDib(dib, b) == gdi::CodecError::None) pasted.push_back(std::move(b));
  };
  gdi::Bitmap picture(30, 20);
  picture.Fill(0xFF20A040u);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 95, png), gdi::CodecError::None);
  uitest::SlowClipboardOwner owner(png);
  ASSERT_TRUE(owner.Owns());
  ui::SetForegroundWindow(top);
  ui::SetFocus(edit);
  ui::UpdateWindow(top);
  ui::GetBackend().Flush();

  // Keys reach the control (a letter shows it), then Ctrl+V.
  ASSERT_EQ(uitest::Tool({"xdotool", "mousemove", "300", "200"}).exit_code, 0);
  ASSERT_EQ(uitest::Tool({"xdotool", "type", "a"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return richedit::DocumentOf(edit)->Text() == "a"; }));
  ASSERT_EQ(uitest::Tool({"xdotool", "key", "ctrl+v"}).exit_code, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return owner.PictureAsked(); }));
  ui::PostMessage(top, kPing, 0, 0);
  ASSERT_TRUE(uitest::PumpUntil([] { return gPings == 1; }));
  EXPECT_TRUE(pasted.empty());

  owner.Release();
  ASSERT_TRUE(uitest::PumpUntil([&] { return !pasted.empty(); }));
  EXPECT_EQ(pasted[0].Width(), 30);
  EXPECT_EQ(pasted[0].Height(), 20);
  ui::PostMessage(top, kPing, 0, 0);
  ASSERT_TRUE(uitest::PumpUntil([] { return gPings == 2; }));
  EXPECT_EQ(pasted.size(), 1u);
  EXPECT_EQ(owner.PicturesGiven(), 1);
  ui::DestroyWindow(top);
}

}  // namespace
