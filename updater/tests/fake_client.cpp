// A stand-in client for the hand-over tests: holds the instance mutex and
// quits when "QuorvaneSetupClose" arrives, or, with "--stay", never quits by
// itself. Writes "ready" to standard output once it listens.
#include <chrono>
#include <iostream>
#include <string>

#include "os/NamedMutex.h"
#include "ui/Message.h"
#include "ui/Window.h"

int main(int argc, char** argv) {
  const bool stay = argc > 1 && std::string(argv[1]) == "--stay";
  const auto mutex = os::NamedMutex::Create("QuorvaneInstanceMutex");
  if (!mutex) return 3;
  const ui::UINT setupClose = ui::RegisterWindowMessage("QuorvaneSetupClose");
  bool closeAsked = false;
  ui::HWND window =
      ui::CreateWindowEx(0, "", "client", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                         [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                           if (m == setupClose) closeAsked = true;
                           return ui::DefWindowProc(h, m, w, l);
                         });
  std::cout << "ready" << std::endl;
  ui::MSG msg;
  while (!closeAsked || stay) {
    while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    if (!closeAsked || stay) ui::WaitMessageFor(std::chrono::milliseconds(500));
  }
  ui::DestroyWindow(window);
  return 0;
}
