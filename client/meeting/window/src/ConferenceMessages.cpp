// The meeting window on the UI thread: the queue records of its events, its
// timers, its title-bar buttons, its layout, the painted title and the
// title's information tooltip.
#include <cstdlib>
#include <memory>

#include "gdi/DC.h"
#include "meetingwindow/ConferenceContainerWnd.h"
#include "meetingwindow/MeetingAccounts.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"

namespace {

// Gives screen coordinates, or an all-zero rectangle for a null handle. Callers that place things
// inside the window convert it with ScreenToClient.
gdi::RECT WindowRectOf(HWND hwnd) {
  gdi::RECT r{};
  if (hwnd != nullptr) ui::GetWindowRect(hwnd, &r);
  return r;
}

// Matches whole words exactly, case included. Words outside the table make OnUICommandRecord do
// nothing.
bool IsVideoCommandWord(const std::string& word) {
  static const char* const kWords[] = {"cmd_video_orientation_portrait",
                                       "cmd_video_orientation_landscape",
                                       "cmd_video_rotate_angle_0",
                                       "cmd_video_rotate_angle_90",
                                       "cmd_video_rotate_angle_180",
                                       "cmd_video_rotate_angle_270",
                                       "cmd_video_inactive",
                                       "cmd_video_active"};
  for (const char* w : kWords)
    if (word == w) return true;
  return false;
}

// Takes over an object whose address travelled in lParam, so it is deleted when the case ends,
// whichever way it ends. The sender must have made it with new as exactly this type and must not
// touch it afterwards. A zero lParam gives an empty pointer, which callers check.
template <typename T>
std::unique_ptr<T> Take(LPARAM lParam) {
  return std::unique_ptr<T>(reinterpret_cast<T*>(lParam));
}

// The array form releases with delete[], so the sender must have used new std::string[]. The cases
// below read entries 0 and 1, so the array needs at least two.
std::unique_ptr<std::string[]> TakeTexts(LPARAM lParam) {
  return std::unique_ptr<std::string[]>(reinterpret_cast<std::string*>(lParam));
}

}  // namespace

// Handles the records queued for the window's own thread. What wParam and lParam mean depends on
// the record: numbers for some, an owned heap object for others. A new record that carries a
// pointer must be taken over here, or it leaks.
bool CUIConferenceContainerWnd::OnUserMessage(ui::MSG msg) {
  const WPARAM wParam = msg.wParam;
  const LPARAM lParam = msg.lParam;
  switch (msg.message) {
    case kLayoutRecord: {
      // Layout records matter only while the window follows the spokesman; otherwise the user's
      // own layout stays.
      if (!ShouldFollowSpokesman()) break;
      const auto content = static_cast<meeting::MeetingServiceType>(lParam);
      if (static_cast<meeting::MeetingLayout>(wParam) == meeting::MeetingLayoutDefault) {
        // Leaving full screen takes the whole record: the pane is not switched in the same step,
        // even if the content names the other one.
        if (FullScreenVisible()) {
          services_.fullScreen->ExitFullScreen(1);
        } else if (content == meeting::MeetingServiceChat) {
          ShowChatPane();
        } else if (content == meeting::MeetingServiceWhiteBoard) {
          ShowWhiteboardPane();
        }
      } else if (static_cast<meeting::MeetingLayout>(wParam) == meeting::MeetingLayoutFullScreen) {
        ShowFullScreen(true, content == meeting::MeetingServiceVideo);
      }
      break;
    }
    case kSpokesmanRecord: {
      auto account = Take<std::string>(lParam);
      OnSpokesmanRecord(account ? *account : std::string());
      break;
    }
    case kSpokesmanPresence:
      OnSpokesmanPresenceRecord(wParam == 1);
      break;
    case kVideoLayoutRecord: {
      // The list is owned from here on. A missing list is treated as an empty order.
      std::unique_ptr<std::list<int>> order(reinterpret_cast<std::list<int>*>(lParam));
      m_videoList->ApplyLayout(static_cast<meeting::VideoLayoutType>(wParam),
                               order ? *order : std::list<int>());
      break;
    }
    case kMeetingEndedRecord:
      OnMeetingEndedRecord();
      break;
    case kOwnAudioRecord:
      m_layerNotice.ShowText(wParam == 1 ? "麦克风已开启" : "麦克风已关闭");
      break;
    case kMemberAudioRecord: {
      auto account = Take<std::string>(lParam);
      OnMemberAudioRecord(static_cast<int>(wParam), account ? *account : std::string());
      break;
    }
    case kMemberVideoRecord: {
      auto texts = TakeTexts(lParam);
      // Entry 0 is the account and entry 1 the position as text. Without texts both are empty,
      // which OnMemberVideoRecord reads as position 0.
      OnMemberVideoRecord(static_cast<int>(wParam), texts ? texts[0] : std::string(),
                          texts ? texts[1] : std::string());
      break;
    }
    case kVideoExchangeRecord:
      m_videoList->ExchangeVideos(static_cast<int>(wParam), static_cast<int>(lParam));
      break;
    case kRefreshRecord:
      OnRefreshRecord();
      break;
    case kUICommandRecord: {
      auto texts = TakeTexts(lParam);
      if (texts) OnUICommandRecord(texts[0], texts[1]);
      break;
    }
    // Updates the kept subject, which OnPaint draws through TitleText, as well as the hidden
    // label. The Invalidate makes the painted title follow.
    case kSubjectRecord: {
      auto subject = Take<std::string>(lParam);
      m_subject = subject ? *subject : std::string();
      SetTitleLabel(m_subject);
      Invalidate(false);
      break;
    }
    case kMainWindowMoved:
      PlaceNoticeBarAtBottom(false);
      break;
    default:
      break;
  }
  return true;
}

// The meeting's owner gets the button with the text for stopping control and its first flag set;
// others get the same button as a mere status text. Accounts are compared with SameAccount rather
// than by plain equality.
void CUIConferenceContainerWnd::ShowControlButtonForSpokesman() {
  const bool owner = SameAccount(m_whiteboardPane->OwnerAccount(), SelfAccount());
  if (owner) {
    SetControlButton("停止受控", true, true);
  } else {
    SetControlButton("正在受控...", false, true);
  }
}

// Moves the spokesman role from one member to another. For a change from A to B, A loses the flag,
// the text and m_spokesman change, B gains the flag, and then the window decides whether it is
// controlled. An empty account means there is no spokesman and ends the control.
void CUIConferenceContainerWnd::OnSpokesmanRecord(std::string account) {
  {
    // A new spokesman cancels a pause made under the previous one, so following starts afresh.
    os::PlainMutexLock hold(m_layoutLock);
    m_controlPaused = false;
  }
  ExitFullScreenIfVisible();
  // Must be read before SetSpokesmanText, because afterwards the question would be answered for
  // the new spokesman and the notice about losing the role could not be chosen.
  const bool wasSelf = IsSelfSpokesman();
  if (!m_spokesman.empty() && services_.setMemberFlag)
    services_.setMemberFlag(m_spokesman, MeetingMemberFlag::kSpokesman, false);
  SetSpokesmanText(account);
  if (!m_spokesman.empty() && services_.setMemberFlag)
    services_.setMemberFlag(m_spokesman, MeetingMemberFlag::kSpokesman, true);
  // Control needs a spokesman who is somebody else and can be followed. If one of these fails, the
  // window is released and the button goes back to its idle state.
  if (!m_spokesman.empty() && !IsSelfSpokesman() && CanFollowSpokesman()) {
    SetControlledUI(true);
    ShowControlButtonForSpokesman();
  } else {
    SetControlledUI(false);
    SetControlButton("正在受控...", false, false);
  }
  // A new spokesman publishes the own layout at once, so followers need not wait for the next
  // change.
  if (IsSelfSpokesman()) {
    PublishLayout();
    m_layerNotice.ShowText("您已成为主讲人");
  } else if (wasSelf) {
    m_layerNotice.ShowText("您的主讲人身份已被取消");
  }
}

// Reacts to the spokesman coming or going while the role stays the same. Control resumes only for
// another member's desktop client; in the other cases, including a spokesman who has left, the
// window is released. Full screen is left either way.
void CUIConferenceContainerWnd::OnSpokesmanPresenceRecord(bool joined) {
  if (joined && !m_spokesman.empty() && !IsSelfSpokesman() && IsSpokesmanOnDesktop()) {
    SetControlledUI(true);
    ShowControlButtonForSpokesman();
  } else {
    SetControlledUI(false);
    SetControlButton("正在受控...", false, false);
  }
  ExitFullScreenIfVisible();
}

// Puts the window into its ended state but keeps it open: the meeting id stays, input is switched
// off and TitleText starts to add its ended suffix. The full reset is left to CleanUp.
void CUIConferenceContainerWnd::OnMeetingEndedRecord() {
  m_disconnectNotice.ShowWindow(ui::SW_HIDE);
  m_videoList->SetMeetingEnded(true);
  if (HWND grid = m_videoList->Window()) ui::InvalidateRect(grid, nullptr, false);
  m_inMeeting = false;
  if (m_chatWnd.m_hWnd) m_chatWnd.EnableInput(false);
  m_whiteboardPane->SetMeetingRunning(false);
  // Nothing is read or synchronised for an ended meeting.
  m_whiteboardPane->HideWaitText();
  ExitFullScreenIfVisible();
  SetControlButton("正在受控...", false, false);
  SetSpokesmanText("");
  SetControlledUI(false);
  if (services_.ownCameraIdle) services_.ownCameraIdle();
  m_videoList->ClearCells();
  // Posted rather than called, so the grid lays itself out afresh after this handler has returned.
  if (HWND grid = m_videoList->Window()) ui::PostMessage(grid, ui::WM_SIZE, 0, 0);
  // The worker must be finished before the level is set to 2 below. A pass still under way could
  // otherwise overwrite it with a last measured level.
  StopSpeedWorkerAndWait();
  if (services_.setOwnSignal) services_.setOwnSignal(2);
  if (m_videoList->SignalLevel() != 2) m_videoList->SetSignalLevel(2);
  Invalidate(false);
}

// The member flag is set when the microphone is open, while the own microphone callback and the
// button take the opposite sense. An opened own microphone therefore passes true to the first and
// false to the other two.
void CUIConferenceContainerWnd::OnMemberAudioRecord(int status, const std::string& account) {
  if (account.empty()) return;
  const bool open = status == meeting::AudioStatusOpened;
  if (services_.setMemberFlag) services_.setMemberFlag(account, MeetingMemberFlag::kAudio, open);
  if (SameAccount(account, SelfAccount())) {
    if (services_.setOwnMicrophone) services_.setOwnMicrophone(!open);
    m_videoList->SetMicrophoneButton(true, !open);
  }
}

void CUIConferenceContainerWnd::OnMemberVideoRecord(int status, const std::string& account,
                                                    const std::string& positionText) {
  // Empty or non-numeric text gives 0, the position that for the own account stands for the own
  // camera button.
  const int position = std::atoi(positionText.c_str());
  const bool open = status == meeting::VideoStatusOpened;
  if (!account.empty() && services_.setMemberFlag)
    services_.setMemberFlag(account, MeetingMemberFlag::kVideo, open);
  // The own camera at position 0 has no cell to fill here, so only its switch and button follow.
  // The own account at another position goes on like other members.
  if (SameAccount(account, SelfAccount()) && position == 0) {
    if (services_.setOwnCamera) services_.setOwnCamera(!open);
    m_videoList->SetCameraButton(true, !open);
    return;
  }
  // For a member at position 3, opening passes window 3 and shows the account in cell 3. Closing
  // passes window 0 and gives cell 3 an empty account, which clears it.
  if (!account.empty() && services_.setMemberVideoWindow)
    services_.setMemberVideoWindow(account, open ? position : 0);
  m_videoList->ShowMemberVideo(position, open ? account : std::string());
}

// Shows the reconnect bar for the pane now in view, so a lost chat connection is not reported
// while the whiteboard is open, and the other way round. Changing panes therefore needs another
// refresh to bring the right notice.
void CUIConferenceContainerWnd::OnRefreshRecord() {
  if (!m_inMeeting) {
    m_disconnectNotice.ShowWindow(ui::SW_HIDE);
    return;
  }
  const bool boardShown = GetCurrentPaneName() == "eboard";
  if (boardShown && m_whiteboardClosed.load()) {
    m_disconnectNotice.SetText("白板网络断开重连中...");
    m_disconnectNotice.ShowWindow(ui::SW_SHOWNOACTIVATE);
    HWND board = m_whiteboardPane->Window();
    // In full screen the bar has to lie at the bottom of the screen, above the topmost board.
    // Relayout would place it at the bottom of this window instead.
    if (FullScreenVisible() && board != nullptr && ui::IsWindowVisible(board)) {
      const int w = ui::GetSystemMetrics(ui::SM_CXSCREEN);
      const int h = ui::GetSystemMetrics(ui::SM_CYSCREEN);
      m_disconnectNotice.SetPosition(ui::HWND_TOPMOST, 0, h - CSessionDisconnectNotifyWnd::kHeight,
                                     w, ui::SWP_NOACTIVATE);
    } else {
      Relayout();
    }
    return;
  }
  if (!boardShown && m_chatClosed.load()) {
    m_disconnectNotice.SetText("文字聊天网络断开重连中...");
    m_disconnectNotice.ShowWindow(ui::SW_SHOWNOACTIVATE);
    Relayout();
    return;
  }
  // Hidden before Relayout, because OnSize keeps room for the bar as long as it is visible.
  m_disconnectNotice.ShowWindow(ui::SW_HIDE);
  Relayout();
}

void CUIConferenceContainerWnd::OnUICommandRecord(const std::string& sender,
                                                  const std::string& word) {
  if (IsVideoCommandWord(word)) m_videoList->ApplyVideoCommand(sender, word);
}

// ---- timers and buttons

void CUIConferenceContainerWnd::OnTimer(UINT_PTR id) {
  switch (id) {
    // Compares the grid's visibility with the last known state and tells the manager about changes
    // alone, so the 100 ms polling does not send a request on every tick.
    case kVisibilityTimer: {
      HWND grid = m_videoList->Window();
      const bool visible = grid != nullptr && ui::IsWindowVisible(grid);
      if (visible != m_videoListVisible) {
        m_videoListVisible = visible;
        const meeting::MID mid(m_meetingId);
        WithManager([&](meeting::MeetingManager* m) { m->SetVideoRecvStatus(mid, visible); });
      }
      return;
    }
    case kServiceLostTimer:
      // The timer repeats until killed, so it goes before the message and the leave. Otherwise the
      // loss could be handled a second time.
      KillTimer(id);
      Inform("会议服务中断，会议已结束");
      m_whiteboardPane->Leave(true);
      m_waitBox.SetTitle("正在离开会议...");
      m_waitBox.ShowDialog(true);
      StartLeaveWorker();
      return;
    case kChatActiveTimer:
      KillTimer(id);
      if (m_chatWnd.m_hWnd) m_chatWnd.EnableInput(true);
      return;
    // CleanUp kills the timer it was called for, and the flag tells it which of the two that is. A
    // wrong flag would leave the timer running.
    case kLeftTimer:
    case kEndedTimer:
      CleanUp(id == kLeftTimer);
      return;
    case kTakeUpTimer:
      TakeUpMeeting();
      return;
    // The one-shot highlight is set on both the whiteboard's own chat button and the tab strip,
    // which TakeUpMeeting resets together.
    case kChatHighlightTimer:
      KillTimer(id);
      m_whiteboardPane->HighlightChat(true);
      if (m_paneTabs.m_hWnd) m_paneTabs.HighlightChatTab(true);
      return;
    // Reads the board history once, 100 ms after TakeUpMeeting, so the window and its wait text
    // can appear first.
    case kBoardSyncTimer:
      KillTimer(id);
      m_whiteboardPane->SyncHistory();
      return;
    default:
      CUIWnd::OnTimer(id);
  }
}

bool CUIConferenceContainerWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word of wParam holds the control's id; the high word is a notification code and is
  // ignored.
  switch (static_cast<int>(wParam & 0xFFFF)) {
    case kMembersButton:
      if (services_.openMembersMenu) {
        HWND b = GetDlgItem(kMembersButton);
        // The menu opens at the button's lower left corner, given in screen coordinates.
        gdi::RECT r = WindowRectOf(b);
        services_.openMembersMenu(r.left, r.bottom);
      }
      return true;
    case kControlButton:
      SetControlledMode(!IsControlPaused());
      return true;
    case kVideoButton:
      // While the window follows the spokesman the video list is not the user's to toggle, but the
      // click still counts as handled.
      if (!ShouldFollowSpokesman()) m_videoList->Toggle();
      return true;
    default:
      return CUIWnd::OnCommand(wParam, lParam);
  }
}

// ---- layout and painting

void CUIConferenceContainerWnd::Relayout() {
  if (!m_hWnd) return;
  const gdi::RECT client = GetClientRect();
  OnSize(0, client.right - client.left, client.bottom - client.top);
}

// The bar is positioned in screen coordinates across the full width of the window's frame, so it
// has to be placed again when the main window moves as well as on resizing. It does not take the
// focus.
void CUIConferenceContainerWnd::PlaceNoticeBarAtBottom(bool topmost) {
  if (!m_disconnectNotice.m_hWnd || !m_hWnd) return;
  const gdi::RECT r = GetWindowRect();
  m_disconnectNotice.SetPosition(topmost ? ui::HWND_TOPMOST : ui::HWND_NOTOPMOST, r.left,
                                 r.bottom - CSessionDisconnectNotifyWnd::kHeight, r.right - r.left,
                                 ui::SWP_NOACTIVATE | ui::SWP_NOZORDER);
}

// Works from top to bottom: video grid, tab strip, then the panes, with top carrying the first
// free line from one to the next. Each piece may be absent, and then it takes no height. The title
// is placed last because it ends where the centred control button starts.
void CUIConferenceContainerWnd::OnSize(UINT type, int cx, int cy) {
  CUIWnd::OnSize(type, cx, cy);
  int top = 0;
  HWND grid = m_videoList->Window();
  if (grid != nullptr && !m_videoFloated) {
    // Suggests 22.5 percent of the height below the 27-pixel title bar. For cy 627 that is 600 *
    // 45 / 200 = 135; multiplying first keeps the integer division from losing the fraction.
    // HeightFor has the last word, since it also knows the width.
    const int height = m_videoList->HeightFor((cy - 27) * 45 / 200, cx - 38);
    ui::MoveWindow(grid, 19, 27, cx - 38, height, true);
    top = 27 + height;
  }
  int keptBottom = 0;
  if (m_disconnectNotice.m_hWnd) {
    PlaceNoticeBarAtBottom(false);
    if (m_disconnectNotice.IsWindowVisible()) keptBottom = CSessionDisconnectNotifyWnd::kHeight;
  }
  // The tab strip above both panes, the current one below it.
  if (m_paneTabs.m_hWnd) {
    m_paneTabs.MoveWindow(gdi::RECT{0, top, cx, top + 26}, true);
    top += 26;
  }
  if (HWND board = m_whiteboardPane->Window())
    ui::MoveWindow(board, 0, top, cx, std::max(0, cy - top), true);
  // A visible bar takes its height from the bottom of the chat, so the input box is not covered.
  // The maximum keeps the rectangle from turning over in a very low window.
  if (m_chatWnd.m_hWnd)
    m_chatWnd.MoveWindow(gdi::RECT{0, top, cx, std::max(top, cy - keptBottom)}, true);
  HWND control = GetDlgItem(kControlButton);
  gdi::RECT controlRect{};
  if (control != nullptr) {
    controlRect = WindowRectOf(control);
    ScreenToClient(&controlRect);
    const int w = controlRect.right - controlRect.left;
    // Centres the button while keeping its size and height: with cx 800 and a width of 100 it
    // starts at 350, so the title may reach up to 340.
    const int left = (cx - w) / 2;
    controlRect = gdi::RECT{left, controlRect.top, left + w, controlRect.bottom};
    ui::MoveWindow(control, controlRect.left, controlRect.top, w,
                   controlRect.bottom - controlRect.top, true);
  }
  if (HWND title = GetDlgItem(kTitleLabel); title != nullptr && control != nullptr) {
    gdi::RECT r = WindowRectOf(title);
    ScreenToClient(&r);
    // In a narrow window the button may lie left of the title's start; the title then gets width
    // 0, not a negative one, and OnPaint skips it.
    r.right = std::max(r.left, controlRect.left - 10);
    ui::MoveWindow(title, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    m_titleRect = r;
  }
  // The grid ends 19 pixels before the right edge, and this 17-pixel button sits in the margin
  // beside it.
  if (HWND video = GetDlgItem(kVideoButton)) ui::MoveWindow(video, cx - 19, 29, 17, 17, true);
}

// Builds the painted title from the present state, so both suffixes come and go by themselves. A
// change of subject, type or meeting state needs only a repaint.
std::string CUIConferenceContainerWnd::TitleText() const {
  std::string text = m_subject;
  if (m_meetingType != 1) text += "(免费)";
  if (!m_inMeeting) text += " - 已结束";
  return text;
}

void CUIConferenceContainerWnd::SetTitleLabel(const std::string& text) {
  // In a label's text a single ampersand marks a shortcut letter and vanishes, so it is escaped.
  // OnPaint draws the unescaped text and uses DT_NOPREFIX for the same purpose.
  if (HWND title = GetDlgItem(kTitleLabel)) ui::SetWindowText(title, EscapeAmpersands(text));
}

// The base class paints first, and the background strip and the title are drawn over its result
// through a separate device context. That context must be released on the way out, so do not add a
// return after it has been obtained.
void CUIConferenceContainerWnd::OnPaint() {
  CUIWnd::OnPaint();
  ui::HDC dc = ui::GetDC(m_hWnd);
  if (!dc) return;
  HWND grid = m_videoList->Window();
  // Fills the band beside the docked grid: as tall as the grid but as wide as the client area, so
  // the 19-pixel margins are covered too. A floated grid leaves no band to fill.
  if (m_videoBackground && grid != nullptr && !m_videoFloated) {
    gdi::RECT g = WindowRectOf(grid);
    ScreenToClient(&g);
    const gdi::RECT client = GetClientRect();
    dc->DrawBitmap(*m_videoBackground, client.left, g.top, client.right - client.left,
                   g.bottom - g.top, nullptr);
  }
  if (m_titleRect.right > m_titleRect.left && m_titleRect.bottom > m_titleRect.top) {
    dc->SelectFont(m_titleFont);
    dc->SetBkMode(gdi::TRANSPARENT);
    dc->SetTextColor(gdi::RGB(230, 230, 235));
    dc->DrawText(TitleText(), m_titleRect,
                 gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT | gdi::DT_END_ELLIPSIS |
                     gdi::DT_NOPREFIX);
  }
  ui::ReleaseDC(m_hWnd, dc);
}

void CUIConferenceContainerWnd::OnMouseMove(UINT flags, gdi::POINT point) {
  CUIWnd::OnMouseMove(flags, point);
  // A leave request is good for one WM_MOUSELEAVE, so it is made once per visit of the pointer and
  // again after OnMouseLeave has reset the flag.
  if (m_mouseTracking == 0) {
    ui::TRACKMOUSEEVENT tme;
    tme.dwFlags = ui::TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    ui::TrackMouseEvent(&tme);
    m_mouseTracking = 1;
  }
  // The right and bottom edges do not belong to the rectangle, so an empty title rectangle
  // contains no point.
  const bool inside = point.x >= m_titleRect.left && point.x < m_titleRect.right &&
                      point.y >= m_titleRect.top && point.y < m_titleRect.bottom;
  // The flag makes the tooltip react to crossing the title's edge, not to each movement. The
  // information text is fetched on entry and stays as it was until the pointer comes back.
  if (inside && !m_infoTipShown) {
    m_infoTipShown = true;
    ui::InvalidateRect(m_hWnd, &m_titleRect, false);
    m_infoTooltip.text = GetConferenceInfoText();
    m_infoTooltip.Popup();
  } else if (!inside && m_infoTipShown) {
    m_infoTipShown = false;
    ui::InvalidateRect(m_hWnd, &m_titleRect, false);
    m_infoTooltip.HideNow();
  }
}

// A pointer that leaves the window straight from the title sends no further move, so the tooltip
// has to be closed here as well.
void CUIConferenceContainerWnd::OnMouseLeave() {
  m_mouseTracking = 0;
  m_infoTipShown = false;
  ui::InvalidateRect(m_hWnd, &m_titleRect, false);
  m_infoTooltip.HideNow();
}
