// The contacts pane against the real server: this process is 10001 with the
// IM library and the pane (on the headless window backend), 10002 and 10003
// are IM libraries in client-driver processes, all through the gateway to
// Prosody with the group service as its component.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "FakeManagers.h"
#include "WidgetTestSupport.h"
#include "chat/MainMemberListPane.h"
#include "im/ManagerBase.h"
#include "imcore/Protocol.h"
#include "managers/Settings.h"
#include "testsupport/ChallengeGate.h"
#include "testsupport/ClientDriver.h"
#include "testsupport/GroupServiceProcess.h"
#include "testsupport/ProsodyServer.h"
#include "testsupport/TempDir.h"

namespace panetest {

constexpr int kWaitMs = 20000;  // only bounds a hang

std::string Digest(const std::string& user) { return std::string(64, user.back()); }

class PaneRoad : public ::testing::Test {
 protected:
  // extraConfig: lines added to the server's configuration.
  explicit PaneRoad(const std::vector<std::string>& extraConfig = {})
      : server_(Options(extraConfig)), gate_(server_.c2s_port()), groups_(server_) {
    for (const char* user : {"10001", "10002", "10003"}) server_.CreateAccount(user, Digest(user));
  }
  static testsupport::ProsodyOptions Options(const std::vector<std::string>& extraConfig) {
    testsupport::ProsodyOptions options;
    options.component_domain = "group.localhost";
    options.extra_modules = {"quorvane_auth", "quorvane_contact", "private"};
    options.extra_config = extraConfig;
    return options;
  }
  std::string Jid(const std::string& user) const { return user + "@" + server_.domain(); }

  std::unique_ptr<testsupport::ClientDriver> Client(const std::string& user) {
    auto client = std::make_unique<testsupport::ClientDriver>(
        testsupport::ClientDriver::Options{dir_.path() / user, {}});
    EXPECT_EQ(client->Command("connect 127.0.0.1 " + std::to_string(gate_.port()) + " " +
                              server_.domain() + " " + server_.ca_cert_path().string()),
              "ok")
        << client->Transcript();
    EXPECT_EQ(client->Command("login " + user + " " + Digest(user)), "ok") << client->Transcript();
    return client;
  }

  // The friends or groups tree item's status, -1 without an item.
  int Status(CMemberTree& tree, const std::string& id) {
    MemberTreeItem r;
    return tree.GetMemberCopy(id, &r) ? r.status : -1;
  }
  bool HasNotice(const std::string& id) {
    return host_.monitor.Read([&] {
      for (const ContactNotice& n : host_.notices)
        if (n.id == id) return true;
      return false;
    });
  }

  // This process logs in as 10001 with the pane on a window of its own;
  // the roster has been loaded when it returns.
  void LogIn() {
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    wtest::LoadSkin();
    im::protocol::SetImDomain(server_.domain());
    im::ClientSettings settings;
    settings.caCerts = {server_.ca_cert_path().string()};
    settings.connectionKey = testsupport::ChallengeGate::DefaultKey();
    im::SetClientSettings(settings);
    root_ = im::ManagerBase::GetInstance();
    ASSERT_EQ(root_->Run(), 0);
    host_.root = root_;
    host_.self = Jid("10001");
    host_.skin = QV_SKIN_DIR;
    ASSERT_TRUE(frame_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0x1E1E22), "main",
                                ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 278, 480}, nullptr, 0));
    pane_ = std::make_unique<CUIMainMemberListPane>(host_);
    ASSERT_TRUE(pane_->Create(frame_.m_hWnd, gdi::RECT{0, 0, 278, 480}));
    account_ = root_->GetAccountManager();
    ASSERT_EQ(root_->Connect("127.0.0.1", gate_.port(), kWaitMs), 0);
    im::LoginInfo login;
    login.FillByUID(im::UID(Jid("10001")), Digest("10001"), im::OnlineStatusAvailable, u"", "windows");
    ASSERT_EQ(account_->Login(login, kWaitMs), 0);
    // The roster arrives and the timer's reload builds the friends tree.
    ASSERT_TRUE(wtest::PumpUntil([&] { return pane_->IsRosterLoaded(); }));
  }
  void TearDown() override {
    if (!root_) return;
    if (pane_) pane_->StopWorkers();
    if (account_) account_->Logout(true);
    if (account_) root_->Release();  // the account manager's use
    pane_.reset();
    im::ManagerBase::DeleteInstance();
  }

  testsupport::TempDir dir_;
  testsupport::ProsodyServer server_;
  testsupport::ChallengeGate gate_;
  testsupport::GroupServiceProcess groups_;
  panetest::Host host_;
  im::ManagerBase* root_ = nullptr;
  im::AccountManager* account_ = nullptr;
  CWnd frame_;
  std::unique_ptr<CUIMainMemberListPane> pane_;
};

}  // namespace panetest
