// Shared pieces of the updater window tests: the skin of the source tree
// and pressing the window's buttons.
#pragma once

#include <gtest/gtest.h>

#include "skin/SkinFile.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "updater/UpdaterWnd.h"

namespace updatertest {

class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibUIDK::CUIMgr::SetUIPath(QV_UPDATER_SKIN)) << LibUIDK::CUIMgr::LastError();
  }
  void TearDown() override { LibUIDK::CUIMgr::ReleaseSkin(); }
};

inline void Click(ui::HWND parent, int id) {
  ui::SendMessage(parent, ui::WM_COMMAND, static_cast<ui::WPARAM>(id),
                  reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(parent, id)));
}

inline bool Visible(const updater::CUpdaterWnd& wnd, int id) {
  return ui::IsWindowVisible(ui::GetDlgItem(wnd.m_hWnd, id));
}

}  // namespace updatertest
