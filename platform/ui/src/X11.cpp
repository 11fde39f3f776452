// The x11 backend: real top-level windows on $DISPLAY. One display thread
// owns the X connection; the windows' owner threads hand it work (create,
// show, move, show a painted surface) through a command queue, and it turns
// X events into input for the window layer.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Internal.h"
#include "X11ClipboardReader.h"
#include "X11Confine.h"
#include "X11Dnd.h"
#include "X11Grab.h"
#include "X11Ime.h"
#include "X11Keyboard.h"
#include "X11Present.h"
#include "X11Side.h"
#include "X11Touch.h"
#include "X11WindowManager.h"
#include "ui/Clipboard.h"
#include "ui/Display.h"
#include "ui/Touch.h"

namespace ui::detail {

namespace {

struct XWindow {
  xcb_window_t id = 0;
  uint8_t depth = 24;  // 32: the ARGB visual of a layered window
  bool iconic = false;
  bool mapped = false;
  // Asked to map from withdrawn and not yet mapped (MapNotify): the window
  // manager may not manage it yet.
  bool awaitingMap = false;
  // Not mapped since it was made or withdrawn: the window manager reads its
  // properties as it maps. (An iconic window is still the manager's.)
  bool withdrawn = true;
  // Activated before the window manager mapped it, which ignores asking for
  // a window it does not manage yet: asked again once it is mapped.
  bool activateOnMap = false;
  bool framed = false;  // a window manager has put it into a frame of its own
  bool zoomed = false;  // maximised
  // The next move is a maximise or restore the window manager makes (and
  // reports): it is not asked for again.
  bool zoomMoveByManager = false;
  HWND owner = nullptr;        // the owning top-level window
  bool toolWindow = false;     // WS_EX_TOOLWINDOW
  xcb_atom_t type = XCB_NONE;  // its kind for the window manager, as described
  // Where our own moves asked the window to go, oldest first, until the
  // server reports them; a report of any other place is someone else's move.
  std::deque<RECT> pendingConfigures;
  RECT rect{};
  RECT confirmed{};  // the last place the server or the manager reported
};

class X11Backend : public Backend {
 public:
  X11Backend(xcb_connection_t* c, int screenNumber) : conn_(c) {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wmProtocols_ = Atom("WM_PROTOCOLS");
    wmDelete_ = Atom("WM_DELETE_WINDOW");
    wmTakeFocus_ = Atom("WM_TAKE_FOCUS");
    netActiveWindow_ = Atom("_NET_ACTIVE_WINDOW");
    netSupportingWmCheck_ = Atom("_NET_SUPPORTING_WM_CHECK");
    netSupported_ = Atom("_NET_SUPPORTED");
    opacity_ = Atom("_NET_WM_WINDOW_OPACITY");
    motifHints_ = Atom("_MOTIF_WM_HINTS");
    netWmName_ = Atom("_NET_WM_NAME");
    utf8_ = Atom("UTF8_STRING");
    clipboard_ = Atom("CLIPBOARD");
    targets_ = Atom("TARGETS");
    markAtom_ = Atom("_QUORVANE_EVENTS_MARK");
    cmSelection_ = Atom(("_NET_WM_CM_S" + std::to_string(screenNumber)).c_str());
    // A hidden window that owns the clipboard and receives what others send.
    clipWindow_ = xcb_generate_id(conn_);
    uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, clipWindow_, screen_->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen_->root_visual, XCB_CW_EVENT_MASK, events);
    keyboard_ = std::make_unique<X11Keyboard>(conn_);
    touchOpcode_ = EnableXInputTouch(conn_);
    wm_ = std::make_unique<X11WindowManager>(conn_, screen_);
    // The root window tells when a window manager comes or goes and which
    // window it made active.
    const uint32_t rootEvents[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(conn_, screen_->root, XCB_CW_EVENT_MASK, rootEvents);
    RefreshWindowManager();
    confinement_ = std::make_unique<X11Confinement>(conn_, screen_);
    clipReader_ = std::make_unique<X11ClipboardReader>(conn_, clipWindow_, "QUORVANE_CLIPBOARD_ANSWER");
    if (X11InputMethod::Configured())
      ime_ = std::make_unique<X11InputMethod>(
          conn_, screenNumber, [this](const xcb_key_press_event_t* e, bool taken) {
            const KeyboardLayoutRef layout = LayoutOfHeldKey(e);
            if (taken)
              InjectImeKey(keyboard_->VirtualKey(e, layout), true);
            else
              TypeKey(e, layout);
          });
    FindArgbVisual();
    maxRequestBytes_ = static_cast<size_t>(xcb_get_maximum_request_length(conn_)) * 4;
    presenter_ = std::make_unique<X11Presenter>(conn_, screen_, maxRequestBytes_);
    dnd_ = std::make_unique<X11DropReceiver>(conn_, clipWindow_, maxRequestBytes_,
                                             [this](std::function<void()> fn) { Post(std::move(fn)); });
    reader_ = std::thread([this] { ReadEvents(); });
    thread_ = std::thread([this] { Run(); });
  }

  ~X11Backend() override {
    Post([this] { stop_ = true; });
    if (thread_.joinable()) thread_.join();
    SendMark(kStopMark);
    if (reader_.joinable()) reader_.join();
    for (xcb_generic_event_t* e : events_) free(e);
    events_.clear();
    presenter_.reset();
    dnd_.reset();
    clipReader_.reset();
    ime_.reset();
    keyboard_.reset();
    confinement_.reset();
    wm_.reset();
    close(wake_);
    xcb_disconnect(conn_);
  }

  const char* Name() const override { return "x11"; }
  SIZE ScreenSize() const override {
    return SIZE{screen_->width_in_pixels, screen_->height_in_pixels};
  }
  // Asked on the display thread like every other request: a round trip on
  // another thread reads what waits on the connection (a put's completion)
  // into xcb's queue, where the display thread, asleep on the descriptor,
  // would not see it, and the window's presents would stop until the next
  // X event.
  RECT WorkArea() const override {
    if (std::this_thread::get_id() == thread_.get_id()) return wm_->WorkArea();
    std::promise<RECT> done;
    auto f = done.get_future();
    Post([this, &done] { done.set_value(wm_->WorkArea()); });
    return f.get();
  }

  void WindowCreated(HWND hwnd, const RECT& r, DWORD, DWORD exStyle) override {
    Post([this, hwnd, r, exStyle] {
      XWindow w;
      w.id = xcb_generate_id(conn_);
      w.rect = r;
      const uint32_t events =
          XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
          XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
          XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE |
          XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
      const int16_t x = static_cast<int16_t>(r.left), y = static_cast<int16_t>(r.top);
      const uint16_t cx = static_cast<uint16_t>(std::max(1, r.Width()));
      const uint16_t cy = static_cast<uint16_t>(std::max(1, r.Height()));
      if ((exStyle & WS_EX_LAYERED) && argbVisual_) {
        // Layered windows may show per-pixel alpha: the ARGB visual, which
        // needs its own colormap and border.
        w.depth = 32;
        uint32_t values[] = {0, 0, events, argbColormap_};
        xcb_create_window(conn_, 32, w.id, screen_->root, x, y, cx, cy, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, argbVisual_,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK |
                              XCB_CW_COLORMAP,
                          values);
      } else {
        uint32_t values[] = {screen_->black_pixel, events};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w.id, screen_->root, x, y, cx, cy, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
      }
      // WM_TAKE_FOCUS: the window manager hands the focus over with the
      // time of the user's input, which the window then sets it with.
      const xcb_atom_t protocols[] = {wmDelete_, wmTakeFocus_};
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w.id, wmProtocols_, XCB_ATOM_ATOM, 32, 2,
                          protocols);
      // The program's windows draw their own frames.
      uint32_t hints[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w.id, motifHints_, motifHints_, 32, 5,
                          hints);
      SetPlacementHints(w);
      if (touchOpcode_) SelectTouchEvents(conn_, w.id);
      // The new window shows the cursor the others show (an empty picture
      // while the cursor is hidden).
      if (const HCURSOR showing = ShownCursor()) wm_->SetCursor(w.id, showing);
      windows_[hwnd] = w;
      byId_[w.id] = hwnd;
      {
        std::lock_guard<std::mutex> lock(idsMutex_);
        ids_[hwnd] = w.id;
      }
      if (ime_) ime_->WindowAdded(w.id);
      dnd_->MakeAware(w.id);
    });
  }

  void WindowDescribed(HWND hwnd, const WindowTraits& traits) override {
    Post([this, hwnd, traits] {
      XWindow* w = Find(hwnd);
      if (!w) return;
      XWindow* owner = traits.owner ? Find(traits.owner) : nullptr;
      w->owner = owner ? traits.owner : nullptr;
      w->toolWindow = traits.exStyle & WS_EX_TOOLWINDOW;
      w->type =
          wm_->Describe(w->id, traits, owner ? owner->id : static_cast<xcb_window_t>(XCB_NONE));
    });
  }

  void WindowIconified(HWND hwnd, bool iconic) override {
    Post([this, hwnd, iconic] {
      if (auto* w = Find(hwnd)) w->iconic = iconic;
    });
  }

  void WindowShape(HWND hwnd, const std::optional<gdi::Region>& shape) override {
    Post([this, hwnd, shape] {
      if (auto* w = Find(hwnd)) wm_->SetShape(w->id, shape);
    });
  }

  void WindowIcon(HWND hwnd,
                  const std::vector<std::shared_ptr<const gdi::Bitmap>>& pictures) override {
    Post([this, hwnd, pictures] {
      if (auto* w = Find(hwnd)) wm_->SetIcon(w->id, pictures);
    });
  }

  void CursorChanged(HCURSOR cursor) override {
    Post([this, cursor] {
      cursor_ = cursor;
      // A hidden cursor stays hidden: the new one shows when it is shown again.
      if (cursorHidden_) return;
      ShowCursorOnWindows();
    });
  }

  // X has no hidden cursor of a client's own: the program's windows show an
  // empty picture instead while it is hidden.
  void CursorShown(bool shown) override {
    Post([this, shown] {
      cursorHidden_ = !shown;
      if (!shown && !blankCursor_) blankCursor_ = CreateCursorFromBitmap(gdi::Bitmap(1, 1), 0, 0);
      ShowCursorOnWindows();
    });
  }

  // What the program's windows show: the cursor asked for, or the empty
  // picture while it is hidden; null before any was asked for.
  HCURSOR ShownCursor() const { return cursorHidden_ ? blankCursor_ : cursor_; }

  // The confining window shows it too: a confined grab shows the grab
  // window's cursor wherever the pointer is.
  void ShowCursorOnWindows() {
    const HCURSOR showing = ShownCursor();
    for (auto& [hwnd, w] : windows_) wm_->SetCursor(w.id, showing);
    wm_->SetCursor(confinement_->Window(), showing);
  }

  // The real pointer follows the window layer's confinement. Freed, the
  // grab goes (or becomes a menu's or capture's again) before the confining
  // window is taken away.
  void CursorClipChanged() override {
    Post([this] {
      if (const std::optional<RECT> clip = CursorClip()) {
        confinement_->Place(*clip);
        ApplyGrab();
      } else if (confinement_->Placed()) {
        confinement_->Remove();
        ApplyGrab();
      }
    });
  }

  void WindowDestroyed(HWND hwnd) override {
    Post([this, hwnd] {
      auto it = windows_.find(hwnd);
      if (it == windows_.end()) return;
      presenter_->Forget(hwnd);
      if (ime_) ime_->WindowRemoved(it->second.id);
      xcb_destroy_window(conn_, it->second.id);
      byId_.erase(it->second.id);
      windows_.erase(it);
      std::lock_guard<std::mutex> lock(idsMutex_);
      ids_.erase(hwnd);
    });
  }

  void WindowShown(HWND hwnd, bool visible, bool activated) override {
    Post([this, hwnd, visible, activated] {
      if (auto* w = Find(hwnd)) {
        w->mapped = visible;
        if (visible && !w->withdrawn) {
          // Restored from an icon, or shown again while shown: the window
          // manager's state of it is its own, and it keeps the place.
          xcb_map_window(conn_, w->id);
        } else if (visible) {
          w->withdrawn = false;
          w->awaitingMap = true;
          SetPlacementHints(*w);
          SetTransience(*w);
          // A window shown to be active was asked for by the user's last
          // input: the window manager's focus-stealing prevention lets it
          // take the focus as it maps. One shown beside the active window
          // (0) does not take it. Before any input the manager decides.
          if (!activated)
            wm_->SetUserTime(w->id, 0);
          else if (const uint32_t userTime = LastUserTime())
            wm_->SetUserTime(w->id, userTime);
          else
            wm_->ForgetUserTime(w->id);
          if (w->zoomed && wm_->Running() && wm_->Maximises()) wm_->AddMaximisedState(w->id);
          xcb_map_window(conn_, w->id);
          // Place it again: window managers may move a window as it maps.
          int32_t pos[] = {w->rect.left, w->rect.top};
          w->pendingConfigures.push_back(w->rect);
          xcb_configure_window(conn_, w->id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
        } else if (w->iconic && IsWindowVisible(hwnd)) {
          // Minimised: a window manager keeps it as an icon. (Hidden while
          // minimised, it is withdrawn below.)
          wm_->Iconify(w->id);
        } else {
          wm_->Withdraw(w->id);
          w->withdrawn = true;
          w->awaitingMap = w->activateOnMap = false;
        }
      }
    });
  }

  void WindowMoved(HWND hwnd, const RECT& r) override {
    Post([this, hwnd, r] {
      if (auto* w = Find(hwnd)) {
        // The window layer following a place the server or the window
        // manager reported asks for nothing: asking would undo a move made
        // since (a tool's second move, say).
        if (r == w->rect) return;
        w->rect = r;
        if (std::exchange(w->zoomMoveByManager, false)) return;
        w->pendingConfigures.push_back(
            RECT{r.left, r.top, r.left + std::max(1, r.Width()), r.top + std::max(1, r.Height())});
        uint32_t v[] = {static_cast<uint32_t>(r.left), static_cast<uint32_t>(r.top),
                        static_cast<uint32_t>(std::max(1, r.Width())),
                        static_cast<uint32_t>(std::max(1, r.Height()))};
        xcb_configure_window(conn_, w->id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             v);
      }
    });
  }

  void WindowTitle(HWND hwnd, const std::string& title) override {
    Post([this, hwnd, title] {
      if (auto* w = Find(hwnd)) wm_->SetTitle(w->id, title);
    });
  }

  void WindowAlpha(HWND hwnd, uint8_t alpha) override {
    Post([this, hwnd, alpha] {
      if (auto* w = Find(hwnd)) {
        uint32_t v = static_cast<uint32_t>(alpha) * 0x01010101u;
        if (alpha == 255)
          xcb_delete_property(conn_, w->id, opacity_);
        else
          xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w->id, opacity_, XCB_ATOM_CARDINAL, 32,
                              1, &v);
        // Without a compositor the window's pixels carry its alpha: all of
        // them are sent again.
        if (!composited_) {
          const SIZE size = PresentedSize(hwnd);
          if (size.cx > 0 && size.cy > 0) presenter_->Damage(hwnd, gdi::Region(RECT{0, 0, size.cx, size.cy}));
        }
      }
    });
  }

  void WindowActivated(HWND hwnd) override {
    Post([this, hwnd] {
      auto* w = Find(hwnd);
      if (!w || !w->mapped || w->iconic) return;
      if (w->awaitingMap && wm_->Running())
        w->activateOnMap = true;
      else
        wm_->Activate(w->id, ActivationTime());
    });
  }

  bool DesktopDecidesActivation() const override { return windowManagerRuns_; }

  void WindowZoomed(HWND hwnd, bool zoomed) override {
    Post([this, hwnd, zoomed] {
      XWindow* w = Find(hwnd);
      if (!w || w->zoomed == zoomed) return;
      w->zoomed = zoomed;
      // A window manager maximises a shown window itself, to its work area
      // and with its own rules: one that the program sized to the screen
      // would be taken for a full-screen one, and its restore refused.
      if (w->mapped && wm_->Running() && wm_->Maximises()) {
        wm_->SetMaximised(w->id, zoomed);
        w->zoomMoveByManager = true;
      }
    });
  }

  bool MoveWithPointer(HWND hwnd, POINT screen) override {
    if (!windowManagerMoves_) return false;
    Post([this, hwnd, screen] {
      if (auto* w = Find(hwnd); w && w->mapped) {
        wm_->BeginMove(w->id, screen.x, screen.y, 1);
        grabbed_ = 0;  // the press's grab went to the window manager
      }
    });
    return true;
  }

  void WindowAttention(HWND hwnd, bool on) override {
    Post([this, hwnd, on] {
      if (auto* w = Find(hwnd)) wm_->SetAttention(w->id, w->mapped, on);
    });
  }

  void WindowRaised(HWND hwnd) override {
    Post([this, hwnd] {
      if (auto* w = Find(hwnd)) {
        uint32_t v[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(conn_, w->id, XCB_CONFIG_WINDOW_STACK_MODE, v);
      }
    });
  }

  void Present(HWND hwnd, const std::shared_ptr<const gdi::Bitmap>&,
               const gdi::Region& dirty) override {
    const bool wake = presenter_->Damage(hwnd, dirty);
    DamageSeenThroughAbove(hwnd, dirty);
    if (wake) Post([] {});
  }

  PresentStats Stats() const override { return presenter_->Stats(); }

  std::shared_ptr<gdi::Bitmap> NewSnapshot(HWND, SIZE size) override {
    return presenter_->NewSnapshot(size);
  }

  void PointerGrab(HWND menu) override {
    Post([this, menu] {
      menuGrab_ = menu;
      ApplyGrab();
    });
  }

  void InputSpotMoved(HWND top, POINT screen) override {
    Post([this, top, screen] {
      if (auto* w = Find(top); w && ime_)
        ime_->SetSpot(w->id, screen.x - w->rect.left, screen.y - w->rect.top);
    });
  }

  void PointerCaptured(HWND top) override {
    Post([this, top] {
      captureGrab_ = top;
      ApplyGrab();
    });
  }

  // One pointer grab serves a menu, capture and a confined cursor. While
  // the cursor is confined the grab is the confining window's: owner events
  // send what happens over the program's windows there as before, and the
  // rest went to the layer by its screen point anyway. Otherwise the menu's
  // comes first. A grab refused is asked for again the next time.
  void ApplyGrab() {
    const xcb_window_t confine = confinement_->Placed() ? confinement_->Window() : 0;
    HWND owner = menuGrab_ ? menuGrab_ : captureGrab_;
    XWindow* w = owner ? Find(owner) : nullptr;
    const xcb_window_t id = confine ? confine : w ? w->id : 0;
    if (id == grabbed_) return;
    const bool held = SetPointerGrab(conn_, id, confine);
    grabbed_ = held ? id : 0;
    if (confine) confinement_->HoldWithBarriers(!held);
  }

  bool InputMethodReady(HWND top) const override {
    xcb_window_t id;
    {
      std::lock_guard<std::mutex> lock(idsMutex_);
      auto it = ids_.find(top);
      if (it == ids_.end()) return false;
      id = it->second;
    }
    return ime_ && ime_->Ready(id);
  }

  void ClaimClipboard() override {
    Post([this] {
      xcb_set_selection_owner(conn_, clipWindow_, clipboard_, XCB_CURRENT_TIME);
      ownClipboard_ = true;
    });
  }

  bool ReadForeignClipboard() override {
    Post([this] { clipReader_->Read(ownClipboard_); });
    return true;
  }

  std::optional<gdi::Bitmap> ReadScreen() override {
    std::promise<std::optional<gdi::Bitmap>> done;
    auto f = done.get_future();
    Post([this, &done] { done.set_value(ReadRoot()); });
    return f.get();
  }

  std::vector<RECT> ForeignWindowRects() override {
    std::promise<std::vector<RECT>> done;
    auto f = done.get_future();
    Post([this, &done] {
      std::vector<RECT> rects;
      for (xcb_window_t top : Children(screen_->root)) {  // upper first
        std::vector<RECT> tree;
        // A window manager's frame round one of ours belongs to us.
        if (AddViewableTree(top, 0, 0, tree)) rects.insert(rects.end(), tree.begin(), tree.end());
      }
      done.set_value(std::move(rects));
    });
    return f.get();
  }

  void Flush() override {
    std::promise<void> done;
    auto f = done.get_future();
    Post([this, &done] {
      // Again while damage waited behind a shared-memory put: it goes out
      // once the put's completion (before the round trip's reply) is taken.
      for (int pass = 0; pass < 2 && (pass == 0 || presenter_->HasWaiting()); ++pass) {
        SendPending();
        HandleEventsUntilMark();
      }
      done.set_value();
    });
    f.wait();
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookie, nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  }

  // The program places its windows itself (a window manager keeps a
  // window where it is mapped: the place is the user's), and a place it
  // asks for, a tool asks for or the window manager reports is the
  // window's own, not that of a frame a window manager puts round it:
  // static gravity. Without it a window manager takes a requested place as
  // its frame's, and each move shifts the window by the frame's width.
  // Written again before each map with the place the window maps at.
  void SetPlacementHints(const XWindow& w) {
    constexpr uint32_t kUSPosition = 1u << 0, kPPosition = 1u << 2, kPWinGravity = 1u << 9;
    constexpr uint32_t kStaticGravity = 10;
    uint32_t normal[18] = {};
    normal[0] = kUSPosition | kPPosition | kPWinGravity;
    normal[1] = static_cast<uint32_t>(w.rect.left);
    normal[2] = static_cast<uint32_t>(w.rect.top);
    normal[3] = static_cast<uint32_t>(std::max(1, w.rect.Width()));
    normal[4] = static_cast<uint32_t>(std::max(1, w.rect.Height()));
    normal[17] = kStaticGravity;
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, normal);
  }

  void SendPending() {
    std::optional<bool> composited;  // asked once, when a see-through window is sent
    presenter_->SendPending([this, &composited](HWND h) {
      XWindow* w = Find(h);
      if (!w) return X11Presenter::Target{};
      X11Presenter::Target t{w->id, w->depth};
      if (SeenThrough(h)) {
        if (!composited) composited = Composited();
        t.composed = !*composited;
      }
      return t;
    });
  }

  // Whether a compositor runs on the screen (it owns the screen's
  // _NET_WM_CM_S<n> selection): it blends see-through windows; without one
  // they are drawn over what of ours is beneath them before they are put.
  bool Composited() {
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, cmSelection_), nullptr);
    const bool owned = r && r->owner != XCB_NONE;
    free(r);
    composited_ = owned;
    return owned;
  }

  // Without a compositor, a see-through window of ours above the damaged
  // one shows that damage too: it is sent again there.
  void DamageSeenThroughAbove(HWND hwnd, const gdi::Region& dirty) {
    if (composited_) return;
    const std::vector<HWND> z = GetTopLevelWindows();  // top first
    const auto self = std::find(z.begin(), z.end(), hwnd);
    if (self == z.end() || self == z.begin()) return;
    auto below = Lookup(hwnd);
    if (!below) return;
    RECT at;
    {
      std::lock_guard<std::mutex> lock(below->m);
      at = below->rect;
    }
    for (auto it = z.begin(); it != self; ++it) {
      if (!SeenThrough(*it)) continue;
      auto above = Lookup(*it);
      if (!above) continue;
      RECT r;
      {
        std::lock_guard<std::mutex> lock(above->m);
        if (!(above->style & WS_VISIBLE)) continue;
        r = above->rect;
      }
      gdi::Region d = dirty;
      d.Offset(at.left - r.left, at.top - r.top);
      d.Intersect(gdi::Region(RECT{0, 0, r.Width(), r.Height()}));
      if (!d.IsEmpty()) presenter_->Damage(*it, d);
    }
  }

  // A 32-bit TrueColor visual (alpha in the top byte), when the server has one.
  void FindArgbVisual() {
    for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
      if (d.data->depth != 32) continue;
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
        if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR || v.data->red_mask != 0xFF0000 ||
            v.data->green_mask != 0xFF00 || v.data->blue_mask != 0xFF)
          continue;
        argbVisual_ = v.data->visual_id;
        argbColormap_ = xcb_generate_id(conn_);
        xcb_create_colormap(conn_, XCB_COLORMAP_ALLOC_NONE, argbColormap_, screen_->root,
                            argbVisual_);
        return;
      }
    }
  }

  XWindow* Find(HWND hwnd) {
    auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : &it->second;
  }

  void Post(std::function<void()> fn) const {
    {
      std::lock_guard<std::mutex> lock(m_);
      commands_.push_back(std::move(fn));
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  }

  void Run() {
    while (!stop_) {
      clipReader_->Tick(std::chrono::steady_clock::now());  // gives up on an owner that did not answer
      std::deque<std::function<void()>> work;
      {
        std::lock_guard<std::mutex> lock(m_);
        work.swap(commands_);
      }
      for (auto& fn : work) fn();
      if (stop_) break;
      xcb_flush(conn_);
      while (xcb_generic_event_t* e = TakeEvent()) {
        Handle(e);
        free(e);
      }
      SendPending();
      if (xcb_connection_has_error(conn_)) {
        std::fprintf(stderr, "ui: the X connection failed\n");
        break;
      }
      {
        std::lock_guard<std::mutex> lock(m_);
        if (!commands_.empty()) continue;
      }
      // Handling events may have written requests (the input method's
      // protocol answers): they must leave before the thread sleeps.
      xcb_flush(conn_);
      // The reading thread wakes this one for every event it queues.
      pollfd fds[1] = {{wake_, POLLIN, 0}};
      if (ime_) {
        ime_->Tick(std::chrono::steady_clock::now());
        xcb_flush(conn_);
      }
      const auto now = std::chrono::steady_clock::now();
      const bool owed = ime_ && ime_->AnswerMayBeOwed(now);
      int timeout = owed ? static_cast<int>(X11InputMethod::kWakeAfter.count()) : -1;
      if (const auto deadline = clipReader_->Deadline()) {
        // Wakes for a clipboard owner that does not answer.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
        const int wait = static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
        timeout = timeout < 0 ? wait : std::min(timeout, wait);
      }
      if (EventsQueued()) continue;
      if (poll(fds, 1, timeout) == 0) {
        // Quiet while the input method may owe an answer (not only woken
        // for the clipboard's owner).
        if (owed && std::chrono::steady_clock::now() - now >= X11InputMethod::kWakeAfter) ime_->Wake();
        continue;
      }
      uint64_t drained;
      [[maybe_unused]] ssize_t n = read(wake_, &drained, sizeof drained);
    }
  }

  // The reading thread: takes every event off the connection the moment it
  // arrives and queues it for the display thread, which may be busy. A
  // notice that keys' symbols changed is answered here at once (the
  // keyboard asks for the keys' rows before their next change), so a key
  // bound for one press is read as it was bound, however late the display
  // thread gets to it. Ends at the stop mark or the connection's end.
  void ReadEvents() {
    while (xcb_generic_event_t* e = xcb_wait_for_event(conn_)) {
      if (IsMark(e, kStopMark)) {
        free(e);
        break;
      }
      keyboard_->AskForRows(e);
      {
        std::lock_guard<std::mutex> lock(eventsMutex_);
        events_.push_back(e);
      }
      eventsArrived_.notify_all();
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    }
    {
      std::lock_guard<std::mutex> lock(eventsMutex_);
      readerDone_ = true;
    }
    eventsArrived_.notify_all();
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
  }

  // The oldest queued event (the caller frees it), or null.
  xcb_generic_event_t* TakeEvent() {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    if (events_.empty()) return nullptr;
    xcb_generic_event_t* e = events_.front();
    events_.pop_front();
    return e;
  }

  bool EventsQueued() const {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    return !events_.empty();
  }

  // Marks in the event stream: a message to our own window, which the
  // server sends once it has done every request before it.
  static constexpr uint32_t kFlushMark = 1, kStopMark = 2;
  void SendMark(uint32_t kind) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = clipWindow_;
    ev.type = markAtom_;
    ev.data.data32[0] = kind;
    ev.data.data32[1] = ++markSerial_;
    xcb_send_event(conn_, 0, clipWindow_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_);
  }
  bool IsMark(const xcb_generic_event_t* e, uint32_t kind) const {
    if ((e->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* ev = reinterpret_cast<const xcb_client_message_event_t*>(e);
    return ev->window == clipWindow_ && ev->type == markAtom_ && ev->data.data32[0] == kind &&
           (kind != kFlushMark || ev->data.data32[1] == markSerial_);
  }

  // Handles every event the server sent before it has done the requests
  // written so far (display thread): what a round trip and a drain did
  // when this thread read the connection itself.
  void HandleEventsUntilMark() {
    SendMark(kFlushMark);
    for (;;) {
      xcb_generic_event_t* e = nullptr;
      {
        std::unique_lock<std::mutex> lock(eventsMutex_);
        // The bound only stops a hang on a server that went away.
        if (!eventsArrived_.wait_for(lock, std::chrono::seconds(10),
                                     [this] { return !events_.empty() || readerDone_; }) ||
            events_.empty())
          return;
        e = events_.front();
        events_.pop_front();
      }
      const bool mark = IsMark(e, kFlushMark);
      if (!mark) Handle(e);
      free(e);
      if (mark) return;
    }
  }

  HWND HwndOf(xcb_window_t id) {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }

  // Keys go to the input method first when there is one. Each is read
  // with the keyboard it was typed under, which the server's answer may
  // come after: a key bound for one press is unbound again by then.
  void HandleKey(const xcb_key_press_event_t* ev) {
    KeyboardLayoutRef layout = keyboard_->Layout();
    if (ime_ && ime_->Forward(ev)) {
      heldKeys_.push_back(HeldKey{*ev, std::move(layout)});
      // Keys the server keeps for good (releases of keys it composed)
      // are never asked for: the oldest go.
      if (heldKeys_.size() > kMostHeldKeys) heldKeys_.pop_front();
      return;
    }
    TypeKey(ev, layout);
  }

  // The keyboard a key back from the input method was typed under (null
  // for one not sent, read with the current one). The server hands keys
  // back in the order they were sent.
  KeyboardLayoutRef LayoutOfHeldKey(const xcb_key_press_event_t* e) {
    auto same = [e](const HeldKey& h) {
      return (h.event.response_type & 0x7F) == (e->response_type & 0x7F) &&
             h.event.detail == e->detail && h.event.event == e->event;
    };
    auto it = std::find_if(heldKeys_.begin(), heldKeys_.end(), same);
    if (it == heldKeys_.end()) return nullptr;
    KeyboardLayoutRef layout = std::move(it->layout);
    heldKeys_.erase(heldKeys_.begin(), it + 1);
    return layout;
  }

  void TypeKey(const xcb_key_press_event_t* ev, const KeyboardLayoutRef& layout) {
    auto k = keyboard_->Translate(ev, layout);
    if (!k) return;
    if (k->dead)
      InjectDeadKey(k->vk, k->down, k->ch);
    else
      InjectKey(k->vk, k->down, k->ch);
  }

  // The keyboard focus moved between X windows: the desktop activated one
  // of ours, or another program's window (or none) has it now.
  void HandleFocus(const xcb_focus_in_event_t* ev, bool in) {
    if (ev->detail == XCB_NOTIFY_DETAIL_POINTER || ev->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
        ev->mode == XCB_NOTIFY_MODE_GRAB || ev->mode == XCB_NOTIFY_MODE_UNGRAB)
      return;
    if (ime_) ime_->Focus(ev->event, in);
    if (in) {
      if (HWND h = HwndOf(ev->event)) InjectActivation(h);
      return;
    }
    // A window the program hid or destroyed gives the focus back to its
    // parent or the pointer: the window layer brings its next window to
    // the front itself (WindowActivated), no other program took it. (An
    // iconified one loses the activation as usual.)
    HWND h = HwndOf(ev->event);
    XWindow* w = h ? Find(h) : nullptr;
    if (!w || (!w->mapped && !w->iconic)) return;
    xcb_get_input_focus_reply_t* r =
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    bool ours = r && HwndOf(r->focus) != nullptr;
    free(r);
    if (!ours) InjectActivation(nullptr);
  }

  // A window moved or sized by someone else (the window manager, the user
  // through it, another program): the window layer follows. Our own
  // requests come back as notices too; those are only counted off.
  void FollowConfigure(const xcb_configure_notify_event_t* ev, bool fromWindowManager) {
    HWND h = HwndOf(ev->window);
    XWindow* w = h ? Find(h) : nullptr;
    if (!w) return;
    RECT r;
    if (fromWindowManager || !w->framed) {
      // The window manager's own notice carries root coordinates, as does
      // the server's for a window straight on the root window.
      r = RECT{ev->x, ev->y, ev->x + ev->width, ev->y + ev->height};
    } else {
      // Inside a window manager's frame the server's notice places the
      // window in the frame, which may be on its way somewhere: only its
      // size is taken; the manager tells the place in a notice of its own.
      r = RECT{w->rect.left, w->rect.top, w->rect.left + ev->width, w->rect.top + ev->height};
    }
    // The report of one of our own requests (with those before it, which
    // the server or the manager may have folded into it): the window layer
    // knows. A late report of a place we have since left is not followed.
    auto& pending = w->pendingConfigures;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (*it == r) {
        pending.erase(pending.begin(), it + 1);
        w->confirmed = r;
        return;
      }
    }
    // A manager repeats its last report now and then: one from before our
    // requests under way is old news.
    if (r == w->rect || (!pending.empty() && r == w->confirmed)) return;
    // Any other place is someone else's move (a tool's, the window
    // manager's): followed, and our requests still under way are overtaken
    // by it.
    pending.clear();
    w->rect = r;
    w->confirmed = r;
    InjectWindowMoved(h, r);
  }

  // A key or button press is the user's latest input: its time goes with
  // what it asks the window manager for, and onto its window for the
  // manager's focus-stealing prevention.
  void NoteUserInput(const xcb_generic_event_t* e) {
    const uint8_t type = e->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_BUTTON_PRESS) return;
    // Key and button presses share this layout.
    const auto* ev = reinterpret_cast<const xcb_button_press_event_t*>(e);
    if (ev->time == XCB_CURRENT_TIME) return;
    NoteUserTime(ev->time);
    if (HwndOf(ev->event)) wm_->SetUserTime(ev->event, ev->time);
  }

  // The time an activation is asked with: of the user's last key or button
  // in the program, or, when the desktop has made another window active
  // since (the program is brought up without input of its own, a tray's
  // menu on the session bus say), of that change: the request then does not
  // count as older than what the user did before it, but still as older
  // than any input into the window in front since.
  uint32_t ActivationTime() const {
    const uint32_t user = LastUserTime();
    if (user == 0) return activeChangeTime_;
    if (activeChangeTime_ == 0) return user;
    return static_cast<int32_t>(activeChangeTime_ - user) > 0 ? activeChangeTime_ : user;
  }

  // Whether a window manager runs, and what it does, for the other threads.
  void RefreshWindowManager() {
    wm_->Refresh();
    windowManagerRuns_ = wm_->Running();
    windowManagerMoves_ = wm_->Running() && wm_->MovesWindows();
  }

  // The window manager made another window active (root _NET_ACTIVE_WINDOW):
  // one of ours is now the foreground window, or none is.
  void FollowActiveWindow() {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, screen_->root, netActiveWindow_, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    // Read now, not from the notice: a later change may be on its way.
    const bool known = r && r->format == 32 && xcb_get_property_value_length(r) >= 4;
    const xcb_window_t active = known ? *static_cast<const xcb_window_t*>(xcb_get_property_value(r))
                                      : static_cast<xcb_window_t>(XCB_NONE);
    free(r);
    if (!known) return;
    if (HWND h = HwndOf(active)) {
      InjectActivation(h);
      return;
    }
    // None (the desktop's own window, say) while the focus stays ours is not
    // another program's activation; the focus notices tell of that.
    if (active == XCB_NONE) return;
    xcb_get_input_focus_reply_t* f =
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    const bool ours = f && HwndOf(f->focus) != nullptr;
    free(f);
    if (!ours) InjectActivation(nullptr);
  }

  // Whom a window stays above when it maps, and whether it has a taskbar
  // entry of its own. An owned window stays above its owner; when the
  // owner is hidden (a window that closed itself as it opened the dialog),
  // above the nearest shown window up the owner chain, else above a shown
  // window that has no owner (the main window), and then, out of reach of
  // its owner's entry, it has one of its own.
  void SetTransience(const XWindow& w) {
    if (!w.owner) {
      wm_->SetTransience(w.id, XCB_NONE, w.toolWindow, w.type, false);
      return;
    }
    const XWindow* owner = Find(w.owner);
    const bool ownerShown = owner && owner->mapped;
    const XWindow* above = owner;
    for (int depth = 0; above && !above->mapped && depth < 16; ++depth)
      above = above->owner ? Find(above->owner) : nullptr;
    if (!above || !above->mapped) {
      above = nullptr;
      for (const auto& [h, other] : windows_) {
        if (&other != &w && other.mapped && !other.owner && !other.toolWindow) {
          above = &other;
          break;
        }
      }
    }
    wm_->SetTransience(w.id, above ? above->id : static_cast<xcb_window_t>(XCB_NONE),
                       w.toolWindow && ownerShown, w.type, !ownerShown);
  }

  bool OursUnderPointer() {
    xcb_query_pointer_reply_t* r =
        xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, screen_->root), nullptr);
    bool ours = r && HwndOf(r->child) != nullptr;
    free(r);
    return ours;
  }

  void Handle(xcb_generic_event_t* e) {
    NoteUserInput(e);
    // Every keyboard notice reaches the keyboard, in order (it pairs them
    // with what the reading thread asked for them).
    if (keyboard_->HandleEvent(e)) return;
    if (ime_ && ime_->Filter(e)) return;
    if (touchOpcode_) {
      if (const auto touch = TranslateTouchEvent(e, *touchOpcode_)) {
        InjectTouch(touch->id, touch->flags, touch->screen);
        return;
      }
    }
    switch (e->response_type & 0x7F) {
      case XCB_FOCUS_IN:
      case XCB_FOCUS_OUT:
        HandleFocus(reinterpret_cast<xcb_focus_in_event_t*>(e),
                    (e->response_type & 0x7F) == XCB_FOCUS_IN);
        break;
      case XCB_LEAVE_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_leave_notify_event_t*>(e);
        if (ev->mode == XCB_NOTIFY_MODE_NORMAL && ev->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
            !OursUnderPointer())
          InjectPointerLeft();
        break;
      }
      case XCB_EXPOSE: {
        auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
        if (HWND h = HwndOf(ev->window))
          presenter_->Damage(
              h, gdi::Region(RECT{ev->x, ev->y, ev->x + ev->width, ev->y + ev->height}));
        break;
      }
      case XCB_BUTTON_PRESS:
      case XCB_BUTTON_RELEASE: {
        auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
        bool down = (e->response_type & 0x7F) == XCB_BUTTON_PRESS;
        POINT pt{ev->root_x, ev->root_y};
        if (ev->detail == 4 || ev->detail == 5) {
          if (down) InjectMouseWheel(pt, ev->detail == 4 ? 120 : -120);
          break;
        }
        MouseButton b = ev->detail == 3   ? MouseButton::Right
                        : ev->detail == 2 ? MouseButton::Middle
                                          : MouseButton::Left;
        InjectMouseButton(b, down, pt);
        break;
      }
      case XCB_MOTION_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        InjectMouseMove(POINT{ev->root_x, ev->root_y});
        break;
      }
      case XCB_KEY_PRESS:
      case XCB_KEY_RELEASE:
        HandleKey(reinterpret_cast<xcb_key_press_event_t*>(e));
        break;
      case XCB_SELECTION_REQUEST:
        AnswerSelectionRequest(reinterpret_cast<xcb_selection_request_event_t*>(e));
        break;
      case XCB_SELECTION_CLEAR:
        if (ownClipboard_) {
          ownClipboard_ = false;
          ClipboardTakenByAnotherProgram();
        }
        break;
      case XCB_SELECTION_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_selection_notify_event_t*>(e);
        if (dnd_->HandleSelectionNotify(ev)) break;
        clipReader_->HandleEvent(e);
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (ev->window == screen_->root) {
          if (ev->atom == netSupportingWmCheck_ || ev->atom == netSupported_)
            RefreshWindowManager();
          else if (ev->atom == netActiveWindow_ && wm_->Running()) {
            activeChangeTime_ = ev->time;
            FollowActiveWindow();
          }
          break;
        }
        if (!clipReader_->HandleEvent(e)) presenter_->HandleEvent(e);
        break;
      }
      case XCB_DESTROY_NOTIFY:
        // The window manager ended.
        if (reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == wm_->CheckWindow())
          RefreshWindowManager();
        break;
      case XCB_MAP_NOTIFY: {
        const xcb_window_t id = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
        HWND h = HwndOf(id);
        XWindow* w = h ? Find(h) : nullptr;
        if (!w || (e->response_type & 0x80)) break;  // not ours, or a synthetic notice
        w->awaitingMap = false;
        // All of it is sent again once it is on screen: a picture put while
        // the window manager still held its map request was lost, and the
        // expose of the mapping may have come before the picture was there.
        if (const SIZE size = PresentedSize(h); size.cx > 0 && size.cy > 0)
          presenter_->Damage(h, gdi::Region(RECT{0, 0, size.cx, size.cy}));
        if (std::exchange(w->activateOnMap, false) && w->mapped && !w->iconic)
          wm_->Activate(w->id, ActivationTime());
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
        if (HWND h = HwndOf(ev->window))
          if (XWindow* w = Find(h)) w->framed = ev->parent != screen_->root;
        break;
      }
      case XCB_CONFIGURE_NOTIFY:
        FollowConfigure(reinterpret_cast<xcb_configure_notify_event_t*>(e),
                        (e->response_type & 0x80) != 0);
        break;
      case XCB_CLIENT_MESSAGE: {
        auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (ev->window == clipWindow_ && ev->type == markAtom_) break;  // a late flush mark
        if (dnd_->HandleClientMessage(ev)) break;
        if (ev->type == wmProtocols_ && ev->data.data32[0] == wmDelete_)
          if (HWND h = HwndOf(ev->window)) PostMessage(h, WM_CLOSE, 0, 0);
        // The window manager gives the window the focus: set with the time
        // it names, so that a later focus change is not undone by it.
        if (ev->type == wmProtocols_ && ev->data.data32[0] == wmTakeFocus_)
          if (HWND h = HwndOf(ev->window); h && Find(h)->mapped)
            xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_PARENT, ev->window, ev->data.data32[1]);
        break;
      }
      default:
        if (!clipReader_->HandleEvent(e)) presenter_->HandleEvent(e);
        break;
    }
  }

  // Gives another program the clipboard's text (UTF8_STRING or STRING), or
  // the list of targets.
  void AnswerSelectionRequest(const xcb_selection_request_event_t* ev) {
    xcb_atom_t property = ev->property == XCB_ATOM_NONE ? ev->target : ev->property;
    bool ok = false;
    if (ev->selection == clipboard_ && ownClipboard_) {
      if (ev->target == targets_) {
        xcb_atom_t list[] = {targets_, utf8_, XCB_ATOM_STRING};
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev->requestor, property, XCB_ATOM_ATOM,
                            32, 3, list);
        ok = true;
      } else if (ev->target == utf8_ || ev->target == XCB_ATOM_STRING) {
        std::optional<std::string> text = LocalClipboardText();
        if (text && text->size() + 64 <
                        maxRequestBytes_) {  // larger texts would need the incremental protocol
          xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev->requestor, property, ev->target, 8,
                              static_cast<uint32_t>(text->size()), text->data());
          ok = true;
        }
      }
    }
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = ev->time;
    reply.requestor = ev->requestor;
    reply.selection = ev->selection;
    reply.target = ev->target;
    reply.property = ok ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    xcb_send_event(conn_, 0, ev->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&reply));
    xcb_flush(conn_);
  }

  // A window's children, upper first (display thread).
  std::vector<xcb_window_t> Children(xcb_window_t window) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(conn_, xcb_query_tree(conn_, window), nullptr);
    if (!tree) return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i) out.push_back(kids[i]);
    free(tree);
    return out;
  }

  // Adds the viewable input-output window (at parentX, parentY on the
  // screen) after its viewable children; false when the tree holds one of
  // our own windows (display thread).
  bool AddViewableTree(xcb_window_t window, int parentX, int parentY, std::vector<RECT>& out) {
    if (byId_.count(window)) return false;
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        conn_, xcb_get_window_attributes(conn_, window), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                          a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    free(a);
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window), nullptr);
    if (!g) return true;
    const int x = parentX + g->x + g->border_width, y = parentY + g->y + g->border_width;
    const RECT r{x, y, x + g->width, y + g->height};
    free(g);
    bool foreign = true;
    std::vector<RECT> below;
    for (xcb_window_t child : Children(window)) foreign &= AddViewableTree(child, x, y, below);
    if (!foreign) return false;
    if (!viewable) return true;
    out.insert(out.end(), below.begin(), below.end());
    out.push_back(r);
    return true;
  }

  // The root window's pixels (display thread); nullopt unless the server
  // answers with 32-bit pixels of a 24- or 32-bit depth.
  std::optional<gdi::Bitmap> ReadRoot() {
    const int w = screen_->width_in_pixels, h = screen_->height_in_pixels;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0,
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
        nullptr);
    if (!reply) return std::nullopt;
    std::optional<gdi::Bitmap> out;
    const uint8_t* data = xcb_get_image_data(reply);
    const size_t length = static_cast<size_t>(xcb_get_image_data_length(reply));
    if ((reply->depth == 24 || reply->depth == 32) && length == size_t(w) * size_t(h) * 4) {
      out.emplace(w, h);
      for (int y = 0; y < h; ++y) {
        const uint32_t* from = reinterpret_cast<const uint32_t*>(data + size_t(y) * w * 4);
        uint32_t* to = reinterpret_cast<uint32_t*>(out->Data() + size_t(y) * out->Stride());
        for (int x = 0; x < w; ++x) to[x] = from[x] | 0xFF000000u;  // the root is opaque
      }
      out->MarkDirty();
    }
    free(reply);
    return out;
  }

  xcb_connection_t* conn_;
  xcb_screen_t* screen_ = nullptr;
  int wake_ = -1;
  size_t maxRequestBytes_ = 262144;
  xcb_atom_t cmSelection_ = XCB_NONE;
  std::atomic<bool> composited_{false};  // as last asked on the display thread
  xcb_atom_t wmTakeFocus_, netActiveWindow_, netSupportingWmCheck_, netSupported_;
  // Set on the display thread, read by the windows' threads.
  std::atomic<bool> windowManagerRuns_{false};
  std::atomic<bool> windowManagerMoves_{false};
  uint32_t activeChangeTime_ = 0;  // display thread: the last change of the active window
  xcb_atom_t wmProtocols_, wmDelete_, opacity_, motifHints_, netWmName_, utf8_, clipboard_,
      targets_, markAtom_;
  xcb_window_t clipWindow_ = 0;
  xcb_visualid_t argbVisual_ = 0;  // none when the server has no ARGB visual
  xcb_colormap_t argbColormap_ = 0;
  bool ownClipboard_ = false;                         // display thread
  std::unique_ptr<X11ClipboardReader> clipReader_;  // display thread
  std::unique_ptr<X11Keyboard> keyboard_;  // display thread
  // Keys sent to the input method with the keyboard they were typed under,
  // oldest first (display thread).
  struct HeldKey {
    xcb_key_press_event_t event;
    KeyboardLayoutRef layout;
  };
  std::deque<HeldKey> heldKeys_;
  static constexpr size_t kMostHeldKeys = 512;
  std::optional<uint8_t> touchOpcode_;     // XInput 2.2 touch, when the server has it
  std::unique_ptr<X11WindowManager> wm_;   // display thread
  std::unique_ptr<X11Confinement> confinement_;  // display thread
  HCURSOR cursor_ = nullptr;       // display thread: the cursor the program asked for
  bool cursorHidden_ = false;      // display thread
  HCURSOR blankCursor_ = nullptr;  // display thread: the empty picture of a hidden cursor
  std::unique_ptr<X11InputMethod> ime_;    // display thread; null without a server named
  HWND menuGrab_ = nullptr;                // display thread: the pointer grab's owners
  HWND captureGrab_ = nullptr;
  xcb_window_t grabbed_ = 0;
  mutable std::mutex idsMutex_;
  std::map<HWND, xcb_window_t> ids_;  // guarded by idsMutex_: X windows for other threads
  mutable std::mutex m_;
  mutable std::deque<std::function<void()>> commands_;
  // Display thread only:
  std::map<HWND, XWindow> windows_;
  std::map<xcb_window_t, HWND> byId_;
  bool stop_ = false;
  std::unique_ptr<X11Presenter> presenter_;
  std::unique_ptr<X11DropReceiver> dnd_;  // display thread
  uint32_t markSerial_ = 0;               // display thread (then the destructor's)
  // Events read by the reading thread, for the display thread.
  mutable std::mutex eventsMutex_;
  std::condition_variable eventsArrived_;
  std::deque<xcb_generic_event_t*> events_;  // guarded by eventsMutex_
  bool readerDone_ = false;                  // guarded by eventsMutex_
  std::thread reader_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Backend> MakeX11Backend() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    std::fprintf(stderr, "ui: cannot open the X display; windows are headless\n");
    return nullptr;
  }
  return std::make_unique<X11Backend>(c, screen);
}

}  // namespace ui::detail
