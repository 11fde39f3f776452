// Typing a character (edit and repaint of a 280x100 box) into a text of
// 1,000 characters with 3 pictures, against typing into an empty control
// in the same run (goal: a ratio of 2 or less).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <string>

#include "richedit/RichEdit.h"

namespace {

double TypeSeconds(richedit::TextDocument& doc, cairo_t* cr, int count) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    doc.ReplaceSelection(std::string(1, char('a' + i % 26)), true);
    richedit::DrawDocument(cr, doc, 280, 0);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

void BM_TypingIntoFullTextOverEmpty_Goal2(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 280, 100);
  cairo_t* cr = cairo_create(surface);
  double full = 0, empty = 0;
  for (auto _ : state) {
    richedit::TextDocument blank;
    blank.SetLimit(100000);
    empty = TypeSeconds(blank, cr, 50);
    richedit::TextDocument doc;
    doc.SetLimit(100000);
    for (int i = 0; i < 4; ++i) {
      doc.ReplaceSelection(std::string(250, 'x') + " ");
      if (i < 3) doc.InsertObject({"pic", "/tmp/pic.png", false, i});
    }
    doc.SetSelection(500, 500);
    full = TypeSeconds(doc, cr, 50);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.counters["empty_us"] = empty * 1e6;
  state.counters["full_us"] = full * 1e6;
  state.counters["ratio"] = full / empty;
}
BENCHMARK(BM_TypingIntoFullTextOverEmpty_Goal2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
