/*
 * Ties the whiteboard pane to a running meeting. Records drawn locally go through SendWBData to
 * the host, and incoming ones come back through HostSeam, which applies them to the pane and then
 * lets the board highlight its tab. Timers drive draining, history replay and the synchronisation
 * watchdog; the owner supplies them, so tests can tick by hand. CUIEBoardWnd holds the meeting's
 * state, CUIConferenceEBoardWnd adds the permission rules and forwards tab choices, and
 * MeetingBoardWindow gives both a real child window and a wait pop-up. StartMeeting comes before
 * replay, and CloseMeetingBoard undoes both.
 */
#include "wbhost/EBoardWnd.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "mfc/WinThread.h"
#include "os/Guid.h"
#include "os/Log.h"
#include "ui/Window.h"
#include "whiteboard/pane/PaneCanvas.h"
#include "whiteboard/pane/PaneTexts.h"
#include "widgets/TreatMentDlg.h"

namespace wbhost {

namespace {

constexpr unsigned kKeyDown = 0x0100;     // WM_KEYDOWN
constexpr unsigned kSysKeyDown = 0x0104;  // WM_SYSKEYDOWN
constexpr unsigned kEscape = 0x1B;
constexpr unsigned kF4 = 0x73;

}  // namespace

// The host's view of the pane: records go to the pane, and the meeting
// pane learns of each one (its tab highlight).
class CUIEBoardWnd::HostSeam : public whiteboard::pane::MeetingBoardPane {
 public:
  explicit HostSeam(CUIEBoardWnd& board) : MeetingBoardPane(board), board_(board) {}
  void ReceiveWBData(const uint8_t* packet, size_t size, bool show) override {
    MeetingBoardPane::ReceiveWBData(packet, size, show);
    board_.RecordApplied();
  }
  void ResetBoard() override { board_.ResetBoard(); }
  // The host's workers raise their texts from any thread: they are shown
  // with the next drain tick; the UI thread's own (the closing wait, which
  // blocks that thread) at once.
  void ShowWaitText(const std::string& text) override {
    MeetingBoardPane::ShowWaitText(text);
    // On other threads the text is only left with the base class; touching the owner's window from
    // there is avoided, and kDrainTimer picks the change up through SyncWaitText.
    if (std::this_thread::get_id() == board_.uiThread_) board_.SyncWaitText();
  }
  void HideWaitText() override {
    MeetingBoardPane::HideWaitText();
    if (std::this_thread::get_id() == board_.uiThread_) board_.SyncWaitText();
  }

 private:
  CUIEBoardWnd& board_;
};

CUIEBoardWnd::CUIEBoardWnd(MeetingBoardOwner* owner, BoardDialogs& dialogs, BoardLink& link,
                           CEBoardMgr& history, BoardHostOptions options)
    : CWhiteBoardPane(0),
      owner_(owner),
      dialogs_(dialogs),
      history_(history),
      seam_(std::make_unique<HostSeam>(*this)) {
  SetUserName("quorvane");
  host_ = std::make_unique<EBoardHost>(*seam_, link, history, std::move(options));
}

CUIEBoardWnd::~CUIEBoardWnd() {
  // The host's workers leave before the pane they deliver to goes.
  host_.reset();
}

// ---- Identity

std::optional<whiteboard::Guid> CUIEBoardWnd::AccountToGuid(const std::string& account) {
  // "1234567@server" is cut to "1234567". An "@" in first place is not cut, so such an account
  // fails the digit check below.
  const size_t at = account.find('@');
  const std::string text = at != std::string::npos && at != 0 ? account.substr(0, at) : account;
  // A GUID holds 32 hexadecimal digits, so a longer text cannot fit the form.
  if (text.empty() || text.size() > 32) return std::nullopt;
  std::string form = "{00000000-0000-0000-0000-000000000000}";
  // The form has 38 characters, so this starts at index 36, the last digit before the closing
  // brace. Filling from the right keeps the zero padding in front: "1234567" ends as 000001234567
  // in the last group.
  size_t pos = form.size() - 2;
  for (size_t i = text.size(); i-- > 0;) {
    if (form[pos] == '-') --pos;
    form[pos--] = text[i];
  }
  // Only hexadecimal digits make an id.
  for (char c : form) {
    if (c != '{' && c != '}' && c != '-' && !std::isxdigit(static_cast<unsigned char>(c)))
      return std::nullopt;
  }
  std::optional<os::Guid> parsed = os::GuidFromString(form);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// A refused account returns false and leaves the earlier user id and account_ as they were.
bool CUIEBoardWnd::SetUserGuid(const std::string& account) {
  std::optional<Guid> id = AccountToGuid(account);
  if (!id) {
    // Whiteboard ids are made from the account's digits; without one the
    // user owns no document on the board (a canvas without an owner id
    // belongs to nobody).
    const std::string line = "no user id can be made from the account \"" + account +
                             "\"; the user owns no whiteboard document";
    os::Log("whiteboard", line);
    std::cerr << "Quorvane: whiteboard: " << line << "\n";
    return false;
  }
  SetUserID(*id);
  account_ = account;
  return true;
}

// Reverses AccountToGuid by dropping the padding zeros and the punctuation. Leading zeros of the
// account cannot be told from padding, so "007" comes back as "7", and the all-zero id gives an
// empty text.
std::string CUIEBoardWnd::GuidToUserId(const Guid& id) {
  const std::string text = os::GuidToString(id);
  size_t first = 0;
  while (first < text.size() && std::string_view("0{}-").find(text[first]) != std::string::npos)
    ++first;
  std::string account;
  for (size_t i = first; i < text.size(); ++i) {
    if (text[i] != '{' && text[i] != '}' && text[i] != '-') account.push_back(text[i]);
  }
  return account;
}

std::string CUIEBoardWnd::GetUserNameByID(const Guid& id) {
  if (!owner_) return CWhiteBoardPane::GetUserNameByID(id);
  return owner_->DisplayName(GuidToUserId(id));
}

bool CUIEBoardWnd::IsHost() {
  // An empty hostId_ never counts as a match, so before a meeting starts nobody is host, even if
  // the owner's user id is empty too.
  return owner_ && !hostId_.empty() && hostId_ == owner_->MainUserId();
}

// ---- Meeting life

void CUIEBoardWnd::StartMeeting(const MeetingBoardData& data) {
  // Canvases of an earlier meeting go first, while the old limits and ids still stand.
  ResetBoard();
  meetingId_ = data.meetingId;
  hostId_ = data.hostId;
  title_ = data.title;
  if (!data.userName.empty()) SetUserName(data.userName.c_str());
  // Only "p2p" gives 0; any other mode, the empty one included, gives 1, and CanOperate then asks
  // for no other member.
  syncMode_ = data.mode == "p2p" ? 0 : 1;
  vip_ = data.type == "vip";
  IsDocPageLimited(!vip_);
  // Without a page count in the data the limit is 3. For a vip meeting the number is left alone
  // because the limit itself is switched off.
  if (!vip_) SetMaxPagesNum(data.wbpage.value_or(3));
  host_->SetMeeting(meetingId_, syncMode_);
}

bool CUIEBoardWnd::StartHistoryReplay() {
  // When the host refuses, no timer is started and the caller learns it from the false result.
  if (!host_->StartHistoryReplay()) return false;
  if (owner_) owner_->SetBoardTimer(kReplayTimer, kReplayPeriodMs);
  replayTimer_ = true;
  return true;
}

void CUIEBoardWnd::ResetBoard() {
  while (GetCanvasCount() > 0) RemoveCanvas(0);
}

void CUIEBoardWnd::CloseMeetingBoard(bool silent) {
  // What the meeting showed goes with it.
  dialogs_.CloseAll();
  if (owner_) {
    owner_->KillBoardTimer(kReplayTimer);
    owner_->KillBoardTimer(kWatchdogTimer);
  }
  replayTimer_ = watchdogTimer_ = false;
  OnFullScreen(0);
  CancelConvert();
  // Page pictures go to the meeting's folder while it is still named.
  ShowWaitText("正在保存白板数据...");
  SaveUnSendBackground();
  HideWaitText();
  // The callback answers whether to go on waiting for unsent records: true on Yes, false on No. A
  // silent close answers false without asking.
  host_->CloseMeetingBoard([&](int) {
    if (silent) return false;
    return MessageBox(
               "部分白板数据尚未发送完毕，强行退出别人将无法看到剩余的部分，是否要等待数据发送完毕"
               "？",
               Buttons::kYesNo) == Answer::kYes;
  });
  // Cleared only after the saving and sending above, because GetDataPath returns an empty path
  // once the id is gone.
  meetingId_.clear();
  // A second time, for notices posted while the steps above ran.
  dialogs_.CloseAll();
  // The user's style defaults are kept with the meeting's end: the program
  // may end before the board's window does.
  SaveStyles();
}

void CUIEBoardWnd::ShowWaitText(const std::string& text) { seam_->ShowWaitText(text); }

void CUIEBoardWnd::HideWaitText() { seam_->HideWaitText(); }

void CUIEBoardWnd::SyncWaitText() {
  seam_->ApplyPending();
  // waitShown_ remembers what the owner was last told, so a drain tick without a change does not
  // show or hide the pop-up again.
  if (seam_->WaitText() == waitShown_) return;
  waitShown_ = seam_->WaitText();
  if (!owner_) return;
  if (waitShown_) {
    owner_->ShowWaitText(*waitShown_);
  } else {
    owner_->HideWaitText();
  }
}

// ---- Window

void CUIEBoardWnd::OnTimer(int id) {
  switch (id) {
    case kDrainTimer:
      SyncWaitText();
      host_->OnDrainTick();
      break;
    case kReplayTimer:
      host_->OnReplayTick();
      // The replay's end stops its own timer and hands over to the watchdog, which is started only
      // if synchronisation is still going on and its timer is not already running.
      if (!host_->Replaying()) {
        if (owner_) owner_->KillBoardTimer(kReplayTimer);
        replayTimer_ = false;
        if (host_->SyncInProgress() && !watchdogTimer_) {
          if (owner_) owner_->SetBoardTimer(kWatchdogTimer, kWatchdogPeriodMs);
          watchdogTimer_ = true;
        }
      }
      break;
    case kWatchdogTimer:
      host_->OnWatchdogTick();
      if (!host_->SyncInProgress()) {
        if (owner_) owner_->KillBoardTimer(kWatchdogTimer);
        watchdogTimer_ = false;
      }
      break;
    default:
      break;
  }
  // The base pane sees each tick as well, including ids handled above.
  CWhiteBoardPane::OnTimer(id);
}

bool CUIEBoardWnd::PreTranslateKey(unsigned message, unsigned virtualKey,
                                   whiteboard::pane::KeyState keys) {
  if (message == kKeyDown && virtualKey == kEscape) {
    // Escape leaves full screen but returns false, so the key still reaches whatever else listens
    // for it.
    OnFullScreen(0);
    return false;
  }
  // True swallows Alt+F4, so it does not close the window; without Alt the message goes on to the
  // base pane.
  if (message == kSysKeyDown && virtualKey == kF4 && keys.alt) return true;
  return CWhiteBoardPane::PreTranslateKey(message, virtualKey, keys);
}

bool CUIEBoardWnd::OnHotKey(int id) {
  if (!visible_ || id != kCaptureHotKey) return false;
  return DoGrabmoor();
}

// ---- The pane's questions

void CUIEBoardWnd::CheckTabs() {
  // Called after any tab choice, chat and screen share included: this menu bar belongs to the
  // board's pane, so its board tab stays the checked one.
  MenuBar().CheckEborad(1);
  MenuBar().CheckChat(0);
  MenuBar().CheckScreenShare(0);
}

// Does nothing here; CUIConferenceEBoardWnd overrides it to pass the mode to the owner, which is
// how the calls with 0 above leave full screen.
void CUIEBoardWnd::OnFullScreen(int) {}
void CUIEBoardWnd::OnSelectEboard() { CheckTabs(); }
void CUIEBoardWnd::OnSelectChat() { CheckTabs(); }
void CUIEBoardWnd::OnScreenShare() { CheckTabs(); }

void CUIEBoardWnd::SendWBData(const void* record, int size, int op) {
  host_->SendWBData(record, size, op);
}

std::string CUIEBoardWnd::GetDataPath() {
  if (meetingId_.empty()) return {};
  return history_.GetMeetingFolder(true, meetingId_).string();
}

std::string CUIEBoardWnd::GetConfigPath() { return owner_ ? owner_->UserDataDir() : std::string(); }

bool CUIEBoardWnd::BeginGrabmoor() {
  // With no main window there is nothing to hide, so the capture may go ahead.
  if (!owner_ || !owner_->HasMainWindow()) return true;
  if (owner_->IsFullScreenFrameShown()) {
    MessageBox("全屏模式不能截图", Buttons::kOk);
    return false;
  }
  OnFullScreen(0);
  // Hidden so that it is not in the picture; EndGrabmoor shows it again.
  owner_->ShowMainWindow(false);
  return true;
}

void CUIEBoardWnd::EndGrabmoor() {
  if (owner_ && owner_->HasMainWindow()) owner_->ShowMainWindow(true);
}

CWhiteBoardPane::Answer CUIEBoardWnd::MessageBox(const std::string& text, Buttons buttons) {
  // Only real questions block. A plain notice is handed to Tell and answered kOk at once, before
  // the user has seen it, so callers must not take the answer as a confirmation.
  if (buttons != Buttons::kOk) return dialogs_.Ask(text, buttons);
  dialogs_.Tell(text);
  return Answer::kOk;
}

std::filesystem::path CUIEBoardWnd::BrowseForFolder(const std::string& title) {
  return dialogs_.ChooseFolder(title);
}

bool CUIEBoardWnd::OpenPrintPreview() { return dialogs_.OpenPrintPreview(*this); }

std::string CUIEBoardWnd::GetString(unsigned id) {
  // The program's language texts first (its bundle writes a text's line
  // break as "\n"), the library's own where the program has none.
  std::string own = AfxLoadString(id);
  // Two characters become one, so the search goes on right behind the new line break.
  for (size_t at = own.find("\\n"); at != std::string::npos; at = own.find("\\n", at + 1))
    own.replace(at, 2, "\n");
  return own.empty() ? CWhiteBoardPane::GetString(id) : own;
}

// ---- The meeting pane

bool CUIConferenceEBoardWnd::CanOperate(const Guid& canvas, unsigned) {
  MeetingBoardOwner* owner = Owner();
  if (!owner || !owner->HasMainWindow()) return false;
  // Only the pane's general requests say why; a canvas's own are refused
  // silently.
  const bool tell = canvas == Guid{};
  auto refuse = [&](const char* text) {
    if (tell) MessageBox(text, Buttons::kOk);
    return false;
  };
  if (owner->IsReconnecting()) return refuse("白板网络断开重连中...");
  if (!owner->IsMeetingRunning()) return refuse("会议已经结束.");
  // Past this point the meeting is p2p, and an operation needs at least one other member with
  // state 1. Members {self: 1, "99": 0} are refused; {self: 1, "99": 1} are allowed.
  if (SyncMode() == 1) return true;
  const std::string self = owner->MainUserId();
  for (const auto& [member, state] : owner->MeetingMembers()) {
    if (member != self && state == 1) return true;
  }
  return refuse("其他成员不在会议中，无法操作电子白板");
}

bool CUIConferenceEBoardWnd::CanSendSelectViewData(bool ownCanvas) {
  MeetingBoardOwner* owner = Owner();
  if (!owner) return ownCanvas;
  const std::string spokesman = owner->Spokesman();
  if (spokesman.empty()) return ownCanvas;
  // A named spokesman overrides ownCanvas both ways: the spokesman may page any canvas, and others
  // not even their own.
  return owner->MainUserId() == spokesman;
}

void CUIConferenceEBoardWnd::OnFullScreen(int mode) {
  if (Owner()) Owner()->OnFullScreen(mode);
}

void CUIConferenceEBoardWnd::OnSelectEboard() {
  if (Owner()) Owner()->ShowWhiteboard();
  CUIEBoardWnd::OnSelectEboard();
}

void CUIConferenceEBoardWnd::OnSelectChat() {
  if (Owner()) Owner()->ShowChat();
  CUIEBoardWnd::OnSelectChat();
}

void CUIConferenceEBoardWnd::RecordApplied() {
  MeetingBoardOwner* owner = Owner();
  // With the board's tab already checked the user sees the record, so nothing is highlighted.
  if (!owner || owner->IsWhiteboardTabChecked()) return;
  owner->HighlightWhiteboardTab();
  MenuBar().HighlightEBoard(true);
}

// ---- The window in the meeting window's slot

MeetingBoardWindow::MeetingBoardWindow(MeetingBoardOwner& owner, BoardLink& link,
                                       CEBoardMgr& history, BoardHostOptions options)
    : owner_(owner), board_(this, dialogs_, link, history, std::move(options)), window_(board_) {}

MeetingBoardWindow::~MeetingBoardWindow() {
  if (wait_ && wait_->m_hWnd) wait_->DestroyWindow();
  if (window_.m_hWnd) {
    // Timer callbacks capture this, so they are stopped before the window and the object go.
    for (int id : {kDrainTimer, kWatchdogTimer, kReplayTimer}) ui::KillTimer(window_.m_hWnd, id);
    window_.DestroyWindow();  // the board's OnDestroy comes with it
  }
}

bool MeetingBoardWindow::Create(HWND parent, const gdi::RECT& at) {
  if (board_.OnCreate() < 0) return false;
  if (!window_.CreateChild(parent, at)) return false;
  // The wait pop-up: made hidden with the window, shown over it.
  dialogs_.SetOwner(window_.m_hWnd);
  wait_ = std::make_unique<CTreatMentDlg>("quorvane.gif", &window_, false);
  wait_->Create();
  // Hidden, the board takes no hot key and its wait pop-up goes with it.
  window_.onShown = [this](bool shown) {
    board_.SetVisible(shown);
    if (!shown && wait_ && wait_->m_hWnd) wait_->ShowDialog(false);
  };
  // Needs the window made above, since SetBoardTimer does nothing without a handle. This timer
  // runs for the window's whole life, unlike the replay and watchdog timers.
  SetBoardTimer(kDrainTimer, kDrainPeriodMs);
  return true;
}

bool MeetingBoardWindow::OnHotKey(int id) {
  // Visibility is read afresh at each press instead of relying on the last onShown call.
  board_.SetVisible(window_.m_hWnd && ui::IsWindowVisible(window_.m_hWnd));
  return board_.OnHotKey(id);
}

void MeetingBoardWindow::ShowWaitText(const std::string& text) {
  if (!window_.m_hWnd || !wait_ || !wait_->m_hWnd) return;
  wait_->SetTitle(text);
  wait_->ShowDialog(true);
}

void MeetingBoardWindow::HideWaitText() {
  if (!window_.m_hWnd || !wait_ || !wait_->m_hWnd) return;
  wait_->ShowDialog(false);
}

void MeetingBoardWindow::SetBoardTimer(int id, unsigned periodMs) {
  if (!window_.m_hWnd) return;
  ui::SetTimer(window_.m_hWnd, static_cast<ui::UINT_PTR>(id), periodMs,
               [this, id](ui::HWND, ui::UINT, ui::UINT_PTR, ui::DWORD) {
                 board_.OnTimer(id);
                 // Follows each tick so that what the tick changed on the board reaches the
                 // window.
                 window_.Refresh();
               });
}

void MeetingBoardWindow::KillBoardTimer(int id) {
  if (window_.m_hWnd) ui::KillTimer(window_.m_hWnd, static_cast<ui::UINT_PTR>(id));
}

}  // namespace wbhost
