/*
 * Keeps a small pop-up near the tray with one row per sender key and a count of its notices.
 * PushNotice queues under noticeLock_; a timer takes one notice per tick, and Apply adds it to the
 * sender's row or makes a new one. A clicked row goes to the listeners through Offer and is
 * removed if one of them handled it. ShowTip sets the anchor by which Place positions the window,
 * and a second timer can delay hiding until the pointer has left. rows_, listeners_ and anchor_
 * are used without a lock, so they belong to the window's thread.
 */
#include "widgets/MsgTipWnd.h"

#include <algorithm>
#include <cstdio>

#include "ui/Message.h"
#include "ui/Pointer.h"
#include "ui/Window.h"

namespace {

std::string DoubleAmpersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

}  // namespace

// The pixels a row's name and count share with the padding between them.
constexpr int kRowTextPixels = 175;

// Pads with spaces so that the counts line up at the right. With a name of 60 pixels, a number of
// 7 and a space of 4, rest is 108 and 27 spaces follow the two fixed ones. A name too wide for the
// row keeps just those two. Ampersands are doubled after measuring, because the extra ones are not
// drawn.
std::string MsgTipRowText(const std::string& name, int count,
                          const std::function<int(const std::string&)>& textWidth) {
  const std::string number = std::to_string(count);
  if (!textWidth) {
    char text[512];
    std::snprintf(text, sizeof text, "%-35s  (%d)", name.c_str(), count);
    return DoubleAmpersands(text);
  }
  std::string text = name + "  ";
  const int space = textWidth(" ");
  const int rest = kRowTextPixels - textWidth(name) - textWidth(number);
  if (space > 0 && rest > 0) text.append(static_cast<size_t>(rest / space), ' ');
  return DoubleAmpersands(text + "(" + number + ")");
}

// Measures with the button's own device context and the row font; without a context it falls back
// on padding by characters.
std::string CMsgTipWnd::RowText(const Row& row) const {
  ui::HWND button = row.button ? row.button->m_hWnd : nullptr;
  gdi::DC* dc = button != nullptr ? ui::GetDC(button) : nullptr;
  if (dc == nullptr) return MsgTipRowText(row.notice.name, row.count);
  const gdi::Font old = dc->SelectFont(gdi::Font(RowFont()));
  const std::string text = MsgTipRowText(row.notice.name, row.count, [dc](const std::string& s) {
    return static_cast<int>(dc->GetTextExtent(s).cx);
  });
  dc->SelectFont(old);
  ui::ReleaseDC(button, dc);
  return text;
}

gdi::LOGFONT CMsgTipWnd::RowFont() {
  gdi::LOGFONT font{};
  font.lfFaceName = "Tahoma";
  font.lfHeight = -11;
  font.lfWeight = 600;
  return font;
}

// Puts the window beside the anchor, on the side away from the nearest screen edge; ties go to
// bottom, top, right, left in that order. On a 1920x1080 screen with a work area ending at 1040,
// an anchor of 1800,1050 to 1824,1074 is 6 pixels from the bottom, so a 200x100 window gets y =
// 1040 - 100 = 940 and x = 1812 - 100 = 1712.
gdi::RECT MsgTipPlace(const gdi::RECT& anchor, int width, int height, const gdi::RECT& work,
                      const gdi::SIZE& screen) {
  const int toBottom = screen.cy - anchor.bottom, toTop = anchor.top;
  const int toRight = screen.cx - anchor.right, toLeft = anchor.left;
  const int nearest = std::min({toBottom, toTop, toRight, toLeft});
  const int centreX = (anchor.left + anchor.right) / 2, centreY = (anchor.top + anchor.bottom) / 2;
  int x = centreX - width / 2, y = centreY - height / 2;
  if (nearest == toBottom) {
    y = std::min<int>(anchor.top, work.bottom) - height;
  } else if (nearest == toTop) {
    y = std::max<int>(anchor.bottom, work.top);
  } else if (nearest == toRight) {
    x = std::min<int>(anchor.left, work.right) - width;
  } else {
    x = std::max<int>(anchor.right, work.left);
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. A window larger than the work area then starts at its left or top edge.
  x = std::clamp<int>(x, work.left, std::max<int>(work.left, work.right - width));
  y = std::clamp<int>(y, work.top, std::max<int>(work.top, work.bottom - height));
  return gdi::RECT{x, y, x + width, y + height};
}

CMsgTipWnd::~CMsgTipWnd() = default;

bool CMsgTipWnd::Create(HWND parent) {
  const gdi::RECT work = ui::GetWorkArea();
  const int x = work.right - (kWidth + 1);
  const int y = work.bottom - 61;
  // Shown over the tray without taking the activation from the window in
  // front (or a menu open over it): placed by the program, never focused.
  return CreateEx(ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE,
                  LibUIDK::kUIWndClass, "", ui::WS_POPUP,
                  gdi::RECT{x, y, x + kWidth, y + 60}, parent, 0);
}

int CMsgTipWnd::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUIWnd::OnCreate(cs) != 0) return -1;
  // Runs whether or not the window is shown, so notices become rows while it is still hidden.
  SetTimer(kTimerApply, kApplyTickMs);
  return 0;
}

// Touches the queue and no window. A merged notice keeps the kind, name, a and b of the first one.
// Below kMaxPending just the last entry is compared, so A, A, B, A waits as three entries.
void CMsgTipWnd::PushNotice(int kind, const std::string& key, const std::string& name, int a,
                            int b) {
  std::lock_guard<std::mutex> lock(noticeLock_);
  // A burst of one sender's notices waits as one notice that counts them
  // (its row counts them all at the next tick), and the queue holds at most
  // one notice of a sender once it is long: it stays bounded by the senders.
  if (!pending_.empty() && pending_.back().key == key) {
    ++pending_.back().repeats;
    return;
  }
  Notice notice{kind, key, name, a, b};
  if (pending_.size() >= kMaxPending) {
    auto same = std::find_if(pending_.begin(), pending_.end(),
                             [&](const Notice& n) { return n.key == key; });
    if (same != pending_.end()) {
      notice = std::move(*same);
      ++notice.repeats;
      pending_.erase(same);
    }
  }
  pending_.push_back(std::move(notice));
}

size_t CMsgTipWnd::PendingNotices() const {
  std::lock_guard<std::mutex> lock(noticeLock_);
  return pending_.size();
}

int CMsgTipWnd::GetState() const { return static_cast<int>(rows_.size()); }

void CMsgTipWnd::AddListener(IMsgTipListener* listener) {
  // Listeners are raw pointers without ownership, so one has to be removed before it is destroyed.
  // A second registration is ignored, and Offer asks it once.
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void CMsgTipWnd::RemoveListener(IMsgTipListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

std::vector<CMsgTipWnd::RowInfo> CMsgTipWnd::Rows() const {
  std::vector<RowInfo> rows;
  for (const Row& row : rows_) {
    rows.push_back(RowInfo{row.notice.key, ui::GetWindowText(row.button->m_hWnd), row.count,
                           row.button->m_hWnd});
  }
  return rows;
}

void CMsgTipWnd::Apply(const Notice& notice) {
  auto it = std::find_if(rows_.begin(), rows_.end(),
                         [&](const Row& r) { return r.notice.key == notice.key; });
  if (it != rows_.end()) {
    // The row keeps its record, counts the new ones and moves to the bottom.
    it->count += notice.repeats;
    ui::SetWindowText(it->button->m_hWnd, RowText(*it));
    // Moved out before erase, which invalidates the iterator. The button window survives because
    // its owning pointer moves along.
    Row moved = std::move(*it);
    rows_.erase(it);
    rows_.push_back(std::move(moved));
  } else {
    LibUIDK::ControlLayout layout;
    layout.kind = "button";
    layout.id = nextId_++;
    layout.rect = gdi::RECT{4, 30, 196, 55};
    layout.text = DoubleAmpersands(notice.name);
    layout.textColor = gdi::RGB(255, 255, 255);
    layout.background = gdi::RGB(60, 60, 66);
    layout.font = RowFont();
    Row row;
    row.notice = notice;
    row.count = notice.repeats;
    row.button = std::make_unique<LibUIDK::CSkinButton>(layout, Layout().background);
    // A row enters rows_ only with a created button; Rows, LayoutRows and OnCommand use the
    // pointer without a test.
    if (!row.button->Create(m_hWnd)) return;
    if (row.count > 1) ui::SetWindowText(row.button->m_hWnd, RowText(row));
    rows_.push_back(std::move(row));
  }
  LayoutRows();
}

void CMsgTipWnd::Place() {
  const gdi::RECT work = ui::GetWorkArea();
  // Until ShowTip has set an anchor, the bottom right pixel of the work area serves as one.
  const gdi::RECT anchor =
      anchor_.value_or(gdi::RECT{work.right - 1, work.bottom - 1, work.right, work.bottom});
  const int height = static_cast<int>(rows_.size()) * kRowHeight + kChrome;
  const gdi::SIZE screen{ui::GetSystemMetrics(ui::SM_CXSCREEN),
                         ui::GetSystemMetrics(ui::SM_CYSCREEN)};
  MoveWindow(MsgTipPlace(anchor, kWidth, height, work, screen), true);
}

void CMsgTipWnd::LayoutRows() {
  Place();
  int y = 30;
  for (Row& row : rows_) {
    row.button->MoveWindow(gdi::RECT{4, y, 4 + 192, y + kRowHeight}, true);
    y += kRowHeight;
  }
}

void CMsgTipWnd::RemoveSender(const std::string& key) {
  auto it = std::find_if(rows_.begin(), rows_.end(),
                         [&](const Row& r) { return r.notice.key == key; });
  if (it == rows_.end()) return;
  rows_.erase(it);  // the button window goes with its object
  LayoutRows();
  // Nothing left to show: an empty pop-up is not left up.
  if (rows_.empty() && PendingNotices() == 0) ShowWindow(ui::SW_HIDE);
}

bool CMsgTipWnd::Offer(int code, const Row& row) {
  bool handled = false;
  // A copy: a listener may register others meanwhile.
  const std::vector<IMsgTipListener*> listeners = listeners_;
  // A copy, because a listener may change rows_ during the call and leave row dangling.
  const Notice n = row.notice;
  for (IMsgTipListener* listener : listeners) {
    if (listener->OnMsgTipClicked(code, n.kind, n.key, n.name, n.a, n.b)) handled = true;
  }
  return handled;
}

void CMsgTipWnd::OpenFirstRow() {
  if (rows_.empty()) return;
  const std::string key = rows_.front().notice.key;
  if (Offer(0, rows_.front())) RemoveSender(key);
}

bool CMsgTipWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(ui::LOWORD(wParam));
  if (id == 1016) {  // the skin's close button
    ShowWindow(ui::SW_HIDE);
    return true;
  }
  if (id == 0) return true;
  auto it = std::find_if(rows_.begin(), rows_.end(),
                         [&](const Row& r) { return r.button->GetDlgCtrlID() == id; });
  if (it == rows_.end()) return CUIWnd::OnCommand(wParam, lParam);
  // The posted call gets the key and not the iterator, as rows_ may have changed by then.
  // RemoveSender looks the key up again and does nothing if it is gone.
  const std::string key = it->notice.key;
  // The row's button is still in its own click: it goes once that is over.
  if (Offer(static_cast<int>(ui::HIWORD(wParam)), *it))
    ui::PostToOwnerThread(m_hWnd, [this, key] { RemoveSender(key); });
  return true;
}

// Tests the smallest rectangle around window and anchor, so the gap between them counts as inside
// and the pointer can cross it. With a window ending at y = 1040 and an icon from 1050 to 1074, a
// pointer between them at 1045 is near.
bool CMsgTipWnd::PointerNear() const {
  gdi::POINT pointer{};
  ui::GetPhysicalCursorPos(&pointer);
  gdi::RECT r = GetWindowRect();
  if (anchor_) {
    r.left = std::min(r.left, anchor_->left);
    r.top = std::min(r.top, anchor_->top);
    r.right = std::max(r.right, anchor_->right);
    r.bottom = std::max(r.bottom, anchor_->bottom);
  }
  return pointer.x >= r.left && pointer.x < r.right && pointer.y >= r.top && pointer.y < r.bottom;
}

// Takes effect at the next ShowTip with SW_SHOW, which copies it into anchor_.
void CMsgTipWnd::SetIconRect(const std::optional<gdi::RECT>& icon) { icon_ = icon; }

void CMsgTipWnd::ShowTip(int showCommand, bool outsideOnly) {
  if (showCommand == ui::SW_SHOW) {
    if (rows_.empty()) return;
    // Stops a pending leave check, which could otherwise hide the window just shown.
    KillTimer(kTimerLeave);
    if (icon_) {
      anchor_ = icon_;
    } else {
      gdi::POINT pointer{};
      ui::GetPhysicalCursorPos(&pointer);
      anchor_ = gdi::RECT{pointer.x, pointer.y, pointer.x + 1, pointer.y + 1};
    }
    Place();
    SetWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
    ShowWindow(ui::SW_SHOWNOACTIVATE);
    return;
  }
  if (outsideOnly && showCommand == ui::SW_HIDE && PointerNear()) {
    SetTimer(kTimerLeave, kLeaveCheckMs);
    return;
  }
  ShowWindow(showCommand);
}

void CMsgTipWnd::OnTimer(UINT_PTR id) {
  if (id == kTimerApply) {
    Notice notice;
    {
      std::lock_guard<std::mutex> lock(noticeLock_);
      if (pending_.empty()) return;
      notice = std::move(pending_.front());
      pending_.pop_front();
    }
    // Runs after the lock is released, so PushNotice does not wait for window work.
    Apply(notice);
    return;
  }
  if (id == kTimerLeave) {
    // The timer keeps running while the pointer is near; the first check that finds it outside
    // hides the window.
    if (!PointerNear()) {
      ShowWindow(ui::SW_HIDE);
      KillTimer(kTimerLeave);
    }
    return;
  }
  CUIWnd::OnTimer(id);
}

void CMsgTipWnd::OnDestroy() {
  CUIWnd::OnDestroy();
  KillTimer(kTimerLeave);
  KillTimer(kTimerApply);
  rows_.clear();
}
