// A full repaint of a main-window-sized window with text and pictures
// (goal: 8 ms or less), and picture decoding beside the bare libraries.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <string>
#include <vector>

#include "gdi/Codec.h"
#include "gdi/DC.h"
#include "gdi/Plus.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

// The same size gives the same pixels on each run, as the generator starts from a fixed seed. Red
// rises from left to right and green from top to bottom, with noise of 0 to 23 on red and blue.
// The mask lets red wrap near the right edge: at width 1920, x = 1919 gives 254, and 254 + 23 =
// 277 becomes 21.
gdi::Bitmap Photo(int w, int h) {
  gdi::Bitmap b(w, h);
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t noise = random() % 24;
      b.SetPixel(x, y,
                 0xFF000000u | ((x * 255 / w + noise) & 0xFF) << 16 | ((y * 255 / h) & 0xFF) << 8 |
                     ((128 + noise) & 0xFF));
    }
  return b;
}

// Pictures, fonts and window are made once, outside the timed loop. The window procedure captures
// its surroundings by reference, so the window must be destroyed before this function returns.
void BM_FullRepaint980x730(benchmark::State& state) {
  gdi::Bitmap avatar = Photo(40, 40);
  gdi::Bitmap banner = Photo(300, 120);
  gdi::LOGFONT song;
  song.lfFaceName = "宋体";
  song.lfHeight = -12;
  gdi::LOGFONT tahoma;
  tahoma.lfFaceName = "Tahoma";
  tahoma.lfHeight = -12;
  gdi::Font songFont(song), tahomaFont(tahoma);
  ui::HWND hwnd = ui::CreateWindowEx(
      0, "", "main", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 980, 730, nullptr, 0, nullptr,
      [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
        if (m != ui::WM_PAINT) return ui::DefWindowProc(h, m, w, l);
        ui::PAINTSTRUCT ps;
        ui::HDC dc = ui::BeginPaint(h, &ps);
        // Covers the whole window, so nothing of the previous pass is left and each pass does the
        // same work.
        dc->FillSolidRect(ui::RECT{0, 0, 980, 730}, gdi::RGB(225, 225, 225));
        dc->DrawBitmap(banner, 0, 0, 980, 120, nullptr);
        dc->SetBkMode(gdi::TRANSPARENT);
        for (int row = 0; row < 28; ++row) {
          // Rows are 21 pixels high: the last one, row 27, starts at 130 + 567 = 697 and ends at
          // 718, inside the 730-pixel window.
          int y = 130 + row * 21;
          if (row % 2) dc->FillSolidRect(ui::RECT{0, y, 249, y + 21}, gdi::RGB(205, 240, 250));
          dc->DrawBitmap(avatar, 4, y + 1, 19, 19, nullptr);
          dc->SelectFont(songFont);
          ui::RECT name{28, y, 240, y + 21};
          dc->DrawText(
              "联系人 " + std::to_string(row) + " (在线)", name,
              gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_END_ELLIPSIS | gdi::DT_NOPREFIX);
          dc->SelectFont(tahomaFont);
          ui::RECT msg{260, y, 970, y + 21};
          dc->DrawText("A chat line with some words in it, number " + std::to_string(row), msg,
                       gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
        }
        ui::EndPaint(h, &ps);
        return 0;
      });
  for (auto _ : state) {
    // A null rectangle marks the whole window; without this call UpdateWindow would find nothing
    // to repaint and the loop would time an empty call.
    ui::InvalidateRect(hwnd, nullptr, 1);
    ui::UpdateWindow(hwnd);  // paints and shows the surface
  }
  ui::DestroyWindow(hwnd);
}
BENCHMARK(BM_FullRepaint980x730)->Unit(benchmark::kMillisecond);

// The floor of a repaint: every pixel of the 980x730 surface written once and
// the surface copied once, as showing it does.
void BM_FillAndCopy980x730(benchmark::State& state) {
  std::vector<uint32_t> surface(980 * 730), shown(980 * 730);
  uint32_t colour = 0xFFE1E1E1u;
  for (auto _ : state) {
    std::fill(surface.begin(), surface.end(), colour++);
    std::copy(surface.begin(), surface.end(), shown.begin());
    benchmark::DoNotOptimize(shown.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillAndCopy980x730)->Unit(benchmark::kMillisecond);

// Photo is repeatable, so for either format the wrapper and the bare library start from the same
// picture. Encoding stays outside the timed loops.
std::vector<uint8_t> Encoded(gdi::ImageFormat f) {
  std::vector<uint8_t> out;
  gdi::EncodeImage(Photo(1920, 1080), f, 90, out);
  return out;
}

void BM_DecodePng1920x1080(benchmark::State& state) {
  auto bytes = Encoded(gdi::ImageFormat::Png);
  for (auto _ : state) {
    // A fresh image each pass keeps its setup and release in the timing, whereas the bare libpng
    // loop reuses one pixel buffer.
    gdi::DecodedImage img;
    gdi::DecodeImage(bytes, img);
    benchmark::DoNotOptimize(img.frames.data());
  }
}
BENCHMARK(BM_DecodePng1920x1080)->Unit(benchmark::kMillisecond);

void BM_DecodePngBareLibpng(benchmark::State& state) {
  auto bytes = Encoded(gdi::ImageFormat::Png);
  std::vector<uint8_t> pixels(1920 * 1080 * 4);
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    // Set between the two calls: png_image_begin_read_from_memory fills in the format found in the
    // file, and png_image_finish_read converts to the one it finds here, at the four bytes per
    // pixel that pixels is sized for.
    image.format = PNG_FORMAT_BGRA;
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_DecodePngBareLibpng)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg1920x1080(benchmark::State& state) {
  auto bytes = Encoded(gdi::ImageFormat::Jpeg);
  for (auto _ : state) {
    gdi::DecodedImage img;
    gdi::DecodeImage(bytes, img);
    benchmark::DoNotOptimize(img.frames.data());
  }
}
BENCHMARK(BM_DecodeJpeg1920x1080)->Unit(benchmark::kMillisecond);

void BM_DecodeJpegBareLibjpeg(benchmark::State& state) {
  auto bytes = Encoded(gdi::ImageFormat::Jpeg);
  std::vector<uint8_t> pixels(1920 * 1080 * 4);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Has to come after jpeg_read_header, which sets a default output colour space, and before
    // jpeg_start_decompress, which acts on it.
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      // jpeg_read_scanlines advances output_scanline, so row moves down by 7680 bytes each time;
      // row 1079 starts at byte 8286720 and ends exactly at the buffer's size, 8294400.
      JSAMPROW row = pixels.data() + static_cast<size_t>(cinfo.output_scanline) * 1920 * 4;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_DecodeJpegBareLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace
