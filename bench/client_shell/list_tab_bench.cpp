// The paged list repainting a page of 10 rows, and the tab strip laying
// out and painting 50 tabs, each against a bare paint of the same rows or
// titles (fills and one-line texts in the same font) in the same run
// (goal: 2x or less). Part of bench_client_shell (main in shell_bench.cpp).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "SecondsPer.h"
#include "gdi/DC.h"
#include "skin/SkinFile.h"
#include "ui/Window.h"
#include "widgets/QvListCtrl.h"
#include "widgets/TabCtrl.h"

namespace {

// Each benchmark builds its window and data once, then in each iteration times the bare paint and
// the control's paint one after the other through SecondsPer. The counters are set after the loop
// from variables that each iteration overwrites, so they hold the last iteration's mean per call.
// The benchmark's own time covers both batches together, so the figure to read is ratio, the
// control's mean over the bare one.
gdi::LOGFONT Font(const char* face, int height, int weight) {
  gdi::LOGFONT lf;
  lf.lfFaceName = face;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  return lf;
}

constexpr int kFormat = gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX;

void BM_ListRepaint10RowsOverBarePaint_Goal2(benchmark::State& state) {
  // The final 0 keeps a value already set in the environment.
  setenv("QUORVANE_DISPLAY", "headless", 0);
  LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE);
  HWND parent = ui::CreateWindowEx(0, "", "owner", ui::WS_POPUP, 0, 0, 400, 300, nullptr, 0,
                                   nullptr, [](HWND h, UINT m, WPARAM w, LPARAM l) {
                                     return ui::DefWindowProc(h, m, w, l);
                                   });
  CUIQvListCtrl list(nullptr);
  // The three widths add up to the list's 403 pixels, and the bare paint's cell edges 188, 283 and
  // 403 are their running sums, so a width changed here must be changed there too.
  list.AddColumn("会议主题", 188);
  list.AddColumn("会议时间", 95);
  list.AddColumn("创建人", 120);
  list.Create(gdi::RECT{0, 0, 403, 230}, parent, 1);
  for (int i = 0; i < 10; ++i) {
    auto* r = new CUIQvListRecord;
    r->fieldCount = 3;
    r->fields = {"第 " + std::to_string(i) + " 次项目周会", "2013-05-07 14:30", "创建人甲"};
    r->key = i;
    list.Records()->push_back(r);
  }
  list.shortTimeColumn = true;
  list.ShowPage(1, true);
  gdi::Bitmap target(403, 230);
  gdi::DC dc(&target);
  const gdi::Font rowFont(Font("Tahoma", -12, gdi::FW_THIN));
  auto bare = [&] {
    dc.FillSolidRect(gdi::RECT{0, 0, 403, 230}, gdi::RGB(255, 255, 255));
    dc.SelectFont(rowFont);
    dc.SetBkMode(gdi::TRANSPARENT);
    for (int row = 0; row < 10; ++row) {
      const int left[] = {0, 188, 283}, right[] = {188, 283, 403};
      for (int c = 0; c < 3; ++c) {
        // Row 3, column 1 gives 190 to 278 across and 66 to 88 down; the ten rows end at 220,
        // inside the 230-pixel target.
        gdi::RECT r{left[c] + 2, row * 22, right[c] - 5, row * 22 + 22};
        // The text is fetched from the list, so the floor's time includes that lookup.
        dc.DrawText(list.GetItemText(row, c), r, kFormat);
      }
    }
  };
  auto full = [&] { list.PaintRows(dc); };
  double floor = 0, paint = 0;
  for (auto _ : state) {
    floor = SecondsPer(200, bare);
    paint = SecondsPer(200, full);
  }
  state.counters["bare_us"] = floor * 1e6;
  state.counters["list_us"] = paint * 1e6;
  state.counters["ratio"] = paint / floor;
  list.DeleteAllItems();
  list.DestroyWindow();
  ui::DestroyWindow(parent);
}
BENCHMARK(BM_ListRepaint10RowsOverBarePaint_Goal2)->Unit(benchmark::kMillisecond);

void BM_TabStrip50TabsOverBarePaint_Goal2(benchmark::State& state) {
  setenv("QUORVANE_DISPLAY", "headless", 0);
  constexpr int kWidth = 1200, kHeight = 24;
  std::vector<std::string> titles;
  for (int i = 0; i < 50; ++i) titles.push_back("与联系人 " + std::to_string(i) + " 的会话");
  gdi::Bitmap target(kWidth, kHeight);
  gdi::DC dc(&target);
  const gdi::Font tabFont(Font("宋体", 13, gdi::FW_MEDIUM));
  // The floor: measuring every title and drawing the ones that fit, as a
  // strip without pictures, pages or a lock would.
  auto bare = [&] {
    // The bitmap is made anew on each call, so its creation and the copy at the end count towards
    // the floor.
    gdi::Bitmap memory(kWidth, kHeight);
    gdi::DC m(&memory);
    m.SelectFont(tabFont);
    m.SetBkMode(gdi::TRANSPARENT);
    int x = 0;
    for (const std::string& t : titles) {
      // A title 100 pixels wide gives a tab of 121, and the rectangle below, from x + 4 to x +
      // 104, leaves it exactly 100.
      const int w = std::max(static_cast<int>(m.GetTextExtent(t).cx), 40) + 21;
      // Once a tab passes the right edge, x does too, so the later titles are measured but not
      // drawn. Tabs are at least 61 pixels wide, so at most 19 fit in 1200.
      if (x + w <= kWidth) {
        gdi::RECT r{x + 4, 0, x + w - 17, kHeight};
        m.DrawText(t, r, kFormat | gdi::DT_CENTER);
      }
      x += w;
    }
    dc.BitBlt(0, 0, kWidth, kHeight, m, 0, 0, gdi::SRCCOPY);
  };
  HWND parent = ui::CreateWindowEx(0, "", "owner", ui::WS_POPUP, 0, 0, kWidth, 100, nullptr, 0,
                                   nullptr, [](HWND h, UINT m, WPARAM w, LPARAM l) {
                                     return ui::DefWindowProc(h, m, w, l);
                                   });
  auto strip = [&] {
    // A new control per call puts window creation, the 50 additions and the selection into the
    // measured time along with the painting.
    CUITabCtrl tabs;
    tabs.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, std::nullopt), "", ui::WS_CHILD,
                  gdi::RECT{0, 0, kWidth, kHeight}, parent, 1);
    for (size_t i = 0; i < titles.size(); ++i) tabs.AddItem(std::to_string(i), titles[i]);
    tabs.SelectItem("49");
    tabs.DrawItems(&dc, 0, 0);
  };
  double floor = 0, laidOut = 0;
  for (auto _ : state) {
    floor = SecondsPer(50, bare);
    laidOut = SecondsPer(50, strip);
  }
  state.counters["bare_us"] = floor * 1e6;
  state.counters["strip_us"] = laidOut * 1e6;
  state.counters["ratio"] = laidOut / floor;
  ui::DestroyWindow(parent);
}
BENCHMARK(BM_TabStrip50TabsOverBarePaint_Goal2)->Unit(benchmark::kMillisecond);

}  // namespace

