// The UI thread of one login: it creates the main window hidden, hands the
// connection and the login to its login worker, and on a stop request logs
// out on its logout worker and ends. A new login always gets a new UI
// thread.
//
// Threads: InitInstance, the message loop, OnIdle and ExitInstance run on
// the UI thread; the workers on their own threads. Other threads steer it
// only through RequestStop and RequestQuitApp.
#pragma once

#include <atomic>
#include <memory>

#include "app/MainFrame.h"
#include "mfc/WinThread.h"
#include "shell/CoolingThread.h"

class CQuorvaneApp;

class CUIMainFrameThread : public CWinThread {
 public:
  CUIMainFrameThread(CQuorvaneApp* app, int loginRequest);
  // Waits until both workers have ended.
  ~CUIMainFrameThread() override;

  bool InitInstance() override;
  int ExitInstance() override;
  bool OnIdle(long count) override;
  bool PreTranslateMessage(MSG* msg) override;

  // Any thread: end this login (log out when logged in, then end the thread).
  void RequestStop();
  // Any thread: end the whole program once this thread has ended.
  void RequestQuitApp();

  CUIMainFrame* MainFrame() const { return m_pMainFrame.get(); }
  HWND MainFrameWindow() const { return m_mainWnd.load(); }
  bool HasEnded() const { return m_bEnded.load(); }

 private:
  static unsigned LoginWorkerProc(void* parameter);
  static unsigned LogoutWorkerProc(void* parameter);
  void LoginWork();
  void LogoutWork();
  void QuitThread();

  CQuorvaneApp* m_pApp;
  std::unique_ptr<CUIMainFrame> m_pMainFrame;
  std::atomic<HWND> m_mainWnd{nullptr};
  std::atomic<bool> m_bAbort{false};
  std::atomic<bool> m_bQuitApp{false};
  std::atomic<bool> m_bLogoutRequested{false};
  std::atomic<bool> m_bEnded{false};
  bool m_bHoldsThreadLock = false;
  const int m_nLoginRequest;
  // Declared last: their destructors wait for the workers, which use the
  // members above.
  CoolingThread m_loginWorker;
  CoolingThread m_logoutWorker;
};
