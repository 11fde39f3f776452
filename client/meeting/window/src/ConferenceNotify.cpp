/*
 * Shows meeting notices as small cards in the lower right corner of the work area, at most two at
 * a time. PushNotice puts a notice into a locked queue and starts a timer when the queue was idle;
 * each tick then removes a closed card, gives the next notice a card or closes cards it makes
 * obsolete, and lets a lone upper card slide down. The timer stops once no notice waits and no
 * card is left. A click on a card's enter button is posted to the owner window's thread. The end
 * of the code turns notice HTML into plain text and fills the labels of the information tooltip.
 */
#include "meetingwindow/ConferenceNotify.h"

#include <cstring>

#include "gdi/DC.h"
#include "ui/Message.h"
#include "ui/Window.h"
#include "widgets/MsgBox.h"

namespace {

constexpr UINT kCardCloseMs = 5000;  // information cards close themselves
constexpr int kCardWidth = 260;
constexpr int kCardHeight = 140;
constexpr UINT_PTR kCloseTimer = 1;
// Timer ids belong to the card's own window, so they cannot clash with the queue timer of the
// notify window.
constexpr UINT_PTR kSlideTimer = 3;
constexpr UINT kSlideTickMs = 10;
// At one step per 10 ms tick, a card needs 14 steps to sink by its own height of 140 pixels.
constexpr int kSlideStep = 10;

// A card: title "会议通知", the notice's text and one button.
class ConferenceCard : public CWnd, public IConferenceCard {
 public:
  ConferenceCard(ConferenceNoticeItem item, std::function<void(const std::string&)> enter)
      : item_(std::move(item)), enter_(std::move(enter)) {}
  // The queue closes a card by dropping its pointer as well, so a window that still exists has to
  // go with the object.
  ~ConferenceCard() override {
    if (m_hWnd) DestroyWindow();
  }
  // Places the card by the work area's lower right corner. With a work area ending at 1040, offset
  // 0 gives a top of 900, and an offset of -140 puts the card right above, at 760. Returns false
  // when the window cannot be created.
  bool Show(int offset) {
    const gdi::RECT work = ui::GetWorkArea();
    const std::string cls =
        RegisterWndClass(0, ui::LoadCursor(ui::IDC_ARROW), gdi::RGB(45, 45, 48));
    const int left = work.right - kCardWidth;
    const int top = work.bottom - kCardHeight + offset;
    if (!CreateEx(ui::WS_EX_TOOLWINDOW | ui::WS_EX_TOPMOST, cls, "会议通知", ui::WS_POPUP,
                  gdi::RECT{left, top, left + kCardWidth, top + kCardHeight}, nullptr, 0))
      return false;
    const std::string buttonText = item_.kind == 1 ? "进入会议" : "关闭";
    LibUIDK::ControlLayout layout;
    layout.kind = "button";
    layout.id = 1;
    layout.rect = gdi::RECT{kCardWidth - 96, kCardHeight - 34, kCardWidth - 12, kCardHeight - 8};
    layout.text = buttonText;
    layout.textColor = gdi::RGB(255, 255, 255);
    layout.background = gdi::RGB(60, 120, 200);
    layout.border = gdi::RGB(42, 90, 154);
    button_ = std::make_unique<LibUIDK::CSkinButton>(layout, gdi::RGB(45, 45, 48));
    button_->Create(m_hWnd);
    ShowWindow(ui::SW_SHOWNOACTIVATE);
    // A card of kind 1 offers to enter the meeting and waits for an answer or for a later notice
    // to close it. Other kinds go after five seconds.
    if (item_.kind != 1) SetTimer(kCloseTimer, kCardCloseMs);
    return true;
  }
  bool Exists() const override { return m_hWnd != nullptr && ui::IsWindow(m_hWnd); }
  const std::string& MeetingId() const override { return item_.meetingId; }
  int Kind() const override { return item_.kind; }
  // The close message is sent, not posted, and OnClose destroys the window, so the card no longer
  // exists when this returns. The object itself stays in the queue until a tick removes it.
  void Close() override {
    if (Exists()) SendMessage(ui::WM_CLOSE, 0, 0);
  }
  gdi::RECT Rect() const override { return GetWindowRect(); }
  void SlideDown() override { SetTimer(kSlideTimer, kSlideTickMs); }

 protected:
  void OnPaint() override {
    ui::PAINTSTRUCT ps;
    ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
    if (dc) {
      gdi::RECT rc = GetClientRect();
      dc->FillSolidRect(rc, gdi::RGB(45, 45, 48));
      dc->SetBkMode(gdi::TRANSPARENT);
      dc->SetTextColor(gdi::RGB(200, 200, 208));
      gdi::RECT title{12, 8, rc.right - 12, 26};
      dc->DrawText("会议通知", title, gdi::DT_LEFT | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
      dc->SetTextColor(gdi::RGB(255, 255, 255));
      gdi::RECT body{16, 36, rc.right - 16, rc.bottom - 40};
      dc->DrawText(ConferenceNoticeText(item_.html), body,
                   gdi::DT_LEFT | gdi::DT_WORDBREAK | gdi::DT_NOPREFIX | gdi::DT_END_ELLIPSIS);
    }
    ui::EndPaint(m_hWnd, &ps);
  }
  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    if ((wParam & 0xFFFF) != 1) return CWnd::OnCommand(wParam, lParam);
    // What the callback needs is copied before Close, so nothing is read from the card once its
    // window is gone.
    const std::string meeting = item_.meetingId;
    const bool enter = item_.kind == 1;
    auto callback = enter_;
    Close();
    if (enter && callback) callback(meeting);
    return true;
  }
  void OnTimer(UINT_PTR id) override {
    if (id == kCloseTimer) {
      KillTimer(kCloseTimer);
      Close();
    } else if (id == kSlideTimer) {
      const gdi::RECT work = ui::GetWorkArea();
      gdi::RECT r = GetWindowRect();
      // The last step is cut to the distance left: 4 pixels above the edge the card moves by 4. At
      // 0 or below, the slide is over and its timer is killed.
      const int step = std::min(kSlideStep, work.bottom - r.bottom);
      if (step <= 0) {
        KillTimer(kSlideTimer);
        return;
      }
      SetWindowPos(nullptr, r.left, r.top + step, 0, 0,
                   ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    } else {
      CWnd::OnTimer(id);
    }
  }
  void OnClose() override { DestroyWindow(); }

 private:
  ConferenceNoticeItem item_;
  std::function<void(const std::string&)> enter_;
  std::unique_ptr<LibUIDK::CSkinButton> button_;
};

}  // namespace

// ---- ConferenceNoticeQueue

bool ConferenceNoticeQueue::Push(ConferenceNoticeItem item) {
  os::PlainMutexLock hold(lock_);
  pending_.push_back(std::move(item));
  if (running_) return false;
  running_ = true;
  return true;
}

// A card that reaches or passes both edges counts as being in the corner, so a small change of the
// work area does not hide it from the test.
bool ConferenceNoticeQueue::AtCorner(const gdi::RECT& r, const gdi::RECT& work) {
  return r.right >= work.right && r.bottom >= work.bottom;
}

// Does one round of work under the lock and returns false when the caller should stop the timer.
// At most one notice is handled per call, so several notices appear one after another.
bool ConferenceNoticeQueue::Tick(const gdi::RECT& work) {
  os::PlainMutexLock hold(lock_);
  // 1. One closed card goes.
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (*it && !(*it)->Exists()) {
      shown_.erase(it);
      // Erasing makes the iterator invalid, so the loop ends here; a second closed card waits for
      // the next tick.
      break;
    }
  }
  if (!pending_.empty() && shown_.size() < 2) {
    // 2. The next notice gets a card.
    ConferenceNoticeItem item = std::move(pending_.front());
    pending_.pop_front();
    int offset = 0;
    for (auto& card : shown_) {
      if (!card || !card->Exists()) continue;
      bool closed = false;
      // Kinds 2 and 3 replace an earlier card of the same meeting, whatever its kind. Kind 4
      // removes just the card that offered to enter that meeting.
      if ((item.kind == 2 || item.kind == 3) && card->MeetingId() == item.meetingId) closed = true;
      if (item.kind == 4 && card->MeetingId() == item.meetingId && card->Kind() == 1) closed = true;
      if (closed) {
        // The closed card frees its place at once, so the offset stays 0 and the new card takes
        // the corner.
        card->Close();
      } else if (AtCorner(card->Rect(), work)) {
        const gdi::RECT r = card->Rect();
        // The corner is taken, so the new card goes one card height higher, -140 for a 140-pixel
        // card. If the shown card is the upper one, the offset stays 0 and the free corner is
        // used.
        offset = -(r.bottom - r.top);
      }
      break;  // the first card with a window decides
    }
    // Kind 4 has done its work by closing a card and shows none of its own. If the maker returns
    // null, the notice is dropped, not tried again.
    if (item.kind != 4) {
      if (auto card = maker_(item, offset)) shown_.push_back(std::move(card));
    }
  } else if (!pending_.empty()) {
    // 3. No room: an ended or entered meeting still closes its cards.
    const ConferenceNoticeItem& item = pending_.front();
    for (auto& card : shown_) {
      if (!card || !card->Exists() || card->MeetingId() != item.meetingId) continue;
      if (item.kind == 2 || item.kind == 3 || (item.kind == 4 && card->Kind() == 1)) card->Close();
    }
    // Kind 4 needs no card, so it leaves the queue without waiting for room.
    if (item.kind == 4) pending_.pop_front();
  }
  // 4. Nothing left: the timer stops; a lone upper card slides down.
  if (pending_.empty()) {
    if (shown_.empty()) {
      running_ = false;
      return false;
    }
    if (shown_.size() == 1 && shown_.front() && shown_.front()->Exists()) {
      const gdi::RECT r = shown_.front()->Rect();
      const int height = r.bottom - r.top;
      const int gap = work.bottom - r.bottom;
      // Starts a slide only from a whole number of card heights above the edge. A resting upper
      // card has a gap of 140 and 140 % 140 is 0; during the slide the gap is 130, 120 and so on,
      // so the ticks do not start it again.
      if (r.right >= work.right && gap > 0 && height > 0 && gap % height == 0)
        shown_.front()->SlideDown();
    }
  }
  return true;
}

// Closes the windows before dropping the cards. It is reached from both OnDestroy and the
// destructor; a second call finds no cards and changes nothing.
void ConferenceNoticeQueue::CloseAll() {
  os::PlainMutexLock hold(lock_);
  for (auto& card : shown_)
    if (card && card->Exists()) card->Close();
  shown_.clear();
  running_ = false;
}

size_t ConferenceNoticeQueue::Pending() const {
  os::PlainMutexLock hold(lock_);
  return pending_.size();
}

size_t ConferenceNoticeQueue::Shown() const {
  os::PlainMutexLock hold(lock_);
  return shown_.size();
}

// ---- CUIConferenceNotify

CUIConferenceNotify::CUIConferenceNotify(std::function<void(const std::string&)> enter)
    : enter_(std::move(enter)),
      queue_(
          [this](const ConferenceNoticeItem& item, int offset) -> std::unique_ptr<IConferenceCard> {
            // Entering may run a modal box (the password, a failure) whose
            // loop removes the closed card: it runs after the card's click
            // has returned, on this window's thread.
            auto enter = [this](const std::string& meetingId) {
              // Once the window is gone there is no thread to post to, and the click is ignored.
              if (m_hWnd == nullptr) return;
              ui::PostToOwnerThread(m_hWnd, [this, meetingId] {
                if (enter_) enter_(meetingId);
              });
            };
            auto card = std::make_unique<ConferenceCard>(item, enter);
            if (!card->Show(offset)) return nullptr;
            return card;
          }) {}

// The cards' callbacks hold a pointer to this object, so the cards are closed while it is still
// whole.
CUIConferenceNotify::~CUIConferenceNotify() { queue_.CloseAll(); }

void CUIConferenceNotify::PushNotice(const std::string& html, const std::string& meetingId,
                                     int kind) {
  // The timer is set for the first notice after an idle time; for the others it is already
  // running.
  if (queue_.Push({html, meetingId, kind}) && m_hWnd)
    ui::SetTimer(m_hWnd, kQueueTimer, kQueueTickMs);
}

int CUIConferenceNotify::OnCreate(ui::CREATESTRUCT* cs) {
  if (CUINotify::OnCreate(cs) == -1) return -1;
  SetText("会议通知");
  return 0;
}

void CUIConferenceNotify::OnTimer(UINT_PTR id) {
  // The queue decides when its timer ends. The id still goes to the base class afterwards, which
  // has timers of its own to handle.
  if (id == kQueueTimer && !queue_.Tick(ui::GetWorkArea())) KillTimer(kQueueTimer);
  CUINotify::OnTimer(id);
}

void CUIConferenceNotify::OnDestroy() {
  CUINotify::OnDestroy();
  KillTimer(1);
  KillTimer(kQueueTimer);
  queue_.CloseAll();
}

// Removes tags first and decodes entities afterwards, so an escaped &lt; in the notice ends up as
// a visible sign and is not taken for a tag. A tag that is not closed swallows the rest of the
// text.
std::string ConferenceNoticeText(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (inTag) {
      if (c == '>') inTag = false;
      continue;
    }
    if (c == '<') {
      // Line breaks and paragraphs become new lines.
      const std::string tag = html.substr(i, 4);
      if (tag == "<br>" || tag == "<br/" || tag == "<br " || tag.rfind("</p", 0) == 0) text += '\n';
      inTag = true;
      continue;
    }
    text += c;
  }
  static const std::pair<const char*, const char*> kEntities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                                  {"&quot;", "\""}, {"&#39;", "'"},
                                                                  {"&nbsp;", " "},  {"&amp;", "&"}};
  // The ampersand comes last in the table, so that text is decoded once: &amp;lt; becomes &lt; and
  // stays so. Were it first, the result would be decoded again to <.
  for (const auto& [entity, plain] : kEntities) {
    // The search goes on behind the inserted character, so a replacement is not examined again by
    // the same entity.
    for (size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + std::strlen(plain)))
      text.replace(at, std::strlen(entity), plain);
  }
  return text;
}

// ---- CUIConferenceInfoTooltip

void CUIConferenceInfoTooltip::SetText(const std::string& text) {
  size_t start = 0;
  for (int field = 0; field < 6; ++field) {
    const size_t end = text.find("#@", start);
    const std::string value =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A label missing from the skin is skipped, but its part is still used up, so the later ones
    // keep their places.
    if (CWnd* label = GetSkinControl(kLabels[field])) label->SetWindowText(EscapeAmpersands(value));
    if (end == std::string::npos) break;
    start = end + 2;
  }
}
