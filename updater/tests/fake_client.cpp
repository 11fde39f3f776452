// A stand-in client for the hand-over tests: holds the instance mutexes of a
// client of its program folder (QUORVANE_PROGRAM_DIR, else its own folder),
// joins that folder's broadcast group and quits when "QuorvaneSetupClose"
// arrives, or, with "--stay", never quits by itself. Writes "ready" to
// standard output once it listens, then one line for each message it gets:
// "close" for "QuorvaneSetupClose", "marker" for "QuorvaneTestMarker" (which
// a test posts after the messages it wants to have arrived first).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "os/NamedMutex.h"
#include "os/Paths.h"
#include "ui/Broadcast.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "update/ProgramFolder.h"

int main(int argc, char** argv) {
  // A test that stopped reading after "ready" must not end it by its writes.
  std::signal(SIGPIPE, SIG_IGN);
  const bool stay = argc > 1 && std::string(argv[1]) == "--stay";
  const char* dir = std::getenv("QUORVANE_PROGRAM_DIR");
  const std::filesystem::path folder = dir && *dir ? dir : os::ExecutableDir();
  const auto mutex = os::NamedMutex::Create("QuorvaneInstanceMutex");
  const auto folderMutex = os::NamedMutex::Create(update::FolderInstanceMutexName(folder));
  if (!mutex || !folderMutex || !ui::JoinBroadcastGroup(update::ProgramFolderGroup(folder)))
    return 3;
  const ui::UINT setupClose = ui::RegisterWindowMessage("QuorvaneSetupClose");
  const ui::UINT marker = ui::RegisterWindowMessage("QuorvaneTestMarker");
  bool closeAsked = false;
  ui::HWND window =
      ui::CreateWindowEx(0, "", "client", ui::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr,
                         [&](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) -> ui::LRESULT {
                           if (m == setupClose) {
                             closeAsked = true;
                             std::cout << "close" << std::endl;
                           } else if (m == marker) {
                             std::cout << "marker" << std::endl;
                           }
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
