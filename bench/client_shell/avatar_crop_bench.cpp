// The avatar editor's cut-out of a 4000 × 3000 picture (the selection's
// part at full resolution scaled to 200 × 200, bicubic) against a bare Cairo
// scale of the same part with the same filter, in the same run (goal: 2x or
// less). Part of bench_client_shell (main in shell_bench.cpp).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>

#include "SecondsPer.h"
#include "gdi/Bitmap.h"
#include "widgets/AvatarEditing.h"
#include "widgets/ModifyAvatarDlg.h"

namespace {

void BM_AvatarCrop4000x3000OverBareCairoScale_Goal2(benchmark::State& state) {
  gdi::Bitmap picture(4000, 3000);
  for (int y = 0; y < 3000; y += 7)
    for (int x = 0; x < 4000; x += 5)
      picture.SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x * y));
  const avatar::Fit fit = avatar::FitIntoView(4000, 3000, CUIModifyAvatar::kView);
  const avatar::Selection s = avatar::FirstSelection(fit.image);
  const double scale = 4000.0 / fit.image.Width();
  const double sx = (s.left - fit.image.left) * scale, sy = (s.top - fit.image.top) * scale;
  const double side = s.Width() * scale;

  auto bare = [&] {
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, 200.0 / side, 200.0 / side);
    cairo_set_source_surface(cr, picture.Surface(), -sx, -sy);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_rectangle(cr, 0, 0, side, side);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(out));
    cairo_surface_destroy(out);
  };
  auto crop = [&] {
    gdi::Bitmap cut = avatar::Crop(picture, fit.image, s);
    benchmark::DoNotOptimize(cut.Data());
  };
  double floor = 0, ours = 0;
  for (auto _ : state) {
    floor = SecondsPer(5, bare);
    ours = SecondsPer(5, crop);
  }
  state.counters["bare_ms"] = floor * 1e3;
  state.counters["crop_ms"] = ours * 1e3;
  state.counters["ratio"] = ours / floor;
}
BENCHMARK(BM_AvatarCrop4000x3000OverBareCairoScale_Goal2)->Unit(benchmark::kMillisecond);

}  // namespace
