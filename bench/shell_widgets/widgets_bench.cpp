// Opening and closing the skinned message box: time per open and close,
// with the number of windows and the process's resident memory checked
// for growth over the run. Under AddressSanitizer freed memory is held in
// quarantine: run with ASAN_OPTIONS=quarantine_size_mb=0 to read rss_growth_kb.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mfc/WinThread.h"
#include "skin/SkinFile.h"
#include "skin/UIWnd.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"

namespace {

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

void BM_MessageBoxOpenClose(benchmark::State& state) {
  setenv("QUORVANE_DISPLAY", "headless", 0);
  if (!LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) {
    state.SkipWithError("skin file missing");
    return;
  }
  // Warm the font caches before measuring memory.
  for (int i = 0; i < 20; ++i) {
    CMsgBox box("预热", mfc::MB_OK, nullptr);
    ui::PostToThread(ui::GetCurrentThreadId(), [&] { box.EndDialog(ui::IDOK); });
    box.DoModal();
  }
  size_t windowsBefore = ui::GetTopLevelWindows().size();
  long rssBefore = ResidentKb();
  int64_t opened = 0;
  for (auto _ : state) {
    CMsgBox box("文件已存在，是否覆盖?", mfc::MB_YESNOCANCEL, nullptr);
    ui::PostToThread(ui::GetCurrentThreadId(), [&] { box.EndDialog(ui::IDYES); });
    benchmark::DoNotOptimize(box.DoModal());
    ++opened;
  }
  ui::MSG m;
  while (ui::PeekMessage(&m)) ui::DispatchMessage(&m);
  state.counters["windows_left"] =
      static_cast<double>(ui::GetTopLevelWindows().size()) - static_cast<double>(windowsBefore);
  state.counters["rss_growth_kb"] = static_cast<double>(ResidentKb() - rssBefore);
  state.SetItemsProcessed(opened);
}
BENCHMARK(BM_MessageBoxOpenClose)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The message box's floor: the skin window it is built on (1165), opened
// modally and closed the same way, without its text, captions and buttons'
// handling.
class BareSkinWindow : public LibUIDK::CUIWnd {
 public:
  UINT WindowID() override { return 1165; }
};

void BM_SkinWindowOpenClose(benchmark::State& state) {
  setenv("QUORVANE_DISPLAY", "headless", 0);
  if (!LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE)) {
    state.SkipWithError("skin file missing");
    return;
  }
  for (int i = 0; i < 20; ++i) {
    BareSkinWindow window;
    ui::PostToThread(ui::GetCurrentThreadId(), [&] { window.EndDialog(ui::IDOK); });
    window.DoModal();
  }
  for (auto _ : state) {
    BareSkinWindow window;
    ui::PostToThread(ui::GetCurrentThreadId(), [&] { window.EndDialog(ui::IDYES); });
    benchmark::DoNotOptimize(window.DoModal());
  }
  ui::MSG m;
  while (ui::PeekMessage(&m)) ui::DispatchMessage(&m);
}
BENCHMARK(BM_SkinWindowOpenClose)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
