// The contacts pane over the scripted IM managers with a roster of 1,000
// contacts (or as many as asked) in two groups (not loaded yet), on a window of its own, for the
// chat benchmarks.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FakeManagers.h"
#include "chat/MainMemberListPane.h"
#include "skin/SkinFile.h"
#include "testsupport/TempDir.h"

// The headless window backend and the skin, before the first window of the
// process.
inline void UseHeadlessDisplay() {
  setenv("QUORVANE_DISPLAY", "headless", 0);
  static bool loaded = LibUIDK::CUIMgr::SetUIPath(QV_SKIN_FILE);
  (void)loaded;
}

struct BenchPane {
  explicit BenchPane(int contacts = 1000) {
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    host.root = &root;
    host.skin = QV_SKIN_DIR;
    frame.CreateEx(0, CWnd::RegisterWndClass(0, nullptr, 0xFFFFFF), "bench", ui::WS_POPUP | ui::WS_VISIBLE,
                   gdi::RECT{0, 0, 278, 480}, nullptr, 0);
    pane = std::make_unique<CUIMainMemberListPane>(host);
    pane->Create(frame.m_hWnd, gdi::RECT{0, 0, 278, 480});
    pane->OnLogin(im::UID("alice@localhost"), "", "", "");
    std::vector<panetest::Roster::Entry> roster;
    for (int i = 0; i < contacts; ++i)
      roster.push_back({"user" + std::to_string(i) + "@localhost", u"", {i % 2 ? u"Work" : u"Family"}});
    root.contacts.SetRoster(std::move(roster));
  }
  ~BenchPane() {
    pane->StopWorkers();
    pane.reset();
  }
  testsupport::TempDir data{"qv-pane-bench"};
  panetest::Root root;
  panetest::Host host;
  CWnd frame;
  std::unique_ptr<CUIMainMemberListPane> pane;
};
