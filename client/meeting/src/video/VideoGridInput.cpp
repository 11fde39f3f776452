// The grid's keys, clicks, context menu, queued messages and idle painting.

#include <algorithm>

#include "gdi/DC.h"
#include "meetingui/video/VideoGrid.h"
#include "meetingui/video/VideoText.h"

namespace {

// Plain ints, so that they compare directly with layout_ and can be passed to OrderLocked. The
// strip order doubles as the numbering for opened videos: RunMenuCommand sends a cell's place in
// it, counted from 1.
constexpr int kStripOrder = meeting::VideoLayout1;
constexpr int kSpeakerView = meeting::VideoLayout2;
constexpr int kEnlargeLayout = meeting::VideoLayout3;
constexpr int kGridView = meeting::VideoLayout4;

}  // namespace

// Returns the cell under a point, or 0 for none. Where rectangles overlap, last picks the highest
// cell number containing the point and its absence picks the lowest.
int CUIVideoList::CellAt(gdi::POINT pt, bool last) {
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  // An enlarged video answers for the whole window, so clicks beside its rectangle or over another
  // cell's old rectangle still reach it. Negative values of enlarged_ do not count here.
  if (enlarged_ > 0) return enlarged_;
  int found = 0;
  for (int c = 1; c <= 4; ++c) {
    if (!cells_[static_cast<size_t>(c)].rect.Contains(pt)) continue;
    found = c;
    if (!last) break;
  }
  return found;
}

// Returns true when the key is used up. Return is swallowed even when nothing can be enlarged.
// Escape works in two steps: with a video enlarged, the first press shrinks it and the next leaves
// the full screen, while Alt+F4 leaves at once.
bool CUIVideoList::HandleKey(UINT key, bool alt) {
  if (key == ui::VK_RETURN) {
    if (big_ && !host_->ShouldFollowSpokesman()) {
      int target = enlarged_ > 0 ? enlarged_ : 0;
      if (target == 0) {
        // Speaker view offers its main cell. Any other layout offers the first occupied cell in
        // grid order, so with cells 1 and 2 empty in the order 1, 2, 3, 4 the key enlarges cell 3.
        if (layout_ == kSpeakerView) {
          target = Order(meeting::VideoLayout2)[0];
        } else {
          for (int c : Order(meeting::VideoLayout4))
            if (!CellAccount(c).empty()) {
              target = c;
              break;
            }
        }
      }
      // An empty main cell needs no check here, since ToggleEnlarge returns at once when the
      // account is empty.
      if (target > 0) ToggleEnlarge(target, CellAccount(target));
    }
    return true;
  }
  if (!big_) return false;
  const bool escape = key == ui::VK_ESCAPE;
  const bool altF4 = key == ui::VK_F4 && alt;
  if (!escape && !altF4) return false;
  if (host_->ShouldFollowSpokesman()) {
    // Another member arranges the videos: only the owner may leave.
    if (host_->IsSelfOwner()) host_->ExitFullScreen();
    return true;
  }
  if (escape && CountOccupiedCells() > 0 && enlarged_ > 0) {
    ToggleEnlarge(enlarged_, CellAccount(enlarged_));
    return true;
  }
  SwitchToSpeakerView(false);
  return true;
}

void CUIVideoList::ClickAt(gdi::POINT pt) {
  if (layout_ != kSpeakerView) return;
  const int target = CellAt(pt, true);
  if (target > 0) ClickCell(target, CellAccount(target));
}

// Takes the lowest cell number under the pointer, unlike ClickAt, which takes the highest. Only a
// double click outside the cells leaves the full screen; on an empty cell ToggleEnlarge simply
// returns.
void CUIVideoList::DoubleClickAt(gdi::POINT pt) {
  const int target = CellAt(pt, false);
  if (host_->ShouldFollowSpokesman()) return;
  if (target > 0)
    ToggleEnlarge(target, CellAccount(target));
  else if (big_)
    SwitchToSpeakerView(false);
}

void CUIVideoList::ClickCell(int cell, const std::string& account) {
  if (host_->ShouldFollowSpokesman() || !big_) return;
  // The main cell is already in first place, so neither a new layout nor a message to the meeting
  // is needed.
  if (Order(meeting::VideoLayout2)[0] == cell) return;
  PromoteToMain(cell);
  // Only the spokesman's own click is passed on to the meeting; for other members the change of
  // place stays local.
  if (media_->MeetingRunning() && host_->IsSelfSpokesman())
    media_->SetVideoWindowPosition(meeting::VideoLayout2, account, 1);
}

// Swaps the cell with the main one and leaves the other two where they are: the order 1, 2, 3, 4
// with cell 3 promoted becomes 3, 2, 1, 4. A cell missing from the order changes nothing and
// causes no layout.
void CUIVideoList::PromoteToMain(int cell) {
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    std::array<int, 4>& speaker = OrderLocked(kSpeakerView);
    auto it = std::find(speaker.begin(), speaker.end(), cell);
    if (it == speaker.end()) return;
    std::iter_swap(speaker.begin(), it);
  }
  Layout(kAnimate);
}

// Does two jobs. Outside the full screen it enters the speaker view with the given cell as main
// video. In full screen it enlarges the cell, or shrinks it when it is the enlarged one already.
void CUIVideoList::ToggleEnlarge(int cell, const std::string& account) {
  if (account.empty() || cell < 1 || cell > 4) return;
  if (!big_) {
    {
      std::lock_guard<std::recursive_mutex> lock(cellLock_);
      std::array<int, 4>& speaker = OrderLocked(kSpeakerView);
      // Copied by value, so the strip keeps its own order. A strip of 1, 2, 3, 4 with cell 2
      // chosen gives the speaker order 2, 1, 3, 4, whatever order an earlier full screen left
      // behind.
      speaker = OrderLocked(kStripOrder);
      auto it = std::find(speaker.begin(), speaker.end(), cell);
      if (it != speaker.end()) std::iter_swap(speaker.begin(), it);
    }
    enlarged_ = 0;
    SwitchToSpeakerView(true);
    return;
  }
  // In speaker view only the main video may grow; a thumbnail has to be promoted first.
  if (layout_ == kSpeakerView && enlarged_ != cell && Order(meeting::VideoLayout2)[0] != cell)
    return;
  // The sign carries the state: a positive number is the enlarged cell, its negative the same cell
  // going back. Tests for enlarged_ > 0 therefore treat the shrinking cell as no longer enlarged,
  // while Layout can still tell which one it was.
  enlarged_ = enlarged_ == cell ? -cell : cell;
  Layout(kAnimate);
  if (media_->MeetingRunning() && host_->IsSelfSpokesman())
    media_->SetVideoWindowPosition(
        enlarged_ > 0 ? meeting::VideoLayout3 : static_cast<meeting::VideoLayoutType>(layout_),
        account, 1);
  // The toggle above leaves a value other than zero, because cell is 1 to 4. Zero is seen here
  // only if Layout has cleared it, which means that the video is back in its place.
  if (enlarged_ == 0) ResetExclusive();
}

void CUIVideoList::OnLayoutCommand(int command) {
  const int wanted = command == kSpeakerViewCommand ? kSpeakerView : kGridView;
  if (layout_ == wanted) return;
  // Turned negative rather than set to zero, as in ToggleEnlarge, so the layout that follows still
  // knows which cell has to go back.
  if (enlarged_ > 0) enlarged_ = -enlarged_;
  layout_ = wanted;
  Layout(0);
  // The first cell of the speaker order goes along for both layouts, so a switch to the grid also
  // names that member at position 1.
  if (media_->MeetingRunning() && host_->IsSelfSpokesman())
    media_->SetVideoWindowPosition(static_cast<meeting::VideoLayoutType>(wanted),
                                   CellAccount(Order(meeting::VideoLayout2)[0]), 1);
}

bool CUIVideoList::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  if (id == kSpeakerViewCommand || id == kGridViewCommand) {
    OnLayoutCommand(id);
    return true;
  }
  return CWnd::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------------------
// Context menu

std::vector<CUIVideoList::MenuItem> CUIVideoList::BuildContextMenu(gdi::POINT pt,
                                                                   int* clickedCell) {
  int clicked = 0, occupied = 0;
  // Slot 0 stays empty and stands for a click outside the cells. Indexing with clicked is thus
  // valid for 0 to 4 and then yields an empty account.
  std::array<std::string, 5> accounts;
  {
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    for (int c = 1; c <= 4; ++c) {
      accounts[static_cast<size_t>(c)] = cells_[static_cast<size_t>(c)].account;
      if (clicked == 0 && cells_[static_cast<size_t>(c)].rect.Contains(pt)) clicked = c;
      occupied += Occupied(c) ? 1 : 0;
    }
    // The enlarged video lies over the others, so it wins over a lower-numbered cell whose
    // rectangle also contains the point.
    if (enlarged_ > 0 && cells_[static_cast<size_t>(enlarged_)].rect.Contains(pt))
      clicked = enlarged_;
  }
  if (clickedCell) *clickedCell = clicked;
  const bool controlled = host_->ShouldFollowSpokesman();
  const bool speakerShown = big_ && layout_ == kSpeakerView;
  std::vector<MenuItem> menu;
  const std::map<std::string, int> members = host_->Members();
  if (host_->IsSelfOwner() && !members.empty()) {
    MenuItem open;
    open.text = "打开视频";
    auto shown = [&](const std::string& a) {
      return std::find(accounts.begin() + 1, accounts.end(), a) != accounts.end();
    };
    // Ids run on from kMenuOpenVideo across all groups of the submenu, so the third entry gets
    // kMenuOpenVideo + 2. RunMenuCommand finds the account by that id, which is why each item
    // carries its own.
    auto add = [&](const std::string& account, std::string text, bool enabled, bool coloured,
                   bool checked) {
      MenuItem item;
      item.id = kMenuOpenVideo + static_cast<int>(open.items.size());
      item.text = std::move(text);
      item.enabled = enabled;
      item.coloured = coloured;
      item.checked = checked;
      item.account = account;
      open.items.push_back(std::move(item));
    };
    // Members in state 1 without a cell come first. They are greyed only when the click hit no
    // cell and all four are occupied, as there is then neither a free cell nor a chosen one to
    // replace.
    for (const auto& [account, state] : members)
      if (state == 1 && !shown(account))
        add(account, Utf8Of(host_->DisplayName(account)), !(clicked == 0 && occupied == 4), false,
            false);
    // Videos open in other cells can be moved to the clicked one. That needs a clicked cell and is
    // barred in the full-screen speaker view, where RunMenuCommand looks for a free cell instead
    // of taking the clicked one.
    for (int c = 1; c <= 4; ++c) {
      const std::string& a = accounts[static_cast<size_t>(c)];
      if (a.empty() || a == accounts[static_cast<size_t>(clicked)]) continue;
      add(a, Utf8Of(host_->DisplayName(a)) + " (已开)", !(clicked == 0 || speakerShown), true,
          false);
    }
    if (clicked != 0 && !accounts[static_cast<size_t>(clicked)].empty()) {
      const std::string& a = accounts[static_cast<size_t>(clicked)];
      add(a, Utf8Of(host_->DisplayName(a)) + " (已开)", false, true, true);
    }
    for (const auto& [account, state] : members)
      if (state != 1) add(account, Utf8Of(host_->DisplayName(account)), false, false, false);
    menu.push_back(std::move(open));
    MenuItem close;
    close.id = kMenuCloseVideo;
    close.text = "关闭视频";
    close.enabled = clicked != 0 && !accounts[static_cast<size_t>(clicked)].empty();
    menu.push_back(std::move(close));
    menu.push_back(MenuItem{});
  }
  MenuItem full;
  full.id = kMenuFullScreen;
  full.text = big_ ? "退出全屏" : "全屏";
  full.enabled = occupied > 0 && !controlled;
  menu.push_back(std::move(full));
  menu.push_back(MenuItem{});
  MenuItem names;
  names.id = kMenuNames;
  names.text = showNames_ ? "隐藏名称" : "显示名称";
  names.enabled = occupied > 0;
  menu.push_back(std::move(names));
  if (!big_ && host_->CanFloat()) {
    MenuItem floating;
    floating.id = kMenuFloat;
    floating.text = host_->IsFloated() ? "还原视频窗口" : "弹出视频窗口";
    menu.push_back(std::move(floating));
  }
  return menu;
}

// Carries out a choice from the menu that BuildContextMenu returned. It needs that same list and
// clicked cell, because ids of the open entries mean nothing without them.
void CUIVideoList::RunMenuCommand(int id, int clickedCell, const std::vector<MenuItem>& menu) {
  const bool running = media_->MeetingRunning();
  if (id == kMenuFullScreen) {
    // Asked again although the entry was greyed when the menu was built: the answer may have
    // changed while the menu stood open.
    if (host_->ShouldFollowSpokesman()) return;
    if (big_)
      SwitchToSpeakerView(false);
    else
      EnterSpeakerView();
  } else if (id == kMenuFloat) {
    if (!big_) host_->ToggleFloat();
  } else if (id == kMenuNames) {
    if (!running) return;
    showNames_ = !showNames_;
    // Labels go out for all four cells, with an empty text for a free cell or for hidden names, so
    // that old names are wiped. The size follows each cell's current width.
    for (int c = 1; c <= 4; ++c) {
      const std::string account = CellAccount(c);
      const gdi::RECT r = CellRect(c);
      media_->SetVideoName(
          c, !account.empty() && showNames_ ? host_->DisplayName(account) : std::wstring(), L"宋体",
          videogrid::LabelSize(r.Width()));
    }
  } else if (id == kMenuCloseVideo) {
    const std::string account = CellAccount(clickedCell);
    if (account.empty()) return;
    if (media_->EnableVideo(account, false) != 0) host_->ShowMessage("关闭视频失败.");
  } else if (id >= kMenuOpenVideo) {
    std::string account;
    for (const MenuItem& top : menu)
      for (const MenuItem& item : top.items)
        if (item.id == id) account = item.account;
    if (account.empty() || account == CellAccount(clickedCell)) return;
    int target = clickedCell;
    std::array<int, 4> strip;
    {
      std::lock_guard<std::recursive_mutex> lock(cellLock_);
      strip = OrderLocked(kStripOrder);
      const bool speakerShown = big_ && layout_ == kSpeakerView;
      // The clicked cell is the target unless the click hit none or the full-screen speaker view
      // is up; then the first free cell in the displayed order is taken. With no free cell the
      // target stays as it was, and 0 ends the command below.
      if (clickedCell == 0 || speakerShown) {
        const std::array<int, 4> shown = speakerShown ? OrderLocked(kSpeakerView) : strip;
        for (int c : shown)
          if (!Occupied(c)) {
            target = c;
            break;
          }
      }
    }
    auto at = std::find(strip.begin(), strip.end(), target);
    if (target == 0 || at == strip.end()) return;
    // The meeting wants a place in the strip, not a cell number. With the strip order 2, 1, 3, 4
    // and cell 1 as target, the position sent is 2.
    const int position = 1 + static_cast<int>(at - strip.begin());
    if (media_->SetVideoWindowPosition(meeting::VideoLayout1, account, position) != 0)
      host_->ShowMessage("打开视频失败.");
  }
}

void CUIVideoList::ShowContextMenu(gdi::POINT pt) {
  int clicked = 0;
  const std::vector<MenuItem> menu = BuildContextMenu(pt, &clicked);
  const int chosen = TrackVideoMenu(menu, m_hWnd, kOpenColour);
  if (chosen > 0) RunMenuCommand(chosen, clicked, menu);
}

// ---------------------------------------------------------------------------
// Messages

LRESULT CUIVideoList::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kRelayout:
      Layout(static_cast<int>(wParam));
      return 0;
    case kPromote:
      PromoteToMain(static_cast<int>(wParam));
      return 0;
    case kSpotlight: {
      // The spotlight has a place to go only in the full-screen speaker view or while a video is
      // enlarged; in the plain grid and the strip it is ignored.
      if (!big_ || !(layout_ == kSpeakerView || enlarged_ != 0)) return 0;
      int cell = 0;
      {
        std::lock_guard<std::recursive_mutex> lock(cellLock_);
        for (int c = 1; c <= 4; ++c)
          if (!spotlight_.empty() && cells_[static_cast<size_t>(c)].account == spotlight_) cell = c;
      }
      if (cell == 0) return 0;
      PromoteToMain(cell);
      // PromoteToMain has laid the cells out with the old enlarged cell still set. The second
      // layout, without animation, puts the new speaker in its place.
      if (enlarged_ != 0) {
        enlarged_ = cell;
        Layout(0);
      }
      return 0;
    }
    case ui::WM_KEYDOWN:
      // Posted by the grid itself when its last video closed.
      if (HandleKey(static_cast<UINT>(wParam), false)) return 0;
      break;
    default:
      break;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

bool CUIVideoList::PreTranslateMessage(MSG* msg) {
  // Messages for child windows and the toolbar pass through here too; only those addressed to the
  // grid itself may act as its keys and clicks.
  if (msg->hwnd != m_hWnd) return CWnd::PreTranslateMessage(msg);
  switch (msg->message) {
    case ui::WM_KEYDOWN:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_MBUTTONDOWN:
    case ui::WM_SETFOCUS:
    case ui::WM_ACTIVATE:
      // Full screen keeps the toolbar above the frame.
      if (big_ && toolbar_.m_hWnd && toolbar_.IsWindowVisible())
        toolbar_.SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0,
                              ui::SWP_NOSIZE | ui::SWP_NOMOVE | ui::SWP_NOACTIVATE);
      break;
    default:
      break;
  }
  // Meaningful for mouse messages only. For keys lParam holds other data, and the key cases below
  // do not use the point.
  const gdi::POINT pt{ui::GET_X_LPARAM(msg->lParam), ui::GET_Y_LPARAM(msg->lParam)};
  switch (msg->message) {
    case ui::WM_KEYDOWN:
      if (HandleKey(static_cast<UINT>(msg->wParam), false)) return true;
      break;
    // Windows reports keys pressed with Alt through this message, which is how Alt+F4 arrives. The
    // high bit of the key state says whether Alt is down at this moment.
    case ui::WM_SYSKEYDOWN:
      if (HandleKey(static_cast<UINT>(msg->wParam),
                    (ui::GetAsyncKeyState(ui::VK_MENU) & 0x8000) != 0))
        return true;
      break;
    case ui::WM_LBUTTONDOWN:
      // Takes the keyboard focus first, so that Escape and Return reach the grid after a click.
      SetFocus();
      ClickAt(pt);
      break;
    case ui::WM_LBUTTONDBLCLK:
      DoubleClickAt(pt);
      break;
    case ui::WM_RBUTTONUP:
      ShowContextMenu(pt);
      break;
    default:
      break;
  }
  return CWnd::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------------------
// Timers and the pointer

void CUIVideoList::OnTimer(UINT_PTR id) {
  if (id == kHoverTimer)
    OnHoverTick();
  else if (id == kExclusiveTimer)
    OnExclusiveTick();
  else
    CWnd::OnTimer(id);
}

// In full screen the toolbar stays up in the speaker view. In the grid or over an enlarged video
// it appears once the pointer is as low as its top edge, and hides when the pointer rises above
// that edge. Beside the bar but below its top it remains, which avoids flicker.
void CUIVideoList::UpdateToolbar(gdi::POINT cursor) {
  if (!toolbar_.m_hWnd) return;
  const bool shown = toolbar_.IsWindowVisible();
  if (!big_) {
    if (shown) toolbar_.ShowWindow(ui::SW_HIDE);
    return;
  }
  const gdi::RECT bar = toolbar_.GetWindowRect();
  const bool speakerView = enlarged_ == 0 && layout_ == meeting::VideoLayout2;
  if (!shown && (speakerView || cursor.y >= bar.top)) {
    toolbar_.SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0,
                          ui::SWP_NOSIZE | ui::SWP_NOMOVE | ui::SWP_NOACTIVATE);
    toolbar_.ShowWindow(ui::SW_SHOWNOACTIVATE);
    // Showing or hiding the bar must not cost the grid its keyboard focus, or Escape would stop
    // working.
    SetFocus();
  } else if (shown && !speakerView && !bar.Contains(cursor) && cursor.y < bar.top) {
    toolbar_.ShowWindow(ui::SW_HIDE);
    SetFocus();
  }
}

// Polls the pointer instead of relying on mouse messages, since the name bar and toolbar are
// windows of their own lying over the cells. OnMouseMove sets mouseInside_, and this tick clears
// it once the pointer is outside.
void CUIVideoList::OnHoverTick() {
  if (!m_hWnd || !IsWindowVisible()) return;
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  UpdateToolbar(cursor);
  if (!GetWindowRect().Contains(cursor)) mouseInside_ = false;
  int candidate = 0;
  gdi::RECT cellOnScreen{};
  if (mouseInside_ && enlarged_ == 0) {
    gdi::POINT local = cursor;
    ScreenToClient(&local);
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    for (int c = 1; c <= 4; ++c) {
      const Cell& cell = cells_[static_cast<size_t>(c)];
      if (cell.account.empty() || !cell.rect.Contains(local)) continue;
      gdi::POINT tl{cell.rect.left, cell.rect.top}, br{cell.rect.right, cell.rect.bottom};
      ClientToScreen(&tl);
      ClientToScreen(&br);
      const gdi::RECT screen{tl.x, tl.y, br.x, br.y};
      // The name bar is passed along with the grid's own window because it lies over the cell
      // itself and would otherwise be in the way of this test.
      if (IsCoveredAbove(m_hWnd, nameBar_.m_hWnd, screen)) continue;
      candidate = c;
      cellOnScreen = screen;
    }
  }
  if (candidate == 0) {
    if (nameBar_.m_hWnd) nameBar_.ShowWindow(ui::SW_HIDE);
    hoverCell_ = 0;
    return;
  }
  // During an animation the rectangles are still changing. hoverCell_ is left alone, so a later
  // tick shows the bar once the motion has ended.
  if (candidate == hoverCell_ || animating_) return;
  nameBar_.SetText(Utf8Of(host_->DisplayName(CellAccount(candidate))));
  // Covers the lowest 20 pixels of the cell: a cell ending at 300 on the screen gets a bar from
  // 280 to 300. It is shown without activation, so the focus stays put.
  nameBar_.SetWindowPos(ui::HWND_TOPMOST, cellOnScreen.left, cellOnScreen.bottom - 20,
                        cellOnScreen.Width(), 20, ui::SWP_NOACTIVATE);
  nameBar_.ShowWindow(ui::SW_SHOWNOACTIVATE);
  hoverCell_ = candidate;
}

void CUIVideoList::OnExclusiveTick() {
  // One counter for the program, as there is one grid on the screen.
  static unsigned ticks = 0;
  const bool running = media_->MeetingRunning();
  // Counts unbroken ticks with an enlarged video in full screen; one tick without these conditions
  // starts again at 0. Exclusive reception thus begins only after more than kExclusiveTicks ticks,
  // and a brief enlargement does not trigger it.
  if (running && big_ && enlarged_ > 0 && !exclusive_)
    ++ticks;
  else
    ticks = 0;
  if (!running) return;
  if (ticks > kExclusiveTicks && !exclusive_ && enlarged_ > 0) ExclusiveReceive(enlarged_);
  if (!big_ || enlarged_ <= 0) ResetExclusive();
}

void CUIVideoList::OnMouseMove(UINT, gdi::POINT) {
  // Windows drops the leave request once it has fired, so it is made anew on the first move after
  // each leave. tracking_ is set only on success; a failed request is tried again at the next
  // move.
  if (!tracking_) {
    ui::TRACKMOUSEEVENT tme;
    tme.dwFlags = ui::TME_HOVER | ui::TME_LEAVE;
    tme.hwndTrack = m_hWnd;
    tme.dwHoverTime = 1;
    tracking_ = ui::TrackMouseEvent(&tme) != 0;
  }
  mouseInside_ = true;
}

void CUIVideoList::OnMouseLeave() {
  tracking_ = false;
  gdi::POINT cursor{};
  ui::GetCursorPos(&cursor);
  // A leave message also comes when another window, such as the name bar, slides under the
  // pointer. The pointer is then still within the grid, and clearing the flag would hide the bar
  // at once.
  if (!GetWindowRect().Contains(cursor)) mouseInside_ = false;
}

// ---------------------------------------------------------------------------
// Painting: the idle pictures while no meeting runs; in a meeting the engine
// draws the members' pictures and the grid what lies around them.

void CUIVideoList::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC hdc = ui::BeginPaint(m_hWnd, &ps);
  if (hdc) {
    if (idle_)
      PaintIdle(*hdc, GetClientRect());
    else
      PaintAroundVideo(*hdc, GetClientRect());
  }
  ui::EndPaint(m_hWnd, &ps);
}

// Cells with a video are cut out of the clip region before anything is drawn, so neither the black
// fill nor the stretched background can paint over the engine's pictures.
void CUIVideoList::PaintAroundVideo(gdi::DC& dc, const gdi::RECT& client) {
  {
    // The cells showing a member's video are the engine's.
    std::lock_guard<std::recursive_mutex> lock(cellLock_);
    for (int c = 1; c <= 4; ++c)
      if (Occupied(c)) dc.ExcludeClipRect(cells_[static_cast<size_t>(c)].rect);
  }
  if (big_ || !background_) {
    dc.FillSolidRect(client, gdi::RGB(0, 0, 0));
    return;
  }
  // The background's shading without its empty-cell figure (the circle in
  // its middle): its first column, stretched across.
  gdi::plus::Graphics g(&dc);
  g.DrawImage(*background_,
              gdi::plus::RectF(0, 0, static_cast<float>(client.Width()),
                               static_cast<float>(client.Height())),
              gdi::plus::RectF(0, 0, 1, static_cast<float>(background_->GetHeight())));
}

void CUIVideoList::PaintIdle(gdi::DC& dc, const gdi::RECT& client) {
  const int w = client.Width(), h = client.Height();
  if (big_ || !background_) {
    // Lent to the full screen: a diagonal gradient from black at the
    // top-left corner to the idle blue.
    const int n = std::max(1, w + h);
    dc.FillSolidRect(client, gdi::RGB(40, 135, 170));
    for (int i = 0; i < w + h; ++i) {
      // Each step draws one diagonal whose pixels share x + y = i - 1. For 100 by 50 the last i is
      // 149, giving 148, the sum at the bottom-right pixel 99, 49. At i = 75 the colour is 20, 67,
      // 85, half of the idle blue.
      dc.SelectPen(gdi::Pen{gdi::PS_SOLID, 1, gdi::RGB(40 * i / n, 135 * i / n, 170 * i / n)});
      dc.MoveTo(i, -1);
      dc.LineTo(-1, i);
    }
    return;
  }
  gdi::plus::Graphics g(&dc);
  g.DrawImage(*background_, gdi::plus::RectF(0, 0, static_cast<float>(w), static_cast<float>(h)));
  if (!cellPicture_) return;
  std::lock_guard<std::recursive_mutex> lock(cellLock_);
  for (int c = 1; c <= 4; ++c) {
    const gdi::RECT& r = cells_[static_cast<size_t>(c)].rect;
    // A cell that has no place in the current layout has an empty rectangle and gets no picture.
    if (r.Width() <= 0 || r.Height() <= 0) continue;
    g.DrawImage(*cellPicture_,
                gdi::plus::RectF(static_cast<float>(r.left), static_cast<float>(r.top),
                                 static_cast<float>(r.Width()), static_cast<float>(r.Height())));
  }
}
