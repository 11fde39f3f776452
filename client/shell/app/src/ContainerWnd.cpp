/*
 * Keeps two full-size hosts in one container window, one for chats and one for meetings. The chat
 * host is made with the container, the meetings host on the first call of GetConferenceContainer.
 * When MakeMainPane supplies no pane, an empty window takes its place, so callers still get a
 * handle. SuspendChatHost and RestoreChatHost swap the two and share the remembered visibility of
 * the chat host.
 */
#include "app/ContainerWnd.h"

std::unique_ptr<CWnd> MakeEmptyHost(HWND parent, const gdi::RECT& rect, int id,
                                    std::string_view title, bool visible) {
  auto host = std::make_unique<CWnd>();
  // The colour of the skin's panes, so an empty host looks like one.
  const std::string cls = CWnd::RegisterWndClass(0, nullptr, gdi::RGB(42, 42, 47));
  const ui::DWORD style = ui::WS_CHILD | ui::WS_CLIPCHILDREN | (visible ? ui::DWORD{ui::WS_VISIBLE} : ui::DWORD{0});
  if (!host->CreateEx(0, cls, title, style, rect, parent, static_cast<UINT>(id))) return nullptr;
  return host;
}

CUIContainerWnd::CUIContainerWnd(HWND parent, IMainFrame& frame) : CUIWnd(parent), frame_(frame) {}

CUIContainerWnd::~CUIContainerWnd() = default;

int CUIContainerWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  const gdi::RECT empty{};
  chatPane_ = MakeMainPane(MainPaneKind::kChatHost, frame_);
  if (chatPane_) {
    if (!chatPane_->CreatePane(m_hWnd, empty, 0)) return -1;
    // The chat host is made hidden; the chat windows show it.
    ui::ShowWindow(chatPane_->PaneWindow(), ui::SW_HIDE);
  } else {
    chatStandIn_ = MakeEmptyHost(m_hWnd, empty, 0, "Chat Container Wnd", false);
    if (!chatStandIn_) return -1;
  }
  return 0;
}

HWND CUIContainerWnd::ChatHost() const {
  if (chatPane_) return chatPane_->PaneWindow();
  return chatStandIn_ ? chatStandIn_->m_hWnd : nullptr;
}

// state_ is 0 while the host is being made, 1 once it stands and -1 after a failure. A failure
// leaves meeting_ null, so the next call tries again.
HWND CUIContainerWnd::GetConferenceContainer() {
  if (meeting_) return meeting_;
  state_ = 0;
  const gdi::RECT empty{};
  meetingPane_ = MakeMainPane(MainPaneKind::kMeetings, frame_);
  if (meetingPane_) {
    if (meetingPane_->CreatePane(m_hWnd, empty, 0)) {
      meeting_ = meetingPane_->PaneWindow();
      ui::ShowWindow(meeting_, ui::SW_HIDE);
    } else {
      meetingPane_.reset();
    }
  } else {
    meetingStandIn_ = MakeEmptyHost(m_hWnd, empty, 0, "Conference Container Wnd", false);
    if (meetingStandIn_) meeting_ = meetingStandIn_->m_hWnd;
  }
  if (!meeting_) {
    state_ = -1;
    return nullptr;
  }
  const gdi::RECT client = GetClientRect();
  ui::MoveWindow(meeting_, 0, 0, client.right, client.bottom, true);
  state_ = 1;
  return meeting_;
}

// Pair each call with RestoreChatHost: a second suspend in a row would find the chat hidden
// already and overwrite the remembered visibility with false.
void CUIContainerWnd::SuspendChatHost() {
  if (!meeting_) return;
  HWND chat = ChatHost();
  chatWasVisible_ = chat && ui::IsWindowVisible(chat);
  if (chatWasVisible_) ui::ShowWindow(chat, ui::SW_HIDE);
  ui::ShowWindow(meeting_, ui::SW_SHOW);
}

void CUIContainerWnd::RestoreChatHost() {
  if (meeting_) ui::ShowWindow(meeting_, ui::SW_HIDE);
  if (chatWasVisible_) {
    if (HWND chat = ChatHost()) ui::ShowWindow(chat, ui::SW_SHOW);
  }
  chatWasVisible_ = false;
}

void CUIContainerWnd::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  // The meetings tab is placed last, so it lies above the chat host.
  for (HWND child : {ChatHost(), meeting_}) {
    // Either handle may be null, as the meetings host exists only once asked for.
    if (child && ui::IsWindow(child)) {
      ui::SetWindowPos(child, ui::HWND_TOP, 0, 0, cx, cy, ui::SWP_NOACTIVATE);
    }
  }
}

void CUIContainerWnd::OnDestroy() {
  CUIWnd::OnDestroy();
  if (meeting_ && ui::IsWindow(meeting_)) ui::SendMessage(meeting_, ui::WM_CLOSE, 0, 0);
  // Cleared at once, so no later call shows or sizes a closed window.
  meeting_ = nullptr;
  if (HWND chat = ChatHost(); chat && ui::IsWindow(chat)) ui::SendMessage(chat, ui::WM_CLOSE, 0, 0);
}
