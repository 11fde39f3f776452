// Typing a character (edit and repaint of a 280x100 box) into a text of
// 1,000 characters with 3 pictures, against typing into an empty control
// in the same run (goal: a ratio of 2 or less).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <string>

#include "richedit/RichEdit.h"

namespace {

using Clock = std::chrono::steady_clock;

// Types one character and draws the box.
Clock::duration TypeOne(richedit::TextDocument& doc, cairo_t* cr, int i) {
  auto start = Clock::now();
  doc.ReplaceSelection(std::string(1, char('a' + i % 26)), true);
  richedit::DrawDocument(cr, doc, 280, 0);
  return Clock::now() - start;
}

void BM_TypingIntoFullTextOverEmpty_Goal2(benchmark::State& state) {
  constexpr int kKeys = 50;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 280, 100);
  cairo_t* cr = cairo_create(surface);
  double full = 0, empty = 0;
  for (auto _ : state) {
    richedit::TextDocument blank;
    blank.SetLimit(100000);
    richedit::TextDocument doc;
    doc.SetLimit(100000);
    for (int i = 0; i < 4; ++i) {
      doc.ReplaceSelection(std::string(250, 'x') + " ");
      if (i < 3) doc.InsertObject({"pic", "/tmp/pic.png", false, i});
    }
    doc.SetSelection(500, 500);
    // Key by key in turn, so a change in the machine's load falls on both
    // alike.
    Clock::duration intoEmpty{}, intoFull{};
    for (int i = 0; i < kKeys; ++i) {
      intoEmpty += TypeOne(blank, cr, i);
      intoFull += TypeOne(doc, cr, i);
    }
    empty = std::chrono::duration<double>(intoEmpty).count() / kKeys;
    full = std::chrono::duration<double>(intoFull).count() / kKeys;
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
