// Shared state of the window layer: thread queues, windows and the handle
// table. Lock order: registry lock, then a window's lock, then a queue's
// lock; no lock is held while a window procedure or hook runs.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi/Bitmap.h"
#include "gdi/Region.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace ui::detail {

struct ThreadQueue;

struct SentCall {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<void()> task;  // a marshalled operation instead of a message
  LRESULT result = 0;
  bool done = false;     // guarded by sender's queue lock
  bool replied = false;  // the serving thread answered early (ReplyMessage)
  std::shared_ptr<ThreadQueue> sender;
};

// The keys held down, as GetKeyState reports them, at one moment.
using KeyStates = std::array<bool, 256>;

struct Posted {
  MSG msg;
  std::function<void()> task;  // run on retrieval when set (msg.hwnd must still exist, if given)
  std::shared_ptr<const KeyStates> keys = nullptr;  // a key message's: the keys as its key left them
};

struct TimerEntry {
  UINT elapse = 0;
  uint64_t due = 0;
  TIMERPROC proc;
};

struct ThreadQueue {
  explicit ThreadQueue(ThreadId tid) : id(tid) {}
  const ThreadId id;
  std::mutex m;
  std::condition_variable cv;
  // Guarded by m:
  std::deque<Posted> posted;
  std::deque<std::shared_ptr<SentCall>> sent;
  bool quit = false;
  int quitCode = 0;
  std::map<std::pair<uintptr_t, UINT_PTR>, TimerEntry> timers;  // (window id or 0, timer id)
  std::set<uintptr_t> paintPending;                             // window ids
  uint64_t wakeups = 0;
  // What the thread had seen when it last found nothing to retrieve: a wait
  // ends only for something newer (messages, wakes, timers falling due).
  uint64_t lookedAt = 0;
  uint64_t lookedAtMs = 0;
  bool alive = true;
  UINT_PTR nextThreadTimer = 1;
  std::vector<std::pair<HHOOK, int>> hooks;  // (hook, type), newest last
  // Touched only by the owning thread:
  PreTranslateFilter preTranslate;
  int sendDepth = 0;
  // Top-level windows painted but not yet presented, with the bounds of
  // what was drawn (window coordinates).
  std::map<uintptr_t, gdi::Region> dirtyTops;
  DWORD messageTime = 0;
  POINT messagePos{};
  // The keys as the key message being handled left them, from its
  // retrieval to the thread's next look at its queue; null otherwise.
  std::shared_ptr<const KeyStates> messageKeys;
};

struct Window {
  uintptr_t id = 0;
  HWND hwnd = nullptr;
  ThreadId thread = 0;
  std::weak_ptr<ThreadQueue> queue;

  mutable std::mutex m;
  // Guarded by m:
  WNDPROC proc;
  std::string className;
  UINT classStyle = 0;
  std::optional<gdi::COLORREF> background;
  HCURSOR cursor = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;       // WS_CHILD windows
  HWND owner = nullptr;        // top-level windows
  std::vector<HWND> children;  // z-order, top first
  RECT rect{};                 // parent client (child) or screen (top-level) coordinates
  std::string text;
  UINT_PTR controlId = 0;
  LONG_PTR userData = 0;
  // The descendant that had the keyboard focus when this top-level window
  // was last deactivated: activating it again gives the focus back there.
  HWND focusWhenInactive = nullptr;
  uint8_t alpha = 255;
  gdi::COLORREF colorKey = 0;
  DWORD layeredFlags = 0;
  // Shown through UpdateLayeredWindow with per-pixel alpha: the surface's
  // alpha channel is the window's shape on screen, and it is not painted.
  bool perPixelAlpha = false;
  std::optional<gdi::Region> shape;
  gdi::Region invalid;
  bool erase = false;
  bool destroyed = false;
  bool destroying = false;
  bool iconic = false;
  bool zoomed = false;
  RECT restoreRect{};
  bool acceptFiles = false;
  PreTranslateFilter preTranslate;
  // Top-level windows: the surface drawn on the owner thread, and the last
  // snapshot shown. The snapshot is brought up to date in place (only the
  // damaged area) while nobody else holds it, else replaced by a copy.
  std::shared_ptr<gdi::Bitmap> surface;
  std::shared_ptr<gdi::Bitmap> presented;
};

// Handle table and desktop state.
struct Registry {
  std::mutex m;
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
  std::unordered_map<ThreadId, std::weak_ptr<ThreadQueue>> threads;
  uintptr_t nextId = 0x100;
  std::vector<HWND> zorder;  // top-level windows, top first
  HWND foreground = nullptr;
  HWND capture = nullptr;
  std::unordered_map<ThreadId, HWND> focus;
  std::unordered_map<ThreadId, HWND> active;
};

Registry& Reg();
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(ThreadId tid);
std::shared_ptr<Window> Lookup(HWND hwnd);
inline uintptr_t IdOf(HWND h) { return reinterpret_cast<uintptr_t>(h); }
inline HWND HandleOf(uintptr_t id) { return reinterpret_cast<HWND>(id); }

// Wakes a queue's waiters (call without its lock).
void Wake(ThreadQueue& q);
// Calls the window's procedure on the current (owner) thread, with the
// thread's WH_CALLWNDPROC hooks when sent is true.
LRESULT CallProc(const std::shared_ptr<Window>& w, UINT msg, WPARAM wParam, LPARAM lParam,
                 bool sent);
// Records a change of window state; reports it when not on the owner thread.
void NoteStateChange(const Window& w);

// Painting (Paint.cpp).
void InvalidateLocked(Window& w, const gdi::Region& region,
                      bool erase);  // window coordinates, w.m held
void MarkPaintPending(const std::shared_ptr<Window>& w);
// A visible child moved or sized (its rectangle is already the new one):
// with copyBits and an unchanged size, what was validly shown of it at
// oldRect (parent client coordinates) is copied to its new place; the rest
// of it and its children is invalidated.
void MoveChildPicture(const std::shared_ptr<Window>& w, const RECT& oldRect, bool copyBits);
void PresentDirty(ThreadQueue& q);
// Shows what was drawn in damage (window coordinates) of a top-level window.
void Present(const std::shared_ptr<Window>& top, const gdi::Region& damage);
// Notes damage of a top-level window for the next present of the thread.
void NoteDamage(ThreadQueue& q, HWND top, const gdi::Region& damage);
// The size of a top-level window's shown snapshot (0 x 0 without one).
SIZE PresentedSize(HWND top);
// Where the pixels of a top-level window's shown snapshot are, and its size;
// null without one. Any thread; the memory is the snapshot's only while it
// is the window's.
const uint8_t* PresentedPixels(HWND top, SIZE* size);
// Copies rect of the shown snapshot to dst (row stride dstStride, the
// rectangle's top-left at dst); false when the snapshot is gone or no longer
// of the size expected. Any thread.
// opaque: the destination shows no alpha unless the window has per-pixel
// alpha (its alpha bytes are set to 0xFF).
bool ReadPresented(HWND top, const RECT& rect, SIZE expected, uint8_t* dst, int dstStride,
                   bool opaque = false);
// A layered window that lets what is beneath it show through (a constant
// alpha below 255, or per-pixel alpha). Any thread.
bool SeenThrough(HWND top);
// As ReadPresented, opaque, with the window drawn over our own windows
// beneath it as they show: what a compositor would show, for a display
// without one (Display.cpp). Any thread.
bool ReadComposed(HWND top, const RECT& rect, SIZE expected, uint8_t* dst, int dstStride);
RECT ScreenRectOf(const Window& w);
POINT ClientOriginInTop(HWND hwnd, HWND* top);
void ResizeSurface(Window& w);  // w.m held

// Window teardown of a thread that ends (Window.cpp).
void DestroyThreadWindows(ThreadId tid);
// Broadcasts (Broadcast.cpp).
void PostToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam);
void BroadcastToOtherProcesses(UINT msg, WPARAM wParam, LPARAM lParam);
void EnsureBroadcastListener();
// Key state and the character last typed by a key (Input.cpp).
void RecordKey(int vk, bool down, char32_t ch);
char32_t CharForKey(int vk);
// Where the pointer is, as input that does not reach a window of ours
// tells it (a press on a tray icon): GetCursorPos answers it.
void NoteCursorPos(POINT screen);
// The left button's release goes to the desktop (it moves a window with the
// pointer until then): the button counts as up from now on.
void LeftButtonTakenByDesktop();
// A caption drag under way on this thread takes the pointer's moves and the
// left button's release (Window.cpp): true for a message it took.
bool FollowCaptionDrag(const MSG& msg);
// WM_CAPTURECHANGED to the window that lost capture (Window.cpp).
void NotifyCaptureLost(HWND loser, HWND taker);
// WM_ACTIVATEAPP to every top-level window (Window.cpp).
void NotifyAppActivation(bool active);
// Windows that take dropped files as WM_DROPFILES (DragAcceptFiles or
// WS_EX_ACCEPTFILES), and the drop itself posted to one (Input.cpp).
bool AcceptsFiles(HWND hwnd);
bool PostDropFiles(HWND hwnd, POINT screen, const std::vector<std::string>& paths);
// Posts a key message to the keyboard focus of fallback's thread as it is
// when the message's turn comes (a click posted before it may move the
// focus), else to fallback (Queue.cpp).
// `keys`: the keys as this key left them, which GetKeyState reports while
// the message is handled (later keys may have come and gone by then).
bool PostKeyToFocus(HWND fallback, UINT msg, WPARAM wParam, LPARAM lParam,
                    std::shared_ptr<const KeyStates> keys);
// The keys as the key message this thread handles left them; null when it
// handles none (GetKeyState then reports the keys as they are).
std::shared_ptr<const KeyStates> MessageKeyStates();
// Where keyboard input goes now: the focus of the foreground window's
// thread, else the foreground window (Input.cpp).
HWND KeyboardTarget();
// The deepest visible, enabled window under a screen point (input goes
// there); null when none takes input.
HWND WindowAtPoint(POINT screen);
// The picture of a cursor made by CreateCursorFromBitmap (null for the
// system's cursors and destroyed ones), with its hot spot.
struct CursorPicture {
  std::shared_ptr<const gdi::Bitmap> picture;
  int hotX = 0;
  int hotY = 0;
};
std::optional<CursorPicture> PictureOfCursor(HCURSOR cursor);
// The rectangle the cursor is confined to (screen coordinates), none while
// it is free (Input.cpp). Any thread.
std::optional<RECT> CursorClip();
// A top-level window is going: a confinement made over it ends with it, so
// that no pointer stays held inside a window that is no more (Input.cpp).
void CursorClipOwnerGone(HWND top);
// The caret's rectangle (client coordinates of hwnd) when the calling
// thread's caret belongs to hwnd (Caret.cpp).
std::optional<RECT> CaretRectOf(HWND hwnd);
// Painting hwnd takes the caret off it until the paint is done (Caret.cpp).
void CaretBeforePaint(HWND hwnd);
void CaretAfterPaint(HWND hwnd);
// The input method's spot moved for hwnd (caret or forms changed) (Ime.cpp).
void InputSpotChanged(HWND hwnd);
// DefWindowProc's part for WM_SETICON / WM_GETICON, and the icons of a
// destroyed window (Icon.cpp).
LRESULT DefIconProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void ForgetWindowIcons(HWND hwnd);
// A window activated ends its flash; a destroyed one is forgotten (Flash.cpp).
void FlashEndsOnActivation(HWND top);
void ForgetFlash(HWND hwnd);
// DefWindowProc's part for the input method's messages (Ime.cpp).
LRESULT DefImeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A key press's character rides in the upper half of its lParam (the lower
// half is the system's layout), so TranslateMessage gives each press the
// character of that press even when the same key was pressed again since.
// A dead key's press carries the accent it will put on the next character,
// marked so that TranslateMessage gives WM_DEADCHAR instead of WM_CHAR.
inline constexpr uint64_t kDeadCharBit = uint64_t{1} << 62;
inline LPARAM WithTypedChar(LPARAM l, char32_t ch, bool dead = false) {
  return static_cast<LPARAM>((static_cast<uint64_t>(ch) + 1) << 32 |
                             (dead ? kDeadCharBit : 0) |
                             (static_cast<uint64_t>(l) & 0xFFFFFFFFu));
}
// The character a press carries; nullopt when the message carries none.
inline std::optional<char32_t> TypedCharOf(LPARAM l) {
  uint64_t high = (static_cast<uint64_t>(l) & ~kDeadCharBit) >> 32;
  if (high == 0) return std::nullopt;
  return static_cast<char32_t>(high - 1);
}
inline bool IsDeadCharPress(LPARAM l) { return (static_cast<uint64_t>(l) & kDeadCharBit) != 0; }
inline LPARAM KeyLayoutBits(LPARAM l) {
  return static_cast<LPARAM>(static_cast<uint64_t>(l) & 0xFFFFFFFFu);
}

}  // namespace ui::detail
