// A main window on the headless display with a host that records what the
// window asks of the program, and a stand-in contacts pane.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LoginTestSupport.h"
#include "app/MainFrame.h"
#include "mfc/WinThread.h"
#include "properties/ClientConfig.h"
#include "testsupport/TempDir.h"

namespace apptest {

class FrameHost : public MainFrameHost {
 public:
  FrameHost()
      : config(ClientConfig::Folders{dir.path(), [this](const std::string& name) {
                                       // An account's folder is its name below the temporary
                                       // folder. The function keeps the host's address, so the
                                       // host must stay where it was built.
                                       return dir.path() / name;
                                     }}) {}
  im::ManagerBase* GetManager() override { return manager; }
  HWND LoginWindow() override { return login; }
  LoginRecord CurrentLoginRequest() override { return request; }
  void ServerAddresses(std::string& xmppHost, int& xmppPort, std::string& controlHost,
                       int& controlPort) override {
    // The parameters hide the members of the same names, hence this->.
    xmppHost = this->xmppHost;
    xmppPort = this->xmppPort;
    controlHost.clear();
    controlPort = 0;
  }
  void EndLogin(bool userLogout) override { endLogins.push_back(userLogout); }
  void ExitProgram() override { ++exits; }
  ClientConfig* Config() override { return &config; }
  std::string PurchasePage() override { return "https://shop.example/buy.html"; }
  std::string HomePage() override { return "https://www.example/"; }
  std::string ProgramFolder() override { return dir.path().string(); }

  // Has to stay above config: members are built in the order of declaration, and config is given
  // this folder's path.
  testsupport::TempDir dir{"quorvane-frame-test"};
  ClientConfig config;
  im::ManagerBase* manager = nullptr;
  HWND login = nullptr;
  LoginRecord request;
  std::string xmppHost = "127.0.0.1";
  int xmppPort = 0;
  std::vector<bool> endLogins;
  int exits = 0;
};

// A contacts pane made by the registered maker: an empty child window that
// records what the main window tells it.
class FakePane : public IMainFramePane {
 public:
  bool CreatePane(HWND parent, const gdi::RECT& rect, int id) override {
    createdAt = rect;
    childId = id;
    const std::string cls = CWnd::RegisterWndClass(0, nullptr, std::nullopt);
    return window.CreateEx(0, cls, "pane", ui::WS_CHILD | ui::WS_VISIBLE, rect, parent,
                           static_cast<UINT>(id));
  }
  HWND PaneWindow() const override { return window.m_hWnd; }
  void StopWorkers() override { ++stops; }
  void RestartWorkers() override { ++restarts; }
  void OnOwnPresence(int status) override { presences.push_back(status); }
  void OnClickAnywhere(gdi::POINT screen) override { clicks.push_back(screen); }
  void OnAccountSetUp(const std::string& account, const std::string& fontStyle) override {
    setUps.push_back(account + "|" + fontStyle);
  }

  CWnd window;
  gdi::RECT createdAt{};
  int childId = 0;
  int stops = 0;
  int restarts = 0;
  std::vector<int> presences;
  std::vector<gdi::POINT> clicks;
  std::vector<std::string> setUps;
};

class MainFrameFixture : public ::testing::Test {
 public:
  void SetUp() override {
    LoadSkin();
    // The frame gets ownership of the pane; contacts only points at it, is renewed by each Open
    // and is dangling once the frame is gone.
    RegisterMainPaneMaker(MainPaneKind::kContacts, [this](IMainFrame&) {
      auto pane = std::make_unique<FakePane>();
      contacts = pane.get();
      return pane;
    });
  }
  void TearDown() override {
    // The frame goes first, while its pane and host still exist, and the maker last, since it
    // holds this fixture's address.
    frame.reset();
    PumpAll();
    RegisterMainPaneMaker(MainPaneKind::kContacts, {});
  }
  void Open() {
    // The new frame is built before the assignment destroys an old one, so a test that opens twice
    // resets frame in between.
    frame = std::make_unique<CUIMainFrame>(&host);
    ASSERT_TRUE(frame->Create());
    PumpAll();
  }
  gdi::RECT Rect(HWND hwnd) const {
    gdi::RECT r{};
    ui::GetWindowRect(hwnd, &r);
    return r;
  }
  // False for any control while the frame itself is hidden.
  bool Visible(int id) const { return ui::IsWindowVisible(frame->GetDlgItem(id)) != 0; }

  DataRoot root;
  FrameHost host;
  FakePane* contacts = nullptr;
  std::unique_ptr<CUIMainFrame> frame;
};

// The same on a test clock, with the window logged in as alice and shown.
class ClockedFrameFixture : public MainFrameFixture {
 public:
  void SetUp() override {
    // Installed before the base set-up and removed after the base tear-down, so the window lives
    // on this clock from start to end.
    ui::SetClock(&clock);
    MainFrameFixture::SetUp();
  }
  void TearDown() override {
    MainFrameFixture::TearDown();
    ui::SetClock(nullptr);
  }
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    PumpAll();
  }
  // fadeIn: runs the seventeen ticks of the fade, which end with the window
  // enabled.
  void OpenLoggedIn(bool fadeIn = true) {
    Open();
    frame->SetLoginRequest(1, "alice", "digest");
    frame->OnLogin(im::UID("alice@example.org/windows"), "", "", "");
    frame->ShowMainWindow(ui::SW_SHOW);
    if (fadeIn) {
      // Each tick is advanced and pumped separately, so that a timer due at one tick is handled
      // before the clock moves on.
      for (int i = 0; i < 17; ++i) Advance(CUIMainFrame::kFadeTickMs);
    }
    PumpAll();
  }

  ui::ManualClock clock{1000};
  CWinApp app;
};

}  // namespace apptest
