/*
 * Runs message loops on threads and gives the library its global application, current thread and
 * string lookups. CreateThread starts RunThread on a new std::thread, while CWinApp::Main runs it
 * on the calling thread. RunThread calls InitInstance and then either Run, which ends in
 * ExitInstance, or ExitInstance directly. The Afx functions find their object through gApp and the
 * per-thread tCurrent.
 */
#include "mfc/WinThread.h"

#include <mutex>

namespace {

CWinApp* gApp = nullptr;
ui::ThreadId gAppThread = 0;  // the thread that made the application object
thread_local CWinThread* tCurrent = nullptr;

std::mutex gStringsMutex;
StringTable& Strings() {
  static StringTable table;
  return table;
}

}  // namespace

CWinThread::CWinThread() = default;

CWinThread::~CWinThread() { Join(); }

bool CWinThread::CreateThread() {
  // A thread that has finished still counts as joinable, so the object can start another only
  // after Join.
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread([this] { RunThread(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CWinThread::Join() {
  // A thread that joined itself would make std::thread throw, so a call from the object's own
  // thread does nothing.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int CWinThread::RunThread() {
  tCurrent = this;
  m_nThreadID = ui::GetCurrentThreadId();
  int code;
  if (InitInstance()) {
    code = Run();
  } else {
    code = ExitInstance();
  }
  tCurrent = nullptr;
  return code;
}

bool CWinThread::OnIdle(long) { return false; }

bool CWinThread::PreTranslateMessage(MSG* msg) { return ui::WalkPreTranslateTree(*msg); }

int CWinThread::Run() {
  ui::SetThreadPreTranslate([this](MSG& m) { return PreTranslateMessage(&m); });
  exitCode_ = ui::RunMessageLoop([this](long count) { return OnIdle(count); });
  // The hook captures this, so it is taken off before Run returns.
  ui::SetThreadPreTranslate({});
  return ExitInstance();
}

CWinApp::CWinApp() {
  gApp = this;
  gAppThread = ui::GetCurrentThreadId();
  m_nThreadID = gAppThread;
}

CWinApp::~CWinApp() {
  // Clears the pointer only if no later CWinApp has replaced it.
  if (gApp == this) gApp = nullptr;
}

int CWinApp::DoMessageBox(std::string_view, UINT) { return ui::IDCANCEL; }

int CWinApp::Main() { return RunThread(); }

CWinApp* AfxGetApp() { return gApp; }

CWinThread* AfxGetThread() {
  if (tCurrent) return tCurrent;
  // Covers the application's thread outside RunThread, where tCurrent is still null or null again.
  return gApp && gAppThread == ui::GetCurrentThreadId() ? gApp : nullptr;
}

CWnd* AfxGetMainWnd() {
  CWinThread* t = AfxGetThread();
  return t ? t->m_pMainWnd : nullptr;
}

int AfxMessageBox(std::string_view text, UINT type) {
  CWinApp* app = AfxGetApp();
  return app ? app->DoMessageBox(text, type) : ui::IDCANCEL;
}

void AfxSetStringTable(StringTable table) {
  std::lock_guard<std::mutex> lock(gStringsMutex);
  Strings() = std::move(table);
}

std::string AfxLoadString(UINT id) {
  StringTable table;
  {
    std::lock_guard<std::mutex> lock(gStringsMutex);
    // The table is copied so that it is called outside the lock; a lookup that itself calls
    // AfxLoadString or AfxSetStringTable would otherwise deadlock.
    table = Strings();
  }
  std::string text;
  if (table && table(id, &text)) return text;
  // Built-in texts serve only when the table is unset or does not know the id.
  switch (id) {
    case 57504:
      return "是(&Y)";
    case 57505:
      return "否(&N)";
    case 57506:
      return "确定";
    case 57507:
      return "取消";
    default:
      return {};
  }
}
