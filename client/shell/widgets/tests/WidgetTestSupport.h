// Shared pieces of the widget tests: the skin of the source tree, pumping
// the calling thread's queue, and GIF pictures built frame by frame.
#pragma once

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Codec.h"
#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace wtest {

inline std::string SkinFile() { return QV_SKIN_FILE; }
inline std::filesystem::path GoldenDir() { return QV_GOLDEN_DIR; }

inline void LoadSkin() {
  ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(SkinFile())) << LibUIDK::CUIMgr::LastError();
}

// Dispatches everything queued for the calling thread now.
inline void PumpAll() {
  ui::MSG m;
  while (ui::PeekMessage(&m)) {
    if (!ui::PreTranslateMessage(m)) {
      ui::TranslateMessage(&m);
      ui::DispatchMessage(&m);
    }
  }
}

// Pumps until cond holds; false after a generous deadline.
inline bool PumpUntil(const std::function<bool()>& cond,
                      std::chrono::seconds deadline = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    PumpAll();
    ui::WaitMessageFor(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs fn inside the next message loop of the calling thread (a modal run
// started right after this call).
inline void InsideLoop(std::function<void()> fn) {
  ui::PostToThread(ui::GetCurrentThreadId(), std::move(fn));
}

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int colourIndex = 1;  // index into the palette below
  int delay = -1;       // -1: no graphic control block
  int disposal = 0;
  int transparentIndex = -1;
};

// Palette of the test pictures: 0 white, 1 red, 2 green, 3 blue.
inline std::vector<uint8_t> MakeGif(int width, int height, const std::vector<GifFrame>& frames,
                                    const char* version = "GIF89a") {
  std::vector<uint8_t> out;
  auto writer = [](GifFileType* g, const GifByteType* data, int len) {
    auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
    v->insert(v->end(), data, data + len);
    return len;
  };
  int err = 0;
  GifFileType* g = EGifOpen(&out, writer, &err);
  GifColorType colours[4] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, width, height, 2, 0, map);
  for (const GifFrame& f : frames) {
    if (f.delay >= 0) {
      GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparentIndex};
      GifByteType ext[4];
      size_t n = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    }
    EGifPutImageDesc(g, f.left, f.top, f.width, f.height, false, nullptr);
    std::vector<GifPixelType> row(static_cast<size_t>(f.width),
                                  static_cast<GifPixelType>(f.colourIndex));
    for (int y = 0; y < f.height; ++y) EGifPutLine(g, row.data(), f.width);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  if (version && out.size() >= 6) std::copy(version, version + 6, out.begin());
  return out;
}

// What a shown dialog and its controls look like now (call inside its
// modal loop).
inline std::optional<gdi::Bitmap> ShootWindow(ui::HWND window) {
  ui::ShowWindow(window, ui::SW_SHOW);
  PumpAll();
  ui::UpdateWindow(window);
  for (ui::HWND c : ui::GetChildren(window)) ui::UpdateWindow(c);
  return ui::CaptureWindowSurface(window);
}

// Runs the dialog modally and takes its picture as soon as it shows; the
// dialog then ends with result 2. prepare runs first, inside the loop.
template <class Dialog>
std::optional<gdi::Bitmap> ShootModal(Dialog& dialog, std::function<void()> prepare = {}) {
  std::optional<gdi::Bitmap> shot;
  InsideLoop([&] {
    if (prepare) prepare();
    shot = ShootWindow(dialog.m_hWnd);
    dialog.EndDialog(2);
  });
  dialog.DoModal();
  return shot;
}

// Compares a picture with a golden PNG: channels may differ by up to 64 on
// at most 4% of the pixels (font hinting and anti-aliasing differ between
// machines). With QUORVANE_UPDATE_GOLDEN=1 (as for the other golden
// pictures; QV_UPDATE_GOLDEN=1 still works) the golden file is (re)written.
inline ::testing::AssertionResult MatchesGolden(const gdi::Bitmap& shot, const std::string& name) {
  std::filesystem::path file = GoldenDir() / name;
  std::vector<uint8_t> png;
  if (gdi::EncodeImage(shot, gdi::ImageFormat::Png, 90, png) != gdi::CodecError::None)
    return ::testing::AssertionFailure() << "cannot encode the screenshot";
  std::filesystem::create_directories(std::filesystem::path(QV_SHOT_DIR));
  {
    FILE* f = std::fopen((std::filesystem::path(QV_SHOT_DIR) / name).c_str(), "wb");
    if (f) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
  }
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
  };
  if (set("QUORVANE_UPDATE_GOLDEN") || set("QV_UPDATE_GOLDEN")) {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return ::testing::AssertionFailure() << "cannot write " << file;
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    return ::testing::AssertionSuccess();
  }
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return ::testing::AssertionFailure() << "no golden picture " << file;
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  gdi::DecodedImage golden;
  if (gdi::DecodeImage(bytes, golden) != gdi::CodecError::None)
    return ::testing::AssertionFailure() << "cannot decode " << file;
  const gdi::Bitmap& g = golden.frames[0].bitmap;
  if (g.Width() != shot.Width() || g.Height() != shot.Height())
    return ::testing::AssertionFailure() << "size " << shot.Width() << "x" << shot.Height()
                                         << " vs golden " << g.Width() << "x" << g.Height();
  int64_t differing = 0;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) {
      uint32_t a = shot.GetPixel(x, y), b = g.GetPixel(x, y);
      for (int s = 0; s < 32; s += 8)
        if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 64) {
          ++differing;
          break;
        }
    }
  int64_t total = static_cast<int64_t>(g.Width()) * g.Height();
  if (differing * 100 > total * 4)
    return ::testing::AssertionFailure()
           << differing << " of " << total << " pixels differ from " << file;
  return ::testing::AssertionSuccess();
}

}  // namespace wtest
