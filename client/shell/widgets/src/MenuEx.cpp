/*
 * Gives popup menus a custom frame, transparency and rounded corners, and draws their items with
 * an icon column, pictures and check marks. A hook per thread spots menu windows and swaps in a
 * window procedure that adjusts size, client area and painting, then gives the window back when it
 * is hidden or destroyed. CMenuEx supplies the contents: it measures an item when appending it,
 * hands its address to the menu as item data, and gets it back in MeasureItem and DrawItem. Look,
 * hooks, windows and pictures are process-wide and guarded by one mutex. InstallMenuHook must run
 * on the thread that shows the menus.
 */
#include "widgets/MenuEx.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "shell/Common.h"
#include "shell/PictureHelpers.h"

namespace {

using namespace ui;

// The system's window class for popup menus.
constexpr const char* kMenuClass = "#32768";
constexpr int kFrameGrow = 2;      // window size added for the frame
constexpr int kCornerEllipse = 3;  // rounded corners of the window region

// The mutex guards the other members and is not recursive, so the helpers that lock it must not be
// called with it held. A window in oldProcs has been taken over; one in records gets the custom
// look.
struct HookState {
  std::mutex m;
  std::unordered_map<ThreadId, HHOOK> hooks;
  std::unordered_map<HWND, std::unique_ptr<CMenuWndHook>> records;
  // The "CoolMenu_oldProc" property of taken-over windows.
  std::unordered_map<HWND, WNDPROC> oldProcs;
  bool frameEnabled = true;
  // These starting values last until the first CMenuEx is constructed, which sets its own for the
  // whole process.
  uint8_t alpha = 240;
  gdi::COLORREF frameColour = gdi::RGB(150, 150, 150);
  std::unique_ptr<gdi::plus::Image> checkMark;
  std::map<std::string, std::unique_ptr<gdi::plus::Image>> pictures;
};

HookState& State() {
  static HookState* s = new HookState;  // lives until exit: windows may outlive statics
  return *s;
}

bool HasRecord(HWND h) {
  std::lock_guard<std::mutex> lock(State().m);
  return State().records.count(h) != 0;
}

WNDPROC OldProc(HWND h) {
  std::lock_guard<std::mutex> lock(State().m);
  auto it = State().oldProcs.find(h);
  return it == State().oldProcs.end() ? WNDPROC{} : it->second;
}

// Gives a taken-over window back its own procedure and forgets it.
void Restore(HWND h) {
  WNDPROC old;
  {
    std::lock_guard<std::mutex> lock(State().m);
    auto it = State().oldProcs.find(h);
    if (it == State().oldProcs.end()) return;
    old = it->second;
    State().oldProcs.erase(it);
    State().records.erase(h);
  }
  // Done after the lock is released, because MenuWindowProc takes the same mutex.
  SetWindowProc(h, old);
}

LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Fetched before the switch because Restore erases the entry, and the message that triggers it
  // must still reach the old procedure.
  WNDPROC old = OldProc(hwnd);
  auto callOld = [&] { return CallWindowProc(old, hwnd, msg, wParam, lParam); };
  switch (msg) {
    case WM_CREATE: {
      // The old procedure creates the menu first; the border styles are removed afterwards so that
      // the custom frame replaces them.
      LRESULT r = callOld();
      SetWindowLongPtr(hwnd, GWL_STYLE,
                       GetWindowLongPtr(hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_BORDER));
      SetWindowLongPtr(
          hwnd, GWL_EXSTYLE,
          GetWindowLongPtr(hwnd, GWL_EXSTYLE) &
              ~static_cast<LONG_PTR>(mfc::WS_EX_DLGMODALFRAME | mfc::WS_EX_WINDOWEDGE));
      return r;
    }
    case WM_SHOWWINDOW:
      // Hiding (wParam 0) gives the window back just as destruction does. A later MN_SIZEWINDOW
      // can take it over again.
      if (wParam != 0) return callOld();
      [[fallthrough]];
    case WM_NCDESTROY:
      if (HasRecord(hwnd)) Restore(hwnd);
      return callOld();
    case WM_WINDOWPOSCHANGING: {
      bool frame;
      {
        std::lock_guard<std::mutex> lock(State().m);
        frame = State().frameEnabled && State().records.count(hwnd);
      }
      // Enlarged before the old procedure sees the position: 100 by 60 becomes 102 by 62.
      if (frame && lParam) {
        auto* pos = reinterpret_cast<mfc::WINDOWPOS*>(lParam);
        pos->cx += kFrameGrow;
        pos->cy += kFrameGrow;
      }
      return callOld();
    }
    case WM_WINDOWPOSCHANGED: {
      gdi::COLORREF colour;
      bool record;
      {
        std::lock_guard<std::mutex> lock(State().m);
        colour = State().frameColour;
        record = State().records.count(hwnd) != 0;
      }
      if (record) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        rc.right -= 1;
        rc.bottom -= 1;
        HDC dc = GetDC(hwnd);
        dc->SelectPen(gdi::Pen{gdi::PS_SOLID, 1, colour});
        dc->SelectBrush(gdi::Brush::Hollow());
        dc->Rectangle(rc);
        ReleaseDC(hwnd, dc);
      }
      return callOld();
    }
    case mfc::WM_NCCALCSIZE: {
      // The old procedure first computes the client rectangle, which is then adjusted. From
      // 0,0,100,60 the result is 1,1,96,56 with the frame enabled and 0,0,95,55 without it.
      LRESULT r = callOld();
      bool frame;
      bool record;
      {
        std::lock_guard<std::mutex> lock(State().m);
        frame = State().frameEnabled;
        record = State().records.count(hwnd) != 0;
      }
      // Only with a nonzero wParam does lParam point to NCCALCSIZE_PARAMS.
      if (wParam && record && lParam) {
        RECT& c = reinterpret_cast<mfc::NCCALCSIZE_PARAMS*>(lParam)->rgrc[0];
        int grow = frame ? 0 : 1;
        c.left += 1 - grow;
        c.top += 1 - grow;
        c.right -= 4 + grow;
        c.bottom -= 4 + grow;
      }
      return r;
    }
    case mfc::WM_NCPAINT: {
      uint8_t alpha;
      bool record;
      {
        std::lock_guard<std::mutex> lock(State().m);
        alpha = State().alpha;
        record = State().records.count(hwnd) != 0;
      }
      // For a recorded window the old procedure is not called here, which keeps the standard
      // border from being painted.
      if (!record) return callOld();
      if (IsWindow(hwnd) && alpha != 255 && CommonUI::CCommon::IsVistaOrLater()) {
        LONG_PTR ex = GetWindowLongPtr(hwnd, GWL_EXSTYLE);
        // The layered style must be set before SetLayeredWindowAttributes can work. An alpha of
        // 255 is fully opaque and needs neither.
        if (!(ex & WS_EX_LAYERED)) SetWindowLongPtr(hwnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
        SetLayeredWindowAttributes(hwnd, 0, alpha, LWA_ALPHA);
      }
      RECT rc;
      GetClientRect(hwnd, &rc);
      gdi::Region rgn = gdi::Region::RoundRect(RECT{0, 0, rc.Width(), rc.Height()}, kCornerEllipse,
                                               kCornerEllipse);
      SetWindowRgn(hwnd, &rgn, 1);
      return 0;
    }
    default:
      return callOld();
  }
}

// Takes over a menu window when it is created or sized.
LRESULT HookProc(int code, WPARAM wParam, LPARAM lParam) {
  // This kind of hook runs before the message reaches the window's own procedure.
  if (code == 0 /* HC_ACTION */ && lParam) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
    HWND h = cwp->hwnd;
    if (cwp->message == WM_CREATE || cwp->message == mfc::MN_SIZEWINDOW) {
      char cls[10] = {0};
      int len = 0;
      // While the window is being created the name is taken from the creation data; for a resize
      // the window itself is asked.
      if (cwp->message == WM_CREATE && cwp->lParam) {
        const std::string& name = reinterpret_cast<const CREATESTRUCT*>(cwp->lParam)->className;
        // At most 9 bytes are copied into the zeroed array, so it stays terminated. A longer name
        // fails the length test of 6 below.
        len = static_cast<int>(std::min<size_t>(name.size(), sizeof cls - 1));
        std::memcpy(cls, name.data(), static_cast<size_t>(len));
      } else {
        len = mfc::GetClassName(h, cls, sizeof cls);
      }
      bool takeOver = false;
      if (len == 6 && std::strcmp(cls, kMenuClass) == 0) {
        std::lock_guard<std::mutex> lock(State().m);
        // Both messages can arrive for one window; this test keeps it from being taken over twice,
        // which would record our own procedure as the old one.
        if (!State().oldProcs.count(h)) {
          auto& rec = State().records[h];
          if (!rec) rec = std::make_unique<CMenuWndHook>(CMenuWndHook{h});
          takeOver = true;
        }
      }
      if (takeOver) {
        // The window's current procedure is read by putting ours in place;
        // a window without one is given back at once.
        WNDPROC old = SetWindowProc(h, MenuWindowProc);
        std::lock_guard<std::mutex> lock(State().m);
        if (old) {
          State().oldProcs[h] = std::move(old);
        } else {
          State().records.erase(h);
          SetWindowProc(h, WNDPROC{});
        }
      }
    }
  }
  // Reached on every path, so other hooks still see the message.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

thread_local gdi::DC* tMeasure = nullptr;  // the measuring surface of this thread

// Text size depends on the selected font and not on the bitmap, so a single pixel is enough. Each
// thread has its own surface, which needs no lock.
gdi::DC* MeasuringSurface() {
  if (!tMeasure) {
    static thread_local gdi::Bitmap pixel(1, 1);
    static thread_local gdi::DC dc(&pixel);
    tMeasure = &dc;
  }
  return tMeasure;
}

// CMenuEx keeps this font for both measuring and drawing, so the widths computed on append fit the
// text drawn later.
gdi::Font MenuFont() {
  gdi::LOGFONT lf;
  lf.lfWeight = gdi::FW_LIGHT;
  if (CommonUI::CCommon::IsVistaOrLater()) {
    lf.lfFaceName = "微软雅黑";
    lf.lfHeight = 18;
  } else {
    lf.lfFaceName = "宋体";
    lf.lfHeight = 12;
  }
  return gdi::Font(lf);
}

}  // namespace

// Does nothing if this thread already has a hook. If the hook cannot be set no entry is made, so a
// later call tries again.
void InstallMenuHook() {
  ThreadId me = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(State().m);
    if (State().hooks.count(me)) return;
  }
  HHOOK hook = SetWindowsHookEx(WH_CALLWNDPROC, HookProc, me);
  if (!hook) return;
  std::lock_guard<std::mutex> lock(State().m);
  State().hooks[me] = hook;
}

void UninstallMenuHook() {
  ThreadId me = GetCurrentThreadId();
  HHOOK hook = nullptr;
  std::vector<std::pair<HWND, WNDPROC>> giveBack;
  {
    std::lock_guard<std::mutex> lock(State().m);
    auto it = State().hooks.find(me);
    if (it != State().hooks.end()) {
      hook = it->second;
      State().hooks.erase(it);
    }
    // Windows are given back only when no thread has a hook left; until then those already taken
    // over keep the custom look. They are copied out so that the procedures can be changed without
    // holding the lock.
    if (State().hooks.empty()) {
      for (auto& [h, proc] : State().oldProcs) giveBack.emplace_back(h, proc);
      State().oldProcs.clear();
      State().records.clear();
    }
  }
  if (hook) UnhookWindowsHookEx(hook);
  // A window may have been destroyed since it was listed, hence the IsWindow test.
  for (auto& [h, proc] : giveBack)
    if (IsWindow(h)) SetWindowProc(h, proc);
}

// An image that fails to load is stored as null, which replaces an earlier one and makes DrawItem
// draw the tick with lines.
void LoadMenuCheckImage(const std::string& path) {
  auto image = LoadImageFromFile(path);
  if (image && image->GetLastStatus() != gdi::plus::Ok) image.reset();
  std::lock_guard<std::mutex> lock(State().m);
  State().checkMark = std::move(image);
}

// Menu items hold plain pointers into this cache, so no item with a cached picture may be drawn
// after this call.
void ReleaseMenuPictures() {
  std::lock_guard<std::mutex> lock(State().m);
  State().pictures.clear();
  State().checkMark.reset();
}

MenuFrameSettings GetMenuFrameSettings() {
  std::lock_guard<std::mutex> lock(State().m);
  return MenuFrameSettings{State().frameEnabled, State().alpha, State().frameColour};
}

bool IsMenuWindowTakenOver(HWND hwnd) {
  std::lock_guard<std::mutex> lock(State().m);
  return State().oldProcs.count(hwnd) != 0;
}

size_t MenuPictureCacheSize() {
  std::lock_guard<std::mutex> lock(State().m);
  return State().pictures.size();
}

// Sets the look in the shared state, so it applies to the other taken-over menus of the process
// too.
CMenuEx::CMenuEx() : font_(MenuFont()) {
  std::lock_guard<std::mutex> lock(State().m);
  State().frameEnabled = true;
  State().alpha = 245;
  State().frameColour = gdi::RGB(100, 100, 100);
}

CMenuEx::~CMenuEx() { DestroyMenu(); }

const CMenuEx::Item* CMenuEx::FindItem(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second.get();
}

bool CMenuEx::AppendOwnerDrawItem(mfc::HMENU menu, UINT flags, int id, const std::string& text,
                                  gdi::plus::Image* picture, int32_t colour) {
  // Items are keyed by id, and replacing one would free an Item whose address a menu still holds.
  if (items_.count(id)) return false;
  auto item = std::make_unique<Item>();
  std::memset(item->text, 0, sizeof item->text);
  item->colour = -1;
  item->height = 22;
  item->picture = nullptr;
  // Longer text is cut to leave the last byte as the terminating zero.
  std::memcpy(item->text, text.data(), std::min(text.size(), sizeof item->text - 1));
  item->width = iconColumnWidth_ + 2;
  if (item->text[0]) {
    gdi::DC* dc = MeasuringSurface();
    gdi::SIZE extent{0, 0};
    if (dc) {
      dc->SelectFont(font_);
      extent = dc->GetTextExtent(item->text);
    }
    // Without a usable measurement the width is estimated at 6 pixels per byte and the height at
    // 16.
    if (!dc || extent.cx <= 0)
      extent = gdi::SIZE{static_cast<int32_t>(6 * std::strlen(item->text)), 16};
    item->width = iconColumnWidth_ + 2 + textOffset_ + extent.cx + 5;
    // Text 18 high gives an item 24 high; up to 16 the default of 22 stays.
    if (extent.cy > 16) item->height = extent.cy + 6;
  }
  if (flags & mfc::MF_SEPARATOR) {
    // A separator is 7 high whatever its text, and the text is dropped so that DrawItem recognises
    // it.
    item->height = 7;
    item->text[0] = 0;
  }
  item->picture = picture;
  item->colour = colour;
  Item* raw = item.get();
  // The menu stores the address of the Item, which stays put because the map holds a pointer to
  // it. If appending fails, the item is freed on return and nothing is recorded.
  if (!mfc::AppendMenu(menu, flags | mfc::MF_OWNERDRAW, static_cast<UINT_PTR>(id), "",
                       reinterpret_cast<uintptr_t>(raw)))
    return false;
  items_[id] = std::move(item);
  itemList_.push_back(raw);
  return true;
}

bool CMenuEx::AppendImageItem(mfc::HMENU menu, UINT flags, int id, const std::string& text,
                              const std::string& picturePath, int32_t colour) {
  // Checked before the picture is loaded, so a duplicate id costs no file access.
  if (items_.count(id)) return false;
  gdi::plus::Image* picture = nullptr;
  if (!picturePath.empty()) {
    {
      std::lock_guard<std::mutex> lock(State().m);
      auto it = State().pictures.find(picturePath);
      if (it != State().pictures.end()) picture = it->second.get();
    }
    // The file is loaded without holding the lock. A failed load is not cached: the item is added
    // without a picture and the next append tries the path again.
    if (!picture) {
      auto loaded = LoadImageFromFile(picturePath);
      if (loaded && loaded->GetLastStatus() == gdi::plus::Ok) {
        std::lock_guard<std::mutex> lock(State().m);
        auto& slot = State().pictures[picturePath];
        // Another thread may have cached the same path in the meantime; its picture is then used
        // and this one is discarded.
        if (!slot) slot = std::move(loaded);
        picture = slot.get();
      }
    }
  }
  return AppendOwnerDrawItem(menu, flags, id, text, picture, colour);
}

// Tries 1111, 2222, 3333 and so on until an id is free, because separators are stored under an id
// like other items and duplicates are refused.
bool CMenuEx::AppendSeparator(mfc::HMENU menu) {
  int id = 1111;
  while (items_.count(id)) id += 1111;
  return AppendOwnerDrawItem(menu, mfc::MF_SEPARATOR, id, "", nullptr, -1);
}

int CMenuEx::TrackPopup(mfc::HMENU menu, UINT flags, int x, int y, HWND window) {
  flags |= mfc::TPM_NOANIMATION;
  BOOL animation = 0;
  mfc::SystemParametersInfo(mfc::SPI_GETMENUANIMATION, 0, &animation, 0);
  // Menu animation is a system-wide setting, so it is switched off only if it was on and switched
  // back after TrackPopupMenu returns, when the menu has closed.
  if (animation)
    mfc::SystemParametersInfo(mfc::SPI_SETMENUANIMATION, 0, nullptr, mfc::SPIF_SENDCHANGE);
  int result = mfc::TrackPopupMenu(menu, flags, x, y, window);
  if (animation)
    mfc::SystemParametersInfo(mfc::SPI_SETMENUANIMATION, 0, reinterpret_cast<void*>(1),
                              mfc::SPIF_SENDCHANGE);
  return result;
}

void CMenuEx::MeasureItem(mfc::MEASUREITEMSTRUCT* mis) {
  // The item data is the address given to AppendMenu, so the Item must live as long as the menu
  // shows it.
  const auto* item = reinterpret_cast<const Item*>(mis->itemData);
  if (!item) return;
  mis->itemWidth = static_cast<UINT>(item->width);
  mis->itemHeight = static_cast<UINT>(item->height);
}

void CMenuEx::DrawItem(mfc::DRAWITEMSTRUCT* dis) {
  const auto* item = reinterpret_cast<const Item*>(dis->itemData);
  if (!item || !dis->hDC) return;
  gdi::DC& dc = *dis->hDC;
  RECT rc = dis->rcItem;
  dc.FillSolidRect(rc, backgroundColour_);
  rc.left += 1;
  rc.right -= 1;
  // The first and last items leave one pixel free at the top and bottom of the menu.
  if (!itemList_.empty() && itemList_.front() == item) rc.top += 1;
  if (!itemList_.empty() && itemList_.back() == item) rc.bottom -= 1;

  UINT state = mfc::GetMenuState(dis->menu, dis->itemID, mfc::MF_BYCOMMAND);
  // This value means the item was not found. Left as it is, its set bits would read as disabled,
  // checked and separator at once.
  if (state == 0xFFFFFFFFu) state = 0;
  const bool disabled = state & (mfc::MF_DISABLED | mfc::MF_GRAYED);

  // Icon column: one-pixel strips, lighter to the right.
  int r = gdi::GetRValue(iconColumnColour_), g = gdi::GetGValue(iconColumnColour_),
      b = gdi::GetBValue(iconColumnColour_);
  for (int x = rc.left; x < iconColumnWidth_; ++x) {
    dc.FillSolidRect(
        RECT{x, rc.top, x + 1, rc.bottom},
        gdi::RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
    // Capped at 255, since a larger value would wrap in the cast to uint8_t and turn dark.
    r = std::min(255, r + gradientStep_);
    g = std::min(255, g + gradientStep_);
    b = std::min(255, b + gradientStep_);
  }

  bool drawnSelected = false;
  if (!disabled && (dis->itemState & mfc::ODS_SELECTED) &&
      (dis->itemAction & (mfc::ODA_DRAWENTIRE | mfc::ODA_SELECT))) {
    int sr = gdi::GetRValue(selectionColour_), sg = gdi::GetGValue(selectionColour_),
        sb = gdi::GetBValue(selectionColour_);
    // Painted after the icon column, so the bar covers it too. It darkens by one per row: starting
    // at 200, the last of 22 rows has 179.
    for (int y = rc.top; y < rc.bottom; ++y) {
      dc.FillSolidRect(
          RECT{rc.left, y, rc.right, y + 1},
          gdi::RGB(static_cast<uint8_t>(sr), static_cast<uint8_t>(sg), static_cast<uint8_t>(sb)));
      sr = std::max(0, sr - 1);
      sg = std::max(0, sg - 1);
      sb = std::max(0, sb - 1);
    }
    drawnSelected = true;
  }

  // A plain separator is one line at half height, right of the icon column: with top 40 and height
  // 7 it lies at 43.
  if ((state & mfc::MF_SEPARATOR) && !item->text[0]) {
    int y = rc.top + rc.Height() / 2;
    dc.FillSolidRect(RECT{iconColumnWidth_ + 1, y, rc.right - 1, y + 1}, separatorColour_);
    return;
  }

  RECT tr{iconColumnWidth_ + textOffset_, rc.top, rc.right, rc.bottom};
  dc.SetBkMode(gdi::TRANSPARENT);
  gdi::Font oldFont = dc.SelectFont(font_);
  // The first match decides: disabled, then selected, then the item's own colour, then the
  // default. A colour of -1 means the item has none.
  gdi::COLORREF colour = disabled             ? disabledTextColour_
                         : drawnSelected      ? selectedTextColour_
                         : item->colour != -1 ? static_cast<gdi::COLORREF>(item->colour)
                                              : textColour_;
  gdi::COLORREF oldColour = dc.SetTextColor(colour);
  dc.DrawText(item->text, tr, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
  // The surface belongs to the caller, so its colour and font are put back.
  dc.SetTextColor(oldColour);
  dc.SelectFont(oldFont);
  if (state & mfc::MF_SEPARATOR) return;

  RECT icon{rc.left, rc.top, iconColumnWidth_, rc.bottom};
  // Leaves a margin of 4 pixels, so a row 22 high gives an icon 14 high.
  icon.Inflate(-4, -4);
  if (state & mfc::MF_CHECKED) {
    gdi::plus::Graphics gr(&dc);
    gr.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
    gr.SetSmoothingMode(gdi::plus::SmoothingModeAntiAlias);
    // Held while drawing, so another thread cannot replace or release the check image meanwhile.
    std::lock_guard<std::mutex> lock(State().m);
    if (State().checkMark) {
      gr.DrawImage(
          *State().checkMark,
          gdi::plus::RectF(static_cast<float>(icon.left), static_cast<float>(icon.top),
                           static_cast<float>(icon.Width()), static_cast<float>(icon.Height())));
    } else {
      // Draws a tick from the left edge down to the bottom middle and up to the right. With h = 14
      // the strokes start 9 and end 4 below the top; the third line, one pixel off, thickens the
      // right stroke.
      int h = icon.Height();
      int mid = icon.left + icon.Width() / 2;
      gdi::plus::Pen pen(gdi::plus::Color(255, 150, 150, 150), 2.0f);
      auto P = [](int x, int y) {
        return gdi::plus::PointF(static_cast<float>(x), static_cast<float>(y));
      };
      gr.DrawLine(pen, P(icon.left, icon.top + 2 * h / 3), P(mid, icon.bottom));
      gr.DrawLine(pen, P(mid, icon.bottom), P(icon.right, icon.top + h / 3));
      gr.DrawLine(pen, P(mid, icon.bottom), P(icon.right - 1, icon.top + h / 3 - 1));
    }
  }
  // Drawn into the same box after the check mark, so on a checked item the picture lies on top.
  if (item->picture) {
    gdi::plus::Graphics gr(&dc);
    gr.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
    gr.DrawImage(
        *item->picture,
        gdi::plus::RectF(static_cast<float>(icon.left), static_cast<float>(icon.top),
                         static_cast<float>(icon.Width()), static_cast<float>(icon.Height())));
  }
}
