// The pane's figures, each beside its floor measured in the same run: a
// 20-slide presentation opened into pages beside the office suite's own
// conversion of it to PDF (the floor every import pays), switching
// between two pages with document backgrounds and drawing the shown one
// (goal below 50 ms a switch) beside decoding and drawing the same page
// picture with bare Cairo, and the page pictures held in memory while
// paging through a 20-page document beside two pictures (the shown page's
// and the prefetched next one's: "ratio_held_to_two_pictures", goal <= 1).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "docconv/OfficeProcess.h"
#include "gdi/Codec.h"
#include "testsupport/OfficeDocuments.h"
#include "testsupport/TempDir.h"
#include "whiteboard/PictureObjects.h"
#include "whiteboard/pane/PaneCanvas.h"
#include "whiteboard/pane/WhiteBoardPane.h"

namespace {

namespace fs = std::filesystem;
using namespace whiteboard::pane;

class BenchPane : public CWhiteBoardPane {
 public:
  explicit BenchPane(fs::path folder, int offline = 1)
      : CWhiteBoardPane(offline), folder_(std::move(folder)) {
    SetUserID(os::NewGuid());
  }
  void OnFullScreen(int) override {}
  bool IsHost() override { return true; }
  bool IsReady() override { return true; }
  bool CanDraw() override { return true; }
  void SetFlag(long) override {}
  void OnTimerTick() override {}
  void SendWBData(const void*, int, int) override {}
  bool ConnectToServer() override { return true; }
  int GetRetryDelay() override { return 1; }
  std::string GetDataPath() override { return dataPath; }
  std::string dataPath;
  std::string GetConfigPath() override { return folder_.string(); }
  // The benchmark runs no command that asks the user.
  Answer MessageBox(const std::string&, Buttons) override { return Answer::kCancel; }
  fs::path BrowseForFolder(const std::string&) override { return {}; }
  bool OpenPrintPreview() override { return false; }

 private:
  fs::path folder_;
};

// A 20-slide presentation saved by the office suite as .pptx.
const fs::path& Presentation(const fs::path& dir) {
  static const fs::path pptx = [&] {
    std::vector<std::string> colours;
    for (int i = 0; i < 20; ++i) colours.push_back(i % 2 ? "#3060c0" : "#c06030");
    const fs::path source = dir / "slides.fodp";
    testsupport::WriteFlatPresentation(source, 25.4, 19.05, colours);
    docconv::OfficeProcess office;
    fs::path out;
    office.Convert(source, "pptx", dir / "save", &out);
    return out;
  }();
  return pptx;
}

testsupport::TempDir& BenchDir() {
  static testsupport::TempDir dir;
  return dir;
}

void BM_OpenPresentation20Slides(benchmark::State& state) {
  const fs::path& pptx = Presentation(BenchDir().path());
  for (auto _ : state) {
    BenchPane pane(BenchDir().path());
    docconv::RavelstowOptions options;
    options.work_root = BenchDir().path();
    pane.SetConverterOptions(options);
    pane.OpenDocument(pptx.c_str(), "pptx");
    pane.PumpConversion();
    pane.WaitForConversion(std::chrono::minutes(5));
    if (!pane.GetCanvas(0) || pane.GetCanvas(0)->PageCount() != 20)
      state.SkipWithError("pages missing");
  }
}
BENCHMARK(BM_OpenPresentation20Slides)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SofficeToPdfAlone(benchmark::State& state) {
  const fs::path& pptx = Presentation(BenchDir().path());
  int run = 0;
  for (auto _ : state) {
    docconv::OfficeProcess office;
    fs::path out;
    if (office.Convert(pptx, "pdf", BenchDir().path() / ("pdf" + std::to_string(run++)), &out) !=
        docconv::OfficeOutcome::kConverted) {
      state.SkipWithError("the office suite failed");
    }
  }
}
BENCHMARK(BM_SofficeToPdfAlone)->Unit(benchmark::kMillisecond)->Iterations(2);

// An A4 page picture at 150 dpi, as converted documents bring them.
std::vector<uint8_t> PagePicture(uint32_t argb) {
  gdi::Bitmap page(1241, 1754);
  page.Fill(argb);
  for (int y = 100; y < 1600; y += 40)
    for (int x = 100; x < 1100; ++x) page.SetPixel(x, y, 0xFF000000);
  std::vector<uint8_t> png;
  gdi::EncodeImage(page, gdi::ImageFormat::Png, 0, png);
  return png;
}

void BM_PageSwitchWithDocumentBackground(benchmark::State& state) {
  BenchPane pane(BenchDir().path());
  PaneCanvas canvas(&pane, "bench", os::NewGuid(), false);
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t> png = PagePicture(i ? 0xFFE0F0FF : 0xFFFFF0E0);
    canvas.AddImagePage(
        i + 1, std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size())));
  }
  gdi::Bitmap view(800, 1131);
  int page = 0;
  for (auto _ : state) {
    page = 1 - page;
    canvas.SelectPage(page);
    cairo_t* cr = cairo_create(view.Surface());
    canvas.DrawPageTo(canvas.CurrentPage(), cr, view.Width(), view.Height());
    cairo_destroy(cr);
    benchmark::DoNotOptimize(view.Data());
  }
}
BENCHMARK(BM_PageSwitchWithDocumentBackground)->Unit(benchmark::kMillisecond);

void BM_BareCairoPagePicture(benchmark::State& state) {
  const std::vector<uint8_t> png = PagePicture(0xFFE0F0FF);
  gdi::Bitmap view(800, 1131);
  for (auto _ : state) {
    gdi::DecodedImage decoded;
    gdi::DecodeImage(png, decoded);
    cairo_t* cr = cairo_create(view.Surface());
    cairo_scale(cr, 800.0 / 1241, 800.0 / 1241);
    cairo_set_source_surface(cr, decoded.frames[0].bitmap.Surface(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    benchmark::DoNotOptimize(view.Data());
  }
}
BENCHMARK(BM_BareCairoPagePicture)->Unit(benchmark::kMillisecond);

void BM_PagingHoldsTwoPagePictures(benchmark::State& state) {
  constexpr int kPages = 20;
  testsupport::TempDir dir;
  // A member's pane in a meeting: its pictures have the page-image folder.
  BenchPane pane(dir.path(), 0);
  pane.dataPath = (dir.path() / "data").string();
  pane.OnBtnNew();
  auto* canvas = dynamic_cast<PaneCanvas*>(pane.GetCanvas(0));
  for (int i = 0; i < kPages; ++i) {
    const std::vector<uint8_t> png = PagePicture(i % 2 ? 0xFFE0F0FF : 0xFFFFF0E0);
    canvas->AddImagePage(
        i + 1, std::make_unique<XToolBackground>(png.data(), static_cast<uint32_t>(png.size())));
  }
  auto held = [&] {
    size_t bytes = 0;
    for (int i = 0; i < canvas->PageCount(); ++i) {
      const XToolBackground* picture = canvas->Page(i)->Background();
      if (picture && picture->Image().GetImage())
        bytes += static_cast<size_t>(picture->Image().GetWidth()) *
                 static_cast<size_t>(picture->Image().GetHeight()) * 4;
    }
    return bytes;
  };
  const size_t one = 1241u * 1754u * 4u;
  size_t most = held();
  for (auto _ : state) {
    // Through the document and back: paging keys (which prefetch the next
    // page), then the page tabs.
    for (int i = 0; i < kPages; ++i) {
      canvas->Canvas().OnKeyDown(0x22, true);  // Ctrl+Page Down
      canvas->Canvas().OnKeyUp();
      most = std::max(most, held());
    }
    for (int i = kPages - 1; i >= 0; --i) {
      canvas->Canvas().OnPageTabChanged(i);
      most = std::max(most, held());
    }
  }
  state.counters["held_mb"] = static_cast<double>(most) / (1 << 20);
  state.counters["ratio_held_to_two_pictures"] = static_cast<double>(most) / (2.0 * one);
}
BENCHMARK(BM_PagingHoldsTwoPagePictures)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
