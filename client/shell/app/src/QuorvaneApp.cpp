/*
 * Carries the client from its command line to its shutdown. StartUp brings up the skin, the texts,
 * the update check, the IM manager and the login window in turn, while a worker runs the manager
 * and then opens the gate on which GetManager waits. A login request sets m_nLoginRequest, the
 * idle pass answers it with a CUIMainFrameThread, and that thread's end is posted back to the
 * application thread to be reaped. m_lockUIThread guards the pointer to the current thread, and
 * work on windows of other threads is posted to their owners. ExitInstance takes things down
 * again, using flags set during start-up.
 */
#include "app/QuorvaneApp.h"

#include <apr_general.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>

#include "DamagedStoreBoxes.h"
#include "StartProgram.h"
#include "app/CrashFilter.h"
#include "app/LoginResults.h"
#include "app/MainFrameThread.h"
#include "gdi/Font.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "media/Engine.h"
#include "mediaengine/MediaEngine.h"
#include "meeting/Meeting.h"
#include "os/Debug.h"
#include "os/NamedMutex.h"
#include "os/Paths.h"
#include "p2p/P2P.h"
#include "properties/ClientConfig.h"
#include "properties/PropertiesFile.h"
#include "properties/PublicPropertiesFile.h"
#include "richedit/RichEdit.h"
#include "shell/Common.h"
#include "skin/SkinFile.h"
#include "timesync/SntpClient.h"
#include "ui/Broadcast.h"
#include "update/DeploymentTrust.h"
#include "update/InstallerCheck.h"
#include "update/ProgramFolder.h"
#include "update/ProgramVersion.h"
#include "update/UpdateDecision.h"
#include "update/UpdateRecord.h"
#include "widgets/MenuEx.h"
#include "widgets/MsgBox.h"

namespace {

// Set by the constructor and cleared by the destructor; it does not own the object, so TheApp() is
// null outside the application's lifetime.
CQuorvaneApp* gApp = nullptr;

constexpr int kCheckTimeoutUnused = 10;
constexpr const char* kUpdaterProgram = "Updater";

// Keys of the deployment file "quorvane.xml" read here; the server
// addresses are read by the client configuration.
constexpr char kImDomainKey[] = "app_net_im_domain";
// The two time servers of the clock-offset client (host names, NTP port);
// none set: the clock is taken as it is.
constexpr char kTimeServerKeys[][24] = {"app_net_time_server_1", "app_net_time_server_2"};
// Public time servers answer on the NTP port; a local server run by an
// ordinary user (the development stack's) cannot bind it and names its own.
constexpr char kTimeServerPortKey[] = "app_net_time_server_port";
constexpr char kRequireTlsKey[] = "app_net_require_tls";
constexpr char kConnectionKeyKey[] = "app_security_connection_key";
constexpr char kRegisterPageKey[] = "app_web_register_page";
constexpr char kRecoveryPageKey[] = "app_web_recover_page";
constexpr char kPurchasePageKey[] = "app_web_purchase_page";
constexpr char kHomePageKey[] = "app_web_home_page";
// The four default pages stand when the deployment file cannot be opened or has no text, or an
// empty one, for the key.
constexpr const char* kDefaultPurchasePage = "https://www.quorvane.example/buy.html";
constexpr const char* kDefaultHomePage = "https://www.quorvane.example/";
constexpr const char* kDefaultRegisterPage = "https://www.quorvane.example/register";
constexpr const char* kDefaultRecoveryPage = "https://www.quorvane.example/password";

}  // namespace

CQuorvaneApp* TheApp() { return gApp; }

// Words are read left to right, and an option given twice keeps its last value. On failure error
// holds the reason and options keeps what was read before the bad word.
bool ParseStartOptions(int argc, char** argv, StartOptions& options, std::string& error) {
  options.programDir = os::ProgramDir();
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Taking the value advances i, so the loop does not read it as an option. With "--server
    // host:5000 --domain d", i goes from 1 to 2 here and the loop's own step lands on 3,
    // "--domain".
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = word + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    if (word == "--server") {
      if (!value(options.server)) return false;
    } else if (word == "--domain") {
      if (!value(options.domain)) return false;
    } else if (word == "--ca") {
      if (!value(options.caFile)) return false;
    } else if (word == "--account") {
      if (!value(options.account)) return false;
    } else if (word == "--crash-report") {
      if (!value(options.crashDump)) return false;
    } else if (word == "--crash-user") {
      // The account may be empty (a crash before any login).
      if (i + 1 >= argc) {
        error = word + " needs a value";
        return false;
      }
      options.crashUser = argv[++i];
    } else {
      error = "unknown option " + word;
      return false;
    }
  }
  return true;
}

// Must be constructed on the thread that runs the message loop: its id is kept as the target of
// the quit and thread-ended messages.
CQuorvaneApp::CQuorvaneApp(StartOptions options) : m_options(std::move(options)) {
  gApp = this;
  m_appThread = ui::GetCurrentThreadId();
}

// A std::thread destroyed while still joinable terminates the process, so the font loader is
// joined here. The pointer behind TheApp() is cleared only if it still refers to this object.
CQuorvaneApp::~CQuorvaneApp() {
  if (m_fontLoader.joinable()) m_fontLoader.join();
  m_startWorker.End();
  if (gApp == this) gApp = nullptr;
}

void CQuorvaneApp::ShowSystemBox(const std::string& text, const std::string& caption) {
  // Shown before (or without) the skin: the plain form of the message.
  std::cerr << caption << ": " << text << std::endl;
  os::DebugOutput(caption + ": " + text + "\r\n");
}

// ---- Start-up --------------------------------------------------------------

namespace {

// The second member is a function, so each user data folder is looked up by name when the
// configuration asks for it.
ClientConfig::Folders ConfigFolders(const std::filesystem::path& programDir) {
  return ClientConfig::Folders{
      programDir, [](const std::string& folder) {
        return std::filesystem::path(CommonUI::CCommon::GetUserDataDir(folder));
      }};
}

}  // namespace

bool CQuorvaneApp::InitInstance() {
  // A start-up that stops ends the program with a failure status.
  const bool started = StartUp();
  if (!started) exitCode_ = 1;
  return started;
}

// Stops with false at the first step it cannot do without. Flags such as m_bUpdateStarted,
// m_bAprStarted and m_bClockStarted are set as steps succeed, and ExitInstance undoes only the
// steps they mark.
bool CQuorvaneApp::StartUp() {
  const std::filesystem::path dir = m_options.programDir;

  // Reading the system's font configuration takes a few milliseconds: it is
  // done beside the rest of the start-up, and the login window's first text
  // waits only for what remains (without a thread it is done there).
  try {
    m_fontLoader = std::thread([] { gdi::PrepareTextDrawing(); });
  } catch (const std::system_error&) {
  }

  InstallCrashFilter({os::ExecutablePath(), os::ExecutableDir() / "quorvane-stackdump",
                      CommonUI::CCommon::GetDebugDir()});

  // A second copy is not refused: the mutex only tells the updater that a
  // client runs.
  m_hInstanceMutex = os::NamedMutex::Create("QuorvaneInstanceMutex");
  // An updater of this folder finds this client, and asks it alone to close,
  // through the folder's own mutex and broadcast group.
  m_hFolderMutex = os::NamedMutex::Create(update::FolderInstanceMutexName(dir));
  ui::JoinBroadcastGroup(update::ProgramFolderGroup(dir));

  // Character classification of the Chinese (PRC) locale when the system has
  // it; the program's 8-bit texts are UTF-8 either way.
  if (std::setlocale(LC_ALL, "zh_CN.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  if (apr_initialize() == APR_SUCCESS) m_bAprStarted = true;

  // Each stored file found damaged (and set aside) is told to the user once.
  app::TellDamagedStoresOn(m_appThread);

  // The settings' database keys take a while to derive: that starts now, on
  // worker threads, and the stores' first opens wait for what remains. (The
  // settings object itself comes later: once made, it is saved at exit.)
  ClientConfig(ConfigFolders(dir)).LoadPublic();

  if (!LibUIDK::CUIMgr::SetUIPath((dir / "Resource/Skins/Black/the.ui").string())) {
    ShowSystemBox("设置皮肤失败.", "错误");
    return false;
  }
  if (!LoadLanguageBundle()) {
    ShowSystemBox("初始化语言失败.", "错误");
    return false;
  }

  update::UpdateManager* updates = update::UpdateManager::GetInstance();
  // The handler is registered before the check begins, so a quick result cannot be missed.
  updates->AddCheckHandler(this);
  updates->Initialize();
  updates->SetConfigFile(UpdateRecordFile());
  // The check trusts the deployment's servers as the updater and the IM
  // link do.
  updates->SetTrustedCaFile(DeploymentCaFile());
  updates->CheckUpdate(std::filesystem::path(CommonUI::CCommon::GetUpdateDir()) /
                           "latestVersion.xml",
                       this, kCheckTimeoutUnused);
  m_bUpdateStarted = true;

  // True means the installer is running, and the client makes way for it by ending its own
  // start-up.
  if (OfferDownloadedInstaller()) return false;

  if (!richedit::RegisterRichEditClass()) return false;

  // Comes before the manager is created and before the clock client starts: it sets the IM client
  // settings and fills m_timeServers.
  ApplyDeploymentSettings();
  // Calls carry their media through the program's engine.
  p2p::SetCallMediaEngine(GetInterface(), GetEngineWrapper());
  meeting::SetMeetingMediaEngine(GetInterface(), GetEngineWrapper());
  m_pManager = im::ManagerBase::GetInstance();
  if (!m_pManager) {
    ShowSystemBox("初始化失败，无法打开程序.", "错误");
    return false;
  }
  // The worker calls Run through m_pManager without testing it, so it may begin only after the
  // null check above.
  m_startWorker.Begin(&CQuorvaneApp::StartWorkerProc, this);
  LoadSystemMd5();

  if (!m_timeServers.empty()) {
    m_bClockStarted = SntpClient::GetInstance().Start(m_timeServers, m_timeServerPort);
  }
  InstallMenuHook();
  LoadMenuCheckImage(LibUIDK::CUIMgr::GetUIResourcePath() + "tool/menu_checked.png");

  m_pConfig = std::make_unique<ClientConfig>(ConfigFolders(dir));
  m_pConfig->LoadShared();
  // A server on the command line replaces the configured one. "im.example:5300" gives host
  // "im.example" and port 5300; plain "im.example" has no colon, so the whole text is the host and
  // the configured port stays. The dispatch host is cleared, so ServerAddresses hands out an empty
  // control host.
  if (!m_options.server.empty()) {
    const size_t colon = m_options.server.rfind(':');
    m_pConfig->m_loginServerHost = m_options.server.substr(0, colon);
    if (colon != std::string::npos) {
      m_pConfig->m_loginServerPort = data::ParseLeadingInt32(m_options.server.substr(colon + 1));
    }
    m_pConfig->m_dispatchServerHost.clear();
  }

  m_pLoginWnd = std::make_unique<CUILogin>(m_pConfig.get(), this);
  if (!m_pLoginWnd->Create()) {
    m_pLoginWnd.reset();
    return false;
  }
  // The handle is kept apart from m_pLoginWnd so that methods called from other threads can post
  // to the window without touching the object.
  m_loginHwnd = m_pLoginWnd->m_hWnd;
  m_pMainWnd = m_pLoginWnd.get();
  // The account is filled in only when creating the window has not already begun a login, whose
  // fields must not change under it. The focus then goes to the password, the one field left to
  // type.
  if (!m_options.account.empty() && m_pLoginWnd->Pane() && !m_pLoginWnd->Pane()->IsLoggingIn()) {
    if (HWND account = m_pLoginWnd->Pane()->GetDlgItem(CUILoginPane::kAccount)) {
      ui::SetWindowText(account, m_options.account);
      ui::SetFocus(m_pLoginWnd->Pane()->GetDlgItem(CUILoginPane::kPassword));
    }
  }

  // OnCheckFinished clears this flag for a compulsory update, so a login window created after that
  // result stays hidden.
  if (m_bShowLoginWnd) {
    m_pLoginWnd->ShowWindow(ui::SW_SHOW);
    BringWindowToFront(m_pLoginWnd->m_hWnd);
    ui::UpdateWindow(m_pLoginWnd->m_hWnd);
    os::DebugOutput("登录窗口已显示.\r\n");
  }
  return true;
}

// 0x804 in m_wLanguage marks a loaded bundle, so a repeated call returns at once. The lines go
// into a local map that replaces m_languageStrings only after the whole file has been read; one
// malformed line, or a file without texts, rejects the bundle.
bool CQuorvaneApp::LoadLanguageBundle() {
  if (m_wLanguage == 0x804) return true;
  // The bundle: one "id<TAB>text" per line, UTF-8; '#' starts a comment.
  std::ifstream in(m_options.programDir / "Language.dll");
  if (!in) return false;
  std::map<unsigned, std::string> strings;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    char* end = nullptr;
    const unsigned long id = std::strtoul(line.c_str(), &end, 10);
    // The number must end exactly at the tab. In "120<TAB>OK" parsing stops at index 3, where the
    // tab is, and the line is taken; in "12x<TAB>OK" it stops at the x and the line is refused.
    // Ids run from 1 to 65535.
    if (tab == std::string::npos || end != line.c_str() + tab || id == 0 || id > 0xFFFF) {
      m_wLanguage = 0x409;
      return false;
    }
    // An id that appears twice keeps the text of its later line.
    strings[static_cast<unsigned>(id)] = line.substr(tab + 1);
  }
  if (strings.empty()) {
    m_wLanguage = 0x409;
    return false;
  }
  m_languageStrings = std::move(strings);
  // The function captures this object and reads its map, so ExitInstance sets an empty table
  // before it clears the strings. An unknown id returns false and leaves the text untouched.
  AfxSetStringTable([this](UINT id, std::string* text) {
    auto it = m_languageStrings.find(id);
    if (it == m_languageStrings.end()) return false;
    *text = it->second;
    return true;
  });
  m_wLanguage = 0x804;
  return true;
}

std::filesystem::path CQuorvaneApp::UpdateRecordFile() const {
  return update::UserUpdateRecord(m_options.programDir, CommonUI::CCommon::GetUpdateDir());
}

std::filesystem::path CQuorvaneApp::DeploymentCaFile() const {
  // The command line's CA, else the deployment's (either relative to the
  // program folder).
  if (m_options.caFile.empty()) return update::DeploymentCaFile(m_options.programDir);
  const std::filesystem::path ca = m_options.caFile;
  return ca.is_relative() ? m_options.programDir / ca : ca;
}

// Values are layered: built-in defaults first, then the deployment file, then the command line for
// the domain and the CA. It starts from the current client settings, so those not named here keep
// their values.
void CQuorvaneApp::ApplyDeploymentSettings() {
  im::ClientSettings settings = im::GetClientSettings();
  std::string domain;
  m_registerPage = kDefaultRegisterPage;
  m_recoveryPage = kDefaultRecoveryPage;
  m_purchasePage = kDefaultPurchasePage;
  m_homePage = kDefaultHomePage;
  data::PublicPropertiesFile file;
  if (file.Open((m_options.programDir / "quorvane.xml").u16string()) == data::kPropertiesOk) {
    std::string text;
    // An empty domain may be taken here because the test before SetImDomain skips it.
    if (file.GetString(kImDomainKey, text, "") == data::kPropertiesOk) domain = text;
    bool requireTls = true;
    // The setting changes only when the read succeeds; otherwise the value already in the client
    // settings stays.
    if (file.GetBool(kRequireTlsKey, requireTls, true) == data::kPropertiesOk) {
      settings.requireTls = requireTls;
    }
    if (file.GetString(kConnectionKeyKey, text, "") == data::kPropertiesOk && !text.empty()) {
      settings.connectionKey = text;
    }
    if (file.GetString(kRegisterPageKey, text, "") == data::kPropertiesOk && !text.empty()) {
      m_registerPage = text;
    }
    if (file.GetString(kRecoveryPageKey, text, "") == data::kPropertiesOk && !text.empty()) {
      m_recoveryPage = text;
    }
    if (file.GetString(kPurchasePageKey, text, "") == data::kPropertiesOk && !text.empty()) {
      m_purchasePage = text;
    }
    if (file.GetString(kHomePageKey, text, "") == data::kPropertiesOk && !text.empty()) {
      m_homePage = text;
    }
    // Emptied first, so that applying the settings again does not list the servers twice.
    m_timeServers.clear();
    for (const char* key : kTimeServerKeys) {
      if (file.GetString(key, text, "") == data::kPropertiesOk && !text.empty()) {
        m_timeServers.push_back(text);
      }
    }
    int port = SntpClient::kNtpPort;
    // The range is tested before the cast because uint16_t would wrap: 70000 would become 4464. A
    // port out of range leaves m_timeServerPort as it was.
    if (file.GetInt(kTimeServerPortKey, port, SntpClient::kNtpPort) == data::kPropertiesOk &&
        port > 0 && port <= 65535) {
      m_timeServerPort = static_cast<uint16_t>(port);
    }
    file.Close();
  }
  if (!m_options.domain.empty()) domain = m_options.domain;
  if (!domain.empty()) im::protocol::SetImDomain(domain);
  if (const std::filesystem::path ca = DeploymentCaFile(); !ca.empty()) {
    settings.caCerts = {ca.string()};
  }
  im::SetClientSettings(settings);
}

// Runs on the start worker. The gate opens whatever Run returns, so threads waiting in GetManager
// do not hang after a failure.
unsigned CQuorvaneApp::StartWorkerProc(void* parameter) {
  auto* app = static_cast<CQuorvaneApp*>(parameter);
  if (!app) return 0;
  app->m_startWorker.running = 1;
  // Uses m_pManager directly: GetManager would wait here for a gate that opens only after this
  // call.
  const int result = app->m_pManager->Run();
  {
    // The flag changes under the lock, so a thread that has just tested it and is about to sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(app->m_managerGateLock);
    app->m_bManagerStarted = true;
  }
  app->m_managerGate.notify_all();
  if (result != 0) {
    os::DebugOutput("IM Run failed: " + std::to_string(result) + "\r\n");
    // The id is copied so that the posted function does not need the application object. It runs
    // on the application thread, which shows the message first and then gets its quit message.
    const ui::ThreadId appThread = app->m_appThread;
    ui::PostToThread(appThread, [appThread] {
      AfxMessageBox("初始化失败，程序即将关闭！");
      ui::PostThreadMessage(appThread, ui::WM_QUIT, 0, 0);
    });
  } else {
    // The picture one-to-one video shows while it has no image.
    mediaengine::HandIdlePicture(LibUIDK::CUIMgr::GetUIResourcePath());
  }
  app->m_startWorker.running = 0;
  return 0;
}

im::ManagerBase* CQuorvaneApp::GetManager() {
  // The gate opens once Run has returned, whichever thread asks first.
  std::unique_lock<std::mutex> lock(m_managerGateLock);
  // The second condition keeps a caller from waiting for a manager that does not exist; it gets
  // null and must test for it.
  m_managerGate.wait(lock, [this] { return m_bManagerStarted || !m_pManager; });
  return m_pManager;
}

// ---- Idle pass and the UI thread --------------------------------------------

bool CQuorvaneApp::OnIdle(long count) {
  StartUIThreadIfRequested();
  return CWinApp::OnIdle(count);
}

// In m_nLoginRequest, 0 is a request waiting to be served and -1 is none. Since this runs on the
// idle pass, the thread is created by the application thread whichever thread asked for the login.
void CQuorvaneApp::StartUIThreadIfRequested() {
  if (m_bUIThreadRunning || m_nLoginRequest != 0) return;
  m_bUIThreadRunning = true;
  os::DebugOutput("启动登录线程.\r\n");
  const int requestId = m_pLoginWnd && m_pLoginWnd->Pane() ? m_pLoginWnd->Pane()->CurrentRequestId() : 0;
  auto thread = std::make_unique<CUIMainFrameThread>(this, requestId);
  {
    std::lock_guard<std::mutex> lock(m_lockUIThread);
    // Published before the thread starts, so that StopUIThread can reach it and OnUIThreadEnded
    // can recognise it even if it ends at once.
    m_pUIThread = thread.get();
  }
  if (!thread->CreateThread()) {
    {
      std::lock_guard<std::mutex> lock(m_lockUIThread);
      m_pUIThread = nullptr;
    }
    m_bUIThreadRunning = false;
    AfxMessageBox("启动登录线程失败.");
    return;
  }
  // m_uiThreads owns the thread object, while m_pUIThread only points at the current one.
  m_uiThreads.push_back(std::move(thread));
  m_nLoginRequest = -1;
}

// The thread object is not destroyed here, because its destructor joins the thread. A message asks
// the application thread to do that in ReapEndedThreads. The pointer is cleared only if it still
// names this thread, so a newer one is not forgotten.
void CQuorvaneApp::OnUIThreadEnded(CUIMainFrameThread* thread, bool quitApp) {
  {
    std::lock_guard<std::mutex> lock(m_lockUIThread);
    os::DebugOutput("UI线程已经退出.\r\n");
    if (m_pUIThread == thread) m_pUIThread = nullptr;
    m_bUIThreadRunning = false;
  }
  ui::PostThreadMessage(m_appThread, app::kMsgUIThreadEnded, 0, 0);
  if (quitApp) {
    os::DebugOutput("发送结束进程命令.\r\n");
    ui::PostThreadMessage(m_appThread, ui::WM_QUIT, 0, 0);
  }
}

// A thread that has not yet reported its end stays in the list until a later message, or until
// ExitInstance empties it.
void CQuorvaneApp::ReapEndedThreads() {
  std::erase_if(m_uiThreads, [](const std::unique_ptr<CUIMainFrameThread>& t) {
    return t->HasEnded();  // its destructor joins a thread that is returning
  });
}

// Only asks the thread to stop and does not wait for it. The lock keeps OnUIThreadEnded from
// clearing the pointer between the test and the calls. The quit wish is passed on before the stop,
// so it is known by the time the thread ends.
void CQuorvaneApp::StopUIThread(bool quitApp) {
  std::lock_guard<std::mutex> lock(m_lockUIThread);
  if (!m_pUIThread) return;
  if (quitApp) m_pUIThread->RequestQuitApp();
  if (m_bUIThreadRunning) m_pUIThread->RequestStop();
}

bool CQuorvaneApp::PreTranslateMessage(MSG* msg) {
  // A message posted to a thread has no window, so dispatching would reach no window procedure; it
  // has to be caught here.
  if (msg->hwnd == nullptr && msg->message == app::kMsgUIThreadEnded) ReapEndedThreads();
  return CWinApp::PreTranslateMessage(msg);
}

void CQuorvaneApp::ShowMainFrameIfHidden() {
  HWND main = nullptr;
  {
    // Only the handle is taken under the lock. The posted function looks the frame up again when
    // it runs, and does nothing if the window is gone by then or already visible.
    std::lock_guard<std::mutex> lock(m_lockUIThread);
    if (m_pUIThread) main = m_pUIThread->MainFrameWindow();
  }
  // Carried out by the UI thread; no lock is held meanwhile.
  if (main) {
    ui::PostToOwnerThread(main, [main] {
      auto* frame = dynamic_cast<CUIMainFrame*>(CWnd::FromHandle(main));
      if (frame && !frame->IsWindowVisible()) {
        frame->ShowMainWindow(ui::SW_SHOW);
        BringWindowToFront(main);
      }
    });
  }
}

int CQuorvaneApp::DoMessageBox(std::string_view text, UINT type) {
  HWND main = nullptr;
  {
    // The lock is released before the box opens: a box can stay open for long, and OnUIThreadEnded
    // and StopUIThread need the same lock.
    std::lock_guard<std::mutex> lock(m_lockUIThread);
    if (m_pUIThread) main = m_pUIThread->MainFrameWindow();
  }
  return ShowProgramMessageBox(text, type, main);
}

// ---- LoginHost and MainFrameHost -----------------------------------------

void CQuorvaneApp::RequestLogin() {
  // The crash report's account is set first, so a crash during the login is filed under it. The
  // request is stored before the wake-up, so the idle pass that follows finds it.
  SetCrashReportUser(CurrentLoginRequest().account);
  m_nLoginRequest = 0;
  ui::WakeThread(m_appThread);
}

void CQuorvaneApp::CancelLogin() {
  // Withdraws a request the idle pass has not picked up yet; the stop below deals with one that
  // already has a thread.
  m_nLoginRequest = -1;
  StopUIThread(false);
}

std::string CQuorvaneApp::LastActiveUser() {
  return m_pConfig ? m_pConfig->m_lastActiveUser : std::string();
}

void CQuorvaneApp::ShowLoginWindow() {
  if (HWND login = m_loginHwnd.load()) {
    ui::ShowWindow(login, ui::SW_SHOW);
    BringWindowToFront(login);
  }
}

std::string CQuorvaneApp::PageAddress(bool registration) {
  return registration ? m_registerPage : m_recoveryPage;
}

// With a UI thread running, the quit message comes from OnUIThreadEnded once that thread has
// finished; without one it is posted directly. The lock is given up before StopUIThread, which
// takes the same non-recursive mutex.
void CQuorvaneApp::CloseProgram() {
  bool hasThread = false;
  {
    std::lock_guard<std::mutex> lock(m_lockUIThread);
    hasThread = m_pUIThread != nullptr;
  }
  if (hasThread) {
    StopUIThread(true);
  } else {
    ui::PostThreadMessage(m_appThread, ui::WM_QUIT, 0, 0);
  }
}

HWND CQuorvaneApp::LoginWindow() { return m_loginHwnd.load(); }

LoginRecord CQuorvaneApp::CurrentLoginRequest() {
  CUILogin* login = m_pLoginWnd.get();
  // Without a login window the record is empty, and RequestLogin then sets an empty account for
  // crash reports.
  return login ? login->GetCurrentLoginRecord() : LoginRecord{};
}

// Needs m_pConfig, which StartUp creates before the login window and so before a login can ask for
// the addresses.
void CQuorvaneApp::ServerAddresses(std::string& xmppHost, int& xmppPort, std::string& controlHost,
                                   int& controlPort) {
  // Read once at start and not changed while a login runs.
  xmppHost = m_pConfig->m_loginServerHost;
  xmppPort = m_pConfig->m_loginServerPort;
  controlHost = m_pConfig->m_dispatchServerHost;
  controlPort = m_pConfig->m_dispatchServerPort;
}

void CQuorvaneApp::ExitProgram() { StopUIThread(true); }

ClientConfig* CQuorvaneApp::Config() { return m_pConfig.get(); }

std::string CQuorvaneApp::PurchasePage() { return m_purchasePage; }

std::string CQuorvaneApp::HomePage() { return m_homePage; }

std::string CQuorvaneApp::ProgramFolder() { return m_options.programDir.string(); }

// A logout by the user also brings the login window back. That part runs on the window's own
// thread and tests m_pLoginWnd again, because ExitInstance may have released it before the posted
// call runs.
void CQuorvaneApp::EndLogin(bool userLogout) {
  StopUIThread(false);
  if (!userLogout) return;
  HWND login = m_loginHwnd.load();
  if (!login) return;
  ui::PostToOwnerThread(login, [this, login] {
    if (m_pLoginWnd) m_pLoginWnd->ReturnToLogin();
    ui::ShowWindow(login, ui::SW_SHOW);
  });
}

// ---- Update reaction --------------------------------------------------------

void CQuorvaneApp::OnCheckFinished(const update::UpdateInfo& info, void*) {
  update::Version own{};
  update::ParseVersionText(update::ProgramVersion(), own);
  const update::UpdateAction action = update::ChooseUpdateAction(own, info);
  const std::filesystem::path updater = m_options.programDir / kUpdaterProgram;
  if (action == update::UpdateAction::kBackground) {
    StartProgram(updater, {"Task"});
    return;
  }
  if (action != update::UpdateAction::kCompulsory) return;

  // The check may finish before or after the login window exists. The flag covers a window still
  // to be created, the handle one already there.
  m_bShowLoginWnd = false;
  if (HWND login = m_loginHwnd.load()) {
    ui::PostToOwnerThread(login, [login] {
      ui::EnableWindow(login, false);
      ui::ShowWindow(login, ui::SW_HIDE);
    });
  }
  m_nLoginRequest = -1;
  StopUIThread(false);
  AfxMessageBox("当前版本太低无法继续使用，请升级到最新版本.");
  StartProgram(updater, {});
  // _Exit runs no destructors or exit handlers and need not flush the C streams, so they are
  // flushed by hand. ExitInstance does not run on this path either.
  std::fflush(nullptr);
  std::_Exit(0);
}

// Returns true only when the installer has been started. No pending installer, a refusal by the
// user, or a file that fails the check gives false, and the normal start-up goes on.
bool CQuorvaneApp::OfferDownloadedInstaller() {
  update::UpdateRecord record;
  if (record.Load(UpdateRecordFile()) != 0 || !record.needToInstall) {
    return false;
  }
  if (AfxMessageBox("新版本已经下载完成，现在安装吗？", mfc::MB_OKCANCEL) == ui::IDCANCEL) {
    return false;
  }
  // The installer is started only when it is still the file the update
  // description announced.
  if (update::VerifyInstaller(record.downloadedInstaller, record.downloadedInstallerSize,
                              record.downloadedInstallerSha256) &&
      StartProgram(record.downloadedInstaller, {})) {
    return true;
  }
  AfxMessageBox("运行安装程序失败.");
  return false;
}

// ---- Shutdown ---------------------------------------------------------------

int CQuorvaneApp::ExitInstance() {
  // The handler goes first, because OnCheckFinished uses the login window and the UI thread, which
  // are taken down below.
  if (m_bUpdateStarted) {
    update::UpdateManager::GetInstance()->RemoveCheckHandler(this);
    update::UpdateManager::GetInstance()->Uninitialize();
    update::UpdateManager::DeleteInstance();
    m_bUpdateStarted = false;
  }

  StopUIThread(false);
  // This thread keeps handling messages while it waits, so work posted to it by the ending thread
  // is still done. WM_QUIT is dropped, as it must not cut the wait short. The loop ends when
  // OnUIThreadEnded clears the flag.
  while (m_bUIThreadRunning) {
    MSG msg;
    while (ui::PeekMessage(&msg)) {
      if (msg.message == ui::WM_QUIT) continue;
      ui::TranslateMessage(&msg);
      ui::DispatchMessage(&msg);
    }
    ui::WaitMessageFor(std::chrono::milliseconds(5));
  }
  // Destroying the objects joins their threads, so none of them can still call this host when the
  // login window and configuration go.
  m_uiThreads.clear();

  if (m_pLoginWnd) {
    if (m_pLoginWnd->m_hWnd) {
      m_pLoginWnd->ShowWindow(ui::SW_HIDE);
      m_pLoginWnd->SendMessage(ui::WM_CLOSE);
    }
    // Both references are cleared before the window object is destroyed, so neither is left
    // pointing at it.
    m_loginHwnd = nullptr;
    m_pMainWnd = nullptr;
    m_pLoginWnd.reset();
  }
  if (m_pConfig) {
    // Saved after the login window is gone, since that window was given a plain pointer to the
    // configuration and could still change it until then.
    m_pConfig->SaveShared();
    m_pConfig.reset();
  }
  UninstallMenuHook();
  ReleaseMenuPictures();
  LibUIDK::CUIMgr::ReleaseSkin();

  // The worker ends before the manager is deleted, because its procedure calls Run on that object.
  m_startWorker.End();
  if (m_pManager) {
    m_pManager = nullptr;
    im::ManagerBase::DeleteInstance();
  }
  mediaengine::ReleaseEngines();
  if (m_bClockStarted) {
    SntpClient::GetInstance().Stop();
    m_bClockStarted = false;
  }
  if (m_bAprStarted) {
    apr_terminate();
    m_bAprStarted = false;
  }
  app::StopTellingDamagedStores();
  AfxSetStringTable({});
  m_languageStrings.clear();
  // The mutexes are held until this late so that an updater still finds a running client while the
  // shutdown is under way.
  m_hFolderMutex.reset();
  m_hInstanceMutex.reset();
  return CWinApp::ExitInstance();
}
