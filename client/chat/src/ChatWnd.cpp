// The window of one conversation.
#include "chat/ChatWnd.h"

#include <algorithm>
#include <cstdio>

#include "chat/ContactMgr.h"
#include "shell/MainFrameParts.h"
#include "ui/Menu.h"
#include "widgets/MenuEx.h"
#include "widgets/TreatMentDlg.h"

namespace {

constexpr UINT kMessageTickMs = 50;
constexpr UINT kNoticeTickMs = 50;
constexpr UINT kScrollDelayMs = 50;
constexpr UINT kFitDelayMs = 100;
// The opening load runs from a timer, so messages handed in straight after SetTarget can come
// first.
constexpr UINT kFirstHistoryDelayMs = 1;
// LoadHistory takes a count above 0 as the opening load; a period chosen by the user passes 0.
constexpr int kOpeningHistoryCount = 5;
constexpr int kMessagesPerWake = 20;

// The popup menu returns 0 when it is dismissed, so no command may have that value.
enum PageCommand : int {
  kCopy = 1000,
  kSelectAll = 1002,
  kClearAll = 1004,
  kToTop = 1005,
  kToBottom = 1006,
  kRefetch = 1007,
};

// Also used for the times of history records. A time of 0 gives just the blank between two empty
// texts.
std::string NowText(int64_t now) {
  std::string date, time;
  FormatMessageDateTime(now, date, time);
  return date + " " + time;
}

}  // namespace

CUIChatWnd::CUIChatWnd(ChatContext context) : CUIWnd(nullptr), context_(std::move(context)) {}

CUIChatWnd::~CUIChatWnd() {
  // The input part finishes what it still sends while the window exists.
  if (input_) input_->Shutdown();
  // The input part and the call pane were made with a reference to this window, so they go before
  // the window is destroyed.
  input_.reset();
  callPane_.reset();
  if (m_hWnd) DestroyWindow();
}

bool CUIChatWnd::Create(HWND parent) {
  parent_ = parent;
  return CreateEx(0, LibUIDK::kUIWndClass, "", ui::WS_CHILD | ui::WS_CLIPCHILDREN, gdi::RECT{},
                  parent, 0);
}

int CUIChatWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) == -1) return -1;
  // Both timers run for the life of the window. Each tick shows at most one entry, and none before
  // the page has loaded.
  SetTimer(kShowMessageTimer, kMessageTickMs);
  SetTimer(kShowNoticeTimer, kNoticeTickMs);
  // AppendMessage reads this copy of the handle, so that it need not touch m_hWnd from another
  // thread.
  wakeTarget_ = m_hWnd;

  input_ = MakeChatInput(*this);
  if (input_) {
    gdi::RECT place{};
    // The placeholder only supplies the position: its screen rectangle is converted to client
    // coordinates and the control itself is hidden.
    if (HWND p = GetDlgItem(kSendBoxPlace)) {
      ui::GetWindowRect(p, &place);
      ScreenToClient(&place);
      ui::ShowWindow(p, ui::SW_HIDE);
    }
    place.top -= 25;
    // A null input_ is how the rest of the class recognises a conversation without input, so a
    // failed creation ends in the same state.
    if (!input_->Create(m_hWnd, place)) input_.reset();
  }
  if (!input_) {
    // A conversation without input shows no send buttons.
    for (int id : {kSendButton, kSendMode})
      if (HWND b = GetDlgItem(id)) ui::ShowWindow(b, ui::SW_HIDE);
  }
  historyBar_.Create(m_hWnd, gdi::RECT{5, 10, 300, 40});
  historyBar_.SetListener(this);
  if (const ChatCallUiMaker maker = GetChatCallUiMaker(); maker.makePane) {
    callPane_ = maker.makePane(*this);
    // The pane stays hidden until EnterCallMode shows it.
    if (callPane_ && callPane_->Window()) ui::ShowWindow(callPane_->Window(), ui::SW_HIDE);
  }

  view_.SetCallback(this);
  if (!view_.CreateFromPlaceholder(m_hWnd)) return -1;
  // Until this callback runs, messages and notices stay in their queues and LoadHistory returns
  // without loading.
  view_.NavigateChatPage([this] { pageLoaded_ = true; });
  return 0;
}

void CUIChatWnd::OnDestroy() {
  // Cleared first, so that messages appended from now on are queued without posting to a window
  // that is going away.
  wakeTarget_ = nullptr;
  for (UINT_PTR id :
       {kShowMessageTimer, kShowNoticeTimer, kScrollTimer, kFitTimer, kFirstHistoryTimer})
    KillTimer(id);
  view_.ClearImages();
  CUIWnd::OnDestroy();
}

void CUIChatWnd::SetKind(ChatTargetKind kind) {
  kind_ = kind;
  // Both headers are dropped first, so at most one exists. A meeting gets neither.
  header_.reset();
  groupHeader_.reset();
  if (kind == ChatTargetContact || kind == ChatTargetTemporary) {
    header_ = std::make_unique<CUIChatHeaderWnd>(0, context_.contacts);
    header_->AddListener(this);
    if (m_hWnd) header_->Create(m_hWnd, gdi::RECT{5, 10, 300, 40});
  } else if (kind == ChatTargetGroup) {
    groupHeader_ = std::make_unique<CUIChatGroupHeaderWnd>(context_.contacts);
    groupHeader_->AddListener(this);
    if (m_hWnd) groupHeader_->Create(m_hWnd, gdi::RECT{5, 10, 300, 40});
  }
  Relayout();
}

void CUIChatWnd::SetTarget(const std::string& key) {
  target_ = key;
  // Remembers how many live messages had been shown. If the count has grown when the first-history
  // timer fires, the page already has content and the opening load is skipped.
  liveShownAtTarget_ = liveShown_;
  RefreshHeader();
  RestartTimer(kFirstHistoryTimer, kFirstHistoryDelayMs);
}

void CUIChatWnd::RefreshHeader() {
  if (groupHeader_) groupHeader_->SetGroup(target_);
  if (!header_) return;
  switch (kind_) {
    case ChatTargetContact:
      header_->SetPeer(target_, "");
      break;
    case ChatTargetTemporary: {
      // A temporary target holds group and member: "g1|bob" becomes peer "bob" with group "g1".
      size_t bar = target_.find('|');
      if (bar == std::string::npos)
        header_->SetPeer(target_, "");
      else
        header_->SetPeer(target_.substr(bar + 1), target_.substr(0, bar));
      break;
    }
    default:
      break;
  }
}

// ---- queues -----------------------------------------------------------------

void CUIChatWnd::AppendMessage(const ChatMessageItem& item) {
  ChatMessageItem shown;
  shown.kind = item.kind;
  shown.key = item.key;
  shown.sender = item.sender;
  shown.date = item.date;
  shown.time = item.time;
  std::string css;
  // The sender's CSS is reduced to a ChatFontStyle here, and ShowMessage builds new CSS from it,
  // so the received style text itself does not reach the page.
  ParseStyledText(item.content, shown.content, css);
  CUIChatHistoryTools::CssToStyle(css, shown.style);
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(displayLock_);
    // Only the first message in an empty queue posts a wake. The handler takes up to
    // kMessagesPerWake messages and posts again while some remain, so a burst does not flood the
    // message queue.
    wake = displayQueue_.empty();
    displayQueue_.push_back(std::move(shown));
  }
  if (HWND target = wakeTarget_.load(); wake && target)
    ui::PostMessage(target, kShowMessageNow, 0, 0);
}

LRESULT CUIChatWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kShowMessageNow) {
    // A batch (the pending messages handed in with the window) goes on in
    // slices, so that other work of the thread runs between them.
    for (int i = 0; i < kMessagesPerWake && ShowOneMessage(); ++i) {
    }
    // Without the page check this would post to itself endlessly, since ShowOneMessage takes
    // nothing from the queue until the page has loaded.
    if (pageLoaded_ && QueuedMessages() > 0) PostMessage(kShowMessageNow);
    return 0;
  }
  if (msg == ui::WM_GETMINMAXINFO && lParam != 0)
    OnGetMinMaxInfo(reinterpret_cast<ui::MINMAXINFO*>(lParam));
  return CUIWnd::WindowProc(msg, wParam, lParam);
}

void CUIChatWnd::OnGetMinMaxInfo(ui::MINMAXINFO* info) {
  const gdi::POINT screen{ui::GetSystemMetrics(ui::SM_CXSCREEN), ui::GetSystemMetrics(ui::SM_CYSCREEN)};
  info->ptMaxSize = screen;
  info->ptMaxTrackSize = screen;
  // Only the minimum height is set; the minimum width keeps the value the system passed in.
  info->ptMinTrackSize.y = kMinHeight;
}

void CUIChatWnd::AddNotice(const std::string& text) {
  // Notices have a lock and queue of their own and post no wake; the notice timer picks them up.
  std::lock_guard<std::mutex> hold(noticeLock_);
  noticeQueue_.push_back(text);
}

void CUIChatWnd::NotifyCallCancelled(bool video) {
  AddNotice(video ? "对方取消了视频通话." : "对方取消了语音通话.");
}

void CUIChatWnd::EndCallWithNotice(const std::string& text) { AddNotice(text); }

void CUIChatWnd::NotifyCallEnded(int64_t seconds) {
  // A negative duration counts as 0. For example, 3725 seconds give 01:02:05; the hours are not
  // wrapped at 24.
  seconds = std::max<int64_t>(seconds, 0);
  char text[96];
  std::snprintf(text, sizeof text, "通话结束，持续时间%02lld:%02lld:%02lld",
                static_cast<long long>(seconds / 3600), static_cast<long long>((seconds / 60) % 60),
                static_cast<long long>(seconds % 60));
  AddNotice(text);
}

void CUIChatWnd::EnterCallMode(bool video) {
  callLayout_ = true;
  HWND headerWnd = header_ ? header_->m_hWnd : groupHeader_ ? groupHeader_->m_hWnd : nullptr;
  // The header is hidden only when a pane window can take its place, the same condition under
  // which RecalcLayout uses the call layout.
  if (headerWnd && callPane_ && callPane_->Window()) ui::ShowWindow(headerWnd, ui::SW_HIDE);
  if (callPane_) {
    callPane_->BeginCall(target_, video);
    if (callPane_->Window()) ui::ShowWindow(callPane_->Window(), ui::SW_SHOW);
  }
  Relayout();
}

void CUIChatWnd::HangUpCall() {
  // The normal layout is restored first, so if endCall leads back into ExitVideoMode, that call
  // finds callLayout_ false and returns.
  ExitVideoMode();
  if (context_.endCall) context_.endCall();
}

void CUIChatWnd::NoteVideoAsked() {
  if (context_.videoAsked) context_.videoAsked();
}

int CUIChatWnd::CallPaneLimit() const {
  const gdi::RECT rc = GetClientRect();
  const int sendBox = layout_.sendBox.Height();
  // The height left for the pane after the send box, the fixed gaps and the smallest view. With a
  // client height of 600 and a send box of 100 it is 450 less kMinViewHeight. The send box height
  // comes from the last layout.
  return rc.Height() - sendBox - 30 - kMinViewHeight - 20;
}

void CUIChatWnd::ExitVideoMode() {
  if (!callLayout_) return;
  callLayout_ = false;
  if (callPane_) {
    callPane_->ResetCallUi();
    if (callPane_->Window()) ui::ShowWindow(callPane_->Window(), ui::SW_HIDE);
  }
  HWND headerWnd = header_ ? header_->m_hWnd : groupHeader_ ? groupHeader_->m_hWnd : nullptr;
  if (headerWnd) ui::ShowWindow(headerWnd, ui::SW_SHOW);
  Relayout();
}

size_t CUIChatWnd::QueuedMessages() {
  std::lock_guard<std::mutex> hold(displayLock_);
  return displayQueue_.size();
}

bool CUIChatWnd::ShowOneMessage() {
  // Messages wait for the page: a view without its document drops them.
  if (!pageLoaded_) return false;
  ChatMessageItem item;
  {
    // The lock covers only the removal. Showing the message calls into the view and the input
    // part, and must not block threads that append.
    std::lock_guard<std::mutex> hold(displayLock_);
    if (displayQueue_.empty()) return false;
    item = std::move(displayQueue_.front());
    displayQueue_.pop_front();
  }
  ShowMessage(item);
  return true;
}

void CUIChatWnd::ShowMessage(const ChatMessageItem& item) {
  ContactInfo record;
  if (context_.contacts) record = context_.contacts->GetContact(item.sender);
  if (record.key.empty()) {
    record.key = item.sender;
    record.userId = item.sender.substr(0, item.sender.find('@'));
  }
  if (record.avatarPath.empty() && context_.contacts)
    record.avatarPath = context_.contacts->GetDefaultAvatarPath();
  const std::string groupKey = kind_ == ChatTargetGroup ? target_ : std::string();
  const std::string name = GetContactDisplayName(record, groupKey);
  const std::string css = CUIChatHistoryTools::StyleToCss(item.style);
  view_.AppendChatMessage(item.sender, name, record.avatarPath, item.date + " " + item.time,
                          item.content, css, true);
  // Counted for the opening-history check; messages from the history do not count.
  ++liveShown_;
  if (input_) input_->OnMessageShown(item.sender, item.content, false);
}

bool CUIChatWnd::ShowOneNotice() {
  if (!pageLoaded_) return false;
  std::string text;
  {
    std::lock_guard<std::mutex> hold(noticeLock_);
    if (noticeQueue_.empty()) return false;
    text = std::move(noticeQueue_.front());
    noticeQueue_.pop_front();
  }
  // The time shown is when the notice reaches the page, not when it was added.
  view_.AppendNotice(NowText(context_.Now()), text);
  return true;
}

void CUIChatWnd::FlushQueues() {
  // Messages go before notices, whatever order they were added in. With the page not loaded both
  // loops end at once and the queues keep their entries.
  while (ShowOneMessage()) {
  }
  while (ShowOneNotice()) {
  }
}

// ---- timers -----------------------------------------------------------------

void CUIChatWnd::RestartTimer(UINT_PTR id, UINT ms) {
  if (!m_hWnd) return;
  // Starting the timer afresh merges a burst of requests into one action after the last of them.
  KillTimer(id);
  SetTimer(id, ms);
}

void CUIChatWnd::ScrollToBottomSoon() { RestartTimer(kScrollTimer, kScrollDelayMs); }
void CUIChatWnd::FitImagesSoon() { RestartTimer(kFitTimer, kFitDelayMs); }

void CUIChatWnd::OnTimer(UINT_PTR id) {
  switch (id) {
    case kShowMessageTimer:
      ShowOneMessage();
      break;
    case kShowNoticeTimer:
      ShowOneNotice();
      break;
    case kScrollTimer:
      // Window timers repeat until they are killed, so the one-shot timers stop themselves first.
      KillTimer(id);
      view_.ExecScript("WinCall_ScrollToBottom()");
      break;
    case kFitTimer:
      KillTimer(id);
      view_.FitImages(GetClientRect().Width(), true);
      break;
    case kFirstHistoryTimer:
      KillTimer(id);
      // Messages handed in with the window (or shown since) are the page.
      if (liveShown_ == liveShownAtTarget_)
        LoadHistory(ChatHistoryHundredDays, kOpeningHistoryCount);
      break;
    default:
      CUIWnd::OnTimer(id);
  }
}

// ---- history ----------------------------------------------------------------

void CUIChatWnd::ClearPage(bool history) {
  view_.ClearImages();
  view_.ExecScript("Clear()");
  // The flag tells the input part whether the page is cleared for a history load or emptied for
  // good.
  if (input_) input_->OnPageCleared(history);
}

void CUIChatWnd::ClearMessages() {
  if (input_) input_->ClearInput();
  historyBar_.ClearSelection();
  ClearPage(false);
}

void CUIChatWnd::OnHistoryPeriod(ChatHistoryItem item) { LoadHistory(item.period, 0); }

void CUIChatWnd::LoadHistory(ChatHistoryPeriod period, int count) {
  historyTitles_.clear();
  // Returns before ClearPage, so a load asked for too early changes nothing on the page.
  if (!pageLoaded_) return;
  // The opening load leaves the page to messages already waiting.
  if (count > 0 && QueuedMessages() > 0) return;
  ++historyLoads_;

  const int64_t now = context_.Now();
  const int64_t start = ChatHistoryStart(period, now);
  struct Record {
    std::string sender, content;
    int64_t time;
  };
  std::vector<Record> records;
  if (context_.contacts) {
    if (kind_ == ChatTargetContact || kind_ == ChatTargetTemporary) {
      for (auto& r : context_.contacts->LoadContactHistory(target_, start, now, count))
        records.push_back({r.sender, r.content, r.time});
    } else if (kind_ == ChatTargetGroup) {
      for (auto& r : context_.contacts->LoadGroupHistory(target_, start, now, count))
        records.push_back({r.sender, r.content, r.time});
    } else if (kind_ == ChatTargetMeeting) {
      for (auto& r : context_.contacts->LoadMeetingMessages(target_, start, now, count))
        records.push_back({r.sender, r.content, r.time});
    }
  }
  // The store gives the newest first; the page shows a conversation in the
  // order it was held, so live messages continue it below.
  std::reverse(records.begin(), records.end());

  std::unique_ptr<CTreatMentDlg> wait;
  // The wait dialog disables the main window, which takes the keyboard
  // focus from the input box; it is given back once the dialog is gone.
  const HWND focus = ui::GetFocus();
  // A conversation that is not visible loads without the wait dialog, and wait stays null.
  if (IsWindowVisible()) {
    wait = std::make_unique<CTreatMentDlg>("quorvane.gif", this, false);
    wait->SetTitle("正在读取聊天记录...");
    if (wait->Create()) wait->ShowDialog(true);
  }
  std::map<std::string, ContactInfo> contacts;
  // All contacts are fetched once, so the loop looks senders up in a map instead of asking the
  // contact manager for each record.
  if (context_.contacts) contacts = context_.contacts->GetAllContacts();
  const std::string defaultAvatar =
      context_.contacts ? context_.contacts->GetDefaultAvatarPath() : std::string();
  const std::string groupKey =
      kind_ == ChatTargetGroup || kind_ == ChatTargetMeeting ? target_ : std::string();

  // The page is cleared only after the records are in memory, just before they are written to it.
  ClearPage(true);
  const size_t n = records.size();
  for (size_t i = 0; i < n; ++i) {
    const Record& r = records[i];
    ContactInfo record;
    if (auto it = contacts.find(r.sender); it != contacts.end()) record = it->second;
    if (record.key.empty()) {
      record.key = r.sender;
      record.userId = r.sender.substr(0, r.sender.find('@'));
    }
    if (record.avatarPath.empty()) record.avatarPath = defaultAvatar;
    std::string text, css;
    ParseStyledText(r.content, text, css);
    ChatFontStyle style;
    // Converting to a style and back writes history with the same limits on face and size as live
    // messages.
    CUIChatHistoryTools::CssToStyle(css, style);
    view_.AppendChatMessage(r.sender, GetContactDisplayName(record, groupKey), record.avatarPath,
                            NowText(r.time), text, CUIChatHistoryTools::StyleToCss(style), false);
    if (input_) input_->OnMessageShown(r.sender, text, true);
    historyTitles_.push_back(HistoryProgressTitle(i, n));
    if (wait && wait->m_hWnd) wait->SetTitle(historyTitles_.back());
  }
  view_.ScrollTo(-1);
  // The dialog object exists even if its creation failed, so the window handle is checked as well.
  if (wait && wait->m_hWnd) {
    wait->ShowDialog(false);
    wait->DestroyWindow();
    // Focus is given back only if nothing else has taken it and the old window still exists.
    if (!ui::GetFocus() && focus && ui::IsWindow(focus)) ui::SetFocus(focus);
  }
}

// ---- layout -----------------------------------------------------------------

void CUIChatWnd::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  RecalcLayout(type, cx, cy);
}

void CUIChatWnd::Relayout() {
  // SetKind may run before the window is created; the layout is then left to a later call.
  if (!m_hWnd) return;
  gdi::RECT rc = GetClientRect();
  RecalcLayout(0, rc.Width(), rc.Height());
}

void CUIChatWnd::RecalcLayout(UINT, int width, int height) {
  if (!m_hWnd) return;
  ChatLayoutInput in;
  in.width = width;
  in.height = height;
  in.minViewHeight = kMinViewHeight;
  // Only width and height are used, so the screen coordinates need no conversion.
  auto sizeOf = [](HWND h) {
    gdi::RECT r{};
    ui::GetWindowRect(h, &r);
    return gdi::SIZE{r.Width(), r.Height()};
  };
  HWND box = input_ ? input_->SendBox() : nullptr;
  // Without an input part the send controls stay null, and both the calculation and the placing
  // skip them.
  HWND send = input_ ? GetDlgItem(kSendButton) : nullptr;
  HWND mode = input_ ? GetDlgItem(kSendMode) : nullptr;
  if (box) in.hasSendBox = true, in.sendBox = sizeOf(box);
  if (send) in.hasSendButton = true, in.sendButton = sizeOf(send);
  if (mode) in.hasSendMode = true, in.sendMode = sizeOf(mode);
  HWND headerWnd = header_ ? header_->m_hWnd : groupHeader_ ? groupHeader_->m_hWnd : nullptr;
  in.hasHeader = headerWnd != nullptr;
  // Without a call pane the call layout keeps the header in its place.
  const bool paneShown = callLayout_ && callPane_ && callPane_->Window();
  in.callLayout = paneShown;
  // The pane keeps the height it chose (calling, video, the splitter).
  in.callPaneHeight = kCallPaneHeight;
  if (paneShown) {
    gdi::RECT pane{};
    ui::GetWindowRect(callPane_->Window(), &pane);
    // A pane without a height yet keeps the default set above.
    if (pane.Height() > 0) in.callPaneHeight = pane.Height();
  }
  in.inputHidden = inputHidden_;
  // The result is stored because CallPaneLimit reads the send box height from it between layouts.
  layout_ = ComputeChatLayout(in);
  historyBandHeight_ = layout_.historyBandHeight;
  auto place = [](HWND h, const gdi::RECT& r) {
    if (!h) return;
    ui::SetWindowPos(h, nullptr, r.left, r.top, r.Width(), r.Height(),
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  };
  place(box, layout_.sendBox);
  place(send, layout_.sendButton);
  place(mode, layout_.sendMode);
  // With the pane shown the header is hidden and keeps its old place; the layout after
  // ExitVideoMode moves it again.
  if (in.hasHeader && !paneShown) place(headerWnd, layout_.header);
  if (paneShown) place(callPane_->Window(), layout_.callPane);
  place(historyBar_.m_hWnd, layout_.historyBar);
  // Read before the view is moved, since the comparison below needs the old width. Images are
  // fitted only when the width changes, not on a change of height alone.
  const int oldWidth = view_.View() ? view_.View()->Width() : 0;
  place(view_.GetSafeHwnd(), layout_.view);
  if (layout_.view.Width() != oldWidth) view_.FitImages(layout_.view.Width(), false);
}

void CUIChatWnd::EnableInput(bool enable) {
  if (input_ && input_->SendBox()) ui::EnableWindow(input_->SendBox(), enable);
  for (int id : {kSendButton, kSendMode})
    if (HWND b = GetDlgItem(id)) ui::EnableWindow(b, enable);
}

void CUIChatWnd::ShowInput(bool hide) {
  // The argument means hide: true hides the input controls and false shows them. RecalcLayout
  // reads the flag the next time it runs.
  inputHidden_ = hide;
  const int cmd = hide ? ui::SW_HIDE : ui::SW_SHOW;
  historyBar_.ShowWindow(cmd);
  if (input_ && input_->SendBox()) ui::ShowWindow(input_->SendBox(), cmd);
  if (input_)
    for (int id : {kSendButton, kSendMode})
      if (HWND b = GetDlgItem(id)) ui::ShowWindow(b, cmd);
}

// ---- window messages ----------------------------------------------------------

bool CUIChatWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word of wParam is the control id; the high word carries the notification code.
  const int id = static_cast<int>(wParam & 0xFFFF);
  if (input_ && id == kSendButton) {
    input_->OnSend();
    return true;
  }
  if (input_ && id == kSendMode) {
    input_->OnSendMode();
    return true;
  }
  return CUIWnd::OnCommand(wParam, lParam);
}

void CUIChatWnd::OnSetFocus(HWND) {
  // The window takes no keys itself and passes the focus on to the send box.
  if (input_ && input_->SendBox()) ui::SetFocus(input_->SendBox());
}

void CUIChatWnd::OnShowWindow(bool show, UINT status) {
  CUIWnd::OnShowWindow(show, status);
  if (!input_ || !input_->SendBox()) return;
  ui::ShowWindow(input_->SendBox(), show ? ui::SW_SHOW : ui::SW_HIDE);
  // A conversation coming into view in the active window takes the keys
  // (and what the input method composes); another window in front keeps
  // its activation.
  if (show && ui::GetActiveWindow() == ui::GetAncestorRoot(m_hWnd))
    ui::SetFocus(input_->SendBox());
}

void CUIChatWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  // The window clips its children, so the grey fills only the area between them.
  if (dc) dc->FillSolidRect(GetClientRect(), gdi::RGB(225, 225, 225));
  ui::EndPaint(m_hWnd, &ps);
}

bool CUIChatWnd::PreTranslateMessage(MSG* msg) {
  // Escape first leaves the main window's full screen (a meeting's chat is
  // one of its panes), then does what it does in the focused control.
  if (msg->message == ui::WM_KEYDOWN && msg->wParam == ui::VK_ESCAPE)
    if (IMainFrame* frame = GetThreadMainFrame()) LeaveMainFullScreen(*frame);
  // A conversation is not closed by Alt+F4.
  if (msg->message == ui::WM_SYSKEYDOWN && msg->wParam == ui::VK_F4 &&
      (ui::GetKeyState(ui::VK_MENU) & 0x8000))
    return true;
  return CUIWnd::PreTranslateMessage(msg);
}

// ---- header events ----------------------------------------------------------

void CUIChatWnd::OnMeetingClick(const std::string&) {
  // Passes the whole target with its kind, not the key from the header event, so a temporary chat
  // keeps its group part.
  if (context_.startConference) context_.startConference(target_, kind_);
}

void CUIChatWnd::OnStartMeetingClick(const std::string&) {
  if (context_.startConference) context_.startConference(target_, kind_);
}

void CUIChatWnd::OnVoiceClick(const std::string& peer) {
  // A call in progress anywhere is refused with a message, while a call layout already open in
  // this window just ignores the click.
  if (context_.isInCall && context_.isInCall()) {
    if (context_.inform) context_.inform("请停止当前进行的音视频通话.");
    return;
  }
  if (!callLayout_ && context_.startCall) context_.startCall(peer, false);
}

void CUIChatWnd::OnVideoClick(const std::string& peer) {
  if (context_.isInCall && context_.isInCall()) {
    if (context_.inform) context_.inform("请停止当前进行的音视频通话.");
    return;
  }
  if (!callLayout_ && context_.startCall) context_.startCall(peer, true);
}

void CUIChatWnd::OnVoiceDropDown(const std::string& peer) {
  CMenuEx menu;
  menu.Attach(ui::CreatePopupMenu());
  menu.AppendOwnerDrawItem(menu.m_hMenu, 0, 1, "开始语音聊天", nullptr, -1);
  gdi::POINT pt{};
  ui::GetCursorPos(&pt);
  // 1 is the id of the only item; a dismissed menu returns 0 and starts nothing.
  if (menu.TrackPopup(menu.m_hMenu, ui::TPM_RETURNCMD, pt.x, pt.y, m_hWnd) == 1) OnVoiceClick(peer);
}

void CUIChatWnd::OnAvatarClick(const std::string& peer) {
  if (context_.requestVCard) context_.requestVCard(peer);
  if (context_.showUserInfo) context_.showUserInfo(peer);
}

// ---- page events ------------------------------------------------------------

void CUIChatWnd::OnContextMenu(int) {
  CMenuEx menu;
  menu.Attach(ui::CreatePopupMenu());
  menu.AppendImageItem(menu.m_hMenu, 0, kCopy, "复制", "tool/menu_copy.png", -1);
  menu.AppendOwnerDrawItem(menu.m_hMenu, 0, kSelectAll, "全选", nullptr, -1);
  menu.AppendOwnerDrawItem(menu.m_hMenu, 0, kClearAll, "清空全部", nullptr, -1);
  menu.AppendOwnerDrawItem(menu.m_hMenu, 0, kToTop, "滚动到顶部", nullptr, -1);
  menu.AppendOwnerDrawItem(menu.m_hMenu, 0, kToBottom, "滚动到底部", nullptr, -1);
  // Retrying is offered only while the input part reports failed downloads.
  if (input_ && input_->HasFailedDownloads())
    menu.AppendOwnerDrawItem(menu.m_hMenu, 0, kRefetch, "重新接收失败图片", nullptr, -1);
  gdi::POINT pt{};
  ui::GetCursorPos(&pt);
  // TPM_RETURNCMD makes the menu return the chosen id instead of posting a command, so it is run
  // here directly. A dismissed menu gives 0, which matches no case.
  RunPageCommand(menu.TrackPopup(menu.m_hMenu, ui::TPM_RETURNCMD, pt.x, pt.y, m_hWnd));
}

void CUIChatWnd::RunPageCommand(int command) {
  switch (command) {
    case kCopy:
      view_.CopySelection();
      break;
    case kSelectAll:
      view_.SelectAll();
      break;
    case kClearAll:
      // Empties the page but leaves the typed text in place, unlike ClearMessages.
      historyBar_.ClearSelection();
      ClearPage(false);
      break;
    case kToTop:
      view_.ScrollTo(0);
      break;
    case kToBottom:
      view_.ExecScript("WinCall_ScrollToBottom()");
      break;
    case kRefetch:
      if (input_) input_->RetryFailedDownloads();
      break;
    default:
      break;
  }
}

// Playback belongs to the input part; false means that there is none or that it did not accept the
// id.
bool CUIChatWnd::OnAudioPlay(const std::string& id) { return input_ && input_->OnAudioPlay(id); }
bool CUIChatWnd::OnAudioStop(const std::string& id) { return input_ && input_->OnAudioStop(id); }
