// The caret: one per thread, drawn by inverting its rectangle on the
// window's surface and blinking on a timer of the owner thread.
#include <mutex>
#include <optional>

#include "Internal.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace ui {
using namespace detail;

namespace {

constexpr UINT kBlinkMs = 530;                // the system's default blink time
constexpr UINT_PTR kBlinkTimer = 0xFFFF0002;  // a timer id programs do not use

struct CaretState {
  HWND hwnd = nullptr;
  int width = 0, height = 0;
  POINT pos{};
  int hideCount = 1;
  bool drawn = false;     // inverted on the surface now
  bool blinkOn = true;    // the phase of the blink
  bool painting = false;  // taken off for a paint of its window
};
thread_local CaretState tCaret;

// Inverts the caret's rectangle (draws it, or takes it off again).
void Invert() {
  HDC dc = GetDC(tCaret.hwnd);
  if (!dc) return;
  const int w = tCaret.width > 0 ? tCaret.width : 1;
  for (int y = tCaret.pos.y; y < tCaret.pos.y + tCaret.height; ++y)
    for (int x = tCaret.pos.x; x < tCaret.pos.x + w; ++x)
      if (dc->PtVisible(x, y)) dc->SetPixel(x, y, dc->GetPixel(x, y) ^ 0xFFFFFF);
  ReleaseDC(tCaret.hwnd, dc);
  tCaret.drawn = !tCaret.drawn;
}

bool ShouldShow() {
  return tCaret.hwnd && tCaret.hideCount == 0 && tCaret.blinkOn && !tCaret.painting &&
         IsWindowVisible(tCaret.hwnd);
}

// Brings the drawing in line with the state.
void Sync() {
  if (tCaret.drawn != ShouldShow()) Invert();
}

void Erase() {
  if (tCaret.drawn) Invert();
}

void StartBlinking() {
  tCaret.blinkOn = true;
  SetTimer(tCaret.hwnd, kBlinkTimer, kBlinkMs, [](HWND h, UINT, UINT_PTR id, DWORD) {
    if (tCaret.hwnd != h) {
      KillTimer(h, id);
      return;
    }
    tCaret.blinkOn = !tCaret.blinkOn;
    Sync();
  });
}

}  // namespace

BOOL CreateCaret(HWND hwnd, int width, int height) {
  if (!IsWindow(hwnd)) return 0;
  DestroyCaret();
  tCaret = CaretState{hwnd, width, height, {}, 1};
  return 1;
}

BOOL DestroyCaret() {
  if (!tCaret.hwnd) return 0;
  Erase();
  KillTimer(tCaret.hwnd, kBlinkTimer);
  tCaret = CaretState{};
  return 1;
}

BOOL SetCaretPos(int x, int y) {
  if (!tCaret.hwnd) return 0;
  Erase();
  tCaret.pos = POINT{x, y};
  if (tCaret.hideCount == 0) StartBlinking();  // a moved caret shows at once
  Sync();
  InputSpotChanged(tCaret.hwnd);
  return 1;
}

BOOL GetCaretPos(POINT* pt) {
  if (!pt) return 0;
  *pt = tCaret.pos;
  return 1;
}

BOOL ShowCaret(HWND hwnd) {
  if (!tCaret.hwnd || (hwnd && hwnd != tCaret.hwnd)) return 0;
  if (tCaret.hideCount > 0 && --tCaret.hideCount == 0) StartBlinking();
  Sync();
  return 1;
}

BOOL HideCaret(HWND hwnd) {
  if (!tCaret.hwnd || (hwnd && hwnd != tCaret.hwnd)) return 0;
  if (tCaret.hideCount++ == 0) KillTimer(tCaret.hwnd, kBlinkTimer);
  Sync();
  return 1;
}

bool IsCaretShown() { return tCaret.hwnd && tCaret.hideCount == 0; }

UINT GetCaretBlinkTime() { return kBlinkMs; }

namespace detail {

std::optional<RECT> CaretRectOf(HWND hwnd) {
  if (!hwnd || tCaret.hwnd != hwnd) return std::nullopt;
  return RECT{tCaret.pos.x, tCaret.pos.y, tCaret.pos.x + tCaret.width,
              tCaret.pos.y + tCaret.height};
}

void CaretBeforePaint(HWND hwnd) {
  if (tCaret.hwnd != hwnd || tCaret.painting) return;
  Erase();
  tCaret.painting = true;
}

void CaretAfterPaint(HWND hwnd) {
  if (tCaret.hwnd != hwnd || !tCaret.painting) return;
  tCaret.painting = false;
  Sync();
}

}  // namespace detail

}  // namespace ui
