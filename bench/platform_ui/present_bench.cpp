// Showing painted windows on the X server, each figure beside a floor
// measured in the same run: a full repaint against a bare in-memory repaint
// plus a bare shared-memory put of the same pixels, a small invalidation
// against the full repaint, video tiles against bare scaled blits, and the
// memory a burst of paints costs against the window's own surface.
//
// Needs an X display: `QUORVANE_DISPLAY=x11 xvfb-run -a -s "-screen 0
// 1920x1080x24" build/bench/bench/platform_ui/bench_platform_ui`.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "Median.h"
#include "gdi/DC.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 980, kHeight = 730;

// Seconds per call of fn, over reps calls.
double Time(int reps, const std::function<void()>& fn) {
  auto start = Clock::now();
  for (int i = 0; i < reps; ++i) fn();
  return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

// What a window of the program paints: bands of colour and some text, each
// only where it meets the area to paint, as the program's windows do (the
// text's layout costs more than a small area's bands).
void PaintScene(gdi::DC& dc, const gdi::RECT& area, int frame) {
  for (int y = area.top; y < area.bottom; y += 10)
    dc.FillSolidRect(gdi::RECT{area.left, y, area.right, std::min(area.bottom, y + 10)},
                     gdi::RGB(static_cast<uint8_t>(y + frame), 120, static_cast<uint8_t>(frame)));
  gdi::RECT text{20, 20, 400, 60};
  if (!gdi::IntersectRects(text, area).IsEmpty()) dc.DrawText("Quorvane", text, gdi::DT_SINGLELINE);
}

bool NeedsX11(benchmark::State& state) {
  if (ui::DisplayName() == "x11") return true;
  state.SkipWithError("needs an X display: run under xvfb-run with QUORVANE_DISPLAY=x11");
  return false;
}

// A bare shared-memory put of a surface to a window of its own connection,
// waited for with a round trip: the floor of any upload.
class BarePut {
 public:
  BarePut(int width, int height) : width_(width), height_(height) {
    conn_ = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    depth_ = screen->root_depth;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(conn_, window_);
    gc_ = xcb_generate_id(conn_);
    xcb_create_gc(conn_, gc_, window_, 0, nullptr);
    shmid_ = shmget(IPC_PRIVATE, static_cast<size_t>(width) * height * 4, IPC_CREAT | 0600);
    addr_ = static_cast<uint8_t*>(shmat(shmid_, nullptr, 0));
    seg_ = xcb_generate_id(conn_);
    xcb_shm_attach(conn_, seg_, static_cast<uint32_t>(shmid_), 0);
    shmctl(shmid_, IPC_RMID, nullptr);
    Sync();
  }
  ~BarePut() {
    xcb_shm_detach(conn_, seg_);
    shmdt(addr_);
    xcb_disconnect(conn_);
  }
  void Put(const gdi::Bitmap& b) {
    for (int y = 0; y < height_; ++y)
      std::memcpy(addr_ + static_cast<size_t>(y) * width_ * 4,
                  b.Data() + static_cast<size_t>(y) * b.Stride(), static_cast<size_t>(width_) * 4);
    xcb_shm_put_image(conn_, window_, gc_, static_cast<uint16_t>(width_),
                      static_cast<uint16_t>(height_), 0, 0, static_cast<uint16_t>(width_),
                      static_cast<uint16_t>(height_), 0, 0, depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                      seg_, 0);
    Sync();
  }

 private:
  void Sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
  int width_, height_;
  uint8_t depth_ = 24;
  xcb_connection_t* conn_;
  xcb_window_t window_;
  xcb_gcontext_t gc_;
  int shmid_;
  uint8_t* addr_;
  xcb_shm_seg_t seg_;
};

// A window of the program painting PaintScene in what is invalid.
struct SceneWindow {
  SceneWindow() {
    hwnd = ui::CreateWindowEx(
        0, "", "bench", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, 0, nullptr,
        [this](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
          if (m != ui::WM_PAINT) return ui::DefWindowProc(h, m, w, l);
          ui::PAINTSTRUCT ps;
          ui::HDC dc = ui::BeginPaint(h, &ps);
          PaintScene(*dc, ps.rcPaint, ++frame);
          ui::EndPaint(h, &ps);
          return 0;
        });
    ui::UpdateWindow(hwnd);
    ui::GetBackend().Flush();
  }
  ~SceneWindow() { ui::DestroyWindow(hwnd); }
  // Each present waited for until the server has shown it.
  double Present(const gdi::RECT* area, int reps) {
    return Time(reps, [&] {
      ui::InvalidateRect(hwnd, area, 0);
      ui::UpdateWindow(hwnd);
      ui::GetBackend().Flush();
    });
  }
  // Presents one after the other the way the program makes them, waited for
  // once at the end: per present, what it costs until all are shown.
  double Burst(const gdi::RECT* area, int reps) {
    auto start = Clock::now();
    for (int i = 0; i < reps; ++i) {
      ui::InvalidateRect(hwnd, area, 0);
      ui::UpdateWindow(hwnd);
    }
    ui::GetBackend().Flush();
    return std::chrono::duration<double>(Clock::now() - start).count() / reps;
  }
  ui::HWND hwnd;
  int frame = 0;
};

void BM_FullRepaintPresented_Goal1_5xOfBareRepaintPlusShmPut(benchmark::State& state) {
  if (!NeedsX11(state)) return;
  constexpr int kReps = 60;
  SceneWindow w;
  gdi::Bitmap memory(kWidth, kHeight);
  gdi::DC mdc(&memory);
  BarePut bare(kWidth, kHeight);
  int frame = 0;
  // Round by round, the median round's figures: the shared machine's load
  // moves a single round of a few milliseconds a lot.
  std::vector<double> presentedMs, floorMs, ratios;
  for (auto _ : state) {
    // Each side in turn, one frame at a time: a load that comes and goes on
    // the machine falls on both alike.
    double floor = 0, presented = 0;
    for (int i = 0; i < kReps; ++i) {
      floor += Time(1, [&] {
        PaintScene(mdc, gdi::RECT{0, 0, kWidth, kHeight}, ++frame);
        bare.Put(memory);
      });
      presented += w.Present(nullptr, 1);
    }
    floor /= kReps;
    presented /= kReps;
    presentedMs.push_back(presented * 1e3);
    floorMs.push_back(floor * 1e3);
    ratios.push_back(presented / floor);
  }
  state.counters["presented_ms"] = Median(presentedMs);
  state.counters["floor_ms"] = Median(floorMs);
  state.counters["ratio"] = Median(ratios);
  state.counters["goal_ratio"] = 1.5;
  state.counters["shm"] = ui::GetBackend().Stats().sharedMemory ? 1 : 0;
}
BENCHMARK(BM_FullRepaintPresented_Goal1_5xOfBareRepaintPlusShmPut)->Iterations(15)->UseRealTime();

// The program never waits for the server after a present: a present hands
// its damage to the display thread and returns. Waiting for each one (a
// round trip and two thread hand-overs, some hundred microseconds on a busy
// machine) would put the same fixed wait on both sides and measure that
// rather than the present, so both sides are bursts waited for once at the
// end; each present still paints, copies and puts only what it invalidated
// (pixels_per_small_put shows it). The figures of presents waited for one
// by one are kept beside it.
void BM_SmallInvalidationPresented_Goal0_1xOfFullRepaint(benchmark::State& state) {
  if (!NeedsX11(state)) return;
  constexpr int kReps = 60;
  SceneWindow w;
  gdi::RECT small{100, 100, 110, 110};
  double puts = 0, pixels = 0, fullPuts = 0;
  std::vector<double> smallMs, fullMs, ratios;
  for (auto _ : state) {
    const uint64_t sentBeforeFull = ui::GetBackend().Stats().sent;
    double full = w.Burst(nullptr, kReps);
    const ui::PresentStats before = ui::GetBackend().Stats();
    fullPuts += double(before.sent - sentBeforeFull);
    double part = w.Burst(&small, kReps * 10);
    const ui::PresentStats after = ui::GetBackend().Stats();
    puts += double(after.sent - before.sent);
    pixels += double(after.pixelsSent - before.pixelsSent);
    double fullWaited = w.Present(nullptr, kReps);
    double partWaited = w.Present(&small, kReps * 10);
    smallMs.push_back(part * 1e3);
    fullMs.push_back(full * 1e3);
    ratios.push_back(part / full);
    state.counters["small_waited_each_ms"] = partWaited * 1e3;
    state.counters["full_waited_each_ms"] = fullWaited * 1e3;
    state.counters["waited_each_small_over_full"] = partWaited / fullWaited;
  }
  state.counters["small_ms"] = Median(smallMs);
  state.counters["full_ms"] = Median(fullMs);
  state.counters["ratio"] = Median(ratios);
  state.counters["goal_ratio"] = 0.1;
  state.counters["pixels_per_small_put"] = puts > 0 ? pixels / puts : 0;
  // Presents made faster than the server takes them merge: on both sides.
  state.counters["puts_per_small_present"] = puts / (double(state.iterations()) * kReps * 10);
  state.counters["puts_per_full_present"] = fullPuts / (double(state.iterations()) * kReps);
}
BENCHMARK(BM_SmallInvalidationPresented_Goal0_1xOfFullRepaint)->Iterations(15)->UseRealTime();

size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void BM_25VideoTilesPerFrame_Goal2xOf25BareScaledBlits(benchmark::State& state) {
  if (!NeedsX11(state)) return;
  constexpr int kTileW = 320, kTileH = 180, kColumns = 5, kFrames = 30;
  constexpr int kGridW = 1600, kGridH = 900;
  ui::HWND grid = ui::CreateWindowEx(0, "", "grid", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, kGridW,
                                     kGridH, nullptr, 0, nullptr, ui::DefWindowProc);
  ui::UpdateWindow(grid);
  ui::GetBackend().Flush();
  // Camera frames arrive in their own size; tiles show them scaled.
  gdi::Bitmap camera(640, 360);
  camera.Fill(0xFF336699);
  gdi::Bitmap memory(kGridW, kGridH);
  gdi::DC mdc(&memory);
  auto tile = [&](int i) {
    int x = (i % kColumns) * kTileW, y = (i / kColumns) * kTileH;
    return gdi::RECT{x, y, x + kTileW, y + kTileH};
  };
  // One frame first: the window's snapshot, its shared memory and the floor's
  // bitmap are made (and touched) once.
  for (int i = 0; i < kColumns * kColumns; ++i) {
    ui::DrawVideoFrame(grid, camera, tile(i));
    gdi::RECT r = tile(i);
    mdc.DrawBitmap(camera, r.left, r.top, kTileW, kTileH, nullptr);
  }
  ui::GetBackend().Flush();
  size_t residentBefore = ResidentBytes();
  for (auto _ : state) {
    double floor = Time(kFrames, [&] {
      for (int i = 0; i < kColumns * kColumns; ++i) {
        gdi::RECT r = tile(i);
        mdc.DrawBitmap(camera, r.left, r.top, kTileW, kTileH, nullptr);
      }
    });
    // Where the frame's time goes: the 25 draws on the window's thread, and
    // the wait until the server shows them.
    double drawing = 0;
    double shown = Time(kFrames, [&] {
      auto start = Clock::now();
      for (int i = 0; i < kColumns * kColumns; ++i) ui::DrawVideoFrame(grid, camera, tile(i));
      drawing += std::chrono::duration<double>(Clock::now() - start).count();
      ui::GetBackend().Flush();
    });
    state.counters["draw_ms"] = drawing / kFrames * 1e3;
    state.counters["flush_ms"] = (shown - drawing / kFrames) * 1e3;
    state.counters["frame_ms"] = shown * 1e3;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = shown / floor;
    state.counters["fps_possible"] = 1.0 / shown;
  }
  state.counters["goal_ratio"] = 2.0;
  size_t residentAfter = ResidentBytes();
  state.counters["growth_MB_over_frames"] =
      double(residentAfter > residentBefore ? residentAfter - residentBefore : 0) / (1 << 20);
  ui::DestroyWindow(grid);
}
BENCHMARK(BM_25VideoTilesPerFrame_Goal2xOf25BareScaledBlits)->Iterations(3)->UseRealTime();

// 2,000 small paints without waiting for the server: what the process grows
// by, against the bytes of the window's own surface.
void BM_MemoryOver2000Paints_ComparedToOneSurface(benchmark::State& state) {
  if (!NeedsX11(state)) return;
  SceneWindow w;
  const double surfaceBytes = double(kWidth) * kHeight * 4;
  for (auto _ : state) {
    size_t before = ResidentBytes();
    for (int i = 0; i < 2000; ++i) {
      gdi::RECT r{(i * 37) % (kWidth - 10), (i * 53) % (kHeight - 10), 0, 0};
      r.right = r.left + 10;
      r.bottom = r.top + 10;
      ui::InvalidateRect(w.hwnd, &r, 0);
      ui::UpdateWindow(w.hwnd);
    }
    size_t after = ResidentBytes();
    ui::GetBackend().Flush();
    state.counters["growth_MB"] = double(after > before ? after - before : 0) / (1 << 20);
    state.counters["growth_in_surfaces"] =
        double(after > before ? after - before : 0) / surfaceBytes;
    state.counters["max_queued_per_window"] = double(ui::GetBackend().Stats().maxQueuedPerWindow);
  }
}
BENCHMARK(BM_MemoryOver2000Paints_ComparedToOneSurface)->Iterations(1)->UseRealTime();

}  // namespace
