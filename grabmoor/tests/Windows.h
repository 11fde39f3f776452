// Window helpers of the capture tests: serve the queue, and windows that
// fill themselves with one colour.
#pragma once

#include "ui/Message.h"
#include "ui/Window.h"

namespace grabmoortest {

inline void Drain() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

inline ui::WNDPROC Filler(gdi::COLORREF color) {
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

}  // namespace grabmoortest
