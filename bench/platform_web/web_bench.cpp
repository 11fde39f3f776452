// The chat view's figures, each as a ratio to a floor measured in the same
// run: the cost of one more message at 10,000 messages against at 100
// (goal: 2 or less), the memory a text message keeps (goal: 2048 bytes or
// less), the repaint of a scrolled 800x600 view against a bare copy of a
// surface of that size (goal: 1.5 or less), and a width change at 5,000
// rows against one at 50 (goal: 2 or less).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <malloc.h>

#include <chrono>
#include <string>

#include "gdi/Bitmap.h"
#include "web/HtmlView.h"
#include "web/PageCall.h"

namespace {

std::string ChatCall(int i) {
  std::string sender = i % 5 == 4 ? "2" : "1";
  return "WinCall_Chat(\"" + sender + "_" + std::to_string(i) + "\",\"" + sender + "\",\"Ann\"," +
         web::QuoteCallArg("A text message of an ordinary length, number " + std::to_string(i)) +
         ",\"2026-01-02 10:00:00\",\"\",\"\",false)";
}

std::unique_ptr<web::HtmlView> ChatView() {
  auto view = web::HtmlView::Create(nullptr);
  view->Resize(800, 600);
  view->Navigate(std::string(QUORVANE_WEB_RESOURCES) + "/chat.html");
  return view;
}

double AppendSeconds(web::HtmlView& view, int first, int count) {
  auto start = std::chrono::steady_clock::now();
  // Each shown at the bottom, as the chat window shows a new message.
  for (int i = 0; i < count; ++i) {
    view.ExecScript(ChatCall(first + i));
    view.ExecScript("WinCall_ScrollToBottom()");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

void BM_AppendAt10000Over100_Goal2(benchmark::State& state) {
  auto view = ChatView();
  for (int i = 0; i < 90; ++i) view->ExecScript(ChatCall(i));
  double at100 = 0, at10000 = 0;
  for (auto _ : state) {
    at100 = AppendSeconds(*view, 90, 20);
    state.PauseTiming();
    for (int i = 110; i < 9990; ++i) view->ExecScript(ChatCall(i));
    state.ResumeTiming();
    at10000 = AppendSeconds(*view, 9990, 20);
    state.PauseTiming();
    view->ExecScript("Clear()");
    for (int i = 0; i < 90; ++i) view->ExecScript(ChatCall(i));
    state.ResumeTiming();
  }
  state.counters["append_at_100_us"] = at100 * 1e6;
  state.counters["append_at_10000_us"] = at10000 * 1e6;
  state.counters["ratio"] = at10000 / at100;
}
BENCHMARK(BM_AppendAt10000Over100_Goal2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemoryPerTextMessage_Goal2048(benchmark::State& state) {
  double perMessage = 0, waiting = 0;
  for (auto _ : state) {
    auto view = ChatView();
    for (int i = 0; i < 10; ++i) view->ExecScript(ChatCall(i));
    size_t before = mallinfo2().uordblks;
    for (int i = 10; i < 1010; ++i) view->ExecScript(ChatCall(i));
    waiting = double(mallinfo2().uordblks - before) / 1000;
    // Rows below the view wait unlaid; reading the text lays every one
    // out, and a laid-out row is what the goal is about.
    benchmark::DoNotOptimize(view->Text().size());
    perMessage = double(mallinfo2().uordblks - before) / 1000;
  }
  state.counters["bytes_per_message_not_yet_shown"] = waiting;
  state.counters["bytes_per_message"] = perMessage;
  state.counters["ratio"] = perMessage / 2048;
}
BENCHMARK(BM_MemoryPerTextMessage_Goal2048)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ScrollRepaintOverBlit_Goal1_5(benchmark::State& state) {
  auto view = ChatView();
  for (int i = 0; i < 1000; ++i) view->ExecScript(ChatCall(i));
  gdi::Bitmap target(800, 600), source(800, 600);
  source.Fill(0xFFE1E1E1);
  constexpr int kRounds = 50;
  double paint = 0, blit = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // Each repaint beside a blit, so a change in the machine's load falls
    // on both alike.
    Clock::duration painting{}, blitting{};
    for (int i = 0; i < kRounds; ++i) {
      auto start = Clock::now();
      view->ScrollTo(1000 + i * 37);
      view->PaintTo(target);
      auto middle = Clock::now();
      cairo_t* cr = cairo_create(target.Surface());
      cairo_set_source_surface(cr, source.Surface(), 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(target.Surface());
      auto end = Clock::now();
      painting += middle - start;
      blitting += end - middle;
    }
    paint = std::chrono::duration<double>(painting).count() / kRounds;
    blit = std::chrono::duration<double>(blitting).count() / kRounds;
  }
  state.counters["repaint_us"] = paint * 1e6;
  state.counters["blit_us"] = blit * 1e6;
  state.counters["ratio"] = paint / blit;
}
BENCHMARK(BM_ScrollRepaintOverBlit_Goal1_5)->Unit(benchmark::kMillisecond);

// A width change with 5,000 rows against one with 50: only the rows that
// show are laid out again, so it costs about the same (goal: 2 or less).
void BM_ResizeAt5000Over50_Goal2(benchmark::State& state) {
  auto resizeSeconds = [](int rows) {
    auto view = ChatView();
    for (int i = 0; i < rows; ++i) view->ExecScript(ChatCall(i));
    view->ScrollTo(-1);
    gdi::Bitmap target(800, 600);
    view->PaintTo(target);
    constexpr int kRounds = 10;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      view->Resize(i % 2 ? 800 : 640, 600);
      view->ScrollTo(-1);
      view->PaintTo(target);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           kRounds;
  };
  double at50 = 0, at5000 = 0;
  for (auto _ : state) {
    at50 = resizeSeconds(50);
    at5000 = resizeSeconds(5000);
  }
  state.counters["resize_at_50_ms"] = at50 * 1e3;
  state.counters["resize_at_5000_ms"] = at5000 * 1e3;
  state.counters["ratio"] = at5000 / at50;
}
BENCHMARK(BM_ResizeAt5000Over50_Goal2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
