/*
 * Runs the updater with its window on two threads: the calling thread owns the window and its
 * message loop, while a worker executes CMainFrame::Run. The run's output callbacks are replaced
 * by ones that post to the window's thread, and the buttons call straight into the frame. When the
 * run ends, the worker posts a quit message, the loop stops, and the window is destroyed after the
 * worker has been joined.
 */
#include "updater/WindowRun.h"

#include <future>
#include <memory>
#include <thread>

#include "ui/Message.h"
#include "widgets/MsgBox.h"

namespace updater {

int RunWithWindow(update::UpdateManager& manager, CMainFrame::Setup setup, WindowRunHooks hooks) {
  // The buttons reach the run through this pointer, set once both exist.
  CMainFrame* frame = nullptr;
  CUpdaterWnd wnd({.update = [&] { frame->PressUpdateButton(); },
                   .cancel = [&] { frame->RequestCancel(); },
                   .close = [&] { frame->RequestClose(); }});
  if (!wnd.Create()) return kExitFailed;
  const HWND hwnd = wnd.m_hWnd;

  // Everything below runs on the run's thread and reaches the window through
  // its queue; work for a window already destroyed is dropped.
  setup.show = [hwnd, &wnd](Control control, const std::string& text) {
    ui::PostToOwnerThread(hwnd, [&wnd, control, text] { wnd.Show(control, text); });
  };
  // Copied into the callbacks below, which keep their own copy of the hook.
  auto seen = hooks.updateButton;
  setup.present = [hwnd, &wnd, seen] {
    ui::PostToOwnerThread(hwnd, [&wnd, seen] {
      wnd.Present();
      if (seen) seen(wnd, true);
    });
  };
  setup.enableUpdate = [hwnd, &wnd, seen](bool enable) {
    ui::PostToOwnerThread(hwnd, [&wnd, enable, seen] {
      wnd.EnableUpdate(enable);
      if (seen) seen(wnd, enable);
    });
  };
  auto box =
      hooks.messageBox ? hooks.messageBox : [](const std::string& text, unsigned type, HWND owner) {
        return ShowProgramMessageBox(text, type, owner);
      };
  // Unlike the other callbacks this one needs an answer, so the run's thread blocks on the future
  // until the window's thread has shown the box and stored the button pressed.
  setup.system.messageBox = [hwnd, box](const std::string& text, unsigned type) {
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    // A post that is refused counts as cancel, since nobody will see the question.
    if (!ui::PostToOwnerThread(
            hwnd, [answer, box, text, type, hwnd] { answer->set_value(box(text, type, hwnd)); }))
      return static_cast<int>(ui::IDCANCEL);
    try {
      return result.get();
    } catch (const std::future_error&) {  // dropped with the window
      return static_cast<int>(ui::IDCANCEL);
    }
  };

  CMainFrame run(manager, std::move(setup));
  frame = &run;
  if (hooks.started) hooks.started(wnd, run);

  // Taken here and not in the worker, where it would name the wrong thread.
  const ui::ThreadId windowThread = ui::GetCurrentThreadId();
  int result = kExitFailed;
  std::thread worker([&] {
    result = run.Run();
    // PostQuitMessage acts on the thread that calls it, so it is sent over to run on the window's
    // thread.
    ui::PostToThread(windowThread, [] { ui::PostQuitMessage(0); });
  });
  ui::MSG msg;
  while (ui::GetMessage(&msg)) {
    if (!ui::PreTranslateMessage(msg)) {
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
  }
  // The join comes before result is read and before the window goes, because the worker writes the
  // one and posts work that refers to the other.
  worker.join();
  wnd.DestroyWindow();
  return result;
}

}  // namespace updater
