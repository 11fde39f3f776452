// The meeting video grid, each figure beside a floor measured in the same
// run: 25 video cells drawn through the grid's child window against the
// window layer's bare 25-tile video path into a top-level window of the same
// size; a layout animation (91 steps with its 5 ms pause) against the pauses
// alone; lending the grid to the full-screen frame and back against 200 ms;
// and a minute of 25 cells at 30 frames a second: the resident memory after
// the first 10 s beside the end of the minute ("growth_MB", goal 0; read it
// from a Release build: ASan's quarantine holds freed memory).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "meetingui/video/FullScreenFrame.h"
#include "meetingui/video/VideoGrid.h"
#include "meetingui/video/VideoGridLayout.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mean seconds per call: the whole run of reps calls is timed once and divided, so reps must be
// above zero. With 30 calls taking 0.6 s together it returns 0.02.
double Time(int reps, const std::function<void()>& fn) {
  auto start = Clock::now();
  for (int i = 0; i < reps; ++i) fn();
  return std::chrono::duration<double>(Clock::now() - start).count() / reps;
}

// The second field of statm counts resident pages, hence the multiplication by the page size. If
// the file can't be read, resident stays 0 and so does the result.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Handles what is queued now and returns without waiting, so a timer that is not yet due stays for
// a later call.
void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

class Host : public IVideoGridHost {
 public:
  // Widens byte by byte, which suits the ASCII names used here ("m1" to "m4") but would not decode
  // UTF-8.
  std::wstring DisplayName(const std::string& a) override { return {a.begin(), a.end()}; }
  bool IsSelfSpokesman() override { return false; }
  bool ShouldFollowSpokesman() override { return false; }
  std::string Spokesman() override { return {}; }
  bool IsSelfOwner() override { return false; }
  std::map<std::string, int> Members() override { return {}; }
  void EnterFullScreen() override {}
  void ExitFullScreen() override {}
  void ShowMessage(const std::string&) override {}
  std::wstring SkinFolder() override { return {}; }
  bool StartSwitchOwnVideo(bool) override { return false; }
  bool SetOwnAudio(bool) override { return false; }
};

// The meeting's video windows: every call counted, nothing else.
class Media : public IVideoGridMedia {
 public:
  bool MeetingRunning() override { return true; }
  void SetVideoRect(int, const meeting::VideoRegion&) override { ++calls; }
  void SetVideoName(int, const std::wstring&, const std::wstring&, int) override { ++calls; }
  void SetVideoActive(int, bool) override { ++calls; }
  void SetVideoRotation(int, int) override { ++calls; }
  // This call and the ones below leave the counter alone, so calls covers rectangles, names,
  // active marks and rotations.
  int SetVideoWindowPosition(meeting::VideoLayoutType, const std::string&, int) override {
    return 0;
  }
  int EnableVideo(const std::string&, bool) override { return 0; }
  void SetVideoRecvExclusive(int) override {}
  void SetVideoBackground(const std::wstring&) override {}
  int calls = 0;
};

// The grid is handed plain pointers to host and media, so both must outlive it.
struct Meeting {
  Host host;
  Media media;
  ui::HWND window;
  std::unique_ptr<CUIVideoList> grid;
  Meeting(int cx, int cy, CUIVideoList::Clock clock = CUIVideoList::SystemClock()) {
    // The parent is 40 pixels larger each way, leaving a 20 pixel margin around the grid: a
    // 1600x900 grid sits in a 1640x940 window.
    window = ui::CreateWindowEx(0, "", "meeting", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, cx + 40,
                                cy + 40, nullptr, 0, nullptr, ui::DefWindowProc);
    grid = std::make_unique<CUIVideoList>(&host, &media, std::move(clock));
    grid->Create(window);
    grid->MoveWindow(gdi::RECT{20, 20, 20 + cx, 20 + cy});
    grid->OnMeetingStarted();
    Drain();
  }
  // The grid goes while its parent window still exists; the drain then handles what the teardown
  // left queued, so it doesn't reach the next benchmark.
  ~Meeting() {
    grid.reset();
    ui::DestroyWindow(window);
    Drain();
  }
};

void BM_25CellsAt30fpsIn1600x900Grid(benchmark::State& state) {
  constexpr int kW = 1600, kH = 900, kColumns = 5, kFrames = 30;
  Meeting meeting(kW, kH);
  ui::HWND bare = ui::CreateWindowEx(0, "", "bare", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, kW, kH,
                                     nullptr, 0, nullptr, ui::DefWindowProc);
  Drain();
  gdi::Bitmap camera(640, 360);
  camera.Fill(0xFF336699);
  // The cells' places as the engine receives them (fractions of the grid)
  // and the pixels it draws them at.
  std::vector<gdi::RECT> cells, tiles;
  for (int i = 0; i < kColumns * kColumns; ++i) {
    // Multiplying before dividing keeps neighbouring edges equal, without gaps. For i = 7 (column
    // 2, row 1) the tile is left 640, top 180, right 960, bottom 360.
    gdi::RECT tile{(i % kColumns) * kW / kColumns, (i / kColumns) * kH / kColumns,
                   (i % kColumns + 1) * kW / kColumns, (i / kColumns + 1) * kH / kColumns};
    tiles.push_back(tile);
    meeting::VideoRegion r = videogrid::ToRegion(tile, kW, kH, 1);
    // Rounds to nearest because a float fraction may land just below the whole pixel, and
    // truncating would then shift an edge by one.
    auto at = [](float f, int size) { return static_cast<int>(std::lround(f * float(size))); };
    cells.push_back(gdi::RECT{at(r.left, kW), at(r.top, kH), at(r.right, kW), at(r.bottom, kH)});
  }
  // The flush belongs to the frame, so both sides of the ratio pay for it once per 25 tiles.
  auto frame = [&](ui::HWND w, const std::vector<gdi::RECT>& where) {
    for (const gdi::RECT& r : where) ui::DrawVideoFrame(w, camera, r);
    ui::GetBackend().Flush();
  };
  // One untimed frame to each window first, so that what the first drawing allocates is not
  // counted as growth.
  frame(meeting.grid->m_hWnd, cells);
  frame(bare, tiles);
  const size_t before = ResidentBytes();
  for (auto _ : state) {
    // Floor and grid are timed back to back, 30 frames each, so both see similar machine load. The
    // counters are overwritten each round: the last of the 20 rounds is what gets reported.
    const double floor = Time(kFrames, [&] { frame(bare, tiles); });
    const double shown = Time(kFrames, [&] { frame(meeting.grid->m_hWnd, cells); });
    state.counters["frame_ms"] = shown * 1e3;
    state.counters["bare_frame_ms"] = floor * 1e3;
    state.counters["ratio_vs_bare_tiles"] = shown / floor;
    state.counters["fps_possible"] = 1.0 / shown;
  }
  const size_t after = ResidentBytes();
  // The sizes are unsigned, so a shrinking process is reported as 0 instead of wrapping to a huge
  // number.
  state.counters["growth_MB"] = double(after > before ? after - before : 0) / (1 << 20);
  // Only printed beside the measured ratio; nothing here compares the two.
  state.counters["goal_ratio"] = 1.5;
  ui::DestroyWindow(bare);
}
BENCHMARK(BM_25CellsAt30fpsIn1600x900Grid)->Iterations(20)->UseRealTime();

void BM_25CellsAt30fpsForAMinute(benchmark::State& state) {
  constexpr int kW = 1600, kH = 900, kColumns = 5;
  constexpr auto kFrame = std::chrono::microseconds(33333);
  Meeting meeting(kW, kH);
  // Four cells get members, while the loop below still draws all 25 rectangles.
  for (int c = 1; c <= 4; ++c) meeting.grid->AssignVideo(c, "m" + std::to_string(c));
  gdi::Bitmap camera(640, 360);
  camera.Fill(0xFF336699);
  std::vector<gdi::RECT> cells;
  for (int i = 0; i < kColumns * kColumns; ++i) {
    const gdi::RECT tile{(i % kColumns) * kW / kColumns, (i / kColumns) * kH / kColumns,
                         (i % kColumns + 1) * kW / kColumns, (i / kColumns + 1) * kH / kColumns};
    const meeting::VideoRegion r = videogrid::ToRegion(tile, kW, kH, 1);
    auto at = [](float f, int size) { return static_cast<int>(std::lround(f * float(size))); };
    cells.push_back(gdi::RECT{at(r.left, kW), at(r.top, kH), at(r.right, kW), at(r.bottom, kH)});
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    size_t warm = 0;
    int frames = 0;
    // The next frame time advances by a fixed step from the start, not from when the last frame
    // ended, so delays don't add up. A minute at 33333 microseconds comes to about 1800 frames.
    for (auto next = start; Clock::now() - start < std::chrono::seconds(60); next += kFrame) {
      for (const gdi::RECT& r : cells) ui::DrawVideoFrame(meeting.grid->m_hWnd, camera, r);
      ui::GetBackend().Flush();
      // The grid's own messages (name bar, timers) as the program's loop runs them.
      Drain();
      ++frames;
      // Zero means not yet taken: the first frame ending at or after 10 s sets the baseline, and
      // later ones leave it.
      if (warm == 0 && Clock::now() - start >= std::chrono::seconds(10)) warm = ResidentBytes();
      std::this_thread::sleep_until(next + kFrame);  // the camera's pace
    }
    const size_t end = ResidentBytes();
    state.counters["frames"] = frames;
    state.counters["rss_MB"] = double(end) / (1 << 20);
    state.counters["growth_MB"] = double(end > warm ? end - warm : 0) / (1 << 20);
  }
}
BENCHMARK(BM_25CellsAt30fpsForAMinute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LayoutAnimation91Steps(benchmark::State& state) {
  Meeting meeting(1920, 1080);
  for (int c = 1; c <= 4; ++c) meeting.grid->AssignVideo(c, "m" + std::to_string(c));
  meeting.grid->SetBigMode(true);
  meeting.grid->Layout(0);
  Drain();
  int cell = 2;
  for (auto _ : state) {
    // The pauses are measured, not computed as 91 x 5 = 455 ms, because each sleep may overrun and
    // the animation's pauses would overrun alike.
    const double floor = Time(1, [] {
      for (int s = 0; s < videogrid::kAnimationSteps; ++s)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const double animated = Time(1, [&] {
      meeting.grid->PromoteToMain(cell);  // an animated re-layout
    });
    // Cycles 2, 3, 4, 2, 3 over the five rounds, so no round promotes the cell the previous one
    // did.
    cell = cell == 4 ? 2 : cell + 1;
    state.counters["animation_ms"] = animated * 1e3;
    state.counters["pauses_ms"] = floor * 1e3;
    state.counters["ratio_vs_pauses"] = animated / floor;
  }
  // A total since the grid was made, set-up included, not a figure per animation.
  state.counters["engine_calls"] = meeting.media.calls;
}
// Wall time, since a sleeping thread uses next to no CPU time.
BENCHMARK(BM_LayoutAnimation91Steps)->Iterations(5)->UseRealTime();

void BM_FullScreenEnterAndExit(benchmark::State& state) {
  Meeting meeting(1600, 300);
  for (int c = 1; c <= 3; ++c) meeting.grid->AssignVideo(c, "m" + std::to_string(c));
  Drain();
  CUIFullScreenFrame frame;
  frame.Create();
  for (auto _ : state) {
    const double took = Time(1, [&] {
      frame.RegisterWindow("switch_video", meeting.grid->m_hWnd);
      meeting.grid->SetBigMode(true);
      frame.EnterFullScreen("switch_video");
      // Draining inside the timed part makes the messages caused by entering count, and handles
      // them before the exit starts.
      Drain();
      frame.ExitFullScreen(0);
      meeting.grid->SetBigMode(false);
      Drain();
    });
    state.counters["enter_exit_ms"] = took * 1e3;
    // The time is in seconds, so 0.05 s gives 0.25.
    state.counters["ratio_to_200ms"] = took / 0.2;
  }
  frame.DestroyWindow();
}
BENCHMARK(BM_FullScreenEnterAndExit)->Iterations(10)->UseRealTime();

}  // namespace
