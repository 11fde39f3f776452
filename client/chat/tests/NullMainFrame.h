// A main window that does nothing, for tests of what the main window hosts:
// tests derive and answer what they look at (the panes, the message tip).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "shell/MainFrameParts.h"
#include "shell/SoundPlayer.h"

class NullMainFrame : public IMainFrame {
 public:
  ui::HWND MainWindow() const override { return nullptr; }
  void PostUIMessage(const ui::MSG&) override {}
  void PostUIMessage(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM) override {}
  void AddUserMessageListener(ui::HWND, IUserMessage*) override {}
  void RemoveUserMessageListener(ui::HWND) override {}
  void RegisterChildPane(IConnect*) override {}
  void UnregisterChildPane(IConnect*) override {}
  void AddHotKeyListener(IHotKey*) override {}
  void RemoveHotKeyListener(IHotKey*) override {}
  void AddDialog(IModalDialog*) override {}
  void RemoveDialog(IModalDialog*) override {}
  void CloseAllDialogs() override {}
  std::string GetSelfAccount() const override { return "alice@localhost"; }
  std::string GetUserDatabaseKey() const override { return "user key"; }
  CSoundPlayer& Sounds() override { return sounds; }
  int64_t CorrectedTime() const override { return static_cast<int64_t>(std::time(nullptr)) + clockOffset; }
  void SetAccountName(const std::string&) override {}
  void DockIfEnabled() override {}
  void DockToWorkArea() override {}
  int BringToFront() override { return 0; }
  void LeaveSimpleModeIfSet() override {}
  void SetMeetingState(bool) override {}
  IMainFramePane* Pane(MainPaneKind) const override { return nullptr; }

  // The window's one player, and how far its corrected clock is ahead.
  CSoundPlayer sounds;
  int64_t clockOffset = 0;
};
