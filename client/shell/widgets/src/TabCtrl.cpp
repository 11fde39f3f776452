/*
 * Draws and runs a strip of tabs with titles and close boxes, and reports mouse events to its
 * listeners. tabs_ owns the items, while selected_, hover_, pressed_, closeHover_ and
 * closePressed_ only point at them. DrawItems has LayOutPages pick the page of tabs that holds the
 * selection, and hit tests then look only at that page. RemoveItem just queues a key;
 * RemovePending deletes the tab later from a timer, so a tab is not freed in the middle of its own
 * event. The lock guards this shared state and is held while events are raised.
 */
#include "widgets/TabCtrl.h"

#include <algorithm>

#include "gdi/Bitmap.h"
#include "gdi/DC.h"

namespace {

constexpr int kEndWidth = 20;  // picture columns kept whole at each end

gdi::LOGFONT StripFont() {
  gdi::LOGFONT lf;
  lf.lfFaceName = "宋体";
  lf.lfHeight = 13;
  lf.lfWeight = gdi::FW_MEDIUM;
  return lf;
}

}  // namespace

// The strip's lock for one scope.
class CUITabCtrl::Hold {
 public:
  explicit Hold(SimpleMutex& m) : m_(m) { m_.Lock(); }
  ~Hold() { m_.Unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  SimpleMutex& m_;
};

// ---- CUITabItem

CUITabItem::CUITabItem(std::string key, std::string title, gdi::plus::Image* const (&images)[6])
    : key_(std::move(key)), title_(std::move(title)) {
  // The item copies the pointers, not the pictures; the control owns those and deletes them in its
  // destructor.
  std::copy(std::begin(images), std::end(images), images_);
}

// The close box and text area are derived from the tab's rectangle, so move or resize a tab
// through this method to keep the three in step.
void CUITabItem::Layout(const gdi::RECT& rect) {
  tabRect_ = rect;
  int closeRight = rect.right - kCloseRightMargin;
  closeRect_ = gdi::RECT{closeRight - kCloseSize, rect.top + kCloseTop, closeRight,
                         rect.top + kCloseTop + kCloseSize};
  textRect_ =
      gdi::RECT{rect.left + kTextMargin, rect.top, closeRect_.left - kTextMargin, rect.bottom};
}

// Keeps the picture's ends at their own width and fills the gap with one repeated column; only the
// height is scaled. With a picture 40 wide and w 100, columns 0 to 19 go to the left end, 20 to 39
// to the right end, and column 20 is drawn 60 times between them. A picture of 20 columns or fewer
// is drawn once at the left and not spread.
void DrawImageHorizontalStretch(gdi::plus::Graphics& g, gdi::plus::Image* picture, int x, int y,
                                int w, int h) {
  if (!picture) return;
  const int pw = static_cast<int>(picture->GetWidth());
  const int ph = static_cast<int>(picture->GetHeight());
  if (pw <= 0 || ph <= 0) return;
  using gdi::plus::RectF;
  auto f = [](int v) { return static_cast<float>(v); };
  const int left = std::min(kEndWidth, pw);
  g.DrawImage(*picture, RectF(f(x), f(y), f(left), f(h)), RectF(0, 0, f(left), f(ph)));
  const int rest = pw - kEndWidth;
  if (rest > 0)
    g.DrawImage(*picture, RectF(f(x + w - rest), f(y), f(rest), f(h)),
                RectF(f(kEndWidth), 0, f(rest), f(ph)));
  if (pw > kEndWidth)
    for (int cx = x + kEndWidth; cx < x + w - kEndWidth; ++cx)
      g.DrawImage(*picture, RectF(f(cx), f(y), 1, f(h)), RectF(f(kEndWidth), 0, 1, f(ph)));
}

void CUITabItem::Draw(gdi::DC& dc) {
  {
    // The block ends the Graphics object before DrawText uses the same DC, so GDI+ and GDI output
    // do not mix.
    gdi::plus::Graphics g(&dc);
    g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBilinear);
    gdi::plus::Image* back = selected             ? images_[static_cast<int>(TabImage::kSelected)]
                             : (pressed || hover) ? images_[static_cast<int>(TabImage::kHover)]
                                                  : images_[static_cast<int>(TabImage::kNormal)];
    DrawImageHorizontalStretch(g, back, tabRect_.left, tabRect_.top, tabRect_.Width(),
                               tabRect_.Height());
    // Only a hovered or selected tab shows its close box, and a press on the box wins over hover.
    if (hover || selected) {
      gdi::plus::Image* box = closePressed ? images_[static_cast<int>(TabImage::kClosePressed)]
                              : closeHover ? images_[static_cast<int>(TabImage::kCloseHover)]
                                           : images_[static_cast<int>(TabImage::kCloseNormal)];
      if (box)
        g.DrawImage(*box, gdi::plus::RectF(static_cast<float>(closeRect_.left),
                                           static_cast<float>(closeRect_.top),
                                           static_cast<float>(closeRect_.Width()),
                                           static_cast<float>(closeRect_.Height())));
    }
  }
  gdi::RECT text = textRect_;
  dc.DrawText(title_, text,
              gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE | gdi::DT_NOPREFIX);
}

// ---- CUITabCtrl

CUITabCtrl::CUITabCtrl() : font_(StripFont()) { listeners_.push_back(this); }

CUITabCtrl::~CUITabCtrl() {
  Hold hold(lock_);
  for (CUITabItem* t : tabs_) delete t;
  tabs_.clear();
  for (gdi::plus::Image*& image : images_) {
    delete image;
    image = nullptr;
  }
}

// Takes over the picture and deletes the one it replaces. Call it before AddItem, because a tab
// copies the picture pointers when it is made.
void CUITabCtrl::SetImage(TabImage which, std::unique_ptr<gdi::plus::Image> picture) {
  Hold hold(lock_);
  gdi::plus::Image*& slot = images_[static_cast<int>(which)];
  delete slot;
  slot = picture.release();
}

template <class Fn>
void CUITabCtrl::Raise(Fn fn) {
  for (IUITabEventListener* l : listeners_) fn(l);
}

// Measures with the font DrawItems uses, so the width fits the drawn title; short titles get
// kMinTitleWidth.
int CUITabCtrl::TitleWidth(const std::string& title) const {
  gdi::DC dc;
  dc.SelectFont(font_);
  return std::max(static_cast<int>(dc.GetTextExtent(title).cx), kMinTitleWidth);
}

// Call with the lock held. If tabs share a key, the first one is found.
CUITabItem* CUITabCtrl::Find(const std::string& key) {
  for (CUITabItem* t : tabs_)
    if (t->key_ == key) return t;
  return nullptr;
}

void CUITabCtrl::AddItem(const std::string& key, const std::string& title) {
  const int width =
      TitleWidth(title) + kTitlePadding + CUITabItem::kCloseSize + CUITabItem::kCloseRightMargin;
  // LayOutPages later changes only left and right, so the height set here stays.
  const int height = m_hWnd ? GetClientRect().Height() : 0;
  {
    Hold hold(lock_);
    const int left = tabs_.empty() ? 0 : tabs_.back()->tabRect_.right;
    auto* item = new CUITabItem(key, title, images_);
    item->Layout(gdi::RECT{left, 0, left + width, height});
    tabs_.push_back(item);
  }
  Redraw();
}

void CUITabCtrl::SetItemTitle(const std::string& key, const std::string& title) {
  const int newWidth = TitleWidth(title);
  {
    Hold hold(lock_);
    CUITabItem* t = Find(key);
    if (!t) return;
    // Only the difference in title width is added, so padding and close box keep their size. It is
    // 0 when both titles fall below the minimum width. The tabs to the right are moved by
    // LayOutPages at the next paint.
    const int delta = newWidth - TitleWidth(t->title_);
    gdi::RECT r = t->tabRect_;
    r.right += delta;
    t->Layout(r);
    t->title_ = title;
  }
  InvalidateInParent();
  if (m_hWnd) Invalidate(false);
}

// The list is a copy, but each pointer in it is good only until RemovePending deletes that tab.
std::vector<CUITabItem*> CUITabCtrl::GetItems() {
  Hold hold(lock_);
  return tabs_;
}

void CUITabCtrl::RemoveItem(const std::string& key) {
  Hold hold(lock_);
  pendingRemovals_.push_back(key);
  // Setting the timer again restarts the delay, so removals in quick succession are done in one
  // pass.
  if (m_hWnd) SetTimer(kRemoveTimer, 5);
}

// Raises no event, unlike a click. If the tab lies on another page, the next paint brings that
// page up.
void CUITabCtrl::SelectItem(const std::string& key) {
  {
    Hold hold(lock_);
    CUITabItem* t = Find(key);
    if (!t) return;
    if (selected_) selected_->selected = false;
    selected_ = t;
    t->selected = true;
  }
  Redraw();
}

bool CUITabCtrl::HasItem(const std::string& key) {
  Hold hold(lock_);
  return Find(key) != nullptr;
}

// Prefers the right neighbour, then the left: for tabs A, B, C it gives C for B and B for C. A
// lone tab gives an empty string, and an unknown key gives the last tab's key.
std::string CUITabCtrl::GetNeighbourKey(const std::string& key) {
  Hold hold(lock_);
  if (tabs_.empty()) return {};
  auto it =
      std::find_if(tabs_.begin(), tabs_.end(), [&](const CUITabItem* t) { return t->key_ == key; });
  if (it == tabs_.end()) return tabs_.back()->key_;
  if (it + 1 != tabs_.end()) return (*(it + 1))->key_;
  if (it != tabs_.begin()) return (*(it - 1))->key_;
  return {};
}

void CUITabCtrl::Redraw() {
  if (!m_hWnd) return;
  Invalidate(false);
  // DrawItems starts from the pixels already on the target, so the parent must repaint the area
  // behind the strip too.
  InvalidateInParent();
}

void CUITabCtrl::InvalidateInParent() {
  if (!m_hWnd) return;
  HWND parent = GetParent();
  if (!parent || !(GetStyle() & ui::WS_CHILD)) return;
  gdi::RECT r = GetWindowRect();
  gdi::POINT o{r.left, r.top};
  ui::ScreenToClient(parent, &o);
  gdi::RECT inParent{o.x, o.y, o.x + r.Width(), o.y + r.Height()};
  ui::InvalidateRect(parent, &inParent, 0);
}

// Splits the tabs into pages no wider than the strip and stops at the one holding selected_, its
// tabs laid out from x 0. With clientWidth 250 and five tabs of 100, the pages are [0,2), [2,4)
// and [4,5); selecting tab 3 shows [2,4). With nothing selected the last page is shown. Call with
// the lock held.
void CUITabCtrl::LayOutPages(int clientWidth) {
  size_t pageBegin = 0;
  while (true) {
    int x = 0;
    size_t i = pageBegin;
    bool holdsSelected = false;
    for (; i < tabs_.size(); ++i) {
      CUITabItem* t = tabs_[i];
      const int w = t->Width();
      // A page always takes its first tab, even one wider than the strip.
      if (i > pageBegin && x + w > clientWidth) break;
      t->Layout(gdi::RECT{x, t->tabRect_.top, x + w, t->tabRect_.bottom});
      holdsSelected = holdsSelected || t == selected_;
      x += w;
    }
    // Tabs on other pages keep rectangles that can overlap this page, so hit tests must stay
    // between visibleBegin_ and visibleEnd_.
    if (holdsSelected || i >= tabs_.size()) {
      visibleBegin_ = pageBegin;
      visibleEnd_ = i;
      return;
    }
    pageBegin = i;
  }
}

// Builds the strip in a memory bitmap and copies it over in one go, which avoids flicker. x and y
// place the strip on the target; tab rectangles stay relative to the strip.
void CUITabCtrl::DrawItems(gdi::DC* dc, int x, int y) {
  if (!dc || !m_hWnd) return;
  const gdi::RECT client = GetClientRect();
  const int w = client.Width(), h = client.Height();
  if (w <= 0 || h <= 0) return;
  gdi::Bitmap bitmap(w, h);
  gdi::DC memory(&bitmap);
  // What the target shows there, so transparent parts keep the owner's
  // background.
  memory.BitBlt(0, 0, w, h, *dc, x, y, gdi::SRCCOPY);
  memory.SelectFont(font_);
  memory.SetBkMode(gdi::TRANSPARENT);
  memory.SetTextColor(textColor_);
  {
    Hold hold(lock_);
    LayOutPages(w);
    for (size_t i = visibleBegin_; i < visibleEnd_ && i < tabs_.size(); ++i) tabs_[i]->Draw(memory);
  }
  dc->BitBlt(x, y, w, h, memory, 0, 0, gdi::SRCCOPY);
}

// Gives the page chosen at the last paint; a selection made since then does not show here yet.
std::vector<CUITabItem*> CUITabCtrl::VisibleItems() {
  Hold hold(lock_);
  std::vector<CUITabItem*> out;
  for (size_t i = visibleBegin_; i < visibleEnd_ && i < tabs_.size(); ++i) out.push_back(tabs_[i]);
  return out;
}

CUITabItem* CUITabCtrl::SelectedItem() {
  Hold hold(lock_);
  return selected_;
}

CUITabItem* CUITabCtrl::HoverItem() {
  Hold hold(lock_);
  return hover_;
}

CUITabItem* CUITabCtrl::PressedItem() {
  Hold hold(lock_);
  return pressed_;
}

void CUITabCtrl::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(m_hWnd, &ps);
  DrawItems(dc, 0, 0);
  ui::EndPaint(m_hWnd, &ps);
}

CUITabItem* CUITabCtrl::VisibleAt(gdi::POINT pt) {
  for (size_t i = visibleBegin_; i < visibleEnd_ && i < tabs_.size(); ++i)
    if (tabs_[i]->tabRect_.Contains(pt)) return tabs_[i];
  return nullptr;
}

// Finds the tab and close box under the pointer, raising leave for the old one before enter for
// the new one. While pressed_ is set no tab counts as hovered, so a move then drops the hover.
// Callers hold the lock.
void CUITabCtrl::HandleMove(gdi::POINT pt) {
  bool tookHover = false;
  for (size_t i = visibleBegin_; i < visibleEnd_ && i < tabs_.size(); ++i) {
    CUITabItem* t = tabs_[i];
    if (t->tabRect_.Contains(pt) && !pressed_) {
      tookHover = true;
      if (hover_ != t) {
        if (hover_) {
          CUITabItem* old = hover_;
          old->hover = false;
          Raise([&](IUITabEventListener* l) { l->OnItemMouseLeave(this, old); });
        }
        hover_ = t;
        t->hover = true;
        Raise([&](IUITabEventListener* l) { l->OnItemMouseEnter(this, t); });
        Invalidate(false);
      }
    }
    if (t->closeRect_.Contains(pt) && !pressed_) {
      if (closeHover_ != t) {
        if (closeHover_) {
          CUITabItem* old = closeHover_;
          old->closeHover = false;
          Raise([&](IUITabEventListener* l) { l->OnCloseMouseLeave(this, old); });
        }
        closeHover_ = t;
        t->closeHover = true;
        Raise([&](IUITabEventListener* l) { l->OnCloseMouseEnter(this, t); });
        Invalidate(false);
      }
    } else if (closeHover_ == t) {
      t->closeHover = false;
      closeHover_ = nullptr;
      Raise([&](IUITabEventListener* l) { l->OnCloseMouseLeave(this, t); });
      Invalidate(false);
    }
  }
  if (!tookHover && hover_) {
    CUITabItem* old = hover_;
    old->hover = false;
    hover_ = nullptr;
    Raise([&](IUITabEventListener* l) { l->OnItemMouseLeave(this, old); });
    // The loop has already ended a close hover on the shown page; this catches one left on a tab
    // that a page change took out of view.
    if (closeHover_) {
      CUITabItem* oldClose = closeHover_;
      oldClose->closeHover = false;
      closeHover_ = nullptr;
      Raise([&](IUITabEventListener* l) { l->OnCloseMouseLeave(this, oldClose); });
    }
    Invalidate(false);
  }
}

void CUITabCtrl::OnMouseMove(UINT flags, gdi::POINT pt) {
  mfc::TRACKMOUSEEVENT tme{sizeof(mfc::TRACKMOUSEEVENT), mfc::TME_LEAVE, m_hWnd, 0};
  // A leave request is used up when WM_MOUSELEAVE arrives, so it is renewed on each move.
  mfc::TrackMouseEvent(&tme);
  if (flags & (ui::MK_LBUTTON | ui::MK_RBUTTON)) return;
  Hold hold(lock_);
  HandleMove(pt);
}

void CUITabCtrl::OnMouseLeave() {
  Hold hold(lock_);
  if (hover_) {
    CUITabItem* old = hover_;
    Raise([&](IUITabEventListener* l) { l->OnItemMouseLeave(this, old); });
  }
  if (closeHover_) {
    CUITabItem* old = closeHover_;
    Raise([&](IUITabEventListener* l) { l->OnCloseMouseLeave(this, old); });
  }
  // Leaving also cancels presses, so a button released after the pointer comes back is no click.
  // The selection stays.
  for (CUITabItem* t : {hover_, closeHover_, pressed_, closePressed_})
    if (t) t->hover = t->pressed = t->closeHover = t->closePressed = false;
  hover_ = closeHover_ = pressed_ = closePressed_ = nullptr;
  Invalidate(false);
}

void CUITabCtrl::OnLButtonDown(UINT, gdi::POINT pt) {
  Hold hold(lock_);
  if (CUITabItem* t = VisibleAt(pt)) {
    // A press on the close box sets only closePressed_, so its release cannot select the tab.
    if (t->closeRect_.Contains(pt)) {
      closePressed_ = t;
      t->closePressed = true;
    } else {
      pressed_ = t;
      t->pressed = true;
    }
  }
  Invalidate(false);
}

void CUITabCtrl::OnLButtonUp(UINT, gdi::POINT pt) {
  Hold hold(lock_);
  for (size_t i = visibleBegin_; i < visibleEnd_ && i < tabs_.size(); ++i) {
    CUITabItem* t = tabs_[i];
    t->pressed = false;
    t->closePressed = false;
    // A close click needs press and release on the same close box. A tab click may end anywhere on
    // the pressed tab, its close box included.
    if (closePressed_ == t && t->closeRect_.Contains(pt)) {
      Raise([&](IUITabEventListener* l) { l->OnCloseClick(this, t); });
      break;
    }
    if (pressed_ == t && t->tabRect_.Contains(pt)) {
      // OnItemClick runs with t->selected already true but selected_ still on the previous tab;
      // TakeSelection moves it afterwards.
      t->selected = true;
      Raise([&](IUITabEventListener* l) { l->OnItemClick(this, t); });
      TakeSelection(t);
      break;
    }
  }
  // pressed_ must be null before HandleMove runs, or the tab under the pointer would not count as
  // hovered.
  pressed_ = nullptr;
  closePressed_ = nullptr;
  Invalidate(false);
  HandleMove(pt);
}

// OnSelChanged is raised only when the selection moves from another tab; a first selection or a
// click on the selected tab raises nothing. The caller has already set t->selected.
void CUITabCtrl::TakeSelection(CUITabItem* t) {
  if (selected_ && selected_ != t) {
    CUITabItem* old = selected_;
    old->selected = false;
    Raise([&](IUITabEventListener* l) { l->OnSelChanged(this, old, t); });
  }
  selected_ = t;
}

LRESULT CUITabCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  const gdi::POINT pt{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
  switch (msg) {
    // Right and middle presses act on the whole tab and ignore the close box.
    case ui::WM_RBUTTONDOWN: {
      Hold hold(lock_);
      if (CUITabItem* t = VisibleAt(pt)) {
        t->pressed = true;
        pressed_ = t;
        Invalidate(false);
      }
      return 0;
    }
    case ui::WM_RBUTTONUP: {
      Hold hold(lock_);
      for (size_t i = visibleBegin_; i < visibleEnd_ && i < tabs_.size(); ++i) {
        CUITabItem* t = tabs_[i];
        t->pressed = false;
        if (pressed_ == t && t->tabRect_.Contains(pt)) {
          t->selected = true;
          Raise([&](IUITabEventListener* l) { l->OnItemRClick(this, t); });
          TakeSelection(t);
          break;
        }
      }
      pressed_ = nullptr;
      Invalidate(false);
      HandleMove(pt);
      return 0;
    }
    case ui::WM_MBUTTONDOWN: {
      Hold hold(lock_);
      pressed_ = VisibleAt(pt);
      return 0;
    }
    case ui::WM_MBUTTONUP: {
      Hold hold(lock_);
      // A middle click raises its event but leaves the selection as it is.
      if (CUITabItem* t = VisibleAt(pt); t && t == pressed_)
        Raise([&](IUITabEventListener* l) { l->OnItemMClick(this, t); });
      pressed_ = nullptr;
      closePressed_ = nullptr;
      return 0;
    }
    default:
      return CWnd::WindowProc(msg, wParam, lParam);
  }
}

void CUITabCtrl::OnTimer(UINT_PTR id) {
  if (id != kRemoveTimer) {
    CWnd::OnTimer(id);
    return;
  }
  RemovePending();
}

void CUITabCtrl::RemovePending() {
  {
    Hold hold(lock_);
    for (const std::string& key : pendingRemovals_) {
      auto it = std::find_if(tabs_.begin(), tabs_.end(),
                             [&](const CUITabItem* t) { return t->key_ == key; });
      // The tab may be gone already, for instance when its key was queued twice.
      if (it == tabs_.end()) continue;
      CUITabItem* gone = *it;
      // Clears each pointer to the tab before it is deleted. Losing the selected tab selects no
      // other and raises no event.
      for (CUITabItem** p : {&closePressed_, &pressed_, &closeHover_, &hover_, &selected_})
        if (*p == gone) *p = nullptr;
      const int width = gone->Width();
      for (auto after = it + 1; after != tabs_.end(); ++after) {
        gdi::RECT r = (*after)->tabRect_;
        r.left -= width;
        r.right -= width;
        (*after)->Layout(r);
      }
      // The iterator is invalid after erase, so the index is taken first. With [2,4) shown,
      // removing tab 0 gives [1,3) and removing tab 2 gives [2,3).
      const size_t index = static_cast<size_t>(it - tabs_.begin());
      tabs_.erase(it);
      // The shown page keeps pointing at the same tabs.
      if (index < visibleBegin_) --visibleBegin_;
      if (index < visibleEnd_) --visibleEnd_;
      delete gone;
    }
    pendingRemovals_.clear();
  }
  Redraw();
  KillTimer(kRemoveTimer);
}
