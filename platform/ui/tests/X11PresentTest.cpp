// Presenting and menus on a real X server (Xvfb in the test run).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "DemoRunner.h"
#include "Pump.h"
#include "ui/Display.h"
#include "ui/Menu.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The X screen's pixels of rect, as ImageMagick reads them.
gdi::Bitmap ScreenArea(const ui::RECT& r) {
  auto file = uitest::TempPath("x11-present-screen.png");
  EXPECT_EQ(uitest::Run({"import", "-window", "root", file.string()}, {}), 0);
  gdi::Bitmap shot = uitest::LoadPng(file).CloneRect(r);
  std::filesystem::remove(file);
  return shot;
}

// Many small paints of one large window: each present sends only what was
// painted, newer presents merge into the one waiting, and the screen ends up
// showing exactly the window's surface. sharedMemory false forces plain puts.
void PaintBurst(bool sharedMemory) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  if (!sharedMemory) setenv("QUORVANE_NO_SHM", "1", 1);  // before the backend starts
  ASSERT_EQ(ui::DisplayName(), "x11");
  constexpr int kWidth = 980, kHeight = 730, kPaints = 2000, kSquare = 10;
  int painted = 0;
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "burst", ui::WS_POPUP | ui::WS_VISIBLE, 20, 20, kWidth, kHeight, nullptr, 0, nullptr,
      [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m != ui::WM_PAINT) return ui::DefWindowProc(h, m, w, l);
        ui::PAINTSTRUCT ps;
        ui::HDC dc = ui::BeginPaint(h, &ps);
        ++painted;
        dc->FillSolidRect(ps.rcPaint, gdi::RGB(static_cast<uint8_t>(painted * 37),
                                               static_cast<uint8_t>(painted * 11), 200));
        ui::EndPaint(h, &ps);
        return 0;
      });
  ui::UpdateWindow(hwnd);
  ui::GetBackend().Flush();
  ui::PresentStats before = ui::GetBackend().Stats();
  EXPECT_EQ(before.sharedMemory, sharedMemory);
  size_t residentBefore = ResidentBytes();

  for (int i = 0; i < kPaints; ++i) {
    int x = (i * 37) % (kWidth - kSquare), y = (i * 53) % (kHeight - kSquare);
    ui::RECT r{x, y, x + kSquare, y + kSquare};
    ui::InvalidateRect(hwnd, &r, 0);
    ui::UpdateWindow(hwnd);
  }
  ui::GetBackend().Flush();

  ui::PresentStats after = ui::GetBackend().Stats();
  EXPECT_LE(after.maxQueuedPerWindow, 2u);
  EXPECT_LE(after.maxSegmentsPerWindow, 2u);
  EXPECT_EQ(after.requested - before.requested, uint64_t(kPaints));
  // Only damaged areas travel: at most every square once, never the window.
  EXPECT_LE(after.pixelsSent - before.pixelsSent, uint64_t(kPaints) * kSquare * kSquare);
  EXPECT_LT(ResidentBytes() - std::min(residentBefore, ResidentBytes()), size_t(64) << 20);

  auto surface = ui::CaptureWindowSurface(hwnd);
  ASSERT_TRUE(surface.has_value());
  gdi::Bitmap screen = ScreenArea(ui::RECT{20, 20, 20 + kWidth, 20 + kHeight});
  ASSERT_EQ(screen.Width(), kWidth);
  EXPECT_EQ(uitest::DifferingFraction(screen, *surface, 2), 0.0);
  ui::DestroyWindow(hwnd);
}

}  // namespace

TEST(X11Present, SmallPaintsSendOnlyTheirAreaThroughSharedMemory) { PaintBurst(true); }
TEST(X11Present, SmallPaintsSendOnlyTheirAreaWithoutSharedMemory) { PaintBurst(false); }

TEST(X11Menu, AClickOnTheRootWindowClosesTheMenu) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  ASSERT_EQ(ui::DisplayName(), "x11");
  ui::HWND owner = ui::CreateWindowEx(0, "", "owner", ui::WS_POPUP | ui::WS_VISIBLE, 1000, 100, 200,
                                      200, nullptr, 0, nullptr, ui::DefWindowProc);
  ui::SetForegroundWindow(owner);
  ui::HMENU menu = ui::CreatePopupMenu();
  ui::AppendMenu(menu, ui::MF_STRING, 1, "Open");
  ui::AppendMenu(menu, ui::MF_STRING, 2, "Close");
  bool clicked = false;
  ui::PostToThread(ui::GetCurrentThreadId(), [&] {
    ui::GetBackend().Flush();  // the menu is up and holds the pointer
    // Far from the owner and the menu: only the root window is there.
    clicked = uitest::Run({"xdotool", "mousemove", "1800", "1000", "click", "1"}, {}) == 0;
  });
  EXPECT_EQ(ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD, 1010, 110, owner), 0);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(ui::GetTrackingMenuWindow(), nullptr);
  ui::DestroyMenu(menu);
  ui::DestroyWindow(owner);
}

TEST(X11Present, VideoTilesSendOnlyTheirRectangles) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  ASSERT_EQ(ui::DisplayName(), "x11");
  constexpr int kTileW = 320, kTileH = 180, kColumns = 5;
  ui::HWND grid =
      ui::CreateWindowEx(0, "", "grid", ui::WS_POPUP | ui::WS_VISIBLE, 10, 10, kTileW * kColumns,
                         kTileH * kColumns, nullptr, 0, nullptr, ui::DefWindowProc);
  ui::UpdateWindow(grid);
  ui::GetBackend().Flush();
  ui::PresentStats before = ui::GetBackend().Stats();
  gdi::Bitmap frame(kTileW, kTileH);
  for (int i = 0; i < kColumns * kColumns; ++i) {
    frame.Fill(0xFF000000u | static_cast<uint32_t>(i * 0x0A0B0C));
    int x = (i % kColumns) * kTileW, y = (i / kColumns) * kTileH;
    ASSERT_TRUE(ui::DrawVideoFrame(grid, frame, ui::RECT{x, y, x + kTileW, y + kTileH}));
  }
  ui::GetBackend().Flush();
  ui::PresentStats after = ui::GetBackend().Stats();
  EXPECT_EQ(after.pixelsSent - before.pixelsSent, uint64_t(kColumns * kColumns) * kTileW * kTileH);
  EXPECT_LE(after.maxQueuedPerWindow, 2u);
  auto surface = ui::CaptureWindowSurface(grid);
  ASSERT_TRUE(surface.has_value());
  gdi::Bitmap screen = ScreenArea(ui::RECT{10, 10, 10 + kTileW * kColumns, 10 + kTileH * kColumns});
  EXPECT_EQ(uitest::DifferingFraction(screen, *surface, 2), 0.0);
  ui::DestroyWindow(grid);
}

// A window resized while its presents go out shows its new pixels at its new
// size (each size has a snapshot of its own, the server putting from it), and
// windows gone leave no shared memory behind.
TEST(X11Present, AResizedWindowShowsItsNewPixelsAndClosedOnesLeaveNoSegment) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  ASSERT_EQ(ui::DisplayName(), "x11");
  ui::GetBackend().Flush();
  const size_t segmentsBefore = ui::GetBackend().Stats().segments;
  for (int round = 0; round < 3; ++round) {
    ui::HWND top = ui::CreateWindowEx(0, "", "resized", ui::WS_POPUP | ui::WS_VISIBLE, 30, 30, 200,
                                      150, nullptr, 0, nullptr, ui::DefWindowProc);
    ui::UpdateWindow(top);
    for (int step = 0; step < 8; ++step) {
      const int width = 200 + step * 70, height = 150 + step * 40;
      ui::MoveWindow(top, 30, 30, width, height, 0);
      gdi::Bitmap frame(64, 48);
      frame.Fill(0xFF000000u | static_cast<uint32_t>((round * 8 + step + 1) * 0x151A1F));
      // No flush between: the old size's put may still be on its way.
      ASSERT_TRUE(ui::DrawVideoFrame(top, frame, ui::RECT{0, 0, width, height}));
    }
    ui::GetBackend().Flush();
    auto surface = ui::CaptureWindowSurface(top);
    ASSERT_TRUE(surface.has_value());
    ASSERT_EQ(surface->Width(), 200 + 7 * 70);
    gdi::Bitmap screen =
        ScreenArea(ui::RECT{30, 30, 30 + surface->Width(), 30 + surface->Height()});
    EXPECT_EQ(uitest::DifferingFraction(screen, *surface, 2), 0.0) << "round " << round;
    ui::DestroyWindow(top);
    ui::GetBackend().Flush();
  }
  EXPECT_EQ(ui::GetBackend().Stats().segments, segmentsBefore);
}

// A child moved into the place of one that went away shows on the X screen
// at its new place, and its parent where it was.
TEST(X11Present, AMovedChildShowsAtItsNewPlaceAndItsParentWhereItWas) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  ASSERT_EQ(ui::DisplayName(), "x11");
  auto filler = [](gdi::COLORREF color) {
    return [color](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
      if (m != ui::WM_PAINT) return ui::DefWindowProc(h, m, w, l);
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::RECT rc;
      ui::GetClientRect(h, &rc);
      dc->FillSolidRect(rc, color);
      ui::EndPaint(h, &ps);
      return 0;
    };
  };
  const ui::RECT at{40, 40, 240, 190};
  ui::HWND top = ui::CreateWindowEx(
      0, "", "moves", ui::WS_POPUP | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, at.left, at.top,
      at.Width(), at.Height(), nullptr, 0, nullptr, filler(gdi::RGB(0, 0, 255)));
  ui::HWND pane = ui::CreateWindowEx(0, "", "pane", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 200, 40,
                                     top, 1, nullptr, filler(gdi::RGB(0, 255, 0)));
  ui::HWND bar = ui::CreateWindowEx(0, "", "bar", ui::WS_CHILD | ui::WS_VISIBLE, 0, 100, 100, 30,
                                    top, 2, nullptr, filler(gdi::RGB(255, 0, 0)));
  uitest::Drain();
  ui::ShowWindow(pane, ui::SW_HIDE);
  ui::SetWindowPos(bar, nullptr, 0, 5, 0, 0,
                   ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  uitest::Drain();
  ui::GetBackend().Flush();
  gdi::Bitmap screen = ScreenArea(at);
  EXPECT_EQ(screen.GetPixel(50, 20) & 0xFFFFFF, 0xFF0000u);   // the bar's new place
  EXPECT_EQ(screen.GetPixel(150, 20) & 0xFFFFFF, 0x0000FFu);  // where the pane was
  EXPECT_EQ(screen.GetPixel(50, 115) & 0xFFFFFF, 0x0000FFu);  // where the bar was
  ui::DestroyWindow(top);
}

// Another thread asks for the work area while large presents go out: the
// display thread still takes every put's completion, so once the asking
// stops, the window's next present goes out by itself (nothing else wakes
// the display thread then).
TEST(X11Present, PresentsGoOutWhileAnotherThreadAsksForTheWorkArea) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display (run under xvfb-run)";
  ASSERT_EQ(ui::DisplayName(), "x11");
  constexpr int kWidth = 1600, kHeight = 1000;
  ui::HWND top = ui::CreateWindowEx(0, "", "asked", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, kWidth,
                                    kHeight, nullptr, 0, nullptr, ui::DefWindowProc);
  ui::UpdateWindow(top);
  ui::GetBackend().Flush();
  gdi::Bitmap frame(kWidth, kHeight);
  uint32_t shade = 0;
  auto present = [&] {
    frame.Fill(0xFF000000u | (++shade * 0x010305u & 0xFFFFFFu));
    ASSERT_TRUE(ui::DrawVideoFrame(top, frame, ui::RECT{0, 0, kWidth, kHeight}));
  };
  for (int round = 0; round < 40; ++round) {
    std::atomic<bool> asking{true};
    std::thread asker([&] {
      while (asking.load()) ui::GetWorkArea();
    });
    for (int i = 0; i < 10; ++i) present();
    asking.store(false);
    asker.join();
    // Quiet: the display thread sleeps unless this present wakes it.
    const uint64_t sent = ui::GetBackend().Stats().sent;
    present();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (ui::GetBackend().Stats().sent == sent && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(ui::GetBackend().Stats().sent, sent) << "round " << round;
  }
  ui::DestroyWindow(top);
}
