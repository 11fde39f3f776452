// Typing a character (edit and repaint of a 280x100 box) into a shown text
// of 1,000 characters with 3 pictures, against typing into an empty control
// in the same run (goal: a ratio of 2 or less).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <string>
#include <vector>

#include "Median.h"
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
  // Each round's figures; the median round is reported, so one round
  // disturbed by the machine's load does not decide the ratio.
  std::vector<double> fulls, empties, ratios;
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
    // Both are shown before typing starts: laying out a text first shown is
    // not a key's cost.
    richedit::DrawDocument(cr, blank, 280, 0);
    richedit::DrawDocument(cr, doc, 280, 0);
    // Key by key in turn, so a change in the machine's load falls on both
    // alike.
    Clock::duration intoEmpty{}, intoFull{};
    for (int i = 0; i < kKeys; ++i) {
      intoEmpty += TypeOne(blank, cr, i);
      intoFull += TypeOne(doc, cr, i);
    }
    empties.push_back(std::chrono::duration<double>(intoEmpty).count() / kKeys);
    fulls.push_back(std::chrono::duration<double>(intoFull).count() / kKeys);
    ratios.push_back(fulls.back() / empties.back());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.counters["empty_us"] = Median(empties) * 1e6;
  state.counters["full_us"] = Median(fulls) * 1e6;
  state.counters["ratio"] = Median(ratios);
}
BENCHMARK(BM_TypingIntoFullTextOverEmpty_Goal2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
