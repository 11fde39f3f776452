// A small tour of the window layer: two windows on two threads, a one-shot
// timer, a cross-thread send, text in two scripts and a picture.
//
//   qv_ui_demo                     run until both windows are closed
//   qv_ui_demo --screenshot F.png  settle, save the screen as the layer
//                                  composes it, and exit
//   qv_ui_demo --root-capture F.png  (x11) settle, capture the X screen with
//                                  ImageMagick's import, and exit
//   qv_ui_demo --broadcast NAME    post the registered message NAME to the
//                                  windows of every Quorvane process, and exit
//   qv_ui_demo --print-clipboard   print the clipboard's text, and exit
//
// The display comes from QUORVANE_DISPLAY (headless or x11).
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "gdi/Codec.h"
#include "gdi/DC.h"
#include "gdi/Plus.h"
#include "ui/Clipboard.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

extern char** environ;

namespace {

constexpr ui::UINT kAsk =
    ui::WM_USER + 1;  // main -> worker (sent): wParam a number; returns twice it
constexpr ui::UINT kSettled = ui::WM_USER + 2;  // main -> itself (posted): everything is shown
constexpr ui::UINT_PTR kStartTimer = 1;
constexpr ui::UINT kStartDelayMs = 50;

// A picture made in memory and decoded back, as a picture file would be.
std::unique_ptr<gdi::plus::Image> MakePicture() {
  gdi::plus::Bitmap canvas(96, 96);
  {
    gdi::plus::Graphics g(&canvas);
    g.SetSmoothingMode(gdi::plus::SmoothingModeAntiAlias);
    gdi::plus::LinearGradientBrush sky({0, 0}, {0, 96}, gdi::plus::Color(255, 40, 135, 170),
                                       gdi::plus::Color(255, 200, 230, 255));
    g.FillRectangle(sky, {0, 0, 96, 96});
    gdi::plus::SolidBrush sun(gdi::plus::Color(255, 255, 200, 0));
    g.FillEllipse(sun, {56, 10, 28, 28});
    gdi::plus::Pen hill(gdi::plus::Color(255, 0, 120, 0), 4);
    g.DrawBezier(hill, {0, 80}, {30, 50}, {60, 100}, {96, 70});
  }
  std::vector<uint8_t> png;
  canvas.Save(png, "image/png");
  return gdi::plus::Image::FromMemory(png);
}

gdi::LOGFONT Face(const char* face, int height, int weight = gdi::FW_NORMAL) {
  gdi::LOGFONT lf;
  lf.lfFaceName = face;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  return lf;
}

struct Shared {
  ui::HWND worker = nullptr;
  std::string status = "waiting for the timer…";
  std::unique_ptr<gdi::plus::Image> picture;
};

Shared gState;  // touched by the main thread only, except `worker` (set before use)
std::string gScreenshot, gRootCapture;
int gExitCode = 0;

int RunCommand(const std::vector<std::string>& args);

// Everything is painted: save what the tests asked for, then close.
void OnSettled(ui::HWND main) {
  if (gScreenshot.empty() && gRootCapture.empty()) return;
  ui::UpdateWindow(main);
  ui::UpdateWindow(gState.worker);  // runs on the worker's thread
  ui::GetBackend().Flush();
  if (!gScreenshot.empty() && !ui::SaveScreenPng(gScreenshot)) gExitCode = 2;
  if (!gRootCapture.empty() && RunCommand({"import", "-window", "root", gRootCapture}) != 0)
    gExitCode = 3;
  ui::PostMessage(gState.worker, ui::WM_CLOSE, 0, 0);
  ui::DestroyWindow(main);
}

ui::LRESULT MainProc(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
  switch (m) {
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::RECT rc;
      ui::GetClientRect(h, &rc);
      dc->FillSolidRect(rc, gdi::RGB(250, 250, 250));
      dc->FillSolidRect(ui::RECT{0, 0, rc.right, 32}, gdi::RGB(40, 135, 170));
      dc->SetBkMode(gdi::TRANSPARENT);
      dc->SetTextColor(gdi::RGB(255, 255, 255));
      dc->SelectFont(gdi::Font(Face("Tahoma", -14, gdi::FW_BOLD)));
      ui::RECT title{12, 0, rc.right, 32};
      dc->DrawText("Quorvane window layer", title,
                   gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
      dc->SetTextColor(gdi::RGB(50, 50, 50));
      dc->SelectFont(gdi::Font(Face("宋体", -16)));
      dc->TextOut(12, 48, "你好，这是主窗口。");
      dc->SelectFont(gdi::Font(Face("Tahoma", -12)));
      dc->TextOut(12, 76, "Main thread window with a picture:");
      if (gState.picture) {
        gdi::plus::Graphics g(dc);
        g.DrawImage(*gState.picture, gdi::plus::RectF{12, 100, 96, 96});
      }
      dc->SelectPen(gdi::Pen{gdi::PS_SOLID, 1, gdi::RGB(100, 100, 100)});
      dc->SelectBrush(gdi::Brush::Hollow());
      dc->Rectangle(ui::RECT{11, 99, 109, 197});
      ui::RECT status{12, 210, rc.right - 12, rc.bottom - 8};
      dc->SetTextColor(gdi::RGB(0, 0, 160));
      dc->DrawText(gState.status, status, gdi::DT_WORDBREAK | gdi::DT_NOPREFIX);
      ui::EndPaint(h, &ps);
      return 0;
    }
    case ui::WM_TIMER:
      if (w == kStartTimer) {
        ui::KillTimer(h, kStartTimer);  // one shot
        // Ask the worker's window; its thread runs the message while this
        // one waits.
        ui::LRESULT answer = ui::SendMessage(gState.worker, kAsk, 21, 0);
        gState.status = "Timer fired; the worker thread answered " + std::to_string(answer) + ".";
        ui::InvalidateRect(h, nullptr, 1);
        ui::PostMessage(h, kSettled, 0, 0);
      }
      return 0;
    case kSettled:
      OnSettled(h);
      return 0;
    case ui::WM_DESTROY:
      ui::PostQuitMessage(0);
      return 0;
    default:
      return ui::DefWindowProc(h, m, w, l);
  }
}

int g_asked = 0;  // worker thread only

ui::LRESULT WorkerProc(ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) {
  switch (m) {
    case kAsk:
      g_asked = static_cast<int>(w);
      ui::InvalidateRect(h, nullptr, 1);
      return static_cast<ui::LRESULT>(w * 2);
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::RECT rc;
      ui::GetClientRect(h, &rc);
      dc->FillSolidRect(rc, gdi::RGB(255, 248, 225));
      dc->FrameRect(rc, gdi::Brush::Solid(gdi::RGB(200, 150, 0)));
      dc->SetBkMode(gdi::TRANSPARENT);
      dc->SelectFont(gdi::Font(Face("微软雅黑", -18)));
      dc->SetTextColor(gdi::RGB(120, 60, 0));
      dc->TextOut(12, 12, "工作线程窗口");
      dc->SelectFont(gdi::Font(Face("Arial", -13)));
      dc->SetTextColor(gdi::RGB(0, 0, 0));
      std::string text =
          g_asked ? "Asked by the main thread: " + std::to_string(g_asked) : "Not asked yet";
      dc->TextOut(12, 50, text);
      ui::EndPaint(h, &ps);
      return 0;
    }
    case ui::WM_DESTROY:
      ui::PostQuitMessage(0);
      return 0;
    default:
      return ui::DefWindowProc(h, m, w, l);
  }
}

int RunCommand(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-clipboard") == 0) {
    // Another program's clipboard is read without waiting: the answer comes
    // as this window's message (a window of ours serves its thread's loop).
    constexpr ui::UINT kClipboardRead = ui::WM_USER + 3;
    ui::HWND reader = ui::CreateWindowEx(
        0, "", "Quorvane demo — clipboard", ui::WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr,
        [](ui::HWND h, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
          if (msg != kClipboardRead) return ui::DefWindowProc(h, msg, w, l);
          ui::PostQuitMessage(0);
          return 0;
        });
    if (ui::RequestClipboardData(reader, kClipboardRead, 0, 0)) ui::RunMessageLoop();
    ui::DestroyWindow(reader);
    if (!ui::OpenClipboard(nullptr)) return 1;
    auto text = ui::GetClipboardData(ui::CF_TEXT);
    ui::CloseClipboard();
    if (!text) return 1;
    std::printf("%s\n", reinterpret_cast<const char*>(text->data()));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--broadcast") == 0) {
    ui::UINT msg = ui::RegisterWindowMessage(argv[2]);
    if (!msg) return 1;
    return ui::PostMessage(ui::HWND_BROADCAST, msg, 7, 0) ? 0 : 1;
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0)
      gScreenshot = argv[++i];
    else if (std::strcmp(argv[i], "--root-capture") == 0)
      gRootCapture = argv[++i];
  }
  gState.picture = MakePicture();

  // The worker thread: its own window and message loop.
  std::promise<ui::HWND> made;
  std::thread worker([&made] {
    ui::HWND w = ui::CreateWindowEx(0, "", "Quorvane demo — worker", ui::WS_POPUP | ui::WS_VISIBLE,
                                    480, 40, 300, 120, nullptr, 0, nullptr, WorkerProc);
    made.set_value(w);
    ui::RunMessageLoop();
  });
  gState.worker = made.get_future().get();

  ui::HWND main = ui::CreateWindowEx(0, "", "Quorvane demo", ui::WS_POPUP | ui::WS_VISIBLE, 40, 40,
                                     420, 280, nullptr, 0, nullptr, MainProc);
  ui::SetTimer(main, kStartTimer, kStartDelayMs);

  ui::RunMessageLoop();
  ui::PostMessage(gState.worker, ui::WM_CLOSE, 0, 0);  // closing the main window ends the demo
  worker.join();
  return gExitCode;
}
