// The updater's run with its skinned window: the window lives on the calling
// thread, which runs its message loop; the run (CMainFrame::Run) goes on a
// worker. The run's texts and message boxes are marshalled to the window's
// thread; its buttons call into the run.
//
// The skin "Resource/Skins/Updater/the.ui" must be loaded (CUIMgr) first.
#pragma once

#include <functional>
#include <string>

#include "updater/MainFrame.h"
#include "updater/UpdaterWnd.h"

namespace updater {

struct WindowRunHooks {
  // Shows a message box on the window's thread and answers its button;
  // null: the skinned CMsgBox (title "更新提示"), the window disabled meanwhile.
  std::function<int(const std::string& text, unsigned type, HWND owner)> messageBox;
  // Called on the window's thread once the window exists (tests drive it).
  std::function<void(CUpdaterWnd& wnd, CMainFrame& frame)> started;
  // Called on the window's thread each time the window has been presented
  // (a newer version was found) or its update button enabled again.
  std::function<void(CUpdaterWnd& wnd, bool updateEnabled)> updateButton;
};

// Runs until the updater ends; the exit code (kExitFailed when the window
// cannot be created). setup.show, present and enableUpdate and
// setup.system.messageBox are replaced by the window's own.
int RunWithWindow(update::UpdateManager& manager, CMainFrame::Setup setup,
                  WindowRunHooks hooks = {});

}  // namespace updater
