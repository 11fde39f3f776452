#include "X11ClipboardReader.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/Clipboard.h"

namespace ui::detail {

namespace {

// ISO 8859-1 (the STRING target) as UTF-8.
std::string Latin1ToUtf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

X11ClipboardReader::X11ClipboardReader(xcb_connection_t* conn, xcb_window_t window, const char* property)
    : conn_(conn), window_(window) {
  for (size_t i = 0; i < kAnswerProperties; ++i)
    properties_.push_back(Atom((std::string(property) + "_" + std::to_string(i)).c_str()));
  clipboard_ = Atom("CLIPBOARD");
  targets_ = Atom("TARGETS");
  incr_ = Atom("INCR");
  utf8_ = Atom("UTF8_STRING");
  for (const char* name : {"image/png", "image/bmp", "image/x-bmp", "image/jpeg", "image/gif"})
    pictureTargets_.push_back(Atom(name));
  // XFixes answers other requests only after its version is asked.
  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(conn_, &xcb_xfixes_id);
  if (fixes && fixes->present) {
    if (auto* v = xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 5, 0), nullptr)) {
      free(v);
      fixesEvent_ = fixes->first_event;
      xcb_xfixes_select_selection_input(conn_, window_, clipboard_,
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                            XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
  }
}

xcb_atom_t X11ClipboardReader::Atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return a;
}

void X11ClipboardReader::Read(bool heldHere) {
  if (read_) return;
  ForeignClipboardReading();
  if (heldHere) {
    ForeignClipboardRead(ForeignClipboard{});
    return;
  }
  // Assigned, not emplaced: clang does not count a nested type with default
  // member initialisers as default-constructible within its enclosing class.
  read_ = Read_{};
  Ask(targets_);
}

std::optional<X11ClipboardReader::Clock::time_point> X11ClipboardReader::Deadline() const {
  if (!read_) return std::nullopt;
  return read_->deadline;
}

void X11ClipboardReader::Tick(Clock::time_point now) {
  if (!read_ || now < read_->deadline) return;
  // The owner did not answer: the read ends with nothing, and what it
  // sends later belongs to no read.
  read_.reset();
  ForeignClipboardRead(std::nullopt);
}

void X11ClipboardReader::OwnerChanged(xcb_window_t owner) {
  read_.reset();  // it asked the last owner; its waiters get the new one's answer
  if (owner == window_) {
    // This process took it: nothing foreign is held.
    ForeignClipboardReading();
    ForeignClipboardRead(ForeignClipboard{});
  } else if (owner == XCB_WINDOW_NONE) {
    ForeignClipboardReading();
    ForeignClipboardRead(ForeignClipboard{});
  } else {
    Read(false);
  }
}

void X11ClipboardReader::Ask(xcb_atom_t target) {
  read_->target = target;
  read_->property = properties_[nextProperty_];
  nextProperty_ = (nextProperty_ + 1) % properties_.size();
  read_->pieces.reset();
  read_->deadline = Clock::now() + kAnswerWait;
  xcb_delete_property(conn_, window_, read_->property);
  xcb_convert_selection(conn_, window_, clipboard_, target, read_->property, XCB_CURRENT_TIME);
  xcb_flush(conn_);
}

void X11ClipboardReader::Answered(std::optional<std::string> bytes) {
  const xcb_atom_t target = read_->target;
  if (target == targets_) {
    if (bytes) {
      std::vector<xcb_atom_t> offered(bytes->size() / sizeof(xcb_atom_t));
      std::memcpy(offered.data(), bytes->data(), offered.size() * sizeof(xcb_atom_t));
      auto has = [&](xcb_atom_t a) {
        return a != XCB_ATOM_NONE && std::find(offered.begin(), offered.end(), a) != offered.end();
      };
      for (xcb_atom_t picture : pictureTargets_)
        if (has(picture)) read_->next.push_back(picture);
      if (has(utf8_)) read_->next.push_back(utf8_);
      if (has(XCB_ATOM_STRING)) read_->next.push_back(XCB_ATOM_STRING);
    } else {
      // An owner that lists no targets may still give text.
      read_->next = {utf8_, XCB_ATOM_STRING};
    }
    AskNext();
    return;
  }
  if (!bytes || bytes->empty()) {
    AskNext();  // refused or empty: the next format
    return;
  }
  ForeignClipboard held;
  if (target == utf8_)
    held.text = std::move(*bytes);
  else if (target == XCB_ATOM_STRING)
    held.text = Latin1ToUtf8(*bytes);
  else
    held.picture = std::vector<uint8_t>(bytes->begin(), bytes->end());
  read_.reset();
  ForeignClipboardRead(std::move(held));
}

void X11ClipboardReader::AskNext() {
  if (read_->next.empty()) {
    Finish();
    return;
  }
  const xcb_atom_t target = read_->next.front();
  read_->next.pop_front();
  Ask(target);
}

// Nothing that the window layer takes is held.
void X11ClipboardReader::Finish() {
  read_.reset();
  ForeignClipboardRead(ForeignClipboard{});
}

bool X11ClipboardReader::HandleEvent(const xcb_generic_event_t* e) {
  const uint8_t type = e->response_type & 0x7F;
  if (fixesEvent_ && type == fixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto* ev = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(e);
    if (ev->selection != clipboard_) return false;
    OwnerChanged(ev->owner);
    return true;
  }
  if (type == XCB_SELECTION_NOTIFY)
    return HandleSelectionNotify(reinterpret_cast<const xcb_selection_notify_event_t*>(e));
  if (type == XCB_PROPERTY_NOTIFY)
    return HandlePropertyNotify(reinterpret_cast<const xcb_property_notify_event_t*>(e));
  return false;
}

xcb_get_property_reply_t* X11ClipboardReader::TakeProperty() {
  auto cookie = xcb_get_property(conn_, 1, window_, read_->property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 kLongestAnswer / 4);
  return xcb_get_property_reply(conn_, cookie, nullptr);
}

bool X11ClipboardReader::HandleSelectionNotify(const xcb_selection_notify_event_t* ev) {
  if (ev->requestor != window_ || ev->selection != clipboard_) return false;
  // An answer to an earlier read (given up, or asked of the last owner).
  if (!read_ || read_->pieces || ev->target != read_->target) return true;
  // Refused (no property), or answered into the property this ask named.
  if (ev->property != XCB_ATOM_NONE && ev->property != read_->property) return true;
  std::optional<std::string> bytes;
  if (ev->property != XCB_ATOM_NONE) {
    xcb_get_property_reply_t* r = TakeProperty();
    if (r && r->type == incr_) {
      // The owner sends it in pieces, each once the last was taken (the
      // property's deletion just now asked for the first).
      read_->pieces.emplace();
      read_->deadline = Clock::now() + kAnswerWait;
      free(r);
      return true;
    }
    if (r && (r->format == 8 || r->format == 32) && r->bytes_after == 0)
      bytes = std::string(static_cast<const char*>(xcb_get_property_value(r)),
                          static_cast<size_t>(xcb_get_property_value_length(r)));
    free(r);
  }
  Answered(std::move(bytes));
  return true;
}

bool X11ClipboardReader::HandlePropertyNotify(const xcb_property_notify_event_t* ev) {
  if (ev->window != window_ ||
      std::find(properties_.begin(), properties_.end(), ev->atom) == properties_.end())
    return false;
  if (ev->state != XCB_PROPERTY_NEW_VALUE || !read_ || !read_->pieces || ev->atom != read_->property)
    return true;
  xcb_get_property_reply_t* r = TakeProperty();
  const size_t length = r ? static_cast<size_t>(xcb_get_property_value_length(r)) : 0;
  if (r && length > 0 && read_->pieces->size() + length <= kLongestAnswer) {
    read_->pieces->append(static_cast<const char*>(xcb_get_property_value(r)), length);
    read_->deadline = Clock::now() + kAnswerWait;
    free(r);
    return true;
  }
  const bool ended = r != nullptr && length == 0;
  free(r);
  // The empty piece ends it; a lost or oversized one fails it.
  std::optional<std::string> whole;
  if (ended) whole = std::move(read_->pieces);
  read_->pieces.reset();
  Answered(std::move(whole));
  return true;
}

}  // namespace ui::detail
