// Whiteboard figures, each beside its floor measured in the same run:
// 2,000 pen strokes drawn at 1920x1080 (goal: at most 1.5 times bare Cairo
// drawing the same Bezier paths), hit tests over 1,000 objects (goal: at
// most 2 times a bare bounding-box scan plus the exact test of the boxes
// hit), and record writing and reading per object beside the wire codec.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <random>
#include <vector>

#include "network/session/WhiteBoardCodec.h"
#include "whiteboard/CurveObjects.h"
#include "whiteboard/DrawList.h"
#include "whiteboard/FrameObjects.h"
#include "whiteboard/LineObjects.h"
#include "whiteboard/ObjectFactory.h"

namespace {

using namespace whiteboard;

// Makes the same strokes on every call, because the generator starts from the fixed seed 11. The
// benchmark and its Cairo floor therefore draw equal paths. Steps are not clamped, so a stroke
// that starts near an edge may run off the bitmap.
std::vector<std::unique_ptr<XToolPen>> Strokes(int count) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> x(40, 1880), y(40, 1040), step(-30, 30);
  std::vector<std::unique_ptr<XToolPen>> strokes;
  for (int i = 0; i < count; ++i) {
    // The OR forces the alpha byte to 0xFF whatever the generator returns. The strokes are opaque,
    // which is why the Cairo floor can paint with a fixed alpha of 1.
    gdi::plus::Pen pen(gdi::plus::Color(0xFF000000 | random()), 3);
    auto stroke = std::make_unique<XToolPen>(pen, Guid{});
    std::vector<PointF> points;
    PointF at(x(random), y(random));
    points.push_back(at);
    // Eighteen steps after the start give 19 points: one start plus six cubic segments of three
    // points each.
    for (int k = 0; k < 18; ++k) {
      at = PointF(at.X + step(random), at.Y + step(random));
      points.push_back(at);
    }
    stroke->SetPoints(points);
    stroke->Normalize();
    strokes.push_back(std::move(stroke));
  }
  return strokes;
}

void BM_DrawPenStrokes1920x1080(benchmark::State& state) {
  const auto strokes = Strokes(2000);
  gdi::Bitmap bitmap(1920, 1080);
  for (auto _ : state) {
    // The drawing context is made anew in each iteration, as the Cairo floor does with
    // cairo_create, so both timings include its setup.
    Graphics g(&bitmap);
    g.Clear(gdi::plus::Color(0xFFFFFFFF));
    for (const auto& stroke : strokes) stroke->Draw(g, kModePlain);
    benchmark::DoNotOptimize(bitmap.Data());
  }
}
BENCHMARK(BM_DrawPenStrokes1920x1080)->Unit(benchmark::kMillisecond);

void BM_BareCairoStrokes1920x1080(benchmark::State& state) {
  const auto strokes = Strokes(2000);
  gdi::Bitmap bitmap(1920, 1080);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(bitmap.Surface());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    for (const auto& stroke : strokes) {
      const auto& p = stroke->GetPoints();
      // Save and restore bracket the translation; without them each stroke's offset would add to
      // those before it.
      cairo_save(cr);
      cairo_translate(cr, stroke->GetPosition().X, stroke->GetPosition().Y);
      cairo_move_to(cr, p[0].X, p[0].Y);
      // Each curve starts at the current point, so it takes only three new ones. With 19 points i
      // runs 1, 4, up to 16, giving six curves; the bound leaves out a tail shorter than three
      // points.
      for (size_t i = 1; i + 2 < p.size(); i += 3)
        cairo_curve_to(cr, p[i].X, p[i].Y, p[i + 1].X, p[i + 1].Y, p[i + 2].X, p[i + 2].Y);
      const gdi::plus::Color c = stroke->GetPen().GetColor();
      cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, 1);
      cairo_set_line_width(cr, 3);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke(cr);
      cairo_restore(cr);
    }
    cairo_destroy(cr);
    // Completes any pending drawing into the bitmap's memory before the pixels are read and the
    // iteration ends.
    cairo_surface_flush(bitmap.Surface());
    benchmark::DoNotOptimize(bitmap.Data());
  }
}
BENCHMARK(BM_BareCairoStrokes1920x1080)->Unit(benchmark::kMillisecond);

// 1,000 objects of three kinds spread over a page, and 200 probe points.
struct HitScene {
  CDrawList page;
  std::vector<PointF> probes;
  HitScene() {
    // As a page keeps its object list.
    page.KeepHitBoxes();
    // The fixed seed gives both hit benchmarks the same objects and probes. The probes come from
    // the same generator after the objects, so changing the object count moves them too.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(0, 1900), y(0, 1060);
    // The remainder of i by 3 picks the kind: 334 lines, then 333 polys and 333 shapes,
    // interleaved so that no kind sits only at the top.
    for (int i = 0; i < 1000; ++i) {
      const PointF at(x(random), y(random));
      if (i % 3 == 0) {
        auto line = std::make_unique<XToolLine>();
        line->SetPoints(PointF(-20, -10), PointF(20, 10));
        line->SetPosition(at);
        page.AddTool(std::move(line));
      } else if (i % 3 == 1) {
        auto poly = std::make_unique<XToolPoly>();
        poly->SetPoints({{-15, 0}, {0, -15}, {15, 0}, {0, 15}});
        poly->SetPosition(at);
        page.AddTool(std::move(poly));
      } else {
        auto shape = std::make_unique<XToolCustom>();
        shape->SetCorners(PointF(-20, -15), PointF(20, 15));
        shape->SetPosition(at);
        page.AddTool(std::move(shape));
      }
    }
    for (int i = 0; i < 200; ++i) probes.emplace_back(x(random), y(random));
  }
};

// One iteration looks up all 200 probes, so the reported time is for 200 hit tests, not one.
void BM_HitTest1000Objects(benchmark::State& state) {
  HitScene scene;
  for (auto _ : state)
    for (const PointF& p : scene.probes) benchmark::DoNotOptimize(scene.page.ToolFromPoint(p));
}
BENCHMARK(BM_HitTest1000Objects)->Unit(benchmark::kMicrosecond);

// The floor: precomputed page bounds scanned from the top, and the exact
// test (the object's outline in Cairo) only for the boxes that hold the point.
void BM_BareBoundsScanPlusExact(benchmark::State& state) {
  HitScene scene;
  struct Entry {
    RectF box;
    GraphicsPath path;
    bool filled;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < scene.page.GetCount(); ++i) {
    XToolDraw* object = scene.page.GetAt(i);
    RectF box;
    object->GetBounds(box, true);
    // The exact test strokes with width 5, which reaches 2.5 to either side and about 3.5 at the
    // poly's right-angled corners. A margin of 4 keeps the box scan from rejecting points that the
    // stroke would hit.
    box.Inflate(4, 4);
    GraphicsPath path;
    if (auto* line = dynamic_cast<XToolLine*>(object)) {
      path.AddLine(line->GetPoint(0), line->GetPoint(1));
    } else if (auto* poly = dynamic_cast<XToolPoly*>(object)) {
      path.AddLines(poly->GetPoints());
    } else {
      // The unchecked cast relies on HitScene holding nothing but lines, polys and frame objects.
      // A new kind there needs its own branch.
      path = static_cast<XToolFrame*>(object)->GetOutline();
    }
    // Moves the outline into page coordinates once, before timing, so probes can be tested without
    // transforming them.
    path.Transform(object->GetTransform());
    entries.push_back({box, path, dynamic_cast<XToolFrame*>(object) != nullptr});
  }
  // One pixel is enough: nothing is drawn, and Cairo's fill and stroke queries ignore the surface
  // size.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  for (auto _ : state)
    for (const PointF& p : scene.probes) {
      const Entry* hit = nullptr;
      // Runs from the last added object to the first and stops at the first hit, so the topmost
      // object wins.
      for (auto it = entries.rbegin(); it != entries.rend() && !hit; ++it) {
        if (!it->box.Contains(p)) continue;
        cairo_t* cr = cairo_create(surface);
        it->path.AppendTo(cr);
        cairo_set_line_width(cr, 5);
        // Frame objects are hit anywhere inside their outline, lines and polys only on the stroke
        // itself.
        if (it->filled ? cairo_in_fill(cr, p.X, p.Y) : cairo_in_stroke(cr, p.X, p.Y)) hit = &*it;
        cairo_destroy(cr);
      }
      benchmark::DoNotOptimize(hit);
    }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_BareBoundsScanPlusExact)->Unit(benchmark::kMicrosecond);

// The order line, poly, shape is a contract: both callers index their ops arrays by position in
// this list. An object added here needs an operation at the same index there.
std::vector<std::unique_ptr<XToolDraw>> RecordObjects() {
  std::vector<std::unique_ptr<XToolDraw>> objects;
  auto line = std::make_unique<XToolLine>();
  line->SetPoints(PointF(0, 0), PointF(10, 10));
  objects.push_back(std::move(line));
  auto poly = std::make_unique<XToolPoly>();
  std::vector<PointF> points;
  for (int i = 0; i < 50; ++i) points.emplace_back(float(i), float(i % 7));
  poly->SetPoints(points);
  objects.push_back(std::move(poly));
  auto shape = std::make_unique<XToolCustom>();
  shape->SetCorners(PointF(-20, -15), PointF(20, 15));
  objects.push_back(std::move(shape));
  return objects;
}

void BM_RecordWriteAndRead(benchmark::State& state) {
  const auto objects = RecordObjects();
  const uint8_t ops[] = {network::session::DRAW_LINE, network::session::DRAW_POLY,
                         network::session::DRAW_SHAPE};
  std::vector<uint8_t> body;
  for (auto _ : state)
    for (size_t i = 0; i < objects.size(); ++i) {
      objects[i]->FillPacket(body);
      // ObjectFromRecord receives only the body, so the operation has to be written into it after
      // FillPacket and before the read.
      body[wb::kOperation] = ops[i];
      benchmark::DoNotOptimize(ObjectFromRecord(body));
    }
  state.SetItemsProcessed(state.iterations() * objects.size());
}
BENCHMARK(BM_RecordWriteAndRead);

// The wire codec encoding and decoding the same records.
void BM_WireEncodeAndDecode(benchmark::State& state) {
  const auto objects = RecordObjects();
  const uint8_t ops[] = {network::session::DRAW_LINE, network::session::DRAW_POLY,
                         network::session::DRAW_SHAPE};
  std::vector<std::vector<uint8_t>> records;
  for (size_t i = 0; i < objects.size(); ++i) {
    std::vector<uint8_t> body;
    objects[i]->FillPacket(body);
    body[wb::kOperation] = ops[i];
    std::vector<uint8_t> record(wb::kHeadSize);
    wb::Store<int32_t>(record.data(), wb::kHeadNetType, network::session::E_DRAW_DATA);
    // The length covers head and body together. EncodeWBPacket is given just a pointer to the
    // record, with no separate size, so this field must match what is appended below.
    wb::Store<int32_t>(record.data(), wb::kHeadLength, int32_t(wb::kHeadSize + body.size()));
    record[wb::kHeadType] = ops[i];
    record.insert(record.end(), body.begin(), body.end());
    records.push_back(std::move(record));
  }
  struct Sink : network::session::IPacketHandler {
    void OnPacket(const char* data, int len) override { benchmark::DoNotOptimize(data + len); }
    // Declared before the decoder that points to it, the sink is destroyed after it.
    void OnError() override {}
  } sink;
  network::session::WBProtobufDecoder decoder;
  decoder.SetSink(&sink);
  for (auto _ : state)
    for (const auto& record : records) {
      int length = 0;
      char* frame = nullptr;
      if (network::session::EncodeWBPacket(record.data(), &length, &frame)) {
        decoder.Feed(frame, length);
        // On success the frame belongs to the caller, who frees it with delete[] once it has been
        // fed.
        delete[] frame;
      }
    }
  state.SetItemsProcessed(state.iterations() * records.size());
}
BENCHMARK(BM_WireEncodeAndDecode);

}  // namespace
