// The main program's application object: the start-up and shutdown order of
// the client, the IM library's root object, the client configuration, the
// login window of the application thread and the bookkeeping of the UI
// thread that carries one login.
//
// Threads: the application thread runs start-up, the login window, the idle
// pass and shutdown. GetManager, ShowMainFrameIfHidden and the LoginHost /
// MainFrameHost operations marked so may be called from any thread.
// OnCheckFinished runs on the update manager's check thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/LoginWindow.h"
#include "app/MainFrame.h"
#include "mfc/WinThread.h"
#include "shell/CoolingThread.h"
#include "update/UpdateManager.h"

class ClientConfig;
class CUIMainFrameThread;
namespace os {
class NamedMutex;
}

// What the program was started with (command line and environment).
struct StartOptions {
  // Where the skin, the language bundle and "quorvane.xml" are.
  std::filesystem::path programDir;
  // Development overrides of the deployment settings (empty: the file's).
  std::string server;  // host:port of the XMPP server
  std::string domain;
  std::string caFile;
  // Written into the account field of the login form.
  std::string account;
  // Set when the program runs as the crash reporter of a crashed copy.
  std::string crashDump;
  std::string crashUser;
};

// Reads the command line (see README) and QUORVANE_PROGRAM_DIR; false with a
// message for an unknown or incomplete option.
bool ParseStartOptions(int argc, char** argv, StartOptions& options, std::string& error);

class CQuorvaneApp : public CWinApp,
                     public update::UpdateEventHandler,
                     public LoginHost,
                     public MainFrameHost {
 public:
  explicit CQuorvaneApp(StartOptions options);
  ~CQuorvaneApp() override;

  bool InitInstance() override;
  int ExitInstance() override;
  bool OnIdle(long count) override;
  bool PreTranslateMessage(MSG* msg) override;
  int DoMessageBox(std::string_view text, UINT type) override;

  // update::UpdateEventHandler (check thread)
  void OnUpdateCheckingFailed(int32_t) override {}
  void OnCheckFinished(const update::UpdateInfo& info, void* userData) override;
  // True when it started a downloaded installer (start-up then ends).
  bool OfferDownloadedInstaller();

  // Any thread: waits until the IM library has started.
  im::ManagerBase* GetManager() override;
  // Any thread.
  void ShowMainFrameIfHidden();
  CUILogin* LoginWindowObject() const { return m_pLoginWnd.get(); }
  const StartOptions& Options() const { return m_options; }
  bool IsUIThreadRunning() const { return m_bUIThreadRunning.load(); }
  // UI thread, when it ends: clears the UI-thread state (the object is
  // deleted on the application thread afterwards).
  void OnUIThreadEnded(CUIMainFrameThread* thread, bool quitApp);
  ui::ThreadId AppThreadId() const { return m_appThread; }

  // LoginHost (application thread)
  void RequestLogin() override;
  void CancelLogin() override;
  std::string LastActiveUser() override;
  void ShowLoginWindow() override;
  std::string PageAddress(bool registration) override;
  void CloseProgram() override;

  // MainFrameHost (any thread)
  HWND LoginWindow() override;
  LoginRecord CurrentLoginRequest() override;
  void ServerAddresses(std::string& xmppHost, int& xmppPort, std::string& controlHost,
                       int& controlPort) override;
  void EndLogin(bool userLogout) override;
  void ExitProgram() override;
  ClientConfig* Config() override;
  std::string PurchasePage() override;
  std::string HomePage() override;
  std::string ProgramFolder() override;

 private:
  static unsigned StartWorkerProc(void* parameter);
  bool StartUp();
  bool LoadLanguageBundle();
  void ApplyDeploymentSettings();
  // The CA file the deployment's servers are verified against; empty for the
  // system's store.
  std::filesystem::path DeploymentCaFile() const;
  // This user's update record (see update::UserUpdateRecord).
  std::filesystem::path UpdateRecordFile() const;
  void StartUIThreadIfRequested();
  void ReapEndedThreads();
  void StopUIThread(bool quitApp);
  static void ShowSystemBox(const std::string& text, const std::string& caption);

  StartOptions m_options;
  ui::ThreadId m_appThread = 0;

  // The start gate: GetManager waits until the start worker has run Run.
  std::mutex m_managerGateLock;
  std::condition_variable m_managerGate;
  bool m_bManagerStarted = false;
  im::ManagerBase* m_pManager = nullptr;
  CoolingThread m_startWorker;
  // Loads the font configuration while the start-up goes on; joined when
  // the application object goes.
  std::thread m_fontLoader;

  // Guards m_pUIThread against the UI thread.
  mutable std::mutex m_lockUIThread;
  CUIMainFrameThread* m_pUIThread = nullptr;
  std::atomic<bool> m_bUIThreadRunning{false};
  std::atomic<int> m_nLoginRequest{-1};
  std::atomic<bool> m_bShowLoginWnd{true};
  // Every UI thread object not yet deleted (application thread).
  std::vector<std::unique_ptr<CUIMainFrameThread>> m_uiThreads;

  std::unique_ptr<ClientConfig> m_pConfig;
  std::unique_ptr<CUILogin> m_pLoginWnd;
  std::atomic<HWND> m_loginHwnd{nullptr};
  std::unique_ptr<os::NamedMutex> m_hInstanceMutex;
  std::unique_ptr<os::NamedMutex> m_hFolderMutex;  // of the program folder
  std::map<unsigned, std::string> m_languageStrings;
  unsigned m_wLanguage = 0;
  bool m_bUpdateStarted = false;
  // Deployment settings read at start.
  std::string m_registerPage;
  std::vector<std::string> m_timeServers;  // from the deployment settings
  uint16_t m_timeServerPort = 123;         // the NTP port unless they name one
  bool m_bClockStarted = false;
  bool m_bAprStarted = false;
  std::string m_recoveryPage;
  std::string m_purchasePage;
  std::string m_homePage;
};

// The application object of the running program (null in other programs).
CQuorvaneApp* TheApp();
