// Canvas figures, each beside its floor measured in the same run: the page
// re-rendered into the canvas buffer with 2,000 strokes at 1920x1080 (goal:
// at most 1.5 times bare Cairo drawing the same paths), painting the window
// from the buffer (goal: at most 1.2 times a bare copy of the pixels), one
// pointer move of a stroke in progress on a page of 1,000 objects until it
// is on screen (a frame: 16 ms), simplifying a stroke of 10,000 points, and
// opening a board file of about 100 MB (goal: at most 2 times reading and
// inflating the same file).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "mfc/Archive.h"
#include "os/Guid.h"
#include "whiteboard/BoardFile.h"
#include "whiteboard/CurveObjects.h"
#include "whiteboard/DrawCanvas.h"
#include "whiteboard/StrokeSimplify.h"

namespace {

using namespace whiteboard;

// The bench user's own canvas (a canvas without an owner id takes no pages).
const Guid kBenchUser = os::NewGuid();

struct QuietHost : CanvasHost {
  Guid GetUserID() const override { return kBenchUser; }
  std::string GetUserNameA() const override { return "bench"; }
  bool IsNoSend() const override { return true; }
  void SendWBData(const void*, int, int) override {}
  void ShowReachMaxPageMessageBox(int, int) override {}
  void MessageBox(const std::string&) override {}
  bool AskYesNo(const std::string&) override { return true; }
  XTool* CurrentTool() const override { return tool; }
  TOOL_TYPE CurrentToolType() const override { return network::session::TOOL_PEN; }
  XTool* tool = nullptr;
};

std::unique_ptr<XToolPen> Stroke(std::mt19937& random, int points) {
  std::uniform_real_distribution<float> x(40, 1880), y(40, 1040), step(-30, 30);
  gdi::plus::Pen pen(gdi::plus::Color(0xFF000000 | random()), 3);
  auto stroke = std::make_unique<XToolPen>(pen, Guid{});
  std::vector<PointF> path;
  PointF at(x(random), y(random));
  path.push_back(at);
  for (int k = 1; k < points; ++k) {
    at = PointF(std::clamp(at.X + step(random), 0.f, 1900.f),
                std::clamp(at.Y + step(random), 0.f, 1060.f));
    path.push_back(at);
  }
  stroke->SetPoints(path);
  stroke->Normalize();
  return stroke;
}

// A shown page of 1920x1080 with count strokes of 19 points.
struct Scene {
  QuietHost host;
  CDrawCanvas canvas{&host, kBenchUser, "bench", false};
  CDrawView* page;
  explicit Scene(int count) {
    canvas.SetPageArea(1920, 1080);
    page = canvas.NewPage();
    canvas.Activate();
    std::mt19937 random(11);
    for (int i = 0; i < count; ++i) page->Objects().AddTool(Stroke(random, 19));
    page->UpdatePageExtent(true);
    page->RedrawCanvasBuffer();
  }
};

void BM_CanvasRedraw2000Strokes1920x1080(benchmark::State& state) {
  Scene scene(2000);
  for (auto _ : state) {
    scene.page->RedrawCanvasBuffer();
    benchmark::DoNotOptimize(scene.canvas.GetBuffer()->Data());
  }
}
BENCHMARK(BM_CanvasRedraw2000Strokes1920x1080)->Unit(benchmark::kMillisecond);

void BM_PaintFromBuffer1920x1080(benchmark::State& state) {
  Scene scene(2000);
  gdi::Bitmap window(1920, 1080);
  for (auto _ : state) {
    scene.page->Paint(window);
    benchmark::DoNotOptimize(window.Data());
  }
}
BENCHMARK(BM_PaintFromBuffer1920x1080)->Unit(benchmark::kMillisecond);

// The floor of a paint: the pixels of the client area copied once. The
// source is painted white as the canvas buffer is: a bitmap never written
// reads as the kernel's one shared zero page, which stays in the cache and
// would leave the floor only half the memory traffic of the paint.
void BM_BareBlit1920x1080(benchmark::State& state) {
  gdi::Bitmap source(1920, 1080), window(1920, 1080);
  source.Fill(0xFFFFFFFF);
  for (auto _ : state) {
    for (int row = 0; row < 1080; ++row)
      std::memcpy(window.Data() + static_cast<size_t>(row) * window.Stride(),
                  source.Data() + static_cast<size_t>(row) * source.Stride(), 1920 * 4);
    window.MarkDirty();
    benchmark::DoNotOptimize(window.Data());
  }
}
BENCHMARK(BM_BareBlit1920x1080)->Unit(benchmark::kMillisecond);

// A stroke in progress gains a point per pointer move; the window is
// painted with it over a page of 1,000 objects.
void BM_InputToScreen1000Objects(benchmark::State& state) {
  Scene scene(1000);
  std::mt19937 random(3);
  auto drawing = Stroke(random, 2);
  scene.host.tool = drawing.get();
  gdi::Bitmap window(1920, 1080);
  std::vector<PointF> points = drawing->GetPoints();
  float t = 0;
  for (auto _ : state) {
    t += 0.05f;
    points.emplace_back(200 + 150 * std::cos(t), 200 + 150 * std::sin(t));
    if (points.size() > 500) points.erase(points.begin(), points.begin() + 250);
    drawing->SetPoints(points);
    scene.page->Paint(window);
    benchmark::DoNotOptimize(window.Data());
  }
}
BENCHMARK(BM_InputToScreen1000Objects)->Unit(benchmark::kMillisecond);

std::vector<PointF> Wobble(size_t count) {
  std::mt19937 random(9);
  std::normal_distribution<float> jitter(0, 0.4f);
  std::vector<PointF> points;
  for (size_t i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) * 0.01f;
    points.emplace_back(t * 20 + jitter(random), 300 + 120 * std::sin(t) + jitter(random));
  }
  return points;
}

void BM_Simplify10kPoints(benchmark::State& state) {
  const auto points = Wobble(10000);
  for (auto _ : state) benchmark::DoNotOptimize(SimplifyStroke(points, 2.0));
}
BENCHMARK(BM_Simplify10kPoints)->Unit(benchmark::kMicrosecond);

// The floor: one distance per point from the chord, the least any
// simplification does.
void BM_OneDistancePass10kPoints(benchmark::State& state) {
  const auto points = Wobble(10000);
  for (auto _ : state) {
    double worst = 0;
    for (const PointF& p : points)
      worst = std::max(worst, PointToLineDistance(points.front(), points.back(), p));
    benchmark::DoNotOptimize(worst);
  }
}
BENCHMARK(BM_OneDistancePass10kPoints)->Unit(benchmark::kMicrosecond);

// A board of about 100 MB: pages of 1,000-point strokes.
const std::filesystem::path& BigBoard() {
  static const std::filesystem::path path = [] {
    // TMPDIR is the run's scratch folder under scripts/bench.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "bench-100mb.qwb";
    QuietHost host;
    CDrawCanvas canvas(&host, kBenchUser, "bench", false);
    std::mt19937 random(17);
    size_t bytes = 0;
    while (bytes < 100u << 20) {
      CDrawView* page = canvas.CreateView(false);
      for (int i = 0; i < 200; ++i) page->Objects().AddTool(Stroke(random, 1000));
      bytes += 200 * 1000 * 8;
    }
    canvas.SaveFile(file);
    return file;
  }();
  return path;
}

void BM_OpenBoard100MB(benchmark::State& state) {
  const auto& path = BigBoard();
  QuietHost host;
  for (auto _ : state) {
    CDrawCanvas canvas(&host, kBenchUser, "bench", false);
    benchmark::DoNotOptimize(canvas.OpenFile(path));
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}
BENCHMARK(BM_OpenBoard100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadAndInflateBoard100MB(benchmark::State& state) {
  const auto& path = BigBoard();
  for (auto _ : state) {
    std::vector<uint8_t> file;
    ReadFileBytes(path, file);
    benchmark::DoNotOptimize(UnpackBoardFile(file).data());
  }
}
BENCHMARK(BM_ReadAndInflateBoard100MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
