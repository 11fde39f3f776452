// Decoded video drawn into windows (the engine queues each picture for the
// window's thread, which uitest::Drain serves): the test card through the codec into a
// headless window, rectangles as fractions, labels and the idle picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Golden.h"
#include "Pump.h"
#include "gdi/Codec.h"
#include "media/EngineHost.h"
#include "ui/Message.h"
#include "ui/Window.h"

using namespace engine;

namespace {

constexpr uint32_t kBackdrop = 0x203040;

ui::HWND MakeWindow(int w, int h) {
  return ui::CreateWindowEx(0, "", "video", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, w, h, nullptr, 0,
                            nullptr, [](ui::HWND hwnd, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
                              if (m != ui::WM_PAINT) return ui::DefWindowProc(hwnd, m, wp, lp);
                              ui::PAINTSTRUCT ps;
                              ui::HDC dc = ui::BeginPaint(hwnd, &ps);
                              ui::RECT rc;
                              ui::GetClientRect(hwnd, &rc);
                              dc->FillSolidRect(rc, gdi::RGB(0x20, 0x30, 0x40));
                              ui::EndPaint(hwnd, &ps);
                              return ui::LRESULT(0);
                            });
}

// A video channel that sends the test card to itself and renders it.
struct LoopVideo {
  std::unique_ptr<Engine> e = CreateEngine(ManualClock());
  EngineWrapper* w = e->GetWrapper();
  int ch = w->CreateVideoChannel(1);
  LoopVideo() {
    EXPECT_EQ(w->AttachLoopbackChannel(ch, 0), 0);
    EXPECT_EQ(w->StartVideoReceive(ch), 0);
  }
  void Send() {
    EXPECT_EQ(w->StartCapture(), 0);
    EXPECT_EQ(w->StartVideoSend(ch), 0);
  }
  // Renders into the rectangle of the window and starts sending.
  void SendInto(ui::HWND window, float left, float top, float right, float bottom) {
    EXPECT_EQ(w->AddRenderer(window, ch, 0, left, top, right, bottom), 0);
    EXPECT_EQ(w->StartRender(ch), 0);
    Send();
  }
};

}  // namespace

TEST(Render, TheDecodedTestCardFillsTheWindow) {
  ui::HWND top = MakeWindow(320, 240);
  ui::UpdateWindow(top);
  LoopVideo v;
  v.SendInto(top, 0.f, 0.f, 1.f, 1.f);
  v.e->Step(8);  // pictures 0..3: the card's clock and box at frame 3
  uitest::Drain();
  auto shown = ui::CaptureWindowSurface(top);
  ASSERT_TRUE(shown.has_value());
  gditest::ExpectMatchesGolden(*shown, std::filesystem::path(QUORVANE_MEDIA_GOLDEN_DIR) /
                                           "test-card-frame-3.png");
  ui::DestroyWindow(top);
}

TEST(Render, PicturesGoIntoTheirRectangleAndStopWithTheRenderer) {
  ui::HWND top = MakeWindow(400, 300);
  ui::UpdateWindow(top);
  LoopVideo v;
  v.SendInto(top, 0.5f, 0.5f, 1.f, 1.f);
  v.e->Step(2);
  uitest::Drain();
  auto shown = ui::CaptureWindowSurface(top);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->GetPixel(100, 75) & 0xFFFFFF, kBackdrop);  // outside the rectangle
  // Inside: the card's first bar (light grey) at the rectangle's top left.
  uint32_t inside = shown->GetPixel(205, 155);
  EXPECT_GT(inside & 0xFF, 0x90u);
  EXPECT_NE(inside & 0xFFFFFF, kBackdrop);

  // Moved to the top left quarter; after StopRender nothing more is drawn.
  ASSERT_EQ(v.w->ConfigureRenderer(v.ch, 0, 0.f, 0.f, 0.5f, 0.5f), 0);
  v.e->Step(2);
  uitest::Drain();
  shown = ui::CaptureWindowSurface(top);
  EXPECT_NE(shown->GetPixel(5, 5) & 0xFFFFFF, kBackdrop);
  // Where it stood before is black, no copy of an old picture.
  EXPECT_EQ(shown->GetPixel(300, 225) & 0xFFFFFF, 0u);
  EXPECT_EQ(shown->GetPixel(100, 225) & 0xFFFFFF, kBackdrop);  // never covered
  ASSERT_EQ(v.w->StopRender(v.ch), 0);
  uitest::Drain();
  shown = ui::CaptureWindowSurface(top);
  EXPECT_EQ(shown->GetPixel(5, 5) & 0xFFFFFF, 0u);  // its last picture goes
  ui::InvalidateRect(top, nullptr, 1);
  ui::UpdateWindow(top);
  v.e->Step(4);
  uitest::Drain();
  shown = ui::CaptureWindowSurface(top);
  EXPECT_EQ(shown->GetPixel(5, 5) & 0xFFFFFF, kBackdrop);
  ui::DestroyWindow(top);
}

// Cells change places: a renderer that shows nothing (its cell is empty)
// keeps no old picture of another one alive under its place.
TEST(Render, AnEmptyRendererMovedOverAnOldPictureLetsItGo) {
  ui::HWND top = MakeWindow(400, 300);
  ui::UpdateWindow(top);
  LoopVideo v;
  const int empty = v.w->CreateVideoChannel(1);
  ASSERT_EQ(v.w->AddRenderer(top, empty, 0, 0.f, 0.f, 0.f, 0.f), 0);
  ASSERT_EQ(v.w->StartRender(empty), 0);
  v.SendInto(top, 0.5f, 0.5f, 1.f, 1.f);
  v.e->Step(2);
  uitest::Drain();
  // The empty cell takes the picture's place, the picture goes to the top left.
  ASSERT_EQ(v.w->ConfigureRenderer(empty, 0, 0.5f, 0.5f, 1.f, 1.f), 0);
  ASSERT_EQ(v.w->ConfigureRenderer(v.ch, 0, 0.f, 0.f, 0.5f, 0.5f), 0);
  v.e->Step(2);
  uitest::Drain();
  auto shown = ui::CaptureWindowSurface(top);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->GetPixel(300, 225) & 0xFFFFFF, 0u);
  EXPECT_NE(shown->GetPixel(5, 5) & 0xFFFFFF, kBackdrop);
  ui::DestroyWindow(top);
}

TEST(Render, IdlePictureStandsWhereNoVideoIsAndTheLocalPreviewFillsItsWindow) {
  // A plain red picture file as the idle picture.
  gdi::Bitmap red(16, 16);
  red.Fill(0xFFFF0000);
  std::vector<uint8_t> png;
  ASSERT_EQ(gdi::EncodeImage(red, gdi::ImageFormat::Png, 100, png), gdi::CodecError::None);
  auto path = std::filesystem::path(::testing::TempDir()) / "idle-picture.png";
  gditest::WriteFile(path, png);

  ui::HWND top = MakeWindow(200, 100);
  ui::UpdateWindow(top);
  LoopVideo v;
  DeviceSettings* d = v.e->GetInterface()->GetDeviceSettings();
  ASSERT_EQ(d->SetVideoBackground(path.wstring()), 0);
  v.e->GetInterface()->ReleaseDeviceSettings();
  ASSERT_EQ(v.w->AddRenderer(top, v.ch, 0, 0.f, 0.f, 1.f, 1.f), 0);
  ASSERT_EQ(v.w->StartRender(v.ch), 0);  // no video yet
  uitest::Drain();
  auto shown = ui::CaptureWindowSurface(top);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->GetPixel(100, 50) & 0xFFFFFF, 0xFF0000u);

  // Video turned inactive: the idle picture again instead of the pictures.
  v.Send();
  ASSERT_EQ(v.w->VideoSetting2(v.ch, 1), 0);
  v.e->Step(2);
  uitest::Drain();
  shown = ui::CaptureWindowSurface(top);
  EXPECT_EQ(shown->GetPixel(10, 10) & 0xFFFFFF, 0xFF0000u);
  ui::DestroyWindow(top);

  // The preview shows the camera without any channel.
  ui::HWND preview = MakeWindow(160, 120);
  ui::UpdateWindow(preview);
  auto e = CreateEngine(ManualClock());
  DeviceSettings* settings = e->GetInterface()->GetDeviceSettings();
  ASSERT_EQ(settings->StartPreview(preview), 0);
  e->Step(2);
  uitest::Drain();
  shown = ui::CaptureWindowSurface(preview);
  EXPECT_NE(shown->GetPixel(5, 5) & 0xFFFFFF, kBackdrop);
  ASSERT_EQ(settings->StopPreview(preview), 0);
  e->GetInterface()->ReleaseDeviceSettings();
  ui::DestroyWindow(preview);
}

TEST(Render, LabelTimedTextAndRotationChangeWhatIsShown) {
  ui::HWND top = MakeWindow(320, 240);
  ui::UpdateWindow(top);
  LoopVideo v;
  v.SendInto(top, 0.f, 0.f, 1.f, 1.f);
  // The areas compared hold nothing that moves with the frame number.
  auto shownAfter = [&](int ticks) {
    v.e->Step(ticks);
    uitest::Drain();
    return *ui::CaptureWindowSurface(top);
  };
  // Pixels of r that differ by more than the codec's noise.
  auto differs = [](const gdi::Bitmap& a, const gdi::Bitmap& b, ui::RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        uint32_t p = a.GetPixel(x, y), q = b.GetPixel(x, y);
        for (int s = 0; s < 24; s += 8)
          if (std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)) > 64) {
            ++n;
            break;
          }
      }
    return n;
  };
  const ui::RECT labelArea{0, 0, 160, 30}, textArea{0, 104, 320, 136};
  gdi::Bitmap plain = shownAfter(2);

  ASSERT_EQ(v.w->SetRenderLabel(v.ch, L"Ann Lee", L"Liberation Sans", 16), 0);
  gdi::Bitmap labelled = shownAfter(2);
  EXPECT_GT(differs(plain, labelled, labelArea), 20);

  ASSERT_EQ(v.w->SetRenderTextTimeout(v.ch, L"Connecting", 100), 0);
  gdi::Bitmap withText = shownAfter(2);
  EXPECT_GT(differs(labelled, withText, textArea), 20);
  gdi::Bitmap afterTimeout = shownAfter(8);  // 160 ms later the text is gone
  EXPECT_LT(differs(labelled, afterTimeout, textArea), differs(labelled, withText, textArea) / 4);

  // Turned a quarter: the card's vertical bars lie across the window.
  ASSERT_EQ(v.w->SetRenderLabel(v.ch, L"", L"", 0), 0);
  ASSERT_EQ(v.w->SetVideoRotation(v.ch, 90), 0);
  EXPECT_NE(v.w->SetVideoRotation(v.ch, 45), 0);
  gdi::Bitmap turned = shownAfter(2);
  // Upright, the top row crosses the bars; turned clockwise, its right two
  // thirds are the first bar, its left third the card's dark strip.
  EXPECT_NE(plain.GetPixel(200, 5) & 0xFFFFFF, plain.GetPixel(310, 5) & 0xFFFFFF);
  EXPECT_EQ(turned.GetPixel(200, 5) & 0xFFFFFF, turned.GetPixel(310, 5) & 0xFFFFFF);
  EXPECT_NE(turned.GetPixel(20, 5) & 0xFFFFFF, turned.GetPixel(310, 5) & 0xFFFFFF);
  ui::DestroyWindow(top);
}

namespace {

// The label's size is in the window's pixels: a 320 x 240 picture shown in
// a 160 x 120 window draws a 12-pixel name about 12 pixels high there, not
// half of it.
TEST(Render, TheLabelKeepsItsSizeInTheWindowWhateverThePictureIsScaledBy) {
  ui::HWND top = MakeWindow(160, 120);
  ui::UpdateWindow(top);
  LoopVideo v;
  v.SendInto(top, 0.f, 0.f, 1.f, 1.f);
  auto shownAfter = [&](int ticks) {
    v.e->Step(ticks);
    uitest::Drain();
    return *ui::CaptureWindowSurface(top);
  };
  const gdi::Bitmap plain = shownAfter(2);
  ASSERT_EQ(v.w->SetRenderLabel(v.ch, L"HHH", L"Liberation Sans", 12), 0);
  const gdi::Bitmap labelled = shownAfter(2);
  // The rows of the top left corner where the label's white ink shows.
  int first = -1, last = -1;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) {
      const uint32_t p = labelled.GetPixel(x, y), q = plain.GetPixel(x, y);
      if ((p & 0xFFFFFF) != (q & 0xFFFFFF) && (p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  ASSERT_GE(first, 0) << "no label";
  EXPECT_GE(last - first + 1, 7) << "the capitals stand " << last - first + 1 << " pixels high";
  ui::DestroyWindow(top);
}

}  // namespace
