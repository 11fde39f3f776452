// The contacts pane on a window of its own over the scripted managers, for
// the pane's tests: made and logged in before each test, stopped after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "FakeManagers.h"
#include "WidgetTestSupport.h"
#include "chat/MainMemberListPane.h"
#include "testsupport/TempDir.h"

namespace panetest {

class PaneFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    wtest::LoadSkin();
    host_.root = &root_;
    host_.skin = QV_SKIN_DIR;
    ASSERT_TRUE(frame_.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0x1E1E22), "main",
                                ui::WS_POPUP | ui::WS_VISIBLE, gdi::RECT{0, 0, 278, 480}, nullptr, 0));
    pane_ = std::make_unique<CUIMainMemberListPane>(host_);
    ASSERT_TRUE(pane_->Create(frame_.m_hWnd, gdi::RECT{0, 0, 278, 480}));
    pane_->OnLogin(im::UID("alice@localhost"), "", "", "");
  }
  void TearDown() override {
    pane_->StopWorkers();
    pane_.reset();
    frame_.DestroyWindow();
  }

  // Waits until the worker has applied `count` more jobs than at the last
  // call, then runs what it handed to the window thread.
  void Settle(uint64_t count) {
    expected_ += count;
    ASSERT_TRUE(wtest::PumpUntil([&] { return pane_->AppliedJobs() >= expected_; }))
        << pane_->AppliedJobs() << " of " << expected_;
    wtest::PumpAll();
  }
  void LoadRoster(std::vector<panetest::Roster::Entry> entries) {
    root_.contacts.SetRoster(std::move(entries));
    pane_->LoadRoster();
  }
  std::vector<ContactNotice> Notices() {
    return host_.monitor.Read([&] { return host_.notices; });
  }
  // A roster contact's presence as the library reports it.
  void Presence(const std::string& account, int presence, const std::string& resource = "windows") {
    panetest::RosterItem item(account, u"", {});
    pane_->OnRosterPresence(item, resource, presence, u"");
  }

  testsupport::TempDir data_{"qv-pane"};
  panetest::Root root_;
  panetest::Host host_;
  CWnd frame_;
  std::unique_ptr<CUIMainMemberListPane> pane_;
  uint64_t expected_ = 0;
};

}  // namespace panetest
