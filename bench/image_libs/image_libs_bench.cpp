// The picture holder's encoding of a full-screen picture beside the bare
// codec calls that do the same encoding work (goal: at most 1.2 times), the
// capture's freeze and dim of the 1920x1080 screen beside a bare screen
// read plus one alpha fill (goal: at most 2 times), and the emoticon
// picker's paint of a full page beside a bare blit of its 144 cells (goal:
// at most 2 times).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "emotion/EmotionDlg.h"
#include "gdi/Codec.h"
#include "grabmoor/CaptureSelection.h"
#include "photos/ImageManager.h"
#include "ui/Display.h"

namespace {

gdi::Bitmap Screen(int w, int h) {
  gdi::Bitmap b(w, h);
  std::mt19937 random(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t noise = random() % 16;
      b.SetPixel(
          x, y,
          0xFF000000u | ((x * 255 / w + noise) & 0xFF) << 16 | ((y * 255 / h) & 0xFF) << 8 | 0x80);
    }
  return b;
}

void BM_HolderEncode1920x1080(benchmark::State& state) {
  const gdi::Bitmap picture = Screen(1920, 1080);
  for (auto _ : state) {
    CImageManager holder;
    benchmark::DoNotOptimize(holder.MakeFromBitmap(picture, 1));
    benchmark::DoNotOptimize(holder.GetStreamSize());
  }
}
BENCHMARK(BM_HolderEncode1920x1080)->Unit(benchmark::kMillisecond);

// The floor: the PNG the holder measures, the JPEG 2000 it keeps, and the
// decode of that JPEG 2000 it draws from.
void BM_HolderEncodeBareCodec(benchmark::State& state) {
  const gdi::Bitmap picture = Screen(1920, 1080);
  for (auto _ : state) {
    std::vector<uint8_t> png, jp2;
    gdi::EncodeImage(picture, gdi::ImageFormat::Png, 0, png);
    gdi::EncodeJpeg2000(picture, 6.18f, jp2);
    gdi::DecodedImage decoded;
    gdi::DecodeImage(jp2, decoded);
    benchmark::DoNotOptimize(decoded.frames.size());
  }
}
BENCHMARK(BM_HolderEncodeBareCodec)->Unit(benchmark::kMillisecond);

void BM_FreezeAndDim1920x1080(benchmark::State& state) {
  for (auto _ : state) {
    grabmoor::FrozenScreen frozen = grabmoor::FreezeScreen();
    benchmark::DoNotOptimize(frozen.dimmed.Data());
  }
}
BENCHMARK(BM_FreezeAndDim1920x1080)->Unit(benchmark::kMillisecond);

// The floor: the same screen read (the display's, under X the root window
// through the server) and one pass that lays black at the same alpha over a
// copy.
void BM_FreezeAndDimBare(benchmark::State& state) {
  for (auto _ : state) {
    gdi::Bitmap screen = ui::ReadDisplayScreen();
    gdi::Bitmap dimmed = screen.Clone();
    const int n = dimmed.Stride() / 4 * dimmed.Height();
    auto* p = reinterpret_cast<uint32_t*>(dimmed.Data());
    for (int i = 0; i < n; ++i) {
      uint32_t c = p[i];
      auto d = [](uint32_t v) { return v * (255 - grabmoor::kDimAlpha) / 255; };
      p[i] = (c & 0xFF000000u) | d((c >> 16) & 0xFF) << 16 | d((c >> 8) & 0xFF) << 8 | d(c & 0xFF);
    }
    benchmark::DoNotOptimize(dimmed.Data());
  }
}
BENCHMARK(BM_FreezeAndDimBare)->Unit(benchmark::kMillisecond);

// A group of 144 emoticons of 24 x 24 in a catalogue of its own.
struct FullPage {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv-bench-picker";
  CEmotionDlg picker{nullptr};
  std::vector<gdi::Bitmap> cells;
  FullPage() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (!picker.LoadCatalogue((folder / "EmotionConfig.xml").string()) || !picker.Create()) return;
    picker.AddGroup("bench");
    for (int i = 0; i < CEmotionDlg::kCellsPerPage; ++i) {
      gdi::Bitmap cell = Screen(24, 24);
      cell.SetPixel(0, 0, 0xFF000000u | static_cast<uint32_t>(i));
      std::vector<uint8_t> png;
      gdi::EncodeImage(cell, gdi::ImageFormat::Png, 0, png);
      const std::string bytes(png.begin(), png.end());
      picker.StoreEmotion(emotion::Md5Hex(bytes), "png", bytes, "", "bench");
      cells.push_back(std::move(cell));
    }
    picker.SelectGroup("bench");
  }
  ~FullPage() { std::filesystem::remove_all(folder); }
};

void BM_PickerPagePaint(benchmark::State& state) {
  FullPage page;
  gdi::Bitmap surface(CEmotionDlg::kWidth, CEmotionDlg::kHeight);
  for (auto _ : state) {
    gdi::DC dc(&surface);
    page.picker.Paint(dc);
    benchmark::DoNotOptimize(surface.Data());
  }
  state.counters["cells"] = static_cast<double>(page.picker.Cells()->Items().size());
}
BENCHMARK(BM_PickerPagePaint)->Unit(benchmark::kMicrosecond);

// The floor: the background filled and the 144 cell pictures copied to
// their places.
void BM_PickerPageBareBlit(benchmark::State& state) {
  FullPage page;
  gdi::Bitmap surface(CEmotionDlg::kWidth, CEmotionDlg::kHeight);
  for (auto _ : state) {
    gdi::DC dc(&surface);
    dc.FillSolidRect({0, 0, CEmotionDlg::kWidth, CEmotionDlg::kHeight}, gdi::RGB(245, 245, 245));
    for (int k = 0; k < CEmotionDlg::kCellsPerPage; ++k) {
      const gdi::Bitmap& cell = page.cells[static_cast<std::size_t>(k)];
      dc.DrawBitmap(cell, 11 + 30 * (k % 16), 41 + 30 * (k / 16), 24, 24, nullptr);
    }
    benchmark::DoNotOptimize(surface.Data());
  }
}
BENCHMARK(BM_PickerPageBareBlit)->Unit(benchmark::kMicrosecond);

}  // namespace
