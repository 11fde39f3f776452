// DialogRequest: one request of a dialog run on a worker behind the
// dialog's progress pop-up. The request (a function returning the manager's
// result) runs on the worker; when it returns, kDone is posted to the dialog
// with the result as wParam, and the dialog finishes on its own thread
// (Finish hides the pop-up), so the worker never touches a window.
//
// Threads: constructed, started and finished on the dialog's thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "mfc/Wnd.h"
#include "shell/CoolingThread.h"
#include "widgets/TreatMentDlg.h"

class DialogRequest {
 public:
  static constexpr UINT kDone = ui::WM_USER + 3002;

  DialogRequest(CWnd* dialog, std::string progressText);
  ~DialogRequest();

  // Creates the hidden pop-up (in the dialog's creation).
  void CreatePopup();
  void SetProgressText(const std::string& text);
  // Shows the pop-up and starts the worker; false (pop-up hidden again)
  // when the worker could not be started or a request is still running.
  bool Start(std::function<int()> request);
  // From Start until Finish: the request runs or its result waits.
  bool IsRunning() const { return open_.load(); }
  // On kDone: waits for the worker's end, hides the pop-up and gives the
  // request's result.
  int Finish();

 private:
  static unsigned Proc(void* self);

  CWnd* dialog_;
  std::string progressText_;
  CTreatMentDlg popup_;
  std::function<int()> request_;
  std::atomic<int> result_{-1};
  std::atomic<bool> open_{false};
  CoolingThread worker_;  // last: ended before the members its worker uses
};
