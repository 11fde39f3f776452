// The meeting's whiteboard pane: the whiteboard pane with the meeting host
// behind it (send queue, incoming records, history replay and
// synchronisation), the meeting's answers to the pane's questions, and the
// window the meeting window places in its whiteboard slot.
//
// `CUIEBoardWnd` answers what does not depend on the meeting service;
// `CUIConferenceEBoardWnd` adds the refusal rules and the hand-over of tab
// and full-screen requests to the meeting window. Everything runs on the UI
// thread; the host's workers reach the pane only through the host's queues.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "wbhost/BoardDialogs.h"
#include "wbhost/EBoardHost.h"
#include "wbhost/EBoardMgr.h"
#include "whiteboard/pane/MeetingBoardPane.h"
#include "whiteboard/pane/PaneWindows.h"
#include "whiteboard/pane/WhiteBoardPane.h"

class CTreatMentDlg;

namespace wbhost {

// The board's timers: the incoming-record drain, the history replay and
// the history synchronisation watchdog.
inline constexpr int kDrainTimer = 11;
inline constexpr int kWatchdogTimer = 13;
inline constexpr int kReplayTimer = 14;
inline constexpr unsigned kDrainPeriodMs = 30;
inline constexpr unsigned kReplayPeriodMs = 10;
inline constexpr unsigned kWatchdogPeriodMs = 100;
// The screen-capture hot key.
inline constexpr int kCaptureHotKey = 10001;

// What the meeting's whiteboard asks of the meeting window and of the main
// window. The meeting window implements it; UI thread.
class MeetingBoardOwner {
 public:
  virtual ~MeetingBoardOwner() = default;
  // The main window exists (no main window: nothing may be changed).
  virtual bool HasMainWindow() const { return true; }
  // The main window's user id text.
  virtual std::string MainUserId() const = 0;
  virtual void OnFullScreen(int mode) = 0;
  virtual void ShowWhiteboard() {}
  virtual void ShowChat() {}
  virtual bool IsReconnecting() const { return false; }
  virtual bool IsMeetingRunning() const { return true; }
  // The member who alone may page for everyone; empty: anyone.
  virtual std::string Spokesman() const { return {}; }
  // The meeting list's members by user id text and their state (1: in the
  // meeting).
  virtual std::map<std::string, int> MeetingMembers() const { return {}; }
  // The meeting window's whiteboard tab, and its highlight when the board
  // changed while another tab was shown.
  virtual bool IsWhiteboardTabChecked() const { return true; }
  virtual void HighlightWhiteboardTab() {}
  // The main window: its full-screen frame, and hiding it during a capture.
  virtual bool IsFullScreenFrameShown() const { return false; }
  virtual void ShowMainWindow(bool show) = 0;
  // A contact's display name by account text (empty when unknown).
  virtual std::string DisplayName(const std::string& /*account*/) const { return {}; }
  // The local account's data folder (the pane's settings live there).
  virtual std::string UserDataDir() const = 0;
  // The wait pop-up over the board with its text, and hiding it.
  virtual void ShowWaitText(const std::string& /*text*/) {}
  virtual void HideWaitText() {}
  // Starts or stops one of the board's timers on the pane's window.
  virtual void SetBoardTimer(int /*id*/, unsigned /*periodMs*/) {}
  virtual void KillBoardTimer(int /*id*/) {}
};

// The meeting data the meeting window writes when a meeting starts.
struct MeetingBoardData {
  std::string meetingId;
  std::string hostId;
  std::string title;
  std::string userName;
  // The meeting's attributes "mode", "type" and "wbpage".
  std::string mode;
  std::string type;
  std::optional<int> wbpage;
};

class CUIEBoardWnd : public CWhiteBoardPane {
 public:
  // The board's boxes, folder question and print preview go to `dialogs`.
  CUIEBoardWnd(MeetingBoardOwner* owner, BoardDialogs& dialogs, BoardLink& link,
               CEBoardMgr& history, BoardHostOptions options);
  ~CUIEBoardWnd() override;

  // ---- Identity
  // The local user's whiteboard id made from the account: false (and
  // nothing changed) for an account of 0 or more than 32 characters before
  // "@", or one that is not hexadecimal.
  bool SetUserGuid(const std::string& account);
  static std::optional<Guid> AccountToGuid(const std::string& account);
  // The account text back from a whiteboard id.
  static std::string GuidToUserId(const Guid& id);
  const std::string& Account() const { return account_; }

  // ---- Meeting life
  // Resets the board, takes the meeting data and its page rules.
  void StartMeeting(const MeetingBoardData& data);
  bool StartHistoryReplay();
  // The meeting ended: its boxes closed, replay stopped, full screen left,
  // conversion cancelled, page pictures not yet written stored (under "正在保存白板数据..."),
  // unsent records waited for (asking unless silent; bounded by the host's
  // closing limit) or dropped, board reset.
  void CloseMeetingBoard(bool silent);
  void ResetBoard();
  // The wait pop-up: shown with a text, hidden. Called on the UI thread
  // (the host's workers' texts reach it with the drain timer).
  void ShowWaitText(const std::string& text);
  void HideWaitText();
  // The text the pop-up shows (nullopt: hidden).
  const std::optional<std::string>& WaitText() const { return waitShown_; }
  int SyncMode() const { return syncMode_; }
  bool IsVip() const { return vip_; }
  EBoardHost& Host() { return *host_; }

  // ---- Window: timers 11, 13 and 14, then the pane's own.
  void OnTimer(int id);
  // Keys before the pane's window: Escape leaves full screen and goes on;
  // Alt+F4 is swallowed (true); the rest go to the pane (its accelerators).
  bool PreTranslateKey(unsigned message, unsigned virtualKey,
                       whiteboard::pane::KeyState keys) override;
  bool PreTranslateKey(unsigned message, unsigned virtualKey, bool altDown) {
    return PreTranslateKey(message, virtualKey, whiteboard::pane::KeyState{false, false, altDown});
  }
  // The capture hot key while the pane is shown; the capture's result.
  bool OnHotKey(int id);
  void SetVisible(bool visible) { visible_ = visible; }

  // ---- The pane's questions
  void OnFullScreen(int mode) override;
  void OnSelectEboard() override;
  void OnSelectChat() override;
  void OnScreenShare() override;
  std::string GetID() override { return meetingId_; }
  std::string GetTitle() override { return title_; }
  std::string GetUserIDByString() override { return GuidToUserId(GetUserID()); }
  bool IsHost() override;
  bool IsReady() override { return true; }
  bool CanDraw() override { return true; }
  void SetFlag(long) override {}
  void OnTimerTick() override {}
  void SendWBData(const void* record, int size, int op) override;
  std::string GetUserNameByID(const Guid& id) override;
  bool ConnectToServer() override { return false; }
  int GetRetryDelay() override { return 0; }
  std::string GetDataPath() override;
  std::string GetConfigPath() override;
  bool BeginGrabmoor() override;
  void EndGrabmoor() override;
  // Messages go to the dialogs' Tell (they return at once), questions to
  // their Ask.
  Answer MessageBox(const std::string& text, Buttons buttons) override;
  std::filesystem::path BrowseForFolder(const std::string& title) override;
  bool OpenPrintPreview() override;
  // The texts the whiteboard library's table lacks (its text box's button
  // captions) come from the program's string table.
  std::string GetString(unsigned id) override;

 protected:
  MeetingBoardOwner* Owner() const { return owner_; }
  // A record reached the pane (the meeting pane highlights its tab).
  virtual void RecordApplied() {}

 private:
  class HostSeam;
  void CheckTabs();
  // Shows what the host's wait text now is (UI thread).
  void SyncWaitText();

  MeetingBoardOwner* owner_;
  BoardDialogs& dialogs_;
  CEBoardMgr& history_;
  std::unique_ptr<HostSeam> seam_;
  std::unique_ptr<EBoardHost> host_;
  std::string meetingId_;
  std::string account_;
  std::string hostId_;
  std::string title_;
  int syncMode_ = 0;
  bool vip_ = false;
  bool visible_ = true;
  std::thread::id uiThread_ = std::this_thread::get_id();
  std::optional<std::string> waitShown_;
  bool replayTimer_ = false;
  bool watchdogTimer_ = false;
};

// The meeting window's whiteboard: the refusal rules of CanOperate, the
// spokesman's paging, and tab and full-screen requests handed to the
// meeting window.
class CUIConferenceEBoardWnd : public CUIEBoardWnd {
 public:
  using CUIEBoardWnd::CUIEBoardWnd;

  bool CanOperate(const Guid& canvas, unsigned op) override;
  bool CanSendSelectViewData(bool ownCanvas) override;
  void OnFullScreen(int mode) override;
  void OnSelectEboard() override;
  void OnSelectChat() override;

 protected:
  void RecordApplied() override;
};

// What the meeting window places in its whiteboard slot: the meeting's
// pane and its window, created as a child of the slot, with the board's
// timers running on that window.
class MeetingBoardWindow : private MeetingBoardOwner {
 public:
  MeetingBoardWindow(MeetingBoardOwner& owner, BoardLink& link, CEBoardMgr& history,
                     BoardHostOptions options = {});
  ~MeetingBoardWindow() override;
  // Creates the window inside `parent` at `at` (parent coordinates).
  bool Create(HWND parent, const gdi::RECT& at);
  CUIConferenceEBoardWnd& Board() { return board_; }
  whiteboard::pane::PaneWindow& Window() { return window_; }
  // The main window's hot key (10001 starts a capture into the board while
  // the board's window is shown); true when the board took it.
  bool OnHotKey(int id);
  // The wait pop-up over the board's window (null before Create).
  CTreatMentDlg* WaitPopup() const { return wait_.get(); }
  BoardDialogsImpl& Dialogs() { return dialogs_; }

 private:
  // Everything but the timers goes to the meeting window.
  bool HasMainWindow() const override { return owner_.HasMainWindow(); }
  std::string MainUserId() const override { return owner_.MainUserId(); }
  void OnFullScreen(int mode) override { owner_.OnFullScreen(mode); }
  void ShowWhiteboard() override { owner_.ShowWhiteboard(); }
  void ShowChat() override { owner_.ShowChat(); }
  bool IsReconnecting() const override { return owner_.IsReconnecting(); }
  bool IsMeetingRunning() const override { return owner_.IsMeetingRunning(); }
  std::string Spokesman() const override { return owner_.Spokesman(); }
  std::map<std::string, int> MeetingMembers() const override { return owner_.MeetingMembers(); }
  bool IsWhiteboardTabChecked() const override { return owner_.IsWhiteboardTabChecked(); }
  void HighlightWhiteboardTab() override { owner_.HighlightWhiteboardTab(); }
  bool IsFullScreenFrameShown() const override { return owner_.IsFullScreenFrameShown(); }
  void ShowMainWindow(bool show) override { owner_.ShowMainWindow(show); }
  std::string DisplayName(const std::string& account) const override {
    return owner_.DisplayName(account);
  }
  std::string UserDataDir() const override { return owner_.UserDataDir(); }
  void SetBoardTimer(int id, unsigned periodMs) override;
  void KillBoardTimer(int id) override;
  void ShowWaitText(const std::string& text) override;
  void HideWaitText() override;

  MeetingBoardOwner& owner_;
  BoardDialogsImpl dialogs_;
  CUIConferenceEBoardWnd board_;
  whiteboard::pane::PaneWindow window_;
  std::unique_ptr<CTreatMentDlg> wait_;
};

}  // namespace wbhost
