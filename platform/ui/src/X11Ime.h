// The x11 backend's input-method client: XIM (through xcb-imdkit) to the
// server XMODIFIERS names ("@im=fcitx", "@im=ibus", …). Key events go to the
// server first; what it hands back is typed as usual, what it composes
// becomes the window layer's composition messages. Display thread only.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

struct _xcb_xim_t;

namespace ui::detail {

class X11InputMethod {
 public:
  // keyBack: a key event back from the server, in the order they were
  // sent: taken false for one it did not take (typed as usual), true for a
  // press it took (known once the server answered a later key or composed).
  using KeyBackFn = std::function<void(const xcb_key_press_event_t*, bool taken)>;
  X11InputMethod(xcb_connection_t* conn, int screen, KeyBackFn keyBack);
  ~X11InputMethod();
  X11InputMethod(const X11InputMethod&) = delete;
  X11InputMethod& operator=(const X11InputMethod&) = delete;

  // Whether this session names an input-method server (XMODIFIERS).
  static bool Configured();

  // Gives the client its protocol traffic; true when the event was that.
  bool Filter(xcb_generic_event_t* e);
  // Sends a key event of a window to the server; false when the window has
  // no input context (yet), so the caller types the key itself.
  bool Forward(const xcb_key_press_event_t* e);
  // The program's window got or lost the keyboard focus.
  void WindowAdded(xcb_window_t window);
  void WindowRemoved(xcb_window_t window);
  void Focus(xcb_window_t window, bool in);
  // Where the candidate window goes (window coordinates).
  void SetSpot(xcb_window_t window, int x, int y);

  // Windows with an input context. Any thread.
  bool Ready(xcb_window_t window) const;

  // Some servers (fcitx5 5.0) can leave a request unread until another X
  // event reaches them. While an answer may still be owed, the display
  // thread calls Wake() whenever the connection has been quiet for
  // kWakeAfter: it sends the server a message it ignores, which makes it
  // read what waits.
  static constexpr std::chrono::milliseconds kWakeAfter{200};
  bool AnswerMayBeOwed(std::chrono::steady_clock::time_point now) const;
  void Wake();
  // The display thread's clock, on every turn of its loop (and at least
  // every kWakeAfter while an answer may be owed): contexts of closed
  // windows are let go, keys the server holds too long are looked after.
  void Tick(std::chrono::steady_clock::time_point now);

  // A key event the server has held this long without handing anything
  // back gets a probe behind it; a probe held as long means the server
  // holds every key of this connection (a request it never answers, or a
  // server-side wait that never ends): the connection is made anew and the
  // keys it held are typed as they are.
  static constexpr std::chrono::seconds kAnswerWithin{3};
  // How long the context of a closed window is kept while the server may
  // still hand back a key sent to it. (A server that hands back a key
  // after the context's end waits for an acknowledgement it can no longer
  // match, and then holds every later key of the connection.)
  static constexpr std::chrono::seconds kRetireWithin{3};

  // What a request's answer needs to know: owned by requests_ until the
  // answer (or the connection's end).
  struct Request {
    X11InputMethod* self;
    xcb_window_t window;
  };
  void Forget(Request* request);

  // Called by the client's callbacks.
  void Opened();
  void ContextCreated(xcb_window_t window, uint16_t ic);
  void Commit(const std::string& utf8);
  void PreeditDraw(uint32_t first, uint32_t length, const std::string& utf8, int caret);
  void PreeditDone();
  void SpotSet(xcb_window_t window);
  void Disconnected();
  void KeyBack(const xcb_key_press_event_t* e);
  std::string Decode(const char* text, size_t length) const;

 private:
  struct Forwarded {
    xcb_key_press_event_t event;
    std::chrono::steady_clock::time_point at;
  };
  struct Retiring {
    uint16_t ic;
    std::chrono::steady_clock::time_point since;
  };
  // Makes the client object and asks for the connection (now or once the
  // server is up).
  void Connect();
  // Gives up the connection and starts a new one.
  void Reconnect();
  void CreateContext(xcb_window_t window);
  // Keys of the window still in the server's hands.
  bool HoldsKeysOf(xcb_window_t window) const;
  // The server answered: what was forwarded up to `last` (all when null)
  // is no longer owed.
  void Answered(const xcb_key_press_event_t* last);
  void SendProbe(std::chrono::steady_clock::time_point now);
  bool IsProbe(const xcb_key_press_event_t* e) const;
  void SendSpot(xcb_window_t window);
  // The presses sent before the server's answer that were not handed back.
  void PressesTaken();
  // A request went to the server: quiet spells soon after it get a wake-up.
  void Sent();

  xcb_connection_t* conn_;
  int screen_;
  _xcb_xim_t* im_ = nullptr;
  KeyBackFn keyBack_;
  std::deque<xcb_key_press_event_t> pendingPresses_;  // sent, not answered yet
  std::list<Request> requests_;                       // awaiting the server's answer
  bool open_ = false;
  std::map<xcb_window_t, uint16_t> contexts_;  // window → input context
  mutable std::mutex readyMutex_;
  std::set<xcb_window_t> ready_;  // guarded by readyMutex_
  std::map<xcb_window_t, bool> wanted_;  // windows: whether X gave it the keyboard
  // The context the server was last told has the focus (it keeps one,
  // and a key forwarded to a context gives it the focus there too).
  xcb_window_t focused_ = XCB_NONE;
  std::deque<Forwarded> unanswered_;           // key events sent, nothing handed back since
  std::map<xcb_window_t, Retiring> retiring_;  // contexts of closed windows
  std::optional<std::chrono::steady_clock::time_point> probeSent_;
  std::map<xcb_window_t, xcb_point_t> spots_;  // the last spot asked for, per window
  std::set<xcb_window_t> spotInFlight_;        // a spot request awaits its answer
  std::set<xcb_window_t> spotWaiting_;         // a newer spot waits for that answer
  std::u32string preedit_;
  xcb_atom_t serverAtom_ = XCB_ATOM_NONE;  // "@server=NAME", owned by the server
  xcb_atom_t wakeAtom_ = XCB_ATOM_NONE;
  std::chrono::steady_clock::time_point wakeUntil_{};
};

}  // namespace ui::detail
