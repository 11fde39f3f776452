// A program that confines the cursor and then waits to be killed: the
// cursor tests end it abruptly and look whether the X server lets the
// pointer go. Prints "confined" once the confinement is on the server.
#include <unistd.h>

#include <cstdio>

#include "ui/Display.h"
#include "ui/Window.h"

int main() {
  ui::HWND hwnd = ui::CreateWindowEx(0, "", "confining", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100,
                                     400, 300, nullptr, 0, nullptr, ui::DefWindowProc);
  if (!hwnd) return 1;
  ui::UpdateWindow(hwnd);
  const ui::RECT box{150, 150, 350, 300};
  if (!ui::ClipCursor(&box)) return 1;
  ui::GetBackend().Flush();
  std::printf("confined\n");
  std::fflush(stdout);
  for (;;) pause();
}
