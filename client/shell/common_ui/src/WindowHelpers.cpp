/*
 * Adjusts a window's opacity and stacking order through its extended style and position calls.
 */
#include "shell/WindowHelpers.h"

#include "ui/Window.h"

namespace CommonUI {

void SetWindowAlpha(ui::HWND hwnd, uint8_t alpha) {
  auto exStyle = static_cast<ui::DWORD>(ui::GetWindowLongPtr(hwnd, ui::GWL_EXSTYLE));
  if (alpha == 255) {
    if (exStyle & ui::WS_EX_LAYERED)
      ui::SetWindowLongPtr(hwnd, ui::GWL_EXSTYLE, exStyle & ~ui::WS_EX_LAYERED);
    return;
  }
  // The layered style has to be on before the alpha is set, because SetLayeredWindowAttributes
  // works on layered windows only.
  if (!(exStyle & ui::WS_EX_LAYERED))
    ui::SetWindowLongPtr(hwnd, ui::GWL_EXSTYLE, exStyle | ui::WS_EX_LAYERED);
  ui::SetLayeredWindowAttributes(hwnd, 0xFFFFFF, alpha, ui::LWA_ALPHA);
}

int BringWindowToFront(ui::HWND hwnd) {
  ui::SetWindowPos(hwnd, ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  // Leaving the topmost group places the window above the other ordinary windows.
  ui::SetWindowPos(hwnd, ui::HWND_NOTOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
  ui::SetForegroundWindow(hwnd);
  return 1;
}

}  // namespace CommonUI
