// Application and thread objects.
//
// CWinThread is a GUI thread of the program: InitInstance runs first on the
// thread; when it succeeds, Run dispatches messages (asking
// PreTranslateMessage and, when the queue is empty, OnIdle) until WM_QUIT;
// ExitInstance gives the exit code. CWinApp is the application thread's
// object; the process has one, reached with AfxGetApp().
//
//   class CMyApp : public CWinApp {
//     bool InitInstance() override { m_pMainWnd = ...; return true; }
//   };
//   CMyApp app;  return app.Main();
//
// Threads: each object's virtual operations run on its own thread. The
// current thread's object is AfxGetThread().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "mfc/Wnd.h"

class CWinThread {
 public:
  CWinThread();
  virtual ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Starts a new thread that runs InitInstance, Run (when it succeeded) and
  // ExitInstance. False when the thread could not be started.
  bool CreateThread();
  // Waits for a thread started with CreateThread to end.
  void Join();

  virtual bool InitInstance() { return true; }
  virtual int ExitInstance() { return exitCode_; }
  // Idle work; count starts at 0 after each burst of messages. Return true
  // to be called again before the next message.
  virtual bool OnIdle(long count);
  // The message loop; returns ExitInstance's result.
  virtual int Run();
  // The thread's pre-translation: by default the window chain of the
  // message's window.
  virtual bool PreTranslateMessage(MSG* msg);

  CWnd* m_pMainWnd = nullptr;
  ui::ThreadId m_nThreadID = 0;

 protected:
  // InitInstance, Run and ExitInstance on the calling thread.
  int RunThread();
  int exitCode_ = 0;

 private:
  std::thread thread_;
};

class CWinApp : public CWinThread {
 public:
  CWinApp();
  ~CWinApp() override;

  // Every message box of the program comes here (AfxMessageBox), on the
  // GUI thread that asks. The default answers IDCANCEL without showing
  // anything; the program's application object shows its skinned box.
  virtual int DoMessageBox(std::string_view text, UINT type);
  // InitInstance, Run and ExitInstance on the calling thread, which becomes
  // the application thread.
  int Main();
};

// The process's application object, or null.
CWinApp* AfxGetApp();
// The calling thread's object (the application for the application
// thread), or null.
CWinThread* AfxGetThread();
// The calling thread's main window, or null.
CWnd* AfxGetMainWnd();
// A message box through the application object (IDCANCEL without one).
int AfxMessageBox(std::string_view text, UINT type = 0);

// Message-box types and results used by the program.
namespace mfc {
enum : UINT {
  MB_OK = 0,
  MB_OKCANCEL = 1,
  MB_ABORTRETRYIGNORE = 2,
  MB_YESNOCANCEL = 3,
  MB_YESNO = 4,
  MB_RETRYCANCEL = 5,
  MB_TYPEMASK = 0xF
};
}  // namespace mfc

// String resources by id. The language library registers its table at start;
// ids it does not hold fall back to the built-in texts of the framework's
// common strings (the button captions 57504 to 57507).
using StringTable = std::function<bool(UINT id, std::string* text)>;
void AfxSetStringTable(StringTable table);
std::string AfxLoadString(UINT id);
