/*
 * Runs one login session on its own UI thread. Startup builds the main window and starts a login
 * worker, so the thread stays free to pump messages while the login is under way. A stop request
 * sets flags and wakes the thread; OnIdle then starts the logout worker, which logs out, closes
 * the window and posts WM_QUIT. ExitInstance waits for both workers before it frees the window,
 * then reports the end to the application.
 */
#include "app/MainFrameThread.h"

#include <mutex>

#include "app/LoginResults.h"
#include "app/QuorvaneApp.h"
#include "app/ShellDialogs.h"
#include "os/Debug.h"
#include "shell/PumpMessages.h"

namespace {

// Held by a UI thread from the start of InitInstance to the end of
// ExitInstance, so the start of one UI thread never overlaps the end of the
// previous one.
std::mutex& UIThreadLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

CUIMainFrameThread::CUIMainFrameThread(CQuorvaneApp* app, int loginRequest)
    : m_pApp(app), m_nLoginRequest(loginRequest) {}

// Both workers were given a raw pointer to this object, so they are ended while its members still
// exist.
CUIMainFrameThread::~CUIMainFrameThread() {
  m_logoutWorker.End();
  m_loginWorker.End();
  Join();
}

bool CUIMainFrameThread::InitInstance() {
  os::DebugOutput("Enter UI Thread.\r\n");
  // Blocks while an earlier UI thread still holds the lock. The early returns below do not release
  // it: ExitInstance does, on this same thread, as std::mutex requires, and the flag tells it that
  // there is a lock to release.
  UIThreadLock().lock();
  m_bHoldsThreadLock = true;

  m_pMainFrame = std::make_unique<CUIMainFrame>(m_pApp);
  if (m_bAbort) return false;
  m_pMainFrame->SetCommandHandler([this](MainFrameCommand command) {
    return RunShellDialog(command, *m_pApp, *m_pMainFrame, m_pApp->LoginWindowObject());
  });

  m_pMainWnd = m_pMainFrame.get();
  const LoginRecord request = m_pApp->CurrentLoginRequest();
  m_pMainFrame->SetLoginRequest(m_nLoginRequest, request.account, request.digest);
  if (m_bAbort) return false;

  if (!m_pMainFrame->Create()) {
    m_pMainWnd = nullptr;
    m_pMainFrame.reset();
    // The login worker has not started yet, so the failure is reported to the login window from
    // here.
    if (HWND login = m_pApp->LoginWindow()) {
      ui::PostMessage(login, app::kMsgLoginResult, static_cast<WPARAM>(m_nLoginRequest),
                      app::kLoginUnknownError);
    }
    return false;
  }
  // LogoutWork reads this copy of the handle from its own thread.
  m_mainWnd = m_pMainFrame->m_hWnd;
  if (m_bAbort) return false;

  if (!m_loginWorker.Begin(&CUIMainFrameThread::LoginWorkerProc, this)) {
    m_pMainFrame->SendMessage(ui::WM_CLOSE);
    m_mainWnd = nullptr;
    m_pMainWnd = nullptr;
    m_pMainFrame.reset();
    return false;
  }
  return true;
}

unsigned CUIMainFrameThread::LoginWorkerProc(void* parameter) {
  auto* self = static_cast<CUIMainFrameThread*>(parameter);
  self->m_loginWorker.running = 1;
  self->LoginWork();
  // Cleared after the work has returned, because ExitInstance takes zero as leave to destroy the
  // main window. Nothing after this line may use the frame.
  self->m_loginWorker.running = 0;
  return 0;
}

unsigned CUIMainFrameThread::LogoutWorkerProc(void* parameter) {
  auto* self = static_cast<CUIMainFrameThread*>(parameter);
  self->m_logoutWorker.running = 1;
  self->LogoutWork();
  self->m_logoutWorker.running = 0;
  return 0;
}

// Posts to the stored thread id because the workers call this too; PostQuitMessage would end the
// calling thread's loop instead.
void CUIMainFrameThread::QuitThread() { ui::PostThreadMessage(m_nThreadID, ui::WM_QUIT, 0, 0); }

void CUIMainFrameThread::LoginWork() {
  CUIMainFrame* frame = m_pMainFrame.get();
  if (!frame) {
    os::DebugOutput("登录失败.\r\n");
    QuitThread();
    return;
  }
  os::DebugOutput("正在登录...\r\n");
  const bool loggedIn = frame->ConnectAndLogin(false);
  if (!loggedIn) {
    os::DebugOutput("登录失败.\r\n");
    frame->EndSession();
    QuitThread();
    return;
  }
  os::DebugOutput("登录成功.\r\n");
  frame->ApplyLoginStatus(m_pApp->CurrentLoginRequest().state);

  // A stop that came during the login lets the login finish but shows
  // nothing; the logout worker takes it from here.
  if (m_bAbort) return;
  if (HWND login = m_pApp->LoginWindow()) {
    ui::PostMessage(login, app::kMsgLoginSucceeded, static_cast<WPARAM>(m_nLoginRequest), 0);
    // The hiding is posted to the thread that owns the login window, so this worker does not wait
    // for it.
    ui::PostToOwnerThread(login, [login] { ui::ShowWindow(login, ui::SW_HIDE); });
  }
  m_pApp->ShowMainFrameIfHidden();
}

void CUIMainFrameThread::LogoutWork() {
  CUIMainFrame* frame = m_pMainFrame.get();
  if (frame) {
    // Logout waits for a login still in progress (the login lock).
    os::DebugOutput("正在登出...\r\n");
    frame->Logout();
    os::DebugOutput("登出完毕.\r\n");
    frame->m_bClosing = true;
    // SendMessage to another thread's window returns once that thread has handled the message, so
    // the window gets its WM_CLOSE before WM_QUIT is posted below.
    if (HWND wnd = m_mainWnd.load()) ui::SendMessage(wnd, ui::WM_CLOSE, 0, 0);
  }
  QuitThread();
}

bool CUIMainFrameThread::OnIdle(long count) {
  // The exchange takes the request once, though OnIdle runs again and again. If the worker cannot
  // start, the same steps run on this thread, which blocks until the logout is done.
  if (m_bLogoutRequested.exchange(false) && m_pMainFrame) {
    if (!m_logoutWorker.Begin(&CUIMainFrameThread::LogoutWorkerProc, this)) {
      os::DebugOutput("启动登出线程失败.\r\n");
      m_pMainFrame->Logout();
      if (m_pMainFrame->m_hWnd) m_pMainFrame->SendMessage(ui::WM_CLOSE);
      QuitThread();
    }
  }
  return CWinThread::OnIdle(count);
}

bool CUIMainFrameThread::PreTranslateMessage(MSG* msg) {
  // A message posted to the thread has no window, so no window procedure would receive it; it has
  // to be caught before dispatch.
  if (msg->hwnd == nullptr && msg->message == app::kMsgLoginReady) {
    os::DebugOutput("收到消息:登录准备完毕.\r\n");
    m_pApp->ShowMainFrameIfHidden();
    if (HWND login = m_pApp->LoginWindow()) {
      ui::PostToOwnerThread(login, [login] { ui::ShowWindow(login, ui::SW_HIDE); });
    }
  }
  return CWinThread::PreTranslateMessage(msg);
}

int CUIMainFrameThread::ExitInstance() {
  // No worker may outlive the main window it uses; pumping keeps the calls
  // they make to this thread's windows running.
  PumpMessagesWhile(&m_logoutWorker.running);
  PumpMessagesWhile(&m_loginWorker.running);
  if (m_pMainFrame) {
    if (m_pMainFrame->m_hWnd) m_pMainFrame->SendMessage(ui::WM_CLOSE);
    m_mainWnd = nullptr;
    m_pMainWnd = nullptr;
    m_pMainFrame.reset();
  }
  if (m_bHoldsThreadLock) {
    m_bHoldsThreadLock = false;
    // Released after the window is gone but before the application is told, so a UI thread started
    // from that call need not wait for this one.
    UIThreadLock().unlock();
  }
  m_bEnded = true;
  m_pApp->OnUIThreadEnded(this, m_bQuitApp.load());
  os::DebugOutput("Exit UI Thread.\r\n");
  return CWinThread::ExitInstance();
}

// Can be called at any stage: m_bAbort stops InitInstance between its steps and keeps a finished
// login from showing windows, while the logout flag waits for OnIdle. The wake-up is needed
// because a thread asleep in its message loop would not get there.
void CUIMainFrameThread::RequestStop() {
  m_bAbort = true;
  m_bLogoutRequested = true;
  ui::WakeThread(m_nThreadID);
}

void CUIMainFrameThread::RequestQuitApp() { m_bQuitApp = true; }
