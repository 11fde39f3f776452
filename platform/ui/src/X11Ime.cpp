#include "X11Ime.h"

#include <xcb-imdkit/encoding.h>
#include <xcb-imdkit/imclient.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CodePoints.h"
#include "ui/Ime.h"

namespace ui::detail {

namespace {

X11InputMethod* Self(void* user) { return static_cast<X11InputMethod*>(user); }

void OnCommit(xcb_xim_t*, xcb_xic_t, uint32_t, char* str, uint32_t length, uint32_t*, size_t,
              void* user) {
  X11InputMethod* self = Self(user);
  self->Commit(self->Decode(str, length));
}

void OnPreeditDraw(xcb_xim_t*, xcb_xic_t, xcb_im_preedit_draw_fr_t* frame, void* user) {
  X11InputMethod* self = Self(user);
  self->PreeditDraw(frame->chg_first, frame->chg_length,
                    self->Decode(reinterpret_cast<const char*>(frame->preedit_string),
                                 frame->length_of_preedit_string),
                    static_cast<int>(frame->caret));
}

void OnPreeditDone(xcb_xim_t*, xcb_xic_t, void* user) { Self(user)->PreeditDone(); }

void OnForward(xcb_xim_t*, xcb_xic_t, xcb_key_press_event_t* e, void* user) {
  Self(user)->KeyBack(e);
}

void OnDisconnected(xcb_xim_t*, void* user) { Self(user)->Disconnected(); }

void OnOpened(xcb_xim_t*, void* user) { Self(user)->Opened(); }

void OnSpotSet(xcb_xim_t*, xcb_xic_t, void* user) {
  auto* request = static_cast<X11InputMethod::Request*>(user);
  X11InputMethod* self = request->self;
  const xcb_window_t window = request->window;
  self->Forget(request);
  self->SpotSet(window);
}

void OnContextCreated(xcb_xim_t*, xcb_xic_t ic, void* user) {
  auto* request = static_cast<X11InputMethod::Request*>(user);
  X11InputMethod* self = request->self;
  const xcb_window_t window = request->window;
  self->Forget(request);
  self->ContextCreated(window, ic);
}

// How long after a request, and after the first window while the
// connection is being made, quiet spells get a wake-up.
constexpr std::chrono::seconds kWakeAfterRequest{3};
constexpr std::chrono::seconds kWakeWhileOpening{60};

xcb_atom_t InternAtom(xcb_connection_t* conn, const std::string& name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return atom;
}

// The server's selection name for XMODIFIERS "@im=NAME…".
std::string ServerSelection() {
  const char* mods = std::getenv("XMODIFIERS");
  const char* at = mods ? std::strstr(mods, "@im=") : nullptr;
  if (!at) return {};
  std::string name(at + 4);
  name = name.substr(0, name.find('@'));
  return name.empty() ? std::string() : "@server=" + name;
}

}  // namespace

bool X11InputMethod::Configured() {
  const char* mods = std::getenv("XMODIFIERS");
  return mods && std::strstr(mods, "@im=") != nullptr;
}

X11InputMethod::X11InputMethod(xcb_connection_t* conn, int screen, KeyBackFn keyBack)
    : conn_(conn), screen_(screen), keyBack_(std::move(keyBack)) {
  xcb_compound_text_init();
  if (std::string selection = ServerSelection(); !selection.empty())
    serverAtom_ = InternAtom(conn_, selection);
  wakeAtom_ = InternAtom(conn_, "_QUORVANE_IM_WAKE");
  Connect();
}

void X11InputMethod::Connect() {
  im_ = xcb_xim_create(conn_, screen_, nullptr);
  if (!im_) return;
  xcb_xim_set_use_utf8_string(im_, true);
  static const xcb_xim_im_callback kCallbacks = [] {
    xcb_xim_im_callback c{};
    c.forward_event = OnForward;
    c.commit_string = OnCommit;
    c.preedit_draw = OnPreeditDraw;
    c.preedit_done = OnPreeditDone;
    c.disconnected = OnDisconnected;
    return c;
  }();
  xcb_xim_set_im_callback(im_, &kCallbacks, this);
  // Connects now if the server is up, else once it appears.
  xcb_xim_open(im_, OnOpened, true, this);
}

X11InputMethod::~X11InputMethod() {
  if (!im_) return;
  if (open_) xcb_xim_close(im_);
  xcb_xim_destroy(im_);
}

std::string X11InputMethod::Decode(const char* text, size_t length) const {
  if (!text || length == 0) return {};
  if (xcb_xim_get_encoding(im_) == XCB_XIM_UTF8_STRING) return std::string(text, length);
  size_t outLength = 0;
  char* utf8 = xcb_compound_text_to_utf8(text, length, &outLength);
  if (!utf8) return {};
  std::string out(utf8, outLength);
  free(utf8);
  return out;
}

bool X11InputMethod::Filter(xcb_generic_event_t* e) { return im_ && xcb_xim_filter_event(im_, e); }

void X11InputMethod::Opened() {
  open_ = true;
  for (const auto& [window, focused] : wanted_) CreateContext(window);
}

void X11InputMethod::Reconnect() {
  // The keys the server held never reached its engine: typed as they are.
  std::deque<Forwarded> held;
  held.swap(unanswered_);
  pendingPresses_.clear();
  probeSent_.reset();
  if (im_) {
    if (open_) xcb_xim_close(im_);
    xcb_xim_destroy(im_);
    im_ = nullptr;
  }
  requests_.clear();  // their answers went with the old connection
  const bool composing = !preedit_.empty();
  Disconnected();
  if (composing) InjectImeComposition({}, 0);
  for (const Forwarded& f : held) keyBack_(&f.event, false);
  Connect();
}

void X11InputMethod::Forget(Request* request) {
  requests_.remove_if([request](const Request& r) { return &r == request; });
}

void X11InputMethod::CreateContext(xcb_window_t window) {
  if (!open_ || contexts_.count(window)) return;
  Sent();
  uint32_t style = XCB_IM_PreeditCallbacks | XCB_IM_StatusNothing;
  Request* request = &requests_.emplace_back(Request{this, window});
  if (!xcb_xim_create_ic(im_, OnContextCreated, request, XCB_XIM_XNInputStyle, &style,
                         XCB_XIM_XNClientWindow, &window, XCB_XIM_XNFocusWindow, &window,
                         nullptr))
    Forget(request);
}

void X11InputMethod::ContextCreated(xcb_window_t window, uint16_t ic) {
  auto it = wanted_.find(window);
  if (it == wanted_.end()) {  // the window went while the server answered
    xcb_xim_destroy_ic(im_, ic, nullptr, nullptr);
    return;
  }
  contexts_[window] = ic;
  if (it->second)
    Focus(window, true);
  else
    SendSpot(window);
  std::lock_guard<std::mutex> lock(readyMutex_);
  ready_.insert(window);
}

bool X11InputMethod::Ready(xcb_window_t window) const {
  std::lock_guard<std::mutex> lock(readyMutex_);
  return ready_.count(window) != 0;
}

void X11InputMethod::WindowAdded(xcb_window_t window) {
  if (!open_ && wanted_.empty())
    wakeUntil_ = std::max(wakeUntil_, std::chrono::steady_clock::now() + kWakeWhileOpening);
  wanted_.emplace(window, false);
  CreateContext(window);
}

void X11InputMethod::WindowRemoved(xcb_window_t window) {
  Focus(window, false);
  wanted_.erase(window);
  spots_.erase(window);
  spotWaiting_.erase(window);
  auto it = contexts_.find(window);
  if (it == contexts_.end()) return;
  // Let go once the server has handed back what it was sent for it (Tick).
  if (open_) retiring_[window] = Retiring{it->second, std::chrono::steady_clock::now()};
  contexts_.erase(it);
  std::lock_guard<std::mutex> lock(readyMutex_);
  ready_.erase(window);
}

void X11InputMethod::Focus(xcb_window_t window, bool in) {
  auto w = wanted_.find(window);
  if (w == wanted_.end()) return;
  w->second = in;
  auto it = contexts_.find(window);
  if (!open_ || it == contexts_.end()) return;
  // The server keeps one focused context: what counts is the one it was
  // last told about, not this window's own last word.
  if (in == (focused_ == window)) return;
  Sent();
  if (in) {
    SendSpot(window);  // the latest caret place, before the focus
    xcb_xim_set_ic_focus(im_, it->second);
    focused_ = window;
  } else {
    xcb_xim_unset_ic_focus(im_, it->second);
    focused_ = XCB_NONE;
  }
}

bool X11InputMethod::Forward(const xcb_key_press_event_t* e) {
  auto it = contexts_.find(e->event);
  if (!open_ || it == contexts_.end()) return false;
  // A key typed into a window takes its context's focus with it (the
  // server's, whatever X said last).
  Focus(e->event, true);
  xcb_key_press_event_t copy = *e;
  if (!xcb_xim_forward_event(im_, it->second, &copy)) return false;
  Sent();
  unanswered_.push_back(Forwarded{*e, std::chrono::steady_clock::now()});
  if ((e->response_type & 0x7F) == XCB_KEY_PRESS) pendingPresses_.push_back(*e);
  return true;
}

bool X11InputMethod::HoldsKeysOf(xcb_window_t window) const {
  return std::any_of(unanswered_.begin(), unanswered_.end(),
                     [window](const Forwarded& f) { return f.event.event == window; });
}

void X11InputMethod::Answered(const xcb_key_press_event_t* last) {
  if (!last) {
    unanswered_.clear();
    return;
  }
  // The server answers in order: what was sent before it is done with too.
  auto same = [last](const Forwarded& f) {
    return (f.event.response_type & 0x7F) == (last->response_type & 0x7F) &&
           f.event.detail == last->detail && f.event.event == last->event;
  };
  auto it = std::find_if(unanswered_.begin(), unanswered_.end(), same);
  if (it != unanswered_.end()) unanswered_.erase(unanswered_.begin(), it + 1);
}

// The probe: the release of a key no keyboard has, forwarded like a typed
// key; a server that still reads this connection's keys hands it back.
constexpr uint8_t kProbeKey = 255;
constexpr xcb_timestamp_t kProbeTime = 0x51DE;

bool X11InputMethod::IsProbe(const xcb_key_press_event_t* e) const {
  return (e->response_type & 0x7F) == XCB_KEY_RELEASE && e->detail == kProbeKey &&
         e->time == kProbeTime;
}

void X11InputMethod::SendProbe(std::chrono::steady_clock::time_point now) {
  probeSent_ = now;
  xcb_window_t window = focused_ != XCB_NONE ? focused_ : unanswered_.back().event.event;
  auto it = contexts_.find(window);
  if (it == contexts_.end() && !contexts_.empty()) it = contexts_.begin();
  if (it == contexts_.end()) return;  // no context to carry it: answered by the time-out
  xcb_key_press_event_t probe = unanswered_.back().event;
  probe.response_type = XCB_KEY_RELEASE;
  probe.detail = kProbeKey;
  probe.time = kProbeTime;
  probe.state = 0;
  probe.event = it->first;
  if (xcb_xim_forward_event(im_, it->second, &probe)) Sent();
}

void X11InputMethod::Tick(std::chrono::steady_clock::time_point now) {
  if (!im_) return;
  for (auto it = retiring_.begin(); it != retiring_.end();) {
    if (HoldsKeysOf(it->first) && now - it->second.since < kRetireWithin) {
      ++it;
      continue;
    }
    if (open_) xcb_xim_destroy_ic(im_, it->second.ic, nullptr, nullptr);
    it = retiring_.erase(it);
  }
  if (!open_) return;
  if (probeSent_) {
    if (now - *probeSent_ >= kAnswerWithin) Reconnect();
    return;
  }
  if (!unanswered_.empty() && now - unanswered_.front().at >= kAnswerWithin) SendProbe(now);
}

// The server answers keys in order: presses sent before the one it hands
// back were taken. (Servers need not keep the event's time: the key and the
// window tell which press it is.)
void X11InputMethod::KeyBack(const xcb_key_press_event_t* e) {
  if (IsProbe(e)) {
    // Everything sent before it was taken by the server.
    probeSent_.reset();
    unanswered_.clear();
    PressesTaken();
    return;
  }
  Answered(e);
  if ((e->response_type & 0x7F) == XCB_KEY_PRESS) {
    auto same = [e](const xcb_key_press_event_t& p) {
      return p.detail == e->detail && p.event == e->event;
    };
    auto it = std::find_if(pendingPresses_.begin(), pendingPresses_.end(), same);
    if (it != pendingPresses_.end()) {
      std::deque<xcb_key_press_event_t> taken(pendingPresses_.begin(), it);
      pendingPresses_.erase(pendingPresses_.begin(), it + 1);
      for (const auto& p : taken) keyBack_(&p, true);
    }
  }
  keyBack_(e, false);
}

void X11InputMethod::PressesTaken() {
  std::deque<xcb_key_press_event_t> taken;
  taken.swap(pendingPresses_);
  for (const auto& p : taken) keyBack_(&p, true);
}

void X11InputMethod::SetSpot(xcb_window_t window, int x, int y) {
  if (!wanted_.count(window)) return;
  xcb_point_t spot{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  auto it = spots_.find(window);
  if (it != spots_.end() && it->second.x == spot.x && it->second.y == spot.y) return;
  spots_[window] = spot;
  SendSpot(window);
}

// The spot goes to the server while the context does not have the focus,
// just before it gets it: fcitx5 (5.0) stops answering a focused context
// after a spot change until some other X event wakes it, which would hold
// the keys queued behind the change. One request in flight per window.
void X11InputMethod::SendSpot(xcb_window_t window) {
  auto it = contexts_.find(window);
  auto spot = spots_.find(window);
  if (!open_ || it == contexts_.end() || spot == spots_.end()) return;
  if (focused_ == window) return;  // sent at the next focus
  if (spotInFlight_.count(window)) {
    spotWaiting_.insert(window);
    return;
  }
  xcb_xim_nested_list attributes =
      xcb_xim_create_nested_list(im_, XCB_XIM_XNSpotLocation, &spot->second, nullptr);
  Request* request = &requests_.emplace_back(Request{this, window});
  if (xcb_xim_set_ic_values(im_, it->second, OnSpotSet, request, XCB_XIM_XNPreeditAttributes,
                            &attributes, nullptr)) {
    spotInFlight_.insert(window);
    Sent();
  } else {
    Forget(request);
  }
  free(attributes.data);
}

void X11InputMethod::Sent() {
  wakeUntil_ = std::max(wakeUntil_, std::chrono::steady_clock::now() + kWakeAfterRequest);
}

bool X11InputMethod::AnswerMayBeOwed(std::chrono::steady_clock::time_point now) const {
  return im_ && (now < wakeUntil_ || !unanswered_.empty() || !retiring_.empty() || probeSent_);
}

void X11InputMethod::Wake() {
  if (serverAtom_ == XCB_ATOM_NONE) return;
  xcb_get_selection_owner_reply_t* r =
      xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, serverAtom_), nullptr);
  const xcb_window_t server = r ? r->owner : static_cast<xcb_window_t>(XCB_NONE);
  free(r);
  if (server == XCB_NONE) return;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = server;
  ev.type = wakeAtom_;
  xcb_send_event(conn_, 0, server, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(conn_);
}

void X11InputMethod::SpotSet(xcb_window_t window) {
  spotInFlight_.erase(window);
  if (spotWaiting_.erase(window)) SendSpot(window);
}

void X11InputMethod::Commit(const std::string& utf8) {
  Answered(nullptr);
  PressesTaken();
  preedit_.clear();
  InjectImeResult(utf8);
}

void X11InputMethod::PreeditDraw(uint32_t first, uint32_t length, const std::string& utf8,
                                 int caret) {
  Answered(nullptr);
  PressesTaken();
  // The server replaces `length` characters from `first` with the new text.
  first = std::min<uint32_t>(first, static_cast<uint32_t>(preedit_.size()));
  length = std::min<uint32_t>(length, static_cast<uint32_t>(preedit_.size()) - first);
  preedit_.replace(first, length, CodePointsOf(utf8));
  caret = std::clamp(caret, 0, static_cast<int>(preedit_.size()));
  InjectImeComposition(Utf8Of(preedit_), caret);
}

void X11InputMethod::PreeditDone() {
  Answered(nullptr);
  PressesTaken();
  preedit_.clear();
  InjectImeComposition({}, 0);
}

void X11InputMethod::Disconnected() {
  open_ = false;
  contexts_.clear();
  retiring_.clear();
  unanswered_.clear();
  probeSent_.reset();
  focused_ = XCB_NONE;
  spotInFlight_.clear();
  spotWaiting_.clear();
  preedit_.clear();
  pendingPresses_.clear();
  std::lock_guard<std::mutex> lock(readyMutex_);
  ready_.clear();
}

}  // namespace ui::detail
