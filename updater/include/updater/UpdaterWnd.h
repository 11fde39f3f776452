// The updater's skinned window: skin window 1000 of
// "Resource/Skins/Updater/the.ui" with the change list, the download's state,
// amount and progress bar, and the update, cancel, minimise and close
// buttons.
//
// Threads: the window belongs to the thread that created it; Show,
// EnableUpdate and Present run there, and the commands fire there.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "skin/UIWnd.h"
#include "updater/MainFrame.h"

namespace updater {

inline constexpr UINT kUpdaterWindowId = 1000;

enum Button : int {
  kMinimiseButton = 1002,
  kCloseButton = 1003,
  kUpdateButton = 1009,
  kCancelButton = 1010,
};

// The skin file below the program folder, and its progress pictures below
// the skin's folder.
inline constexpr char kUpdaterSkin[] = "Resource/Skins/Updater/the.ui";
inline constexpr char kProgressEmptyPicture[] = "Progress1.bmp";
inline constexpr char kProgressFullPicture[] = "Progress2.bmp";

class CUpdaterWnd : public LibUIDK::CUIWnd {
 public:
  struct Commands {
    std::function<void()> update;  // 1009
    std::function<void()> cancel;  // 1010: cancel the download, or close when none runs
    std::function<void()> close;   // 1003: stop the download and close
  };

  explicit CUpdaterWnd(Commands commands);
  UINT WindowID() override { return kUpdaterWindowId; }

  // Creates the window hidden, centred on the screen.
  bool Create();
  // A control's new text; the progress bar takes its percentage and shows
  // itself, and an empty text hides the state, amount and progress bar.
  void Show(Control control, const std::string& text);
  void EnableUpdate(bool enable);
  // After a check that found a newer version: the update button enabled,
  // the window shown in front.
  void Present();

 protected:
  int OnCreate(ui::CREATESTRUCT* cs) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;
  // A press anywhere that is no control moves the window.
  void OnLButtonDown(UINT flags, gdi::POINT pt) override;
  // Closing from outside acts as the close button: the run ends first.
  void OnClose() override;

 private:
  Commands commands_;
};

}  // namespace updater
