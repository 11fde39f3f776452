// Small window tricks of the program's helper box.
#pragma once

#include <cstdint>

#include "ui/Types.h"

namespace CommonUI {

// 255 removes the layered style (when set) and nothing else; other values
// make the window layered and set its alpha.
void SetWindowAlpha(ui::HWND hwnd, uint8_t alpha);
// Topmost, then not topmost (no move, no size), then foreground. Returns 1.
int BringWindowToFront(ui::HWND hwnd);

}  // namespace CommonUI
