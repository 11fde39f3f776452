/*
 * Draws, measures and edits a rich text document, and runs the window control that wraps it.
 * ControlProc looks up the window's Control, turns messages into edits of its document and marks
 * the window for redraw; Paint then scrolls the caret into view and calls DrawDocument. Drawing,
 * measuring and hit testing share LinesOf, so they agree on where lines break. Controls live in a
 * map from WM_NCCREATE to WM_NCDESTROY, and object pictures in one cache for the process. The
 * functions in detail take a document rather than a Control, so they work without this window
 * class.
 */
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "DocumentLayout.h"
#include "EditCommands.h"
#include "gdi/Codec.h"
#include "gdi/Font.h"
#include "richedit/RichEdit.h"
#include "ui/Clipboard.h"
#include "ui/Ime.h"
#include "ui/Message.h"

namespace richedit {
namespace {

// Blank pixels on each side of the text; both sides come off the wrap width, and hit testing takes
// it off again.
constexpr int kMargin = 2;
constexpr int kObjectSize = 20;      // the box of an object whose picture does not load
constexpr int kLargestObject = 120;  // pictures are shown no larger

// First frames of the objects' pictures, by path, shown at most
// kLargestObject pixels on a side. Shared by every control of the process.
class ObjectPictures {
 public:
  // Cached pictures came from the former source or from files, so they are dropped together with
  // it.
  void SetSource(ObjectPictureSource source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
    pictures_.clear();
  }

  // Looks in the cache first, then asks the source, then reads the file. A failed load is cached
  // as null, so a missing picture does not cost a file read at each draw. May be null.
  std::shared_ptr<const gdi::Bitmap> Get(const EmbeddedObject& object) {
    ObjectPictureSource source;
    std::string key = object.path;
    {
      std::lock_guard lock(mutex_);
      // Copied under the lock so that the call below can run without it.
      source = source_;
      // A source may answer by name and kind as well as by path, so these join the key. The NUL is
      // added as a one-character string because a "\0" literal would append nothing.
      if (source) key += std::string(1, '\0') + object.name + (object.emoticon ? "\1" : "\2");
      auto it = pictures_.find(key);
      if (it != pictures_.end()) return it->second;
    }
    // The source is a component of the program: called with no lock held.
    std::shared_ptr<const gdi::Bitmap> picture = source ? source(object) : nullptr;
    if (!picture) picture = FromFile(object.path);
    std::lock_guard lock(mutex_);
    // A crude bound: past 256 entries the whole cache goes. Callers keep their pictures alive
    // through the shared_ptr they hold.
    if (pictures_.size() > 256) pictures_.clear();
    // Another thread may have stored the same key while the lock was free; emplace then keeps that
    // entry, and this call still returns its own picture.
    pictures_.emplace(key, picture);
    return picture;
  }

 private:
  static std::shared_ptr<const gdi::Bitmap> FromFile(const std::string& path) {
    std::shared_ptr<const gdi::Bitmap> picture;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // Files of 16 MiB or more are not read, nor are those whose size cannot be told; both count as
    // pictures that do not load.
    if (!ec && size < (16u << 20)) {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      gdi::DecodedImage image;
      if (gdi::DecodeImage(bytes, image) == gdi::CodecError::None)
        picture = std::make_shared<gdi::Bitmap>(std::move(image.frames[0].bitmap));
    }
    return picture;
  }

  std::mutex mutex_;
  ObjectPictureSource source_;
  std::map<std::string, std::shared_ptr<const gdi::Bitmap>> pictures_;  // null: does not load
};

// Built at the first call, and shared by layout and drawing so that both see the same picture for
// an object.
ObjectPictures& Pictures() {
  static ObjectPictures pictures;
  return pictures;
}

// The size an object takes in the text.
std::pair<int, int> ObjectSize(const EmbeddedObject& object) {
  auto picture = Pictures().Get(object);
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0)
    return {kObjectSize, kObjectSize};
  int w = picture->Width(), h = picture->Height();
  if (w > kLargestObject || h > kLargestObject) {
    // One factor for both sides keeps the proportions: 240x60 gives 0.5 and so 120x30. The lower
    // limit of 1 matters for thin pictures: 480x2 gives 0.25, and the height of 0.5 would be cut
    // to 0.
    double scale = double(kLargestObject) / std::max(w, h);
    w = std::max(1, int(w * scale));
    h = std::max(1, int(h * scale));
  }
  return {w, h};
}

// The state of one window, owned by g_controls. Its address stays the same until WM_NCDESTROY,
// which lets DocumentOf and HostOf hand out pointers into it.
struct Control {
  TextDocument doc;
  RichEditHost host;
  // Pixels of the document above the window's top edge; Paint alone changes it.
  int scrollY = 0;
  bool focused = false;
  // Pastes that wait for the clipboard's read, oldest first; each gets one
  // ClipboardReadMessage.
  std::deque<std::function<void()>> pastes;
};

// Posted to a control once what another program holds on the clipboard has
// been read (or its owner did not answer in time).
ui::UINT ClipboardReadMessage() {
  // The number is given out at run time and stays the same for the name, so it is asked for once.
  static const ui::UINT message = ui::RegisterWindowMessage("QUORVANE_RICHEDIT_CLIPBOARD_READ");
  return message;
}

// Guards the map, not the controls in it: ControlOf gives the pointer out after unlocking, so a
// Control is to be used on its window's thread.
std::mutex g_mutex;
std::map<ui::HWND, std::unique_ptr<Control>> g_controls;  // guarded by g_mutex

Control* ControlOf(ui::HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_controls.find(hwnd);
  return it == g_controls.end() ? nullptr : it->second.get();
}

gdi::LOGFONT FontOf(const CHARFORMAT2A& f) {
  gdi::LOGFONT lf;
  // A face name may fill its array with no NUL at the end, hence the bounded length. An empty name
  // becomes Arial.
  lf.lfFaceName =
      f.szFaceName[0] ? std::string(f.szFaceName, strnlen(f.szFaceName, kFaceSize)) : "Arial";
  // yHeight is in twips, 15 to a pixel at 96 dpi: 200 becomes 13. The minus sign asks for a
  // character height rather than a cell height. Without a height the font is 12 pixels.
  lf.lfHeight = f.yHeight > 0 ? -std::max(1, f.yHeight / 15) : -12;
  lf.lfWeight = (f.dwEffects & CFE_BOLD) ? gdi::FW_BOLD : gdi::FW_NORMAL;
  lf.lfItalic = f.dwEffects & CFE_ITALIC;
  lf.lfUnderline = f.dwEffects & CFE_UNDERLINE;
  lf.lfStrikeOut = f.dwEffects & CFE_STRIKEOUT;
  return lf;
}

// The document's lines, brought up to date for drawing at `width`.
DocumentLayout& LinesOf(const TextDocument& doc, int width, cairo_t* target) {
  // NewDescription hands over a description that has to be freed here, once the layout has been
  // brought up to date with it.
  PangoFontDescription* desc = gdi::Font(FontOf(doc.DefaultFormat())).NewDescription();
  DocumentLayout& layout =
      DocumentLayout::Of(doc, std::max(1, width - 2 * kMargin), target, desc, &ObjectSize);
  pango_font_description_free(desc);
  return layout;
}

// Bytes of the composition before its caret.
int CompositionCaretBytes(const TextDocument& doc) {
  if (doc.Composition().empty()) return 0;
  auto chars = DecodeUtf8(doc.Composition());
  // The composition's caret counts characters while Cursor wants bytes, so the characters before
  // it are encoded again. One character of three UTF-8 bytes before the caret gives 3. The caret
  // must not lie past the composition's end, since substr throws there.
  return static_cast<int>(
      EncodeUtf8(chars.substr(0, static_cast<size_t>(doc.CompositionCaret()))).size());
}

// A box one pixel wide in window pixels: Pango units are divided by PANGO_SCALE, then moved by the
// margin and up by scrollY.
ui::RECT CaretOf(const TextDocument& doc, const DocumentLayout& layout, int scrollY) {
  // Within a composition the caret stands at the composition's own caret.
  PangoRectangle caret = layout.Cursor(doc.Caret(), CompositionCaretBytes(doc));
  return ui::RECT{kMargin + caret.x / PANGO_SCALE, kMargin - scrollY + caret.y / PANGO_SCALE,
                  kMargin + caret.x / PANGO_SCALE + 1,
                  kMargin - scrollY + (caret.y + caret.height) / PANGO_SCALE};
}

}  // namespace

// Fills the clip with white, then draws selection, text and object pictures in that order, each
// over the last. Returns the caret's box with scrolling taken off, ready for SetCaretPos.
ui::RECT DrawDocument(cairo_t* cr, const TextDocument& doc, int width, int scrollY) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  DocumentLayout& layout = LinesOf(doc, width, cr);
  auto boxAt = [&](int position) {
    PangoRectangle r = layout.Box(layout.UnitOf(position));
    return ui::RECT{kMargin + r.x / PANGO_SCALE, kMargin - scrollY + r.y / PANGO_SCALE,
                    kMargin + (r.x + r.width) / PANGO_SCALE,
                    kMargin - scrollY + (r.y + r.height) / PANGO_SCALE};
  };
  // Only the lines in the clip are drawn.
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  // Turns the clip from window pixels into Pango units of the text, undoing the margin and the
  // scrolling. The 1 added to the bottom makes up for the fraction the cast cuts off.
  int top = static_cast<int>((y0 - kMargin + scrollY) * PANGO_SCALE);
  int bottom = static_cast<int>((y1 - kMargin + scrollY) * PANGO_SCALE) + 1;
  auto [firstUnit, endUnit] = layout.UnitsIn(top, bottom);
  // Selection behind the text.
  int selectFrom = std::max(doc.SelectionStart(), layout.PositionOf(firstUnit));
  int selectTo = std::min(doc.SelectionEnd(), layout.PositionOf(endUnit));
  if (selectFrom < selectTo) {
    for (int i = selectFrom; i < selectTo; ++i) {
      ui::RECT r = boxAt(i);
      // A unit without width, as a line break can be, still gets a strip of one pixel. The boxes
      // gather in one path and are filled together.
      cairo_rectangle(cr, r.left, r.top, std::max(1, r.right - r.left), r.bottom - r.top);
    }
    cairo_set_source_rgb(cr, 0.6, 0.75, 1.0);
    cairo_fill(cr);
  }
  gdi::COLORREF color = doc.DefaultFormat().crTextColor;
  // Draw takes no colour, so the text colour has to be the source before the call; the selection
  // has just left its own there.
  cairo_set_source_rgb(cr, gdi::GetRValue(color) / 255.0, gdi::GetGValue(color) / 255.0,
                       gdi::GetBValue(color) / 255.0);
  layout.Draw(cr, kMargin, kMargin - scrollY, top, bottom);
  // Objects: their pictures where the text leaves room for them.
  for (auto [unit, object] : layout.ObjectsIn(firstUnit, endUnit)) {
    PangoRectangle box = layout.Box(unit);
    ui::RECT r{kMargin + box.x / PANGO_SCALE, kMargin - scrollY + box.y / PANGO_SCALE,
               kMargin + (box.x + box.width) / PANGO_SCALE,
               kMargin - scrollY + (box.y + box.height) / PANGO_SCALE};
    auto [w, h] = ObjectSize(*object);
    int objectTop = r.bottom - h;  // objects stand on the line's bottom
    if (auto picture = Pictures().Get(*object)) {
      cairo_save(cr);
      cairo_translate(cr, r.left, objectTop);
      // The picture keeps its full size in memory and is scaled to the size the layout reserved: a
      // 240x60 one shrinks by half to fill 120x30.
      cairo_scale(cr, double(w) / picture->Width(), double(h) / picture->Height());
      cairo_set_source_surface(cr, picture->Surface(), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    } else {
      // A picture that does not load leaves a framed box.
      cairo_rectangle(cr, r.left + 0.5, objectTop + 0.5, w - 1, h - 1);
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
  return CaretOf(doc, layout, scrollY);
}

// The height in pixels with both margins, rounded up so that the last line is not cut.
int MeasureDocument(const TextDocument& doc, int width) {
  DocumentLayout& layout = LinesOf(doc, width, nullptr);
  return PANGO_PIXELS_CEIL(layout.Height()) + 2 * kMargin;
}

// The width the text takes when nothing wraps. No wrap width is set on this layout, so only
// paragraph ends break lines, and the widest paragraph decides.
int NaturalWidth(const TextDocument& doc) {
  // Each paragraph laid out unwrapped; the composition counts as typed.
  std::string text = doc.Text();
  if (!doc.Composition().empty()) text += doc.Composition();
  PangoFontDescription* desc = gdi::Font(FontOf(doc.DefaultFormat())).NewDescription();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  g_object_unref(context);
  pango_font_description_free(desc);
  return logical.width + 2 * kMargin + 1;  // room for the caret after the last character
}

// Not scrolled: the box counts from the top of the document, and callers take off their own scroll
// offset.
ui::RECT CaretRect(const TextDocument& doc, int width) {
  return CaretOf(doc, LinesOf(doc, width, nullptr), 0);
}

// Here y counts from the top of the document, so a scrolled caller adds its offset first.
int PositionAt(const TextDocument& doc, int width, int x, int y) {
  DocumentLayout& layout = LinesOf(doc, width, nullptr);
  bool trailing = false;
  int unit = layout.UnitAt((x - kMargin) * PANGO_SCALE, (y - kMargin) * PANGO_SCALE, &trailing);
  int position = layout.PositionOf(unit);
  // A point past the middle of a character belongs to the gap after it: the right half of
  // character 4 gives 5.
  if (trailing) ++position;
  return std::clamp(position, 0, doc.Length());
}

namespace {

void Paint(ui::HWND hwnd, Control& c) {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(hwnd, &ps);
  ui::RECT rc;
  ui::GetClientRect(hwnd, &rc);
  // Keep the caret in view.
  ui::RECT at = CaretRect(c.doc, rc.right - rc.left);
  int height = rc.bottom - rc.top;
  // With a height of 100 and a caret bottom at 130, scrollY becomes 30. The check of the top comes
  // second, so it wins when the caret is taller than the window.
  if (at.bottom - c.scrollY > height) c.scrollY = at.bottom - height;
  if (at.top - c.scrollY < 0) c.scrollY = std::max(0, at.top - kMargin);
  cairo_t* cr = dc->NewCairo();
  ui::RECT caret = DrawDocument(cr, c.doc, rc.right - rc.left, c.scrollY);
  cairo_destroy(cr);
  if (c.focused) ui::SetCaretPos(caret.left, caret.top);
  ui::EndPaint(hwnd, &ps);
}

void CopySelection(ui::HWND hwnd, const TextDocument& doc) {
  std::string text = doc.SelectedText();
  // Leaves before the clipboard is emptied, so copying with nothing selected keeps what was there.
  if (text.empty() || !ui::OpenClipboard(hwnd)) return;
  ui::EmptyClipboard();
  ui::SetClipboardData(ui::CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
  ui::CloseClipboard();
}

// A picture goes before text, but only when the host takes pictures. The data is fetched and the
// clipboard closed before the host or the document gets it, so neither runs with the clipboard
// held open.
void Paste(ui::HWND hwnd, TextDocument& doc, const RichEditHost* host) {
  if (!ui::OpenClipboard(hwnd)) return;
  const bool pictures = host && host->onPastePicture;
  auto dib = pictures ? ui::GetClipboardData(ui::CF_DIB) : std::nullopt;
  auto text = dib ? std::nullopt : ui::GetClipboardData(ui::CF_TEXT);
  ui::CloseClipboard();
  if (dib) {
    host->onPastePicture(*dib);
  } else if (text) {
    std::string s(text->begin(), text->end());
    // Clipboard text may carry a NUL and bytes after it; the text ends at the first one.
    s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
    doc.ReplaceSelection(s);
  }
}

// When extending, the end away from the caret stays put: with 3 to 7 selected and the caret at 7,
// moving to 8 selects 3 to 8. Otherwise both ends go to the new place and the selection closes.
void MoveCaret(TextDocument& doc, int to, bool extend) {
  int anchor =
      extend ? (doc.Caret() == doc.SelectionStart() ? doc.SelectionEnd() : doc.SelectionStart())
             : to;
  doc.SetSelection(anchor, to);
}

}  // namespace

namespace detail {

// Changes the document but does not redraw; the caller does that when the result is true. With
// Ctrl down, keys outside the first switch are refused, so Ctrl+Left does not move the caret.
bool EditKey(ui::HWND hwnd, TextDocument& doc, const RichEditHost* host, ui::WPARAM vk) {
  bool ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
  bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0;
  if (ctrl) {
    switch (vk) {
      case 'A':
        // An end of -1 stands for the end of the text, as in EM_SETSEL.
        doc.SetSelection(0, -1);
        return true;
      case 'C':
        CopySelection(hwnd, doc);
        return true;
      case 'X':
        CopySelection(hwnd, doc);
        doc.ReplaceSelection("");
        return true;
      case 'V':
        Paste(hwnd, doc, host);
        return true;
      case 'Z':
        doc.Undo();
        return true;
      case 'Y':
        doc.Redo();
        return true;
      default:
        return false;
    }
  }
  switch (vk) {
    case ui::VK_BACK:
      doc.DeleteBackward();
      return true;
    case ui::VK_DELETE:
      doc.DeleteForward();
      return true;
    case ui::VK_LEFT:
      MoveCaret(doc, std::max(0, doc.Caret() - 1), shift);
      return true;
    case ui::VK_RIGHT:
      MoveCaret(doc, std::min(doc.Length(), doc.Caret() + 1), shift);
      return true;
    case ui::VK_HOME:
      MoveCaret(doc, 0, shift);
      return true;
    case ui::VK_END:
      MoveCaret(doc, doc.Length(), shift);
      return true;
    default:
      return false;
  }
}

bool TypeCharacter(TextDocument& doc, char32_t ch, bool multiline) {
  if (ch == U'\r') {
    if (!multiline) return false;
    doc.ReplaceSelection("\r", true);
  } else if (ch >= 0x20 && ch != 0x7F) {
    // Ctrl with an ASCII character is a shortcut rather than text. Control characters such as
    // backspace fall through to the refusal below, as EditKey has already acted on their key.
    if (ui::GetKeyState(ui::VK_CONTROL) < 0 && ch < 0x80) return false;
    doc.ReplaceSelection(EncodeUtf8(std::u32string(1, ch)), true);
  } else if (ch == U'\t') {
    doc.ReplaceSelection("\t", true);
  } else {
    return false;
  }
  return true;
}

void Compose(ui::HWND hwnd, TextDocument& doc, ui::LPARAM l) {
  ui::HIMC himc = ui::ImmGetContext(hwnd);
  std::string text;
  // The result goes first: when a message carries both, the text is committed and the composition
  // string is not read.
  if (l & ui::GCS_RESULTSTR) {
    ui::ImmGetCompositionString(himc, ui::GCS_RESULTSTR, &text);
    doc.CommitComposition(text);  // one undo step, not one per character
  } else if (l & ui::GCS_COMPSTR) {
    ui::ImmGetCompositionString(himc, ui::GCS_COMPSTR, &text);
    int caret = ui::ImmGetCompositionString(himc, ui::GCS_CURSORPOS);
    // When the input method gives no caret, it stands after the last character.
    doc.SetComposition(text, caret < 0 ? static_cast<int>(DecodeUtf8(text).size()) : caret);
  }
}

}  // namespace detail

namespace {

// Creation and destruction are handled before the lookup, because they add and remove the Control
// that the rest needs. A window without one gets the default handling.
ui::LRESULT ControlProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
  if (msg == ui::WM_NCCREATE) {
    std::lock_guard lock(g_mutex);
    g_controls[hwnd] = std::make_unique<Control>();
    return ui::DefWindowProc(hwnd, msg, w, l);
  }
  if (msg == ui::WM_NCDESTROY) {
    // Declared outside the locked block so that the document and the host's callbacks are
    // destroyed with g_mutex free; a destructor that came back through ControlOf would otherwise
    // lock it twice.
    std::unique_ptr<Control> gone;
    {
      std::lock_guard lock(g_mutex);
      auto it = g_controls.find(hwnd);
      if (it != g_controls.end()) {
        gone = std::move(it->second);
        g_controls.erase(it);
      }
    }
    return ui::DefWindowProc(hwnd, msg, w, l);
  }
  Control* c = ControlOf(hwnd);
  if (!c) return ui::DefWindowProc(hwnd, msg, w, l);
  TextDocument& doc = c->doc;
  // Only marks the window; the drawing comes with a later WM_PAINT, so it may be called before or
  // after the edit within one message.
  auto changed = [&] { ui::InvalidateRect(hwnd, nullptr, 0); };
  // Tested apart from the switch because a registered message number is not a constant.
  if (msg == ClipboardReadMessage()) {
    if (c->pastes.empty()) return 0;
    // Taken off the queue before it runs, since a paste sends a message back into this procedure
    // and may change the queue.
    std::function<void()> paste = std::move(c->pastes.front());
    c->pastes.pop_front();
    paste();
    return 0;
  }
  switch (msg) {
    case ui::WM_PAINT:
      Paint(hwnd, *c);
      return 0;
    case ui::WM_ERASEBKGND:
      // Says the background is done: DrawDocument paints it white, and erasing first would
      // flicker.
      return 1;
    case ui::WM_SETFOCUS: {
      c->focused = true;
      // The font's height in pixels plus 4, at least 12: a yHeight of 200 gives 17.
      int height = std::max(12, doc.DefaultFormat().yHeight / 15 + 4);
      ui::CreateCaret(hwnd, 1, height);
      ui::ShowCaret(hwnd);
      changed();
      return 0;
    }
    case ui::WM_KILLFOCUS:
      c->focused = false;
      ui::DestroyCaret();
      return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_MOUSEMOVE: {
      // Moves count only while the button press holds the capture, that is, during a drag.
      if (msg == ui::WM_MOUSEMOVE && ui::GetCapture() != hwnd) return 0;
      ui::RECT rc;
      ui::GetClientRect(hwnd, &rc);
      int at = PositionAt(doc, rc.right - rc.left, ui::GET_X_LPARAM(l),
                          ui::GET_Y_LPARAM(l) + c->scrollY);
      if (msg == ui::WM_LBUTTONDOWN) {
        ui::SetFocus(hwnd);
        ui::SetCapture(hwnd);
        bool extend = ui::GetKeyState(ui::VK_SHIFT) < 0;
        doc.SetSelection(extend ? (doc.Caret() == doc.SelectionStart() ? doc.SelectionEnd()
                                                                       : doc.SelectionStart())
                                : at,
                         at);
      } else {
        // The end opposite the caret is the drag's anchor, so the selection may turn round when
        // the pointer crosses it.
        doc.SetSelection(
            doc.Caret() == doc.SelectionStart() ? doc.SelectionEnd() : doc.SelectionStart(), at);
      }
      changed();
      return 0;
    }
    case ui::WM_LBUTTONUP:
      if (ui::GetCapture() == hwnd) ui::ReleaseCapture();
      return 0;
    case ui::WM_CHAR: {
      const bool multiline = ui::GetWindowLongPtr(hwnd, ui::GWL_STYLE) & ES_MULTILINE;
      if (static_cast<char32_t>(w) == U'\r' && !multiline) return 0;
      if (ui::GetKeyState(ui::VK_CONTROL) < 0 && w >= 0x20 && w < 0x80) return 0;
      detail::TypeCharacter(doc, static_cast<char32_t>(w), multiline);
      changed();
      return 0;
    }
    case ui::WM_KEYDOWN:
      // Caught before EditKey, whose own Ctrl+V would read the clipboard at once.
      if (w == 'V' && ui::GetKeyState(ui::VK_CONTROL) < 0) {
        // Another program's clipboard is read without waiting for it.
        WhenClipboardReadable(hwnd, [hwnd] { ui::SendMessage(hwnd, WM_PASTE, 0, 0); });
        return 0;
      }
      if (!detail::EditKey(hwnd, doc, &c->host, w)) break;
      changed();
      return 0;
    case ui::WM_IME_STARTCOMPOSITION:
      return 0;
    case ui::WM_IME_COMPOSITION:
      detail::Compose(hwnd, doc, l);
      changed();
      return 0;
    case ui::WM_IME_ENDCOMPOSITION:
      doc.CancelComposition();
      changed();
      return 0;
    case ui::WM_DROPFILES: {
      auto drop = reinterpret_cast<ui::HDROP>(w);
      std::vector<std::string> paths;
      // This index asks for the number of files instead of a name.
      ui::UINT count = ui::DragQueryFile(drop, 0xFFFFFFFF, nullptr);
      for (ui::UINT i = 0; i < count; ++i) {
        std::string path;
        ui::DragQueryFile(drop, i, &path);
        paths.push_back(path);
      }
      // Frees the drop, so the paths are copied out before it.
      ui::DragFinish(drop);
      if (c->host.onDropFiles) c->host.onDropFiles(paths);
      changed();
      return 0;
    }
    case ui::WM_SETTEXT:
      // Selecting everything first makes the replacement below take the place of the whole text; a
      // null pointer empties it.
      doc.SetSelection(0, -1);
      doc.ReplaceSelection(l ? reinterpret_cast<const char*>(l) : "");
      changed();
      return 1;
    case ui::WM_GETTEXTLENGTH:
      return static_cast<ui::LRESULT>(doc.Text().size());
    case ui::WM_GETTEXT: {
      std::string text = doc.Text();
      if (w == 0 || !l) return 0;
      // The buffer size counts the closing NUL: with 6, "hello world" gives "hello" and a return
      // value of 5.
      size_t n = std::min(text.size(), static_cast<size_t>(w) - 1);
      std::memcpy(reinterpret_cast<char*>(l), text.data(), n);
      reinterpret_cast<char*>(l)[n] = '\0';
      return static_cast<ui::LRESULT>(n);
    }
    case EM_EXLIMITTEXT:
      doc.SetLimit(static_cast<int>(l));
      return 0;
    case EM_GETLIMITTEXT:
      return doc.Limit();
    case EM_SETSEL:
      doc.SetSelection(static_cast<int>(static_cast<intptr_t>(w)), static_cast<int>(l));
      changed();
      return 0;
    case EM_EXSETSEL: {
      auto* range = reinterpret_cast<const CHARRANGE*>(l);
      if (range) doc.SetSelection(range->cpMin, range->cpMax);
      changed();
      return doc.SelectionEnd();
    }
    case EM_EXGETSEL: {
      auto* range = reinterpret_cast<CHARRANGE*>(l);
      if (range) *range = {doc.SelectionStart(), doc.SelectionEnd()};
      return 0;
    }
    case EM_GETSEL:
      if (w) *reinterpret_cast<ui::DWORD*>(w) = static_cast<ui::DWORD>(doc.SelectionStart());
      if (l) *reinterpret_cast<ui::DWORD*>(l) = static_cast<ui::DWORD>(doc.SelectionEnd());
      // Start in the low word and end in the high one: 3 and 7 give 458755. The pointers above
      // receive the full values.
      return static_cast<ui::LRESULT>(doc.SelectionStart() | (doc.SelectionEnd() << 16));
    case EM_REPLACESEL:
      doc.ReplaceSelection(l ? reinterpret_cast<const char*>(l) : "");
      changed();
      return 0;
    case EM_SETCHARFORMAT: {
      // Plain-text mode: one format for the whole text.
      auto* f = reinterpret_cast<const CHARFORMAT2A*>(l);
      if (!f) return 0;
      CHARFORMAT2A merged = doc.DefaultFormat();
      if (f->dwMask & CFM_FACE) std::memcpy(merged.szFaceName, f->szFaceName, kFaceSize);
      if (f->dwMask & CFM_SIZE) merged.yHeight = f->yHeight;
      if (f->dwMask & CFM_COLOR) merged.crTextColor = f->crTextColor;
      uint32_t effects = f->dwMask & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT);
      // Only effects named in the mask change: a mask of italic alone leaves bold as it was,
      // whatever the caller's effects say about bold.
      merged.dwEffects = (merged.dwEffects & ~effects) | (f->dwEffects & effects);
      merged.dwMask |= f->dwMask;
      merged.cbSize = sizeof(CHARFORMAT2A);
      doc.SetDefaultFormat(merged);
      changed();
      return 1;
    }
    case EM_GETCHARFORMAT: {
      auto* f = reinterpret_cast<CHARFORMAT2A*>(l);
      if (!f) return 0;
      // A CHARFORMAT record gets only its own 60 bytes.
      const CHARFORMAT2A current = doc.DefaultFormat();
      // Read before the copy, which overwrites cbSize with the long form's size; it is put back
      // afterwards. The caller has to set cbSize before sending.
      const bool shortForm = f->cbSize == sizeof(CHARFORMATA);
      std::memcpy(static_cast<void*>(f), &current,
                  shortForm ? sizeof(CHARFORMATA) : sizeof(CHARFORMAT2A));
      if (shortForm) f->cbSize = sizeof(CHARFORMATA);
      return f->dwMask;
    }
    // Accepted without doing anything; the caret is brought into view at each paint anyway.
    case EM_SETTEXTMODE:
    case EM_SETTARGETDEVICE:
    case EM_SCROLLCARET:
      return 1;
    case EM_CANUNDO:
      return doc.CanUndo();
    case EM_CANREDO:
      return doc.CanRedo();
    case EM_UNDO:
    case WM_UNDO:
      changed();
      return doc.Undo();
    case EM_REDO:
      changed();
      return doc.Redo();
    case WM_COPY:
      CopySelection(hwnd, doc);
      return 0;
    case WM_CUT:
      CopySelection(hwnd, doc);
      doc.ReplaceSelection("");
      changed();
      return 0;
    case WM_PASTE:
      Paste(hwnd, c->doc, &c->host);
      changed();
      return 0;
    case WM_CLEAR:
      doc.ReplaceSelection("");
      changed();
      return 0;
    default:
      break;
  }
  return ui::DefWindowProc(hwnd, msg, w, l);
}

}  // namespace

bool RegisterRichEditClass() {
  // The static runs the registration once, and later calls return that first result.
  static bool registered = [] {
    ui::WNDCLASS wc;
    wc.style = ui::CS_DBLCLKS;
    wc.lpfnWndProc = ControlProc;
    wc.lpszClassName = kRichEditClass;
    return ui::RegisterClass(wc);
  }();
  return registered;
}

// Null when the window is not one of these controls. The document belongs to the window and goes
// with it, so the pointer must not be kept past that.
TextDocument* DocumentOf(ui::HWND hwnd) {
  Control* c = ControlOf(hwnd);
  return c ? &c->doc : nullptr;
}

RichEditHost* HostOf(ui::HWND hwnd) {
  Control* c = ControlOf(hwnd);
  return c ? &c->host : nullptr;
}

// Runs the paste at once when no read has to be waited for. Otherwise it joins the queue, where
// each read message runs the oldest one, so pastes keep the order they were asked for.
void WhenClipboardReadable(ui::HWND hwnd, std::function<void()> paste) {
  Control* c = ControlOf(hwnd);
  if (!c) return;
  // The message comes through this thread's queue, after this returns.
  if (ui::RequestClipboardData(hwnd, ClipboardReadMessage(), 0, 0)) {
    c->pastes.push_back(std::move(paste));
    return;
  }
  paste();
}

void SetObjectPictureSource(ObjectPictureSource source) {
  Pictures().SetSource(std::move(source));
}

// False, with no redraw, when the window has no control or the document refuses the object.
bool InsertObject(ui::HWND hwnd, const EmbeddedObject& object, int maxObjects) {
  Control* c = ControlOf(hwnd);
  if (!c || !c->doc.InsertObject(object, maxObjects)) return false;
  ui::InvalidateRect(hwnd, nullptr, 0);
  return true;
}

}  // namespace richedit
