// The capture overlay over two windows. With --shots DIR it drags a region,
// writes a screenshot of the overlay ("overlay.png") and the confirmed
// region ("region.png"), then exits; without, the user picks a region (Enter
// or a double-click ends, Escape cancels) and the region is written to the
// current folder.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "grabmoor/CaptureSave.h"
#include "grabmoor/Grabmoor.h"
#include "ui/Display.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

// The returned procedure holds the colour by value, so it stays valid after this call. It handles
// only WM_PAINT and leaves the rest to the default procedure.
ui::WNDPROC Filler(gdi::COLORREF color) {
  return [color](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
    if (m != ui::WM_PAINT) return ui::DefWindowProc(h, m, w, l);
    ui::PAINTSTRUCT ps;
    ui::HDC dc = ui::BeginPaint(h, &ps);
    ui::RECT rc;
    ui::GetClientRect(h, &rc);
    dc->FillSolidRect(rc, color);
    ui::EndPaint(h, &ps);
    return 0;
  };
}

// Dispatches what is queued and returns once the queue is empty; unlike the GetMessage loop in
// main, it does not wait.
void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

// Carries the outcome to main: `done` ends the message loop, and `region` stays null after a plain
// cancel. The cancel call leaves `region` alone because it may follow a finished capture.
struct Listener : IGrabmoorEvent {
  void OnCaptureFinished(const std::shared_ptr<gdi::Bitmap>& bitmap, void*) override {
    region = bitmap;
    done = true;
  }
  void OnCaptureCanceled(void*) override { done = true; }
  std::shared_ptr<gdi::Bitmap> region;
  bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path shots;
  // The bound makes sure a value follows the option; a trailing --shots is ignored and the run
  // stays interactive.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--shots") shots = argv[i + 1];
  }
  // The windows overlap from (400, 300) to (780, 560), so the scripted drag from (300, 200) to
  // (650, 480) crosses both.
  ui::HWND back = ui::CreateWindowEx(0, "", "back", ui::WS_POPUP | ui::WS_VISIBLE, 80, 60, 700, 500,
                                     nullptr, 0, nullptr, Filler(gdi::RGB(240, 200, 60)));
  ui::HWND front = ui::CreateWindowEx(0, "", "front", ui::WS_POPUP | ui::WS_VISIBLE, 400, 300, 500,
                                      350, nullptr, 0, nullptr, Filler(gdi::RGB(40, 120, 220)));
  // Both windows must be painted before DoGrabmoor freezes the screen, or the snapshot would lack
  // them.
  Drain();
  ui::GetBackend().Flush();

  Listener listener;
  CGrabmoor grab;
  if (!grab.Init(nullptr)) return 1;
  grab.AddEventListener(&listener);
  if (!grab.DoGrabmoor(&listener)) return 1;
  Drain();

  if (!shots.empty()) {
    ui::HWND overlay = grab.Window();
    // Each message is handled before SendMessage returns, so press, move and release act in order
    // and select 350 x 280 pixels.
    ui::SendMessage(overlay, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(300, 200));
    ui::SendMessage(overlay, ui::WM_MOUSEMOVE, ui::MK_LBUTTON, ui::MAKELPARAM(650, 480));
    ui::SendMessage(overlay, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(650, 480));
    Drain();
    ui::GetBackend().Flush();
    std::filesystem::create_directories(shots);
    if (!ui::SaveScreenPng(shots / "overlay.png")) return 2;
    // Ends the capture, so the overlay's screenshot has to be taken before it.
    ui::SendMessage(overlay, ui::WM_KEYDOWN, 13, 0);
  } else {
    ui::MSG msg;
    // `done` is tested first, so the loop does not wait for another message once the outcome is
    // known.
    while (!listener.done && ui::GetMessage(&msg, nullptr, 0, 0) > 0) {
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
  }
  // After a cancel nothing is written and the program still returns 0; 1, 2 and 3 report a failed
  // start, overlay picture and region file.
  if (listener.region) {
    const auto out = (shots.empty() ? std::filesystem::current_path() : shots) / "region.png";
    if (!grabmoor::SaveBitmapToFile(*listener.region, out.string())) return 3;
    std::printf("%s\n", out.c_str());
  }
  ui::DestroyWindow(front);
  ui::DestroyWindow(back);
  return 0;
}
