/*
 * Writes properties on the program's windows and sends client messages to the root window for the
 * window manager to act on, and reads root properties to learn whether one runs and what it
 * supports. The constructor interns the atoms the other methods use; Refresh must then run before
 * Running, MovesWindows and Maximises can answer anything but no. Describe returns the window
 * type, which SetTransience takes back before a map. States are written straight into a property
 * before a window maps, and asked for by message once it is shown. Nothing here calls xcb_flush,
 * so requests may wait in the connection's buffer.
 */
#include "X11WindowManager.h"

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/render.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xcb_renderutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Internal.h"
#include "ui/Window.h"

namespace ui::detail {

// Filled once by the constructor. A member is XCB_ATOM_NONE when its request got no reply.
struct X11WindowManager::Atoms {
  xcb_atom_t utf8, netWmName, netWmPid, netWmType, typeNormal, typeDialog, typeUtility,
      typePopupMenu, typeTooltip, wmChangeState, netWorkarea, netWmState, stateSkipTaskbar,
      netWmIcon, netActiveWindow, netSupportingWmCheck, netSupported, netWmUserTime,
      netWmMoveResize, stateMaximizedVert, stateMaximizedHorz;
};

// Server cursors by the numeric value of their HCURSOR, kept until the destructor frees them. A
// failed load is kept too, as XCB_NONE. context is null when no cursor context could be made.
struct X11WindowManager::Cursors {
  xcb_cursor_context_t* context = nullptr;
  std::map<uintptr_t, xcb_cursor_t> loaded;
};

namespace {

constexpr uint32_t kIconicState = 3;  // ICCCM WM_CHANGE_STATE argument
constexpr uint32_t kSourceApplication = 1;  // EWMH source indication: a normal program
// The action in the first data word of a _NET_WM_STATE message.
constexpr uint32_t kNetWmStateRemove = 0, kNetWmStateAdd = 1;
constexpr uint32_t kMoveResizeMove = 8;  // _NET_WM_MOVERESIZE_MOVE
// xcb_get_property counts its length in 32-bit units, so this is 4096 bytes; entries beyond it are
// not read.
constexpr uint32_t kLongestList = 1024;  // atoms read of _NET_SUPPORTED or _NET_WM_STATE

// A 32-bit property's values (empty when it is missing or of another form).
std::vector<uint32_t> ReadList(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t name,
                               xcb_atom_t type) {
  // Each call waits for the server's answer. A property of another type comes back without a
  // value, and a window that is gone gives no reply: both end as an empty list.
  auto cookie = xcb_get_property(conn, 0, window, name, type, 0, kLongestList);
  xcb_get_property_reply_t* r = xcb_get_property_reply(conn, cookie, nullptr);
  std::vector<uint32_t> values;
  if (r && r->format == 32) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    // The length is in bytes: 12 bytes are three values.
    values.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  // The caller owns xcb replies; free accepts the null of a failed request.
  free(r);
  return values;
}

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char holds for bytes from 0x80 up;
  // hence the unsigned char parameter.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The names a cursor theme (and the core cursor font) knows for a system
// cursor.
const char* CursorName(uintptr_t id) {
  // System cursors are told apart by the handle's own numeric value, so the IDC constants serve as
  // case labels.
  switch (id) {
    case IDC_HAND:
      return "hand2";
    case IDC_IBEAM:
      return "xterm";
    case IDC_WAIT:
      return "watch";
    case IDC_CROSS:
      return "crosshair";
    case IDC_SIZENS:
      return "sb_v_double_arrow";
    case IDC_SIZEWE:
      return "sb_h_double_arrow";
    case IDC_SIZENWSE:
      return "bottom_right_corner";
    case IDC_SIZENESW:
      return "bottom_left_corner";
    case IDC_SIZEALL:
      return "fleur";
    case IDC_NO:
      return "circle";
    // The plain arrow and every id not listed end here, so the result is never null.
    default:
      return "left_ptr";
  }
}

}  // namespace

// The connection and screen are borrowed and must outlive this object. Each Atom call waits for a
// reply, so the cost is one round trip per name, paid once. Refresh is not called here: until it
// is, Running() is false.
X11WindowManager::X11WindowManager(xcb_connection_t* conn, xcb_screen_t* screen)
    : conn_(conn), screen_(screen), atoms_(new Atoms), cursors_(new Cursors) {
  atoms_->utf8 = Atom("UTF8_STRING");
  atoms_->netWmName = Atom("_NET_WM_NAME");
  atoms_->netWmPid = Atom("_NET_WM_PID");
  atoms_->netWmType = Atom("_NET_WM_WINDOW_TYPE");
  atoms_->typeNormal = Atom("_NET_WM_WINDOW_TYPE_NORMAL");
  atoms_->typeDialog = Atom("_NET_WM_WINDOW_TYPE_DIALOG");
  atoms_->typeUtility = Atom("_NET_WM_WINDOW_TYPE_UTILITY");
  atoms_->typePopupMenu = Atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  atoms_->typeTooltip = Atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
  atoms_->wmChangeState = Atom("WM_CHANGE_STATE");
  atoms_->netWorkarea = Atom("_NET_WORKAREA");
  atoms_->netWmState = Atom("_NET_WM_STATE");
  atoms_->stateSkipTaskbar = Atom("_NET_WM_STATE_SKIP_TASKBAR");
  atoms_->netWmIcon = Atom("_NET_WM_ICON");
  atoms_->netActiveWindow = Atom("_NET_ACTIVE_WINDOW");
  atoms_->netSupportingWmCheck = Atom("_NET_SUPPORTING_WM_CHECK");
  atoms_->netSupported = Atom("_NET_SUPPORTED");
  atoms_->netWmUserTime = Atom("_NET_WM_USER_TIME");
  atoms_->netWmMoveResize = Atom("_NET_WM_MOVERESIZE");
  atoms_->stateMaximizedVert = Atom("_NET_WM_STATE_MAXIMIZED_VERT");
  atoms_->stateMaximizedHorz = Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  // A null context is the mark CursorFor and the destructor test for; without one, only cursors
  // with a picture of their own can be made.
  if (xcb_cursor_context_new(conn_, screen_, &cursors_->context) < 0) cursors_->context = nullptr;
}

// Frees server cursors by requests on conn_, so the connection must still be open. Entries of
// XCB_NONE are in the table as well when a load failed.
X11WindowManager::~X11WindowManager() {
  for (auto& [id, cursor] : cursors_->loaded) xcb_free_cursor(conn_, cursor);
  if (cursors_->context) xcb_cursor_context_free(cursors_->context);
  delete cursors_;
  delete atoms_;
}

xcb_atom_t X11WindowManager::Atom(const char* name) const {
  // The 0 (only_if_exists) has the server create a name it does not know yet, so an atom is valid
  // even before a window manager has used it.
  auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn_, cookie, nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return a;
}

// Must run before the window first maps: the server looks at override-redirect at the map request,
// and by then a window manager would have taken charge of a menu or tooltip. The returned type is
// the one written, for SetTransience to restore later.
xcb_atom_t X11WindowManager::Describe(xcb_window_t window, const WindowTraits& traits,
                                      xcb_window_t owner) {
  SetTitle(window, traits.title);
  // WM_CLASS: instance (the program's name) and class.
  std::string wmClass = std::string(program_invocation_short_name) + '\0' + "Quorvane" + '\0';
  // Two zero-terminated strings in one value, so the size counts both zeros: a three-letter
  // program name and the eight-letter class make 3 + 1 + 8 + 1 = 13 bytes.
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(wmClass.size()), wmClass.data());
  uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atoms_->netWmPid, XCB_ATOM_CARDINAL,
                      32, 1, &pid);
  // A process id means something only together with its host, so the machine name goes with
  // _NET_WM_PID. The last byte is kept out of gethostname's reach and stays zero, so strlen ends
  // even when a long name was cut without a terminator.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0)
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(host)), host);
  // The kind of window: menus and tooltips are placed and stacked by the
  // program itself (override-redirect), the rest by the window manager.
  const std::string cls = Lower(traits.className);
  // Any class name containing the word counts, in upper or lower case.
  const bool tooltip = cls.find("tooltip") != std::string::npos;
  // Both bits are needed: a WS_POPUP window that may take the focus is left to the window manager.
  const bool menu = !tooltip && (traits.exStyle & WS_EX_NOACTIVATE) && (traits.style & WS_POPUP);
  // The first match wins, so the order decides: an owned window with WS_EX_TOOLWINDOW becomes a
  // dialog, and the same window without an owner a utility.
  xcb_atom_t type = atoms_->typeNormal;
  if (tooltip)
    type = atoms_->typeTooltip;
  else if (menu)
    type = atoms_->typePopupMenu;
  else if (owner != XCB_NONE)
    type = atoms_->typeDialog;  // a tool window with an owner is its dialog, and takes the focus
  else if (traits.exStyle & WS_EX_TOOLWINDOW)
    type = atoms_->typeUtility;
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atoms_->netWmType, XCB_ATOM_ATOM, 32,
                      1, &type);
  if (tooltip || menu) {
    uint32_t on = 1;
    xcb_change_window_attributes(conn_, window, XCB_CW_OVERRIDE_REDIRECT, &on);
  }
  // Whom it stays above, and its taskbar entry, are written as it maps
  // (SetTransience): they depend on which windows are shown then.
  return type;
}

// Expects UTF-8 and writes the title twice, since readers may know only one of the two properties.
// _NET_WM_NAME takes the bytes as they are.
void X11WindowManager::SetTitle(xcb_window_t window, const std::string& title) {
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atoms_->netWmName, atoms_->utf8, 8,
                      static_cast<uint32_t>(title.size()), title.data());
  // The old name is Latin-1 text (STRING): a title Latin-1 can hold is
  // written in it; any other is written as UTF-8 text, which readers of
  // the old name take as well, rather than as UTF-8 bytes misread as Latin-1.
  std::string latin1;
  bool fits = true;
  // Code points up to U+00FF are one byte, or two starting with C2 or C3. Any other lead byte, a
  // stray continuation byte or a sequence cut off at the end stops the loop, and the part
  // converted so far is not used.
  for (size_t i = 0; i < title.size() && fits;) {
    const auto c = static_cast<unsigned char>(title[i]);
    if (c < 0x80) {
      latin1 += static_cast<char>(c);
      i += 1;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < title.size() &&
               (static_cast<unsigned char>(title[i + 1]) & 0xC0) == 0x80) {
      // The lead byte gives the top two bits and the second byte the lower six: C3 A9 gives C0 |
      // 29 = E9, the Latin-1 é.
      latin1 += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(title[i + 1]) & 0x3F));
      i += 2;
    } else {
      fits = false;
    }
  }
  // The bytes and the property type below must change together, as the type is what tells a reader
  // the encoding.
  const std::string& oldName = fits ? latin1 : title;
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                      fits ? xcb_atom_t{XCB_ATOM_STRING} : atoms_->utf8, 8, static_cast<uint32_t>(oldName.size()),
                      oldName.data());
}

void X11WindowManager::Refresh() {
  // A check window left behind by a window manager that ended is no sign of
  // one: the window itself must name itself.
  check_ = XCB_NONE;
  // Everything is cleared first, so each early return below leaves the state of a screen without a
  // window manager.
  movesWindows_ = maximises_ = false;
  const std::vector<uint32_t> root =
      ReadList(conn_, screen_->root, atoms_->netSupportingWmCheck, XCB_ATOM_WINDOW);
  if (root.empty() || root[0] == XCB_NONE) return;
  // The root may still name a window that no longer exists; the read then fails, the list is empty
  // and the check below returns.
  const std::vector<uint32_t> self =
      ReadList(conn_, root[0], atoms_->netSupportingWmCheck, XCB_ATOM_WINDOW);
  if (self.empty() || self[0] != root[0]) return;
  check_ = root[0];
  // Its end is a DestroyNotify of the check window.
  uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Event masks are kept per client, so this selection does not disturb the one the window manager
  // has on its own window.
  xcb_change_window_attributes(conn_, check_, XCB_CW_EVENT_MASK, &events);
  const std::vector<uint32_t> supported =
      ReadList(conn_, screen_->root, atoms_->netSupported, XCB_ATOM_ATOM);
  auto has = [&](xcb_atom_t a) {
    return std::find(supported.begin(), supported.end(), a) != supported.end();
  };
  movesWindows_ = has(atoms_->netWmMoveResize);
  // Both directions are required because SetMaximised names both in one message.
  maximises_ = has(atoms_->stateMaximizedVert) && has(atoms_->stateMaximizedHorz);
}

// The window must be viewable: on the direct path the server refuses the focus for one that is
// not. If the focused window later goes away, the focus falls back to the pointer's root.
void X11WindowManager::Activate(xcb_window_t window, uint32_t userTime) {
  if (!Running()) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    return;
  }
  // The window manager's focus-stealing prevention weighs the request by
  // the time of the input that caused it against the user's work elsewhere.
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = atoms_->netActiveWindow;
  ev.data.data32[0] = kSourceApplication;
  ev.data.data32[1] = userTime;
  // Sent to the root with the two substructure masks, as EWMH asks: the window manager is the
  // client that selected them there, so it receives an event that names another window.
  xcb_send_event(conn_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

void X11WindowManager::SetUserTime(xcb_window_t window, uint32_t userTime) {
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atoms_->netWmUserTime,
                      XCB_ATOM_CARDINAL, 32, 1, &userTime);
}

void X11WindowManager::ForgetUserTime(xcb_window_t window) {
  // Deleted rather than set to 0, because EWMH reads a time of 0 as a wish not to get the focus on
  // mapping.
  xcb_delete_property(conn_, window, atoms_->netWmUserTime);
}

void X11WindowManager::Withdraw(xcb_window_t window) {
  xcb_unmap_window(conn_, window);
  // The synthetic notice tells the window manager even when the window was
  // never mapped by it yet (its map request still waiting): the unmap alone
  // then changes nothing, and the manager would map it after all.
  xcb_unmap_notify_event_t ev{};
  ev.response_type = XCB_UNMAP_NOTIFY;
  ev.event = screen_->root;
  ev.window = window;
  ev.from_configure = 0;
  xcb_send_event(conn_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

// For a shown window the state list belongs to the window manager, so the change is requested, not
// written. Maximises() is not tested here: with no window manager listening, the message has no
// effect.
void X11WindowManager::SetMaximised(xcb_window_t window, bool on) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = atoms_->netWmState;
  ev.data.data32[0] = on ? kNetWmStateAdd : kNetWmStateRemove;
  // One message can change two states, so both directions switch in a single step.
  ev.data.data32[1] = atoms_->stateMaximizedVert;
  ev.data.data32[2] = atoms_->stateMaximizedHorz;
  ev.data.data32[3] = kSourceApplication;
  xcb_send_event(conn_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

// Reads the list, adds what is missing and writes it back: other states stay, and a second call
// changes nothing. Meant for before the map, when the window manager takes its initial state from
// this property.
void X11WindowManager::AddMaximisedState(xcb_window_t window) {
  std::vector<uint32_t> states = ReadList(conn_, window, atoms_->netWmState, XCB_ATOM_ATOM);
  for (xcb_atom_t a : {atoms_->stateMaximizedVert, atoms_->stateMaximizedHorz})
    if (std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atoms_->netWmState, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
}

// MovesWindows() is left to the caller to test, since without a window manager that supports this
// the pointer grab is given up and nothing moves.
void X11WindowManager::BeginMove(xcb_window_t window, int rootX, int rootY, uint32_t button) {
  // The window manager takes the pointer for the move: the grab the press
  // gave the program must go first.
  xcb_ungrab_pointer(conn_, XCB_CURRENT_TIME);
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = atoms_->netWmMoveResize;
  // Root coordinates; a negative one keeps its bit pattern, -5 going out as 0xFFFFFFFB.
  ev.data.data32[0] = static_cast<uint32_t>(rootX);
  ev.data.data32[1] = static_cast<uint32_t>(rootY);
  ev.data.data32[2] = kMoveResizeMove;
  ev.data.data32[3] = button;
  ev.data.data32[4] = kSourceApplication;
  xcb_send_event(conn_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

void X11WindowManager::SetTransience(xcb_window_t window, xcb_window_t transientFor,
                                     bool skipTaskbar, xcb_atom_t describedType, bool standsAlone) {
  // Window managers keep dialogs and tool windows out of the taskbar
  // whatever they ask: one whose owner is hidden is a normal window.
  const xcb_atom_t type = standsAlone ? atoms_->typeNormal : describedType;
  // With no described type and a window that does not stand alone, the type already on the window
  // is left as it is.
  if (type != XCB_NONE)
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atoms_->netWmType, XCB_ATOM_ATOM, 32,
                        1, &type);
  // The delete matters for a window shown before with an owner: the old hint would otherwise keep
  // tying it to that owner.
  if (transientFor != XCB_NONE)
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &transientFor);
  else
    xcb_delete_property(conn_, window, XCB_ATOM_WM_TRANSIENT_FOR);
  // The window's other states (an attention asked while hidden) stay.
  std::vector<uint32_t> states = ReadList(conn_, window, atoms_->netWmState, XCB_ATOM_ATOM);
  // Removed first and added again only if wanted, so the state is listed at most once however
  // often the window is hidden and shown.
  states.erase(std::remove(states.begin(), states.end(), atoms_->stateSkipTaskbar), states.end());
  if (skipTaskbar) states.push_back(atoms_->stateSkipTaskbar);
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atoms_->netWmState, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
}

// ICCCM's request for a window that is already mapped; the window manager carries it out, so
// without one nothing happens.
void X11WindowManager::Iconify(xcb_window_t window) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = atoms_->wmChangeState;
  ev.data.data32[0] = kIconicState;
  xcb_send_event(conn_, 0, screen_->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

// No shape and an empty region differ: the first gives the window back its full rectangle, the
// second sets zero rectangles, so nothing of it shows and no click reaches it.
void X11WindowManager::SetShape(xcb_window_t window, const std::optional<gdi::Region>& shape) {
  if (!shape) {
    xcb_shape_mask(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
    xcb_shape_mask(conn_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, window, 0, 0, XCB_NONE);
    return;
  }
  std::vector<xcb_rectangle_t> rects;
  // The protocol has 16 bits for each position and size, so the region must stay within that
  // range.
  for (const RECT& r : shape->Rects())
    rects.push_back(xcb_rectangle_t{static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                                    static_cast<uint16_t>(r.Width()),
                                    static_cast<uint16_t>(r.Height())});
  // Both kinds are set to the same rectangles, so clicks pass through where the window is not
  // drawn. Unsorted makes no promise to the server about the order of the rectangles.
  for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
    xcb_shape_rectangles(conn_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         static_cast<uint32_t>(rects.size()), rects.data());
}

// Looks each handle value up once and then answers from the table, which owns the cursor; callers
// must not free it.
xcb_cursor_t X11WindowManager::CursorFor(HCURSOR cursor) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(cursor);
  auto it = cursors_->loaded.find(id);
  if (it != cursors_->loaded.end()) return it->second;
  xcb_cursor_t c = XCB_NONE;
  // A handle with a picture of its own goes first; the rest are treated as system cursor ids and
  // loaded by name from the theme.
  if (const auto made = detail::PictureOfCursor(cursor))
    c = PictureCursor(*made->picture, made->hotX, made->hotY);
  else if (cursors_->context)
    c = xcb_cursor_load_cursor(cursors_->context, CursorName(id));
  // XCB_NONE is stored as well, so a cursor that could not be made is not tried again on every
  // call.
  cursors_->loaded[id] = c;
  return c;
}

// Uploads the pixels to a 32-bit pixmap, wraps that in a Render picture and makes the cursor from
// it. The caller owns the cursor; CursorFor puts it in its table.
xcb_cursor_t X11WindowManager::PictureCursor(const gdi::Bitmap& picture, int hotX, int hotY) {
  // The render utility library caches this answer per connection and keeps ownership, so it is not
  // freed here.
  const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(conn_);
  const xcb_render_pictforminfo_t* argb =
      formats ? xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_ARGB_32) : nullptr;
  // Reached when the Render extension is missing; CursorFor then records XCB_NONE.
  if (!argb) return XCB_NONE;
  const int w = picture.Width(), h = picture.Height();
  // Render takes premultiplied pixels.
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = picture.GetPixel(x, y);
      const uint32_t a = p >> 24;
      // Scales a channel by alpha, with 127 added to round to the nearest: 200 at alpha 128 gives
      // (25600 + 127) / 255 = 100. Alpha 255 leaves the value unchanged and alpha 0 gives 0.
      auto channel = [&](int shift) { return (((p >> shift) & 0xFF) * a + 127) / 255; };
      pixels[static_cast<size_t>(y) * w + x] =
          (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
    }
  }
  const xcb_pixmap_t pixmap = xcb_generate_id(conn_);
  xcb_create_pixmap(conn_, 32, pixmap, screen_->root, static_cast<uint16_t>(w),
                    static_cast<uint16_t>(h));
  const xcb_gcontext_t gc = xcb_generate_id(conn_);
  // Made on the pixmap, not the root: a graphics context works only with drawables of its own
  // depth, here 32.
  xcb_create_gc(conn_, gc, pixmap, 0, nullptr);
  xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(w),
                static_cast<uint16_t>(h), 0, 0, 0, 32,
                static_cast<uint32_t>(pixels.size() * sizeof(uint32_t)),
                reinterpret_cast<const uint8_t*>(pixels.data()));
  const xcb_render_picture_t source = xcb_generate_id(conn_);
  xcb_render_create_picture(conn_, source, pixmap, argb->id, 0, nullptr);
  const xcb_cursor_t cursor = xcb_generate_id(conn_);
  xcb_render_create_cursor(conn_, cursor, source, static_cast<uint16_t>(hotX),
                           static_cast<uint16_t>(hotY));
  // The cursor does not depend on its source once created, and the server handles requests in
  // order, so the helpers can go at once.
  xcb_render_free_picture(conn_, source);
  xcb_free_gc(conn_, gc);
  xcb_free_pixmap(conn_, pixmap);
  return cursor;
}

// When CursorFor gives XCB_NONE, the window shows its parent's cursor.
void X11WindowManager::SetCursor(xcb_window_t window, HCURSOR cursor) {
  uint32_t c = CursorFor(cursor);
  xcb_change_window_attributes(conn_, window, XCB_CW_CURSOR, &c);
}

void X11WindowManager::SetIcon(xcb_window_t window,
                               const std::vector<std::shared_ptr<const gdi::Bitmap>>& pictures) {
  // The pictures follow one another in one array, each led by its size: 16x16 and 32x32 make 258 +
  // 1026 = 1284 values. The pointers must not be null.
  std::vector<uint32_t> data;
  for (const auto& p : pictures) {
    data.push_back(static_cast<uint32_t>(p->Width()));
    data.push_back(static_cast<uint32_t>(p->Height()));
    for (int y = 0; y < p->Height(); ++y)
      for (int x = 0; x < p->Width(); ++x) data.push_back(p->GetPixel(x, y));
  }
  // Larger icons would not fit one request; the window manager then shows
  // its default.
  if (data.empty() || data.size() * 4 + 64 > xcb_get_maximum_request_length(conn_) * 4u) {
    xcb_delete_property(conn_, window, atoms_->netWmIcon);
    return;
  }
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window, atoms_->netWmIcon, XCB_ATOM_CARDINAL,
                      32, static_cast<uint32_t>(data.size()), data.data());
}

RECT X11WindowManager::WorkArea() const {
  RECT whole{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
  // The property holds four values for each desktop; reading four takes those of the first.
  auto cookie = xcb_get_property(conn_, 0, screen_->root, atoms_->netWorkarea, XCB_ATOM_CARDINAL,
                                 0, 4);
  xcb_get_property_reply_t* r = xcb_get_property_reply(conn_, cookie, nullptr);
  if (!r) return whole;
  RECT area = whole;
  // 16 bytes are the four values x, y, width and height; a shorter property leaves the whole
  // screen as the answer.
  if (r->format == 32 && xcb_get_property_value_length(r) >= 16) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    // Turns position and size into edges: 0, 30, 1920, 1050 becomes the rectangle from (0, 30) to
    // (1920, 1080).
    RECT got{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
             static_cast<int>(v[1] + v[3])};
    // An area without width or height is ignored, so callers do not get an empty rectangle from
    // the property.
    if (got.Width() > 0 && got.Height() > 0) area = got;
  }
  free(r);
  return area;
}

}  // namespace ui::detail
