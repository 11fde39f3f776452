/*
 * Hosts the whiteboard board inside the meeting window and carries calls both ways. The pane's
 * calls go down to the board, its menu bar or its packet host, while the board's questions about
 * the user, the members and the spokesman are answered from the window's services, read afresh at
 * each call. Outgoing packets leave through link_, incoming ones enter through data_. Create has
 * to succeed first, then SetIdentity starts the board for a meeting and Leave closes it. Without a
 * board, commands to it do nothing and state queries answer false or null.
 */
#include "MeetingBoardPaneHost.h"

#include "chat/ContactInfo.h"
#include "chat/ContactMgr.h"
#include "meetingwindow/MeetingAccounts.h"
#include "shell/Common.h"
#include "shell/MainFrameParts.h"
#include "ui/Window.h"

MeetingBoardPaneHost::MeetingBoardPaneHost(CUIConferenceContainerWnd& window,
                                           wbhost::BoardHostOptions options)
    : window_(window),
      options_(std::move(options)),
      // The window fills in its manager road after making its panes.
      link_([this](const std::function<void(meeting::MeetingManager*)>& call) {
        // While no manager road is set, call is not run at all.
        if (window_.Services().withManager) window_.Services().withManager(call);
      }),
      data_([this](const std::string& meetingId, const uint8_t* packet, int size) {
        // Packets that come before the board exists are dropped, not queued.
        if (board_) board_->Board().Host().OnWBData(meetingId, packet, size);
      }) {}

MeetingBoardPaneHost::~MeetingBoardPaneHost() {
  // The host's workers stop before the history they save into goes.
  board_.reset();
  history_.reset();
}

bool MeetingBoardPaneHost::Create(HWND parent) {
  // A repeated call keeps the existing board, even when parent differs.
  if (board_) return true;
  const std::string self = MainUserId();
  const IMainFrame* frame = window_.Services().frame;
  // Account and key are captured by value below, so the history stays with the account that was
  // current at this moment.
  const std::string key = frame != nullptr ? frame->GetUserDatabaseKey() : std::string();
  // One history per account: its stores live in the account's folder.
  history_ = std::make_unique<wbhost::CEBoardMgr>(
      [self, key]() -> std::optional<wbhost::BoardAccount> {
        // Without an account there is no store, rather than a folder derived from an empty name.
        if (self.empty()) return std::nullopt;
        return wbhost::BoardAccount{CommonUI::CCommon::GetUserDataDir(self), key};
      });
  // The account goes into a copy, so options_ stays as constructed and a later attempt takes the
  // account current then.
  wbhost::BoardHostOptions options = options_;
  options.account = self;
  board_ = std::make_unique<wbhost::MeetingBoardWindow>(*this, link_, *history_, options);
  if (!board_->Create(parent, gdi::RECT{0, 0, 0, 0})) {
    // Dropping the failed board makes the pane count as not created, so Create can be tried again;
    // that attempt replaces history_.
    board_.reset();
    return false;
  }
  ui::ShowWindow(board_->Window().m_hWnd, ui::SW_HIDE);
  return true;
}

HWND MeetingBoardPaneHost::Window() const { return board_ ? board_->Window().m_hWnd : nullptr; }

bool MeetingBoardPaneHost::IsReadingHistory() const {
  return board_ && board_->Board().Host().Replaying();
}

bool MeetingBoardPaneHost::IsSyncingHistory() const {
  return board_ && board_->Board().Host().SyncInProgress();
}

void MeetingBoardPaneHost::SyncHistory() {
  if (!board_) return;
  wbhost::EBoardHost& host = board_->Board().Host();
  // A reconnect during a replay or a synchronisation joins the one running.
  if (host.MeetingId().empty() || host.Replaying() || host.SyncInProgress()) return;
  // Reached only with a meeting set and neither a replay nor a synchronisation under way.
  board_->Board().StartHistoryReplay();
}

void MeetingBoardPaneHost::Leave(bool unattended) {
  if (!board_) return;
  board_->Board().CloseMeetingBoard(unattended);
  running_ = false;
}

void MeetingBoardPaneHost::Empty() {
  if (board_) board_->Board().ResetBoard();
}

void MeetingBoardPaneHost::SetIdentity(const std::string& displayName, const std::string& self,
                                       const std::string& owner, const std::string& meetingId,
                                       const std::string& subject) {
  // Stored ahead of the board check, so the owner is kept even without a board. The other values
  // are then lost and must be given again after Create.
  owner_ = owner;
  if (!board_) return;
  wbhost::CUIConferenceEBoardWnd& board = board_->Board();
  board.SetUserGuid(self);
  wbhost::MeetingBoardData data;
  data.meetingId = meetingId;
  data.hostId = owner;
  data.title = subject;
  data.userName = displayName;
  // Mode 0 gives "p2p" and every other value "forwarding"; below, only type 1 gives "vip", so an
  // unknown type counts as "free".
  data.mode = window_.MeetingMode() == 0 ? "p2p" : "forwarding";
  data.type = window_.MeetingType() == 1 ? "vip" : "free";
  data.wbpage = window_.WhiteboardPageLimit();
  board.StartMeeting(data);
}

void MeetingBoardPaneHost::CheckChat(bool check) {
  if (board_) board_->Board().MenuBar().CheckChat(check ? 1 : 0);
}

void MeetingBoardPaneHost::CheckBoard(bool check) {
  if (board_) board_->Board().MenuBar().CheckEborad(check ? 1 : 0);
}

void MeetingBoardPaneHost::HighlightChat(bool on) {
  if (board_) board_->Board().MenuBar().HighlightChat(on);
}

void MeetingBoardPaneHost::HighlightBoard(bool on) {
  if (board_) board_->Board().MenuBar().HighlightEBoard(on);
}

void MeetingBoardPaneHost::EnableTab(bool enable) {
  if (board_) board_->Board().MenuBar().EnableTab(enable ? 1 : 0);
}

void MeetingBoardPaneHost::ShowRightButtons(bool show) {
  if (!board_) return;
  // show governs only the right buttons; the full-screen button is turned on for either value.
  board_->Board().MenuBar().ShowRightButtons(show);
  // In full screen the board's own full-screen button is the visible way
  // back.
  board_->Board().MenuBar().ShowFullScreenButton(true);
}

void MeetingBoardPaneHost::ShowCanvasToolbar(bool show) {
  if (board_) board_->Board().ShowCanvasToolbar(show);
}

// ---- the meeting window and the main window

bool MeetingBoardPaneHost::HasMainWindow() const { return window_.Services().frame != nullptr; }

std::string MeetingBoardPaneHost::MainUserId() const {
  const IMainFrame* frame = window_.Services().frame;
  return frame != nullptr ? frame->GetSelfAccount() : std::string();
}

std::string MeetingBoardPaneHost::Spokesman() const {
  // The library may name the spokesman by user name only.
  const std::string spokesman = window_.Spokesman();
  const std::string self = MainUserId();
  return !spokesman.empty() && SameAccount(spokesman, self) ? self : spokesman;
}

std::map<std::string, int> MeetingBoardPaneHost::MeetingMembers() const {
  const auto& members = window_.Services().members;
  // Calling an empty std::function would throw, so a missing service yields an empty map.
  if (!members) return {};
  const std::string self = MainUserId();
  std::map<std::string, int> byAccount;
  for (const auto& [account, state] : members())
    byAccount[SameAccount(account, self) ? self : account] = state;
  return byAccount;
}

bool MeetingBoardPaneHost::IsFullScreenFrameShown() const {
  const IMeetingFullScreen* frame = window_.Services().fullScreen;
  return frame != nullptr && frame->IsVisible();
}

void MeetingBoardPaneHost::ShowMainWindow(bool show) {
  IMainFrame* frame = window_.Services().frame;
  if (frame != nullptr && frame->MainWindow() != nullptr)
    ui::ShowWindow(frame->MainWindow(), show ? ui::SW_SHOW : ui::SW_HIDE);
}

std::string MeetingBoardPaneHost::DisplayName(const std::string& account) const {
  CContactMgr* contacts = window_.Services().contacts;
  if (contacts == nullptr) return {};
  // The board names members by their user name; the cache by account.
  std::string key = account;
  const std::string self = MainUserId();
  if (key.find('@') == std::string::npos && self.find('@') != std::string::npos)
    key += self.substr(self.find('@'));
  return GetContactDisplayName(contacts->GetContact(key), "");
}

std::string MeetingBoardPaneHost::UserDataDir() const {
  const std::string self = MainUserId();
  return self.empty() ? std::string() : CommonUI::CCommon::GetUserDataDir(self);
}
