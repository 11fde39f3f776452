/*
 * Builds the set of callbacks through which the meeting window reaches the main window, contacts
 * and sound. The callbacks keep bare pointers to the frame and the sound player, so both must
 * outlive the returned services.
 */
#include "meetingwindow/ProgramMeetingServices.h"

#include <ctime>

#include "mfc/WinThread.h"
#include "shell/MainFrameParts.h"
#include "shell/SoundPlayer.h"
#include "ui/Flash.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"

MeetingWindowServices ProgramMeetingServices(IMainFrame& frame, CContactMgr* contacts,
                                             CSoundPlayer* sound) {
  MeetingWindowServices services;
  services.frame = &frame;
  services.contacts = contacts;
  IMainFrame* main = &frame;
  services.confirm = [main](const std::string& text) {
    // Closing the box without OK counts as a refusal.
    return ShowProgramMessageBox(text, mfc::MB_OKCANCEL, main->MainWindow()) == ui::IDOK;
  };
  // The workers' failures are shown by the main window's thread.
  services.inform = [main](const std::string& text) {
    HWND window = main->MainWindow();
    // With no main window there is no thread to post to, and the text is dropped.
    if (window == nullptr) return;
    ui::PostToOwnerThread(window,
                          [text, window] { ShowProgramMessageBox(text, mfc::MB_OK, window); });
  };
  services.mainIsForeground = [main] {
    // The null test matters: the foreground window can be null too, and two nulls would compare
    // equal.
    return main->MainWindow() != nullptr && ui::GetForegroundWindow() == main->MainWindow();
  };
  // The main window demands attention until the user brings it up.
  services.flashMain = [main] {
    if (HWND window = main->MainWindow()) ui::FlashWindow(window, 1);
  };
  // Without a player the callback is left unset, so it must be tested before use.
  if (sound != nullptr) {
    services.playMessageSound = [sound](const std::string& key, bool force) {
      sound->PlayMessage(key, force);
    };
  }
  services.now = [main] { return main->CorrectedTime(); };
  return services;
}
