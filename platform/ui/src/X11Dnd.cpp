/*
 * Turns the XDND messages of another program into InjectDragMove, InjectDragLeave and
 * InjectDragDrop calls and sends the drop target's answers back. Enter starts a drag and may ask
 * for its data; HandleSelectionNotify stores that data and sets dataReady_. Until then a position
 * or drop is parked in pendingPosition_ or dropPending_; afterwards each goes straight to
 * DeliverPosition or DeliverDrop. Reset ends the drag and raises generation_, by which a late
 * position answer is recognised.
 */
#include "X11Dnd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ui::detail {

namespace {
constexpr uint32_t kVersion = 5;
}

X11DropReceiver::X11DropReceiver(xcb_connection_t* conn, xcb_window_t requestor,
                                 size_t maxRequestBytes,
                                 std::function<void(std::function<void()>)> post)
    : conn_(conn),
      requestor_(requestor),
      maxRequestBytes_(maxRequestBytes),
      post_(std::move(post)) {
  aware_ = Atom("XdndAware");
  enter_ = Atom("XdndEnter");
  position_ = Atom("XdndPosition");
  status_ = Atom("XdndStatus");
  leave_ = Atom("XdndLeave");
  drop_ = Atom("XdndDrop");
  finished_ = Atom("XdndFinished");
  selection_ = Atom("XdndSelection");
  typeList_ = Atom("XdndTypeList");
  uriList_ = Atom(kUriListFormat);
  // The property on requestor_ where the source is asked to put the converted data;
  // HandleSelectionNotify reads it from there.
  property_ = Atom("QUORVANE_XDND");
  copy_ = Atom("XdndActionCopy");
  move_ = Atom("XdndActionMove");
  link_ = Atom("XdndActionLink");
}

xcb_atom_t X11DropReceiver::Atom(const char* name) {
  // The 0 is only_if_exists: an atom nobody has used yet is created. A failed request yields
  // XCB_ATOM_NONE, and each call waits for a server round trip.
  auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookie, nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return a;
}

std::string X11DropReceiver::AtomName(xcb_atom_t atom) {
  std::string name;
  if (xcb_get_atom_name_reply_t* r =
          xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr)) {
    name.assign(xcb_get_atom_name_name(r), static_cast<size_t>(xcb_get_atom_name_name_length(r)));
    free(r);
  }
  return name;
}

void X11DropReceiver::MakeAware(xcb_window_t window) {
  const uint32_t version = kVersion;
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, aware_, XCB_ATOM_ATOM, 32, 1, &version);
}

DROPEFFECT X11DropReceiver::EffectOf(xcb_atom_t action) const {
  if (action == move_) return DROPEFFECT_MOVE;
  if (action == link_) return DROPEFFECT_LINK;
  return DROPEFFECT_COPY;  // copy, ask, private and anything else
}

// When several bits are set the first match wins: DROPEFFECT_COPY | DROPEFFECT_MOVE answers with
// copy_. No known bit gives XCB_ATOM_NONE, which the callers report as a refusal.
xcb_atom_t X11DropReceiver::ActionOf(DROPEFFECT effect) const {
  if (effect & DROPEFFECT_COPY) return copy_;
  if (effect & DROPEFFECT_MOVE) return move_;
  if (effect & DROPEFFECT_LINK) return link_;
  return XCB_ATOM_NONE;
}

void X11DropReceiver::Send(xcb_window_t to, xcb_atom_t type, const uint32_t (&data)[5]) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = to;
  ev.type = type;
  // The reference to an array of five makes sizeof the full 20 bytes; a plain pointer parameter
  // would copy only the pointer's size.
  std::memcpy(ev.data.data32, data, sizeof data);
  xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(conn_);
}

void X11DropReceiver::Reset() {
  source_ = target_ = 0;
  // Drops only this object's reference; a receiver that kept the shared pointer keeps the data.
  data_.reset();
  dataReady_ = dataSent_ = dropPending_ = false;
  pendingPosition_.reset();
  action_ = 0;
  ++generation_;
}

void X11DropReceiver::Enter(const xcb_client_message_event_t* ev) {
  // The previous drag never sent its leave, so the window layer is told before Reset forgets it.
  if (source_) InjectDragLeave();
  Reset();
  const uint32_t* d = ev->data.data32;
  source_ = d[0];
  target_ = ev->window;
  // The top byte is the source's version and bit 0 says that it offers more than three types:
  // 0x05000001 gives version 5 and a type list to read. A newer source is held to kVersion.
  version_ = std::min(kVersion, d[1] >> 24);
  std::vector<xcb_atom_t> types;
  if (d[1] & 1) {
    auto cookie = xcb_get_property(conn_, 0, source_, typeList_, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(conn_, cookie, nullptr)) {
      if (r->format == 32) {
        auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        // The length is in bytes and an atom takes four; the request above reads at most 1024
        // atoms.
        types.assign(list, list + xcb_get_property_value_length(r) / 4);
      }
      free(r);
    }
  } else {
    for (int i = 2; i < 5; ++i)
      if (d[i] != XCB_ATOM_NONE) types.push_back(d[i]);
  }
  data_ = std::make_shared<DragData>();
  bool offersUris = false;
  for (xcb_atom_t t : types) {
    if (t == uriList_) offersUris = true;
    // Every offered format is listed by name with empty bytes; only the URI list is filled in
    // later.
    data_->formats.emplace_back(AtomName(t), std::string());
  }
  if (offersUris) {
    // The answer comes as a SelectionNotify event. dataReady_ stays false until then, as Reset
    // left it.
    xcb_convert_selection(conn_, requestor_, selection_, uriList_, property_, XCB_CURRENT_TIME);
    xcb_flush(conn_);
  } else {
    dataReady_ = true;
  }
}

bool X11DropReceiver::HandleSelectionNotify(const xcb_selection_notify_event_t* ev) {
  if (ev->selection != selection_ || ev->requestor != requestor_) return false;
  // An answer for this window with no drag waiting for it is still consumed, but changes nothing.
  if (!data_ || dataReady_) return true;
  // XCB_ATOM_NONE means the source could not convert the data. The bytes then stay empty, but the
  // drag still becomes ready below, or its parked events would wait forever.
  if (ev->property != XCB_ATOM_NONE) {
    // The 1 deletes the property once it is read to the end. The length counts four-byte units, so
    // a maxRequestBytes_ of 4096 asks for 1024.
    auto cookie = xcb_get_property(conn_, 1, requestor_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                   static_cast<uint32_t>(maxRequestBytes_ / 4));
    if (xcb_get_property_reply_t* r = xcb_get_property_reply(conn_, cookie, nullptr)) {
      if (r->format == 8)
        for (auto& [name, bytes] : data_->formats)
          if (name == kUriListFormat)
            bytes.assign(static_cast<const char*>(xcb_get_property_value(r)),
                         static_cast<size_t>(xcb_get_property_value_length(r)));
      free(r);
    }
  }
  dataReady_ = true;
  // The position goes first because DeliverDrop ends in Reset, which would discard it.
  if (pendingPosition_) DeliverPosition();
  if (dropPending_) DeliverDrop();
  return true;
}

// Needs pendingPosition_ to be set. Positions that arrive while the data is awaited overwrite each
// other, so only the latest is delivered.
void X11DropReceiver::DeliverPosition() {
  const POINT pt = *pendingPosition_;
  pendingPosition_.reset();
  lastPoint_ = pt;
  const DROPEFFECT allowed = EffectOf(action_);
  // The drag's values are captured by copy, since the members may belong to another drag when the
  // answer runs.
  auto answer = [this, gen = generation_, source = source_, target = target_](DROPEFFECT effect) {
    post_([this, gen, source, target, effect] {
      if (gen != generation_) return;
      const xcb_atom_t action = ActionOf(effect);
      // Accepted or not; ask for every move (no quiet rectangle).
      const uint32_t data[5] = {target, (action != XCB_ATOM_NONE ? 1u : 0u) | 2u, 0, 0, action};
      Send(source, status_, data);
    });
  };
  std::shared_ptr<const DragData> data;
  // The data goes along with the first move of a drag only; later moves pass null.
  if (!dataSent_) {
    data = data_;
    dataSent_ = true;
  }
  InjectDragMove(pt, std::move(data), MK_LBUTTON, allowed, std::move(answer));
}

void X11DropReceiver::DeliverDrop() {
  dropPending_ = false;
  const DROPEFFECT allowed = EffectOf(action_);
  // No generation check here: Reset below has already moved generation_ on, and the source still
  // has to be told that the drop is finished. version_ is captured for the same reason.
  auto answer = [this, source = source_, target = target_, v = version_](DROPEFFECT effect) {
    post_([this, source, target, v, effect] {
      const xcb_atom_t action = ActionOf(effect);
      uint32_t data[5] = {target, 0, 0, 0, 0};
      // The accepted flag and the action belong to version 5 of the message; for older sources
      // these words stay 0.
      if (v >= 5) {
        data[1] = action != XCB_ATOM_NONE ? 1u : 0u;
        data[2] = action;
      }
      Send(source, finished_, data);
    });
  };
  if (!dataSent_) {
    // Dropped before any position was answered: the drag enters first.
    InjectDragMove(lastPoint_, data_, MK_LBUTTON, allowed, nullptr);
    dataSent_ = true;
  }
  InjectDragDrop(lastPoint_, 0, allowed, std::move(answer));
  Reset();
}

bool X11DropReceiver::HandleClientMessage(const xcb_client_message_event_t* ev) {
  const uint32_t* d = ev->data.data32;
  if (ev->type == enter_) {
    Enter(ev);
    return true;
  }
  if (ev->type != position_ && ev->type != leave_ && ev->type != drop_) return false;
  // Still returns true, as the message is of this protocol even though it is ignored.
  if (!source_ || d[0] != source_) return true;  // not the drag we know
  if (ev->type == position_) {
    // Root coordinates packed as x in the high and y in the low 16 bits: 0x0320012C is x 800, y
    // 300.
    pendingPosition_ = POINT{static_cast<int>(d[2] >> 16), static_cast<int>(d[2] & 0xFFFF)};
    action_ = d[4];
    if (dataReady_) DeliverPosition();
  } else if (ev->type == leave_) {
    InjectDragLeave();
    Reset();
  } else {
    if (pendingPosition_) lastPoint_ = *pendingPosition_;
    // Without the data the drop stays parked here, and HandleSelectionNotify delivers it.
    dropPending_ = true;
    if (dataReady_) DeliverDrop();
  }
  return true;
}

}  // namespace ui::detail
