// The call window's picture area in a window: both parties painted while
// calling, the speaking frame, and in video mode the own camera's test card
// drawn by the media engine into the small picture the area laid out,
// through the call's video object.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "P2PVideoImpl.h"
#include "Pump.h"
#include "callui/P2PVideoDisplayWnd.h"
#include "gdi/Codec.h"
#include "media/EngineHost.h"
#include "network/session/SessionManager.h"
#include "testsupport/TempDir.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "xmpp/IMClient.h"

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;

std::string WritePicture(const std::filesystem::path& path, uint32_t argb) {
  gdi::Bitmap picture(80, 80);
  picture.Fill(argb);
  std::vector<uint8_t> png;
  EXPECT_EQ(gdi::EncodeImage(picture, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(png.data(), 1, png.size(), out);
  std::fclose(out);
  return path.string();
}

uint32_t Rgb(const gdi::Bitmap& shown, int x, int y) { return shown.GetPixel(x, y) & 0xFFFFFF; }

gdi::Bitmap Shown(ui::HWND window) {
  uitest::Drain();
  std::optional<gdi::Bitmap> shown = ui::CaptureWindowSurface(window);
  EXPECT_TRUE(shown.has_value());
  return shown ? std::move(*shown) : gdi::Bitmap(1, 1);
}

struct Fixture {
  Fixture() {
    const std::string own = WritePicture(dir.path() / "own.png", 0xFFFF0000);
    const std::string peer = WritePicture(dir.path() / "peer.png", 0xFF00FF00);
    p2p::CallMedia media;
    media.voice_sessions = &voice_handle;
    media.video_sessions = &video_handle;
    media.engine = engine->GetWrapper();
    media.engine_interface = engine->GetInterface();
    call = std::make_unique<p2p::P2PVideoImpl>(
        &client, [] { return true; }, media);
    EXPECT_EQ(call->Run(), 0);
    area = std::make_unique<CUIP2PVideoDisplayWnd>(
        "10001@localhost",
        [own, peer](const std::string& account) {
          return account == "10001@localhost" ? callui::CallParty{"Alice", own}
                                              : callui::CallParty{"Bob & Co", peer};
        },
        [this] { return call.get(); }, "");
  }

  testsupport::TempDir dir;
  std::unique_ptr<engine::Engine> engine = engine::CreateEngine(engine::ManualClock());
  network::session::VoiceSessionManager voice_manager;
  network::session::VideoSessionManager video_manager;
  network::session::SessionManagerHandle voice_handle{&voice_manager};
  network::session::SessionManagerHandle video_handle{&video_manager};
  im::IMClient client{"localhost"};
  std::unique_ptr<p2p::P2PVideoImpl> call;
  std::unique_ptr<CUIP2PVideoDisplayWnd> area;
};

TEST(P2PVideoDisplayWnd, CallingShowsBothPartiesAndTheSpeakingFrame) {
  Fixture f;
  ASSERT_TRUE(f.area->Create(nullptr, {0, 0, 400, 180}));
  f.area->SetPeer("20002@localhost");
  EXPECT_EQ(f.area->status_text(), "正在呼叫");
  ui::UpdateWindow(f.area->GetSafeHwnd());
  gdi::Bitmap shown = Shown(f.area->GetSafeHwnd());
  // Own avatar left (55..135), the peer's right (265..345), names below.
  EXPECT_EQ(Rgb(shown, 95, 80), kRed);
  EXPECT_EQ(Rgb(shown, 305, 80), kGreen);
  auto any_text = [&](int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (Rgb(shown, x, y) != kBlack) return true;
    return false;
  };
  EXPECT_TRUE(any_text(55, 130, 135, 150));   // "Alice"
  EXPECT_TRUE(any_text(245, 130, 365, 150));  // "Bob & Co", the "&" as it is
  EXPECT_TRUE(any_text(140, 60, 260, 100));   // the status between them

  // The speaking frame: 2 pixels, 1 pixel outside the avatar; erased again.
  f.area->HighlightAvatar(true, true, gdi::RGB(0, 128, 200));
  shown = Shown(f.area->GetSafeHwnd());
  EXPECT_EQ(Rgb(shown, 54, 80), 0x0080C8u);
  EXPECT_EQ(Rgb(shown, 95, 39), 0x0080C8u);
  EXPECT_EQ(Rgb(shown, 300, 39), kBlack);  // not the peer's
  f.area->HighlightAvatar(true, false, 0);
  shown = Shown(f.area->GetSafeHwnd());
  EXPECT_EQ(Rgb(shown, 54, 80), kBlack);
  EXPECT_EQ(Rgb(shown, 95, 39), kBlack);
  EXPECT_EQ(Rgb(shown, 95, 80), kRed);
}

TEST(P2PVideoDisplayWnd, TheOwnCameraIsDrawnIntoTheSmallPictureAndAClickResizesIt) {
  Fixture f;
  ASSERT_TRUE(f.area->Create(nullptr, {0, 0, 640, 500}));
  f.area->SetPeer("20002@localhost");
  f.area->SetPaintBackgroundOnce(true);
  f.area->SetInCall(true);
  EXPECT_EQ(f.area->status_text(), "正在通话");
  // 640 wide: one pixel lower than 3/4, bars above and below.
  const gdi::RECT large = f.area->peer_rect();
  EXPECT_EQ(large.top, 10);
  EXPECT_EQ(large.bottom, 489);
  const callui::Fractions small = f.area->small_fractions();
  ASSERT_EQ(f.call->SetLocalVideoWindow(f.area->GetSafeHwnd(), 0, small.left, small.top,
                                        small.right, small.bottom),
            0);
  ASSERT_EQ(f.call->VideoSetting3(), 0);
  Shown(f.area->GetSafeHwnd());  // the background, painted once before the pictures
  f.engine->Step(2);
  gdi::Bitmap shown = Shown(f.area->GetSafeHwnd());
  const gdi::RECT own = f.area->own_rect();
  EXPECT_NE(Rgb(shown, own.left + 5, own.top + 5), kBlack);  // the card's first bar
  EXPECT_EQ(Rgb(shown, 5, 5), kBlack);                       // outside it
  EXPECT_EQ(Rgb(shown, own.left - 5, own.top + 5), kBlack);

  // A press inside and a release outside change nothing; a click inside
  // switches to the smaller picture, which the renderer follows.
  auto mouse = [&](ui::UINT message, int x, int y) {
    ui::MSG msg;
    msg.hwnd = f.area->GetSafeHwnd();
    msg.message = message;
    msg.lParam = ui::MAKELPARAM(x, y);
    return f.area->PreTranslateMessage(&msg);
  };
  const int x = own.left + 10, y = own.top + 10;
  EXPECT_TRUE(mouse(ui::WM_LBUTTONDOWN, x, y));
  EXPECT_FALSE(mouse(ui::WM_LBUTTONUP, 5, 5));
  EXPECT_EQ(f.area->own_rect().top, own.top);
  EXPECT_TRUE(mouse(ui::WM_LBUTTONDBLCLK, x, y));  // swallowed: no full screen
  EXPECT_TRUE(mouse(ui::WM_LBUTTONDOWN, x, y));
  EXPECT_TRUE(mouse(ui::WM_LBUTTONUP, x, y));
  const gdi::RECT smaller = f.area->own_rect();
  EXPECT_NEAR(smaller.Height(), 120, 1);
  EXPECT_NEAR(smaller.bottom, 489, 1);
  f.area->SetPaintBackgroundOnce(true);
  f.area->Invalidate(false);
  Shown(f.area->GetSafeHwnd());
  f.engine->Step(2);
  shown = Shown(f.area->GetSafeHwnd());
  EXPECT_NE(Rgb(shown, smaller.left + 5, smaller.top + 5), kBlack);
  EXPECT_EQ(Rgb(shown, own.left + 5, own.top + 5), kBlack);  // the larger one's corner
  EXPECT_EQ(f.call->StopRender(im::UID()), 0);
}

}  // namespace
