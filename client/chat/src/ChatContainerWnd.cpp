// The chat host: the conversations of a login under a strip of tabs, and
// the road of a received chat message.
#include "chat/ChatContainerWnd.h"

#include <algorithm>
#include <chrono>

#include "chat/ChatUndelivered.h"
#include "chat/ChatWnd.h"
#include "chat/ContactMgr.h"
#include "shell/PictureHelpers.h"
#include "shell/TextConvert.h"
#include "skin/SkinFile.h"
#include "ui/Menu.h"
#include "ui/Message.h"
#include "widgets/MenuEx.h"
#include "mfc/WinThread.h"
#include "widgets/MsgBox.h"

namespace {

// Command ids start at 1 because TrackPopup with TPM_RETURNCMD returns 0 when the menu is
// dismissed without a choice.
constexpr int kDropDownCommand = 1;
// The strip's events, handled from the host's own queue.
constexpr UINT kTabClose = ui::WM_USER + 1;
constexpr UINT kTabMiddleClick = ui::WM_USER + 2;
constexpr UINT kTabClick = ui::WM_USER + 3;

std::string SkinPicture(const char* name) { return LibUIDK::CUIMgr::GetUIResourcePath() + name; }

}  // namespace

// ---- the tab list ---------------------------------------------------------------

bool ChatTabList::Has(const std::string& key) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& i) { return i.first == key; });
}

// A key is held once and its first title stays. Tabs() relies on this while the strip holds two
// items of one key: a conversation reopened while its old tab is still queued for removal.
void ChatTabList::Add(const std::string& key, const std::string& title) {
  if (!Has(key)) items_.emplace_back(key, title);
}

// The tab to the right comes first, then the one to the left. With tabs A, B, C, closing B gives C
// and closing C gives B. A lone tab or an unknown key gives an empty string.
std::string ChatTabList::NeighbourOf(const std::string& key) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].first != key) continue;
    if (i + 1 < items_.size()) return items_[i + 1].first;
    if (i > 0) return items_[i - 1].first;
    return {};
  }
  return {};
}

// ---- strip and drop button ---------------------------------------------------------

namespace {
constexpr gdi::COLORREF kHostBackground = gdi::RGB(225, 225, 225);
}  // namespace

void CChatTabStrip::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    dc->FillSolidRect(GetClientRect(), kHostBackground);
    DrawItems(dc, 0, 0);
  }
  ui::EndPaint(m_hWnd, &ps);
}

void CChatDropButton::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) {
    dc->FillSolidRect(GetClientRect(), kHostBackground);
    DrawImage(*dc, GetClientRect());
  }
  ui::EndPaint(m_hWnd, &ps);
}

// ---- the host -----------------------------------------------------------------

CUIChatContainerWnd::CUIChatContainerWnd(ChatContext context) : context_(std::move(context)) {
  ChatCallServices services;
  services.acquireVideo = context_.acquireCallVideo;
  services.releaseVideo = context_.releaseCallVideo;
  // The host's thread is the UI thread: events reach it in post order.
  services.postToUi = [thread = ui::GetCurrentThreadId()](std::function<void()> fn) {
    ui::PostToThread(thread, std::move(fn));
  };
  services.nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // Built before the defaults below, whose lambdas call into calls_.
  calls_ = std::make_unique<ChatCalls>(*this, std::move(services));
  // The conversations place and end calls through the host.
  if (!context_.isInCall) context_.isInCall = [this] { return calls_->IsInCall(); };
  if (!context_.callPartner) context_.callPartner = [this] { return calls_->CallPartner(); };
  if (!context_.endCall) context_.endCall = [this] { calls_->EndCall(); };
  if (!context_.videoAsked) context_.videoAsked = [this] { calls_->NoteVideoAsked(); };
  if (!context_.startCall)
    context_.startCall = [this](const std::string& peer, bool video) { return calls_->StartCall(peer, video); };
}

// The window is destroyed here, while the members still live, because OnDestroy uses calls_,
// popup_ and chats_. The popup was made with references to the host and to calls_, so it goes
// before either of them.
CUIChatContainerWnd::~CUIChatContainerWnd() {
  if (m_hWnd) DestroyWindow();
  popup_.reset();
}

// Created without WS_VISIBLE: the host stays hidden until OpenChat shows it.
bool CUIChatContainerWnd::Create(HWND parent, const gdi::RECT& rect) {
  return CreateEx(0, CWnd::RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt), "",
                  ui::WS_CHILD | ui::WS_CLIPCHILDREN, rect, parent, 0);
}

int CUIChatContainerWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // The position in this table is the TabImage value, so the order of the rows must follow that
  // enum. Entries 4 and 5 share one picture.
  const char* tabPictures[][2] = {
      {"chat_tab_n.png", nullptr},       {"chat_tab_h.png", nullptr},
      {"chat_tab_s.png", nullptr},       {"chat_tab_close_n.png", nullptr},
      {"chat_tab_close_h.png", nullptr}, {"chat_tab_close_h.png", nullptr}};
  for (size_t i = 0; i < std::size(tabPictures); ++i)
    strip_.SetImage(static_cast<TabImage>(i), LoadImageFromFile(SkinPicture(tabPictures[i][0])));
  // The strip is essential: ShowChat and Tabs work from its items. Its failure returns -1, which
  // makes the creation of the host fail.
  if (!strip_.CreateEx(ui::WS_EX_TRANSPARENT,
                       CWnd::RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), std::nullopt),
                       "TabWnd", ui::WS_CHILD | ui::WS_VISIBLE, gdi::RECT{5, 10, 300, 40}, m_hWnd,
                       0))
    return -1;
  strip_.AddListener(this);
  dropButton_.SetImages(SkinPicture("tool/tab_menu_btn_n.png"),
                        SkinPicture("tool/tab_menu_btn_h.png"),
                        SkinPicture("tool/tab_menu_btn_s.png"), "", "");
  // The drop button is optional. Without it the host still opens; OnSize and ShowDropDown test its
  // handle before they use it.
  if (dropButton_.CreateEx(ui::WS_EX_TRANSPARENT, CWnd::RegisterWndClass(0, nullptr, std::nullopt),
                           "全部聊天窗口", ui::WS_CHILD | ui::WS_VISIBLE,
                           gdi::RECT{110, 51, 150, 85}, m_hWnd, 0)) {
    dropButton_.Layout();
    dropButton_.AddListener(this);
  }
  gdi::RECT rc = GetClientRect();
  // Lays out the strip and button once by hand, so that stripBottom_ is known before the first
  // conversation is placed.
  OnSize(0, rc.Width(), rc.Height());
  // Without a maker for it popup_ stays null, and invitations are then simply not shown.
  if (const ChatCallUiMaker maker = GetChatCallUiMaker(); maker.makePopup)
    popup_ = maker.makePopup(*this, *calls_);
  return 0;
}

void CUIChatContainerWnd::OnDestroy() {
  // A call still running ends with the host.
  if (calls_->IsInCall()) calls_->EndCall();
  SetRingTimer(ChatCalls::kOutgoingRingTimer, false);
  SetRingTimer(ChatCalls::kIncomingRingTimer, false);
  if (popup_) popup_->Hide();
  std::map<std::string, std::unique_ptr<CUIChatWnd>> chats;
  {
    std::lock_guard<std::mutex> hold(chatLock_);
    // After the swap FindChat finds nothing, and Deliver queues in pending_ instead of writing to
    // a window that is being closed.
    chats.swap(chats_);
  }
  // Windows go outside the lock: a closing window finishes its sending and
  // keeps the message loop running meanwhile.
  chats.clear();
  CWnd::OnDestroy();
}

// The pointer is used after the lock is released. It stays valid until OnDestroy, the place where
// windows leave chats_; closing a tab only hides its window, so the conversation keeps its content
// when it is opened again.
CUIChatWnd* CUIChatContainerWnd::FindChat(const std::string& key) {
  std::lock_guard<std::mutex> hold(chatLock_);
  auto it = chats_.find(key);
  return it == chats_.end() ? nullptr : it->second.get();
}

CUIChatWnd* CUIChatContainerWnd::CreateChat(ChatTargetKind kind, const std::string& key,
                                            const std::string& name) {
  // One window per conversation: asking again gives the window there is.
  if (CUIChatWnd* existing = FindChat(key)) return existing;
  auto chat = std::make_unique<CUIChatWnd>(context_);
  // On failure nothing has been entered yet, so the waiting messages stay in pending_ for the next
  // attempt.
  if (!chat->Create(m_hWnd)) return nullptr;
  chat->SetKind(kind);
  chat->SetDisplayName(name);
  CUIChatWnd* raw = chat.get();
  {
    // Entering the window and handing over its pending messages is one step
    // against Deliver, so no message lands in the pending list afterwards.
    std::lock_guard<std::mutex> hold(chatLock_);
    chats_[key] = std::move(chat);
    if (auto it = pending_.find(key); it != pending_.end()) {
      for (const ChatMessageItem& item : it->second) raw->AppendMessage(item);
      pending_.erase(it);
    }
  }
  raw->SetTarget(key);
  PlaceChat(raw);
  return raw;
}

// Fills the area below the strip. With a client height of 600 and stripBottom_ at 40, the
// conversation starts at y 40 and is 560 high. A null chat is accepted, so callers can pass the
// result of FindChat directly.
void CUIChatContainerWnd::PlaceChat(CUIChatWnd* chat) {
  if (!m_hWnd || !chat || !chat->m_hWnd) return;
  gdi::RECT rc = GetClientRect();
  chat->SetWindowPos(ui::HWND_TOP, 0, stripBottom_, rc.Width(), rc.Height() - stripBottom_,
                     ui::SWP_NOACTIVATE);
}

// Brings a conversation to the front, or takes it away and brings up its neighbour. The result is
// the key now in front, or empty when the key has no window or no tab is left. Both branches keep
// three things in step: the strip's selection, the visible window and current_.
std::string CUIChatContainerWnd::ShowChat(const std::string& key, bool show) {
  // Already in front: no new selection, focus change or vCard request.
  if (show && key == current_) return current_;
  CUIChatWnd* chat = FindChat(key);
  if (!chat) {
    Invalidate(false);
    return {};
  }
  std::string result;
  if (show) {
    // A tab whose removal is queued is added again: the strip removes the
    // older of the two.
    const bool closing = closing_.erase(key) > 0;
    if (closing || !strip_.HasItem(key)) strip_.AddItem(key, chat->DisplayName());
    strip_.SelectItem(key);
    PlaceChat(chat);
    chat->ShowWindow(ui::SW_SHOW);
    chat->SetFocus();
    // current_ still names the previous conversation here. Assigning the new key earlier would
    // lose the window that has to be hidden.
    if (CUIChatWnd* old = FindChat(current_); old && current_ != key) old->ShowWindow(ui::SW_HIDE);
    current_ = key;
    result = key;
  } else {
    const std::string previous = current_;
    // Must run before RemoveTab, which puts the key into closing_. Tabs() would then leave the key
    // out, and NeighbourOf would find no neighbour for it. With A, B, C open and B closed,
    // current_ becomes C.
    current_ = Tabs().NeighbourOf(key);
    RemoveTab(key);
    chat->ShowWindow(ui::SW_HIDE);
    // The neighbour of a tab that was not shown comes to the front as well,
    // in place of the conversation shown before.
    if (CUIChatWnd* old = FindChat(previous); old && previous != current_)
      old->ShowWindow(ui::SW_HIDE);
    if (CUIChatWnd* now = current_.empty() ? nullptr : FindChat(current_)) {
      strip_.SelectItem(current_);
      PlaceChat(now);
      now->ShowWindow(ui::SW_SHOW);
      now->SetFocus();
      result = current_;
    } else {
      // The last tab is gone, so the whole host hides. The next OpenChat shows it again.
      current_.clear();
      ShowWindow(ui::SW_HIDE);
    }
  }
  if (!result.empty()) {
    // Only a contact's key is an account whose card can be asked for. The key of a group is the
    // group's id, and that of a temporary chat joins group and sender.
    CUIChatWnd* shown = FindChat(result);
    if (shown && shown->Kind() == ChatTargetContact && context_.requestVCard)
      context_.requestVCard(result);
  }
  Invalidate(false);
  return result;
}

void CUIChatContainerWnd::CloseChat(const std::string& key) {
  // Closing the call partner's conversation asks first, then ends the call.
  const bool partner = context_.callPartner && !key.empty() && context_.callPartner() == key;
  // A refusal leaves both the conversation and the call as they were. Without a confirm hook the
  // close goes on unasked.
  if (partner && context_.confirm && !context_.confirm("确定关闭吗？")) return;
  if (partner && context_.endCall) context_.endCall();
  // ShowChat takes the neighbour from the strip before the tab goes.
  const std::string shown = ShowChat(key, false);
  // Needed when the key has a tab but no window, because ShowChat then returns before it reaches
  // the strip. In the usual case the tab is already on its way out and RemoveTab does nothing.
  RemoveTab(key);
  // The neighbour that came to the front is now being read, so its unread mark goes too.
  if (!shown.empty()) ClearUnread(shown);
}

void CUIChatContainerWnd::OnTabClick(const std::string& key) {
  if (!ShowChat(key, true).empty()) ClearUnread(key);
}

// n is the menu's command id, counted from 1: a choice of 2 opens Items()[1]. The 0 of a dismissed
// menu and numbers past the end are ignored.
void CUIChatContainerWnd::OnDropDownChoice(int n) {
  const ChatTabList tabs = Tabs();
  if (n < 1 || static_cast<size_t>(n) > tabs.Items().size()) return;
  OnTabClick(tabs.Items()[static_cast<size_t>(n - 1)].first);
}

void CUIChatContainerWnd::SetTitle(const std::string& key, const std::string& title) {
  if (CUIChatWnd* chat = FindChat(key)) chat->SetDisplayName(title);
  strip_.SetItemTitle(key, title);
}

// The strip may still list a tab whose removal is queued. Leaving out the keys in closing_ gives
// the tabs as the user should see them, which both the menu and the choice of a neighbour need.
ChatTabList CUIChatContainerWnd::Tabs() {
  ChatTabList tabs;
  for (CUITabItem* item : strip_.GetItems())
    if (!closing_.count(item->Key())) tabs.Add(item->Key(), item->Title());
  return tabs;
}

void CUIChatContainerWnd::RemoveTab(const std::string& key) {
  // A key stays in closing_ until ShowChat brings the conversation back, so closing it twice asks
  // the strip for only one removal.
  if (!strip_.HasItem(key) || closing_.count(key)) return;
  closing_.insert(key);
  strip_.RemoveItem(key);
}

// In the host's client coordinates, and empty before the strip has a window. OnSize takes the top
// edge of the conversations from its bottom.
gdi::RECT CUIChatContainerWnd::StripRect() const {
  if (!strip_.m_hWnd) return {};
  gdi::RECT r = strip_.GetWindowRect();
  ScreenToClient(&r);
  return r;
}

gdi::RECT CUIChatContainerWnd::DropButtonRect() const {
  if (!dropButton_.m_hWnd) return {};
  gdi::RECT r = dropButton_.GetWindowRect();
  ScreenToClient(&r);
  return r;
}

// The strip's callbacks only note the event and post a message, so tabs are added or removed after
// the strip has returned from its own handler. The key is stored rather than the item, which may
// be gone by the time the message arrives.
void CUIChatContainerWnd::QueueTabEvent(UINT code, CUITabItem* item) {
  if (!item || !m_hWnd) return;
  tabEvents_.emplace_back(code, item->Key());
  PostMessage(code);
}

bool CUIChatContainerWnd::OnItemClick(CUITabCtrl*, CUITabItem* item) {
  QueueTabEvent(kTabClick, item);
  return false;
}

bool CUIChatContainerWnd::OnItemMClick(CUITabCtrl*, CUITabItem* item) {
  QueueTabEvent(kTabMiddleClick, item);
  return false;
}

bool CUIChatContainerWnd::OnCloseClick(CUITabCtrl*, CUITabItem* item) {
  QueueTabEvent(kTabClose, item);
  return false;
}

// Finds or creates the conversation, shows the host, then brings the conversation to the front.
// Unread marks are cleared only once ShowChat confirms that this key is the one in front.
bool CUIChatContainerWnd::OpenChat(ChatTargetKind kind, const std::string& key,
                                   const std::string& name) {
  if (!FindChat(key) && !CreateChat(kind, key, name)) return false;
  ShowWindow(ui::SW_SHOW);
  if (ShowChat(key, true) != key) return false;
  ClearUnread(key);
  return true;
}

// current_ keeps its value while the host is hidden, so the key alone does not prove that the user
// can see the conversation.
bool CUIChatContainerWnd::IsChatVisible(const std::string& key) const {
  return m_hWnd && current_ == key && IsWindowVisible();
}

void CUIChatContainerWnd::ClearUnread(const std::string& key) {
  if (context_.clearUnread) context_.clearUnread(key);
}

size_t CUIChatContainerWnd::PendingCount(const std::string& key) {
  std::lock_guard<std::mutex> hold(chatLock_);
  auto it = pending_.find(key);
  return it == pending_.end() ? 0 : it->second.size();
}

// ---- received messages (parse thread) -------------------------------------------

void CUIChatContainerWnd::OnChatMessage(const im::UID& from, const std::u16string& /*body*/,
                                        const std::u16string& markup, int64_t time) {
  const std::string key = from.ToString();
  // In a conversation with a contact the peer is both the key and the sender.
  Receive(ChatTargetContact, key, key, markup, time);
}

// The notice is stored in the recipient's history under the own account, as the failed message was
// ours. AddNotice shows it only in an open conversation and does not queue it, so otherwise the
// stored copy is what remains.
void CUIChatContainerWnd::OnChatMessageUndelivered(const im::UID& to, const std::u16string& text,
                                                   const std::u16string& /*markup*/,
                                                   int64_t time) {
  const std::string key = to.ToString();
  const std::string notice = UndeliveredNoticeText(text);
  if (context_.contacts && context_.selfAccount)
    context_.contacts->SaveContactMessage(key, context_.selfAccount(), notice, time);
  AddNotice(key, notice);
}

void CUIChatContainerWnd::OnGroupMessage(const im::GroupChatMessage& message) {
  const std::string sender = message.sender.ToString();
  if (context_.selfAccount && sender == context_.selfAccount()) return;  // the server's echo
  Receive(ChatTargetGroup, message.group.ToString(), sender, message.body, message.timestamp);
}

void CUIChatContainerWnd::OnTempMessage(const im::GroupChatMessage& message) {
  const std::string sender = message.sender.ToString();
  if (context_.selfAccount && sender == context_.selfAccount()) return;
  // Group and sender together form the key, as in "group|sender". One person met through two
  // groups therefore has two separate conversations.
  Receive(ChatTargetTemporary, message.group.ToString() + "|" + sender, sender, message.body,
          message.timestamp);
}

// Common path of the three kinds of message. It builds the item, writes it to the history and then
// hands it to Deliver, so a message is stored whether or not its conversation is open. Anything
// but a group message goes into the contact history.
void CUIChatContainerWnd::Receive(ChatTargetKind kind, const std::string& key,
                                  const std::string& sender, const std::u16string& markup,
                                  int64_t time) {
  if (key.empty() || sender.empty()) return;
  ChatMessageItem item;
  item.kind = kind;
  item.key = key;
  item.sender = sender;
  item.content = WideToAnsi(markup);
  FormatMessageDateTime(time, item.date, item.time);
  if (context_.contacts) {
    if (kind == ChatTargetGroup)
      context_.contacts->SaveGroupMessage(key, sender, item.content, time);
    else
      context_.contacts->SaveContactMessage(key, sender, item.content, time);
  }
  Deliver(std::move(item));
}

// Under one lock the message goes either to its window or into the pending list that CreateChat
// empties. Separate locks for the search and the queueing would let a window appear in between and
// miss the message.
void CUIChatContainerWnd::Deliver(ChatMessageItem item) {
  std::lock_guard<std::mutex> hold(chatLock_);
  if (auto it = chats_.find(item.key); it != chats_.end()) {
    // Runs with chatLock_ held, as in CreateChat. AppendMessage must not lead back to FindChat or
    // PendingCount on this thread, since a std::mutex cannot be taken twice.
    it->second->AppendMessage(item);
    return;
  }
  std::deque<ChatMessageItem>& list = pending_[item.key];
  list.push_back(std::move(item));
  // The oldest message gives way. With a limit of 3 and messages 1, 2, 3 waiting, a fourth leaves
  // 2, 3, 4.
  if (list.size() > kPendingPerKey) list.pop_front();
}

// ---- layout and painting ----------------------------------------------------------

void CUIChatContainerWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  int dropWidth = 0;
  if (dropButton_.m_hWnd) {
    dropButton_.SetWindowPos(nullptr, cx - kDropButtonWidth, 0, kDropButtonWidth, 26,
                             ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    dropWidth = dropButton_.GetWindowRect().Width();
  }
  if (strip_.m_hWnd) {
    strip_.SetWindowPos(nullptr, 0, 0, cx - dropWidth, kStripHeight,
                        ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    const int bottom = StripRect().bottom;
    // Zero means not measured yet, which lets the first layout count although the host is still
    // hidden. Later a new value is taken only while strip and host are visible.
    if ((strip_.IsWindowVisible() && IsWindowVisible()) || stripBottom_ == 0) stripBottom_ = bottom;
  }
  Invalidate(false);
  PlaceChat(FindChat(current_));
}

void CUIChatContainerWnd::OnShowWindow(bool show, UINT status) {
  CWnd::OnShowWindow(show, status);
  if (CUIChatWnd* chat = FindChat(current_); chat && chat->Input())
    chat->Input()->OnHostShown(show);
}

LRESULT CUIChatContainerWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kTabClose || msg == kTabMiddleClick || msg == kTabClick) {
    if (tabEvents_.empty()) return 0;
    // Each posted message stands for one queued event, and both keep their order, so the front
    // entry is the right one. It is copied and removed before it is handled: if the handler opens
    // a dialog that runs a message loop, the next tab message must find its own event at the
    // front.
    auto [code, key] = tabEvents_.front();
    tabEvents_.pop_front();
    if (code == kTabClick)
      OnTabClick(key);
    else
      CloseChat(key);
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void CUIChatContainerWnd::ShowDropDown() {
  CMenuEx menu;
  menu.Attach(ui::CreatePopupMenu());
  if (!dropButton_.m_hWnd) return;
  int id = kDropDownCommand;
  const ChatTabList tabs = Tabs();
  // Ids rise with the order of Tabs(), which OnDropDownChoice uses to turn an id back into a key.
  // The conversation in front gets the check mark.
  for (const auto& [key, title] : tabs.Items())
    menu.AppendOwnerDrawItem(menu.m_hMenu, key == current_ ? static_cast<UINT>(ui::MF_CHECKED) : 0u,
                             id++, title, nullptr, -1);
  // The menu opens below the button's left edge. TrackPopup wants screen coordinates, hence the
  // conversion.
  const gdi::RECT button = DropButtonRect();
  gdi::POINT pt{button.left, button.bottom};
  ClientToScreen(&pt);
  OnDropDownChoice(
      menu.TrackPopup(menu.m_hMenu, ui::TPM_RETURNCMD | ui::TPM_NOANIMATION, pt.x, pt.y, m_hWnd));
}

void CUIChatContainerWnd::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  if (dc) dc->FillSolidRect(GetClientRect(), kHostBackground);
  ui::EndPaint(m_hWnd, &ps);
}

// ---- the calls' view ---------------------------------------------------------------

IChatCallPane* CUIChatContainerWnd::PaneOf(const std::string& key) {
  CUIChatWnd* chat = FindChat(key);
  return chat ? chat->CallPane() : nullptr;
}

// The tab shows the contact's display name, or the bare key when there is no contact manager or
// the name is empty.
bool CUIChatContainerWnd::OpenCallChat(const std::string& key) {
  std::string name = key;
  if (context_.contacts) {
    const std::string shown = GetContactDisplayName(context_.contacts->GetContactOrAdd(key), "");
    if (!shown.empty()) name = shown;
  }
  return OpenChat(ChatTargetContact, key, name);
}

void CUIChatContainerWnd::EnterCallMode(const std::string& key, bool video) {
  if (CUIChatWnd* chat = FindChat(key)) chat->EnterCallMode(video);
}

void CUIChatContainerWnd::ExitCallMode(const std::string& key) {
  if (CUIChatWnd* chat = FindChat(key)) chat->ExitVideoMode();
}

void CUIChatContainerWnd::AddNotice(const std::string& key, const std::string& text) {
  if (CUIChatWnd* chat = FindChat(key)) chat->AddNotice(text);
}

void CUIChatContainerWnd::SetCallStatus(const std::string& key, const std::string& text) {
  if (IChatCallPane* pane = PaneOf(key)) pane->SetStatusText(text);
}

void CUIChatContainerWnd::ShowCallConnected(const std::string& key) {
  if (IChatCallPane* pane = PaneOf(key)) pane->OnCallConnected();
}

void CUIChatContainerWnd::ShowVideoMode(const std::string& key, bool video) {
  if (IChatCallPane* pane = PaneOf(key)) pane->ShowVideoMode(video);
}

void CUIChatContainerWnd::SetVideoToggle(const std::string& key, bool enabled, bool checked) {
  if (IChatCallPane* pane = PaneOf(key)) {
    pane->EnableVideoToggle(enabled);
    pane->SetVideoToggleState(checked);
  }
}

void CUIChatContainerWnd::RefreshRemoteVideo(const std::string& key) {
  if (IChatCallPane* pane = PaneOf(key)) pane->UpdateRemoteVideo();
}

void CUIChatContainerWnd::SetPartnerPortrait(const std::string& key, bool portrait) {
  if (IChatCallPane* pane = PaneOf(key)) pane->SetPartnerPortrait(portrait);
}

void CUIChatContainerWnd::OnPeerRotate(const std::string& key, const std::string& word) {
  if (IChatCallPane* pane = PaneOf(key)) pane->OnPeerRotate(word);
}

void CUIChatContainerWnd::OnPeerInactive(const std::string& key, const std::string& word) {
  if (IChatCallPane* pane = PaneOf(key)) pane->OnPeerInactive(word);
}

void CUIChatContainerWnd::ShowInvitation(const std::string& caller, bool video) {
  if (!popup_) return;
  popup_->SetCaller(caller, video);
  popup_->LayoutText(this);
}

void CUIChatContainerWnd::HideInvitation() {
  if (popup_) popup_->Hide();
}

// The windows are collected under the lock but called outside it, so a call that leads back to
// FindChat does not block on chatLock_.
void CUIChatContainerWnd::StopVoiceMessages(bool cancelRecordings) {
  std::vector<CUIChatWnd*> chats;
  {
    std::lock_guard<std::mutex> hold(chatLock_);
    for (auto& [key, chat] : chats_) chats.push_back(chat.get());
  }
  for (CUIChatWnd* chat : chats)
    if (chat->Input()) chat->Input()->StopVoiceMessages(cancelRecordings);
}

// A hook in the context replaces the message box. The box is modal, so the caller waits here while
// its message loop runs.
void CUIChatContainerWnd::Inform(const std::string& text) {
  if (context_.inform) {
    context_.inform(text);
    return;
  }
  CMsgBox(text, mfc::MB_OK, m_hWnd).DoModal();
}

bool CUIChatContainerWnd::AskYesNo(const std::string& text) {
  if (context_.askYesNo) return context_.askYesNo(text);
  // Any answer but Yes counts as no, including a box that is simply closed.
  return CMsgBox(text, mfc::MB_YESNO, m_hWnd).DoModal() == ui::IDYES;
}

// The old timer is stopped first, so starting a running ring begins a full new period. Without a
// window there is nothing to stop or start.
void CUIChatContainerWnd::SetRingTimer(unsigned id, bool run) {
  if (!m_hWnd) return;
  KillTimer(id);
  if (run) SetTimer(id, ChatCalls::kRingPeriodMs);
}

void CUIChatContainerWnd::OnTimer(UINT_PTR id) {
  // The two ring timers belong to the calls; other ids go on to the base class.
  if (id == ChatCalls::kOutgoingRingTimer || id == ChatCalls::kIncomingRingTimer) {
    calls_->OnRingTimer(static_cast<unsigned>(id));
    return;
  }
  CWnd::OnTimer(id);
}
