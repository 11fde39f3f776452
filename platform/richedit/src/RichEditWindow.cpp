#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "gdi/Codec.h"
#include "gdi/Font.h"
#include "richedit/RichEdit.h"
#include "ui/Clipboard.h"
#include "ui/Ime.h"

namespace richedit {
namespace {

constexpr int kMargin = 2;
constexpr int kObjectSize = 20;      // the box of an object whose picture does not load
constexpr int kLargestObject = 120;  // pictures are shown no larger

// First frames of the objects' pictures, by path, shown at most
// kLargestObject pixels on a side. Shared by every control of the process.
class ObjectPictures {
 public:
  std::shared_ptr<const gdi::Bitmap> Get(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = pictures_.find(path);
    if (it != pictures_.end()) return it->second;
    std::shared_ptr<const gdi::Bitmap> picture;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec && size < (16u << 20)) {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      gdi::DecodedImage image;
      if (gdi::DecodeImage(bytes, image) == gdi::CodecError::None)
        picture = std::make_shared<gdi::Bitmap>(std::move(image.frames[0].bitmap));
    }
    if (pictures_.size() > 256) pictures_.clear();
    pictures_.emplace(path, picture);
    return picture;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const gdi::Bitmap>> pictures_;  // null: does not load
};

ObjectPictures& Pictures() {
  static ObjectPictures pictures;
  return pictures;
}

// The size an object takes in the text.
std::pair<int, int> ObjectSize(const EmbeddedObject& object) {
  auto picture = Pictures().Get(object.path);
  if (!picture || picture->Width() <= 0 || picture->Height() <= 0)
    return {kObjectSize, kObjectSize};
  int w = picture->Width(), h = picture->Height();
  if (w > kLargestObject || h > kLargestObject) {
    double scale = double(kLargestObject) / std::max(w, h);
    w = std::max(1, int(w * scale));
    h = std::max(1, int(h * scale));
  }
  return {w, h};
}

struct Control {
  TextDocument doc;
  RichEditHost host;
  int scrollY = 0;
  bool focused = false;
};

std::mutex g_mutex;
std::map<ui::HWND, std::unique_ptr<Control>> g_controls;  // guarded by g_mutex

Control* ControlOf(ui::HWND hwnd) {
  std::lock_guard lock(g_mutex);
  auto it = g_controls.find(hwnd);
  return it == g_controls.end() ? nullptr : it->second.get();
}

gdi::LOGFONT FontOf(const CHARFORMAT2A& f) {
  gdi::LOGFONT lf;
  lf.lfFaceName =
      f.szFaceName[0] ? std::string(f.szFaceName, strnlen(f.szFaceName, kFaceSize)) : "Arial";
  lf.lfHeight = f.yHeight > 0 ? -std::max(1, f.yHeight / 15) : -12;
  lf.lfWeight = (f.dwEffects & CFE_BOLD) ? gdi::FW_BOLD : gdi::FW_NORMAL;
  lf.lfItalic = f.dwEffects & CFE_ITALIC;
  lf.lfUnderline = f.dwEffects & CFE_UNDERLINE;
  return lf;
}

// The text laid out as shown: objects as boxes, the composition at the
// caret (underlined). Byte offsets of the document's positions come back in
// `offsets` (one more than the length, for the end).
PangoLayout* LayOut(cairo_t* cr, const TextDocument& doc, int width, std::vector<int>& offsets,
                    int& caretByte) {
  std::string text;
  PangoAttrList* attrs = pango_attr_list_new();
  auto runs = doc.Content();
  offsets.clear();
  int composeAt = doc.Caret();
  int position = 0;
  auto addComposition = [&] {
    if (doc.Composition().empty() || position != composeAt) return;
    auto* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    u->start_index = static_cast<guint>(text.size());
    text += doc.Composition();
    u->end_index = static_cast<guint>(text.size());
    pango_attr_list_insert(attrs, u);
  };
  caretByte = -1;
  for (const auto& run : runs) {
    if (run.object) {
      addComposition();
      offsets.push_back(static_cast<int>(text.size()));
      auto [w, h] = ObjectSize(*run.object);
      PangoRectangle box{0, -h * PANGO_SCALE, w * PANGO_SCALE, h * PANGO_SCALE};
      auto* shape = pango_attr_shape_new(&box, &box);
      shape->start_index = static_cast<guint>(text.size());
      text += "\xEF\xBF\xBC";
      shape->end_index = static_cast<guint>(text.size());
      pango_attr_list_insert(attrs, shape);
      ++position;
      continue;
    }
    auto chars = DecodeUtf8(run.text);
    for (size_t i = 0; i < chars.size(); ++i) {
      addComposition();
      offsets.push_back(static_cast<int>(text.size()));
      if (chars[i] == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') {
        text += "\n";
        ++i;
      } else {
        text += EncodeUtf8(std::u32string(1, chars[i]));
      }
      ++position;
    }
  }
  addComposition();
  offsets.push_back(static_cast<int>(text.size()));
  caretByte =
      offsets[static_cast<size_t>(std::min(doc.Caret(), static_cast<int>(offsets.size()) - 1))];
  if (!doc.Composition().empty()) {
    auto chars = DecodeUtf8(doc.Composition());
    caretByte += static_cast<int>(
        EncodeUtf8(chars.substr(0, static_cast<size_t>(doc.CompositionCaret()))).size());
  }
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 96);
  PangoFontDescription* desc = gdi::Font(FontOf(doc.DefaultFormat())).NewDescription();
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_width(layout, std::max(1, width - 2 * kMargin) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  return layout;
}

}  // namespace

ui::RECT DrawDocument(cairo_t* cr, const TextDocument& doc, int width, int scrollY) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  std::vector<int> offsets;
  int caretByte = 0;
  PangoLayout* layout = LayOut(cr, doc, width, offsets, caretByte);
  auto boxAt = [&](int position) {
    PangoRectangle r;
    pango_layout_index_to_pos(layout, offsets[static_cast<size_t>(position)], &r);
    return ui::RECT{kMargin + r.x / PANGO_SCALE, kMargin - scrollY + r.y / PANGO_SCALE,
                    kMargin + (r.x + r.width) / PANGO_SCALE,
                    kMargin - scrollY + (r.y + r.height) / PANGO_SCALE};
  };
  // Selection behind the text.
  if (doc.SelectionStart() != doc.SelectionEnd()) {
    for (int i = doc.SelectionStart(); i < doc.SelectionEnd(); ++i) {
      ui::RECT r = boxAt(i);
      cairo_rectangle(cr, r.left, r.top, std::max(1, r.right - r.left), r.bottom - r.top);
    }
    cairo_set_source_rgb(cr, 0.6, 0.75, 1.0);
    cairo_fill(cr);
  }
  gdi::COLORREF color = doc.DefaultFormat().crTextColor;
  cairo_set_source_rgb(cr, gdi::GetRValue(color) / 255.0, gdi::GetGValue(color) / 255.0,
                       gdi::GetBValue(color) / 255.0);
  cairo_move_to(cr, kMargin, kMargin - scrollY);
  pango_cairo_show_layout(cr, layout);
  // Objects: a box where the picture goes, in order.
  int position = 0;
  for (const auto& run : doc.Content()) {
    if (!run.object) {
      position += static_cast<int>(DecodeUtf8(run.text).size()) -
                  static_cast<int>(std::count(run.text.begin(), run.text.end(), '\n'));
      continue;
    }
    ui::RECT r = boxAt(position);
    auto [w, h] = ObjectSize(*run.object);
    int top = r.bottom - h;  // objects stand on the line's bottom
    if (auto picture = Pictures().Get(run.object->path)) {
      cairo_save(cr);
      cairo_translate(cr, r.left, top);
      cairo_scale(cr, double(w) / picture->Width(), double(h) / picture->Height());
      cairo_set_source_surface(cr, picture->Surface(), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    } else {
      // A picture that does not load leaves a framed box.
      cairo_rectangle(cr, r.left + 0.5, top + 0.5, w - 1, h - 1);
      cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    ++position;
  }
  PangoRectangle caret;
  pango_layout_get_cursor_pos(layout, caretByte, &caret, nullptr);
  g_object_unref(layout);
  cairo_restore(cr);
  return ui::RECT{kMargin + caret.x / PANGO_SCALE, kMargin - scrollY + caret.y / PANGO_SCALE,
                  kMargin + caret.x / PANGO_SCALE + 1,
                  kMargin - scrollY + (caret.y + caret.height) / PANGO_SCALE};
}

namespace {

// A layout of the document on a scratch surface, for measures and hits.
struct ScratchLayout {
  ScratchLayout(const TextDocument& doc, int width)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr(cairo_create(surface)) {
    layout = LayOut(cr, doc, width, offsets, caretByte);
  }
  ~ScratchLayout() {
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  ScratchLayout(const ScratchLayout&) = delete;
  ScratchLayout& operator=(const ScratchLayout&) = delete;

  cairo_surface_t* surface;
  cairo_t* cr;
  std::vector<int> offsets;
  int caretByte = 0;
  PangoLayout* layout = nullptr;
};

}  // namespace

int MeasureDocument(const TextDocument& doc, int width) {
  ScratchLayout s(doc, width);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(s.layout, &w, &h);
  return h + 2 * kMargin;
}

ui::RECT CaretRect(const TextDocument& doc, int width) {
  ScratchLayout s(doc, width);
  PangoRectangle caret;
  pango_layout_get_cursor_pos(s.layout, s.caretByte, &caret, nullptr);
  return ui::RECT{kMargin + caret.x / PANGO_SCALE, kMargin + caret.y / PANGO_SCALE,
                  kMargin + caret.x / PANGO_SCALE + 1,
                  kMargin + (caret.y + caret.height) / PANGO_SCALE};
}

int PositionAt(const TextDocument& doc, int width, int x, int y) {
  ScratchLayout s(doc, width);
  int index = 0, trailing = 0;
  pango_layout_xy_to_index(s.layout, (x - kMargin) * PANGO_SCALE, (y - kMargin) * PANGO_SCALE,
                           &index, &trailing);
  auto it = std::upper_bound(s.offsets.begin(), s.offsets.end(), index);
  int position = static_cast<int>(it - s.offsets.begin()) - 1;
  if (trailing > 0) ++position;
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
  if (text.empty() || !ui::OpenClipboard(hwnd)) return;
  ui::EmptyClipboard();
  ui::SetClipboardData(ui::CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
  ui::CloseClipboard();
}

void Paste(ui::HWND hwnd, Control& c) {
  if (!ui::OpenClipboard(hwnd)) return;
  auto dib = c.host.onPastePicture ? ui::GetClipboardData(ui::CF_DIB) : std::nullopt;
  auto text = dib ? std::nullopt : ui::GetClipboardData(ui::CF_TEXT);
  ui::CloseClipboard();
  if (dib) {
    c.host.onPastePicture(*dib);
  } else if (text) {
    std::string s(text->begin(), text->end());
    s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
    c.doc.ReplaceSelection(s);
  }
}

void MoveCaret(TextDocument& doc, int to, bool extend) {
  int anchor =
      extend ? (doc.Caret() == doc.SelectionStart() ? doc.SelectionEnd() : doc.SelectionStart())
             : to;
  doc.SetSelection(anchor, to);
}

// Keys that edit or move; true when used.
bool KeyDown(ui::HWND hwnd, Control& c, ui::WPARAM vk) {
  bool ctrl = ui::GetKeyState(ui::VK_CONTROL) < 0;
  bool shift = ui::GetKeyState(ui::VK_SHIFT) < 0;
  TextDocument& doc = c.doc;
  if (ctrl) {
    switch (vk) {
      case 'A':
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
        Paste(hwnd, c);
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

ui::LRESULT ControlProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM w, ui::LPARAM l) {
  if (msg == ui::WM_NCCREATE) {
    std::lock_guard lock(g_mutex);
    g_controls[hwnd] = std::make_unique<Control>();
    return ui::DefWindowProc(hwnd, msg, w, l);
  }
  if (msg == ui::WM_NCDESTROY) {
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
  auto changed = [&] { ui::InvalidateRect(hwnd, nullptr, 0); };
  switch (msg) {
    case ui::WM_PAINT:
      Paint(hwnd, *c);
      return 0;
    case ui::WM_ERASEBKGND:
      return 1;
    case ui::WM_SETFOCUS: {
      c->focused = true;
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
      char32_t ch = static_cast<char32_t>(w);
      if (ch == U'\r') {
        if (!(ui::GetWindowLongPtr(hwnd, ui::GWL_STYLE) & ES_MULTILINE)) return 0;
        doc.ReplaceSelection("\r", true);
      } else if (ch >= 0x20 && ch != 0x7F) {
        if (ui::GetKeyState(ui::VK_CONTROL) < 0 && ch < 0x80) return 0;
        doc.ReplaceSelection(EncodeUtf8(std::u32string(1, ch)), true);
      } else if (ch == U'\t') {
        doc.ReplaceSelection("\t", true);
      }
      changed();
      return 0;
    }
    case ui::WM_KEYDOWN:
      if (!KeyDown(hwnd, *c, w)) break;
      changed();
      return 0;
    case ui::WM_IME_STARTCOMPOSITION:
      return 0;
    case ui::WM_IME_COMPOSITION: {
      ui::HIMC himc = ui::ImmGetContext(hwnd);
      std::string text;
      if (l & ui::GCS_RESULTSTR) {
        ui::ImmGetCompositionString(himc, ui::GCS_RESULTSTR, &text);
        doc.CommitComposition(text);  // one undo step, not one per character
      } else if (l & ui::GCS_COMPSTR) {
        ui::ImmGetCompositionString(himc, ui::GCS_COMPSTR, &text);
        int caret = ui::ImmGetCompositionString(himc, ui::GCS_CURSORPOS);
        doc.SetComposition(text, caret < 0 ? static_cast<int>(DecodeUtf8(text).size()) : caret);
      }
      changed();
      return 0;
    }
    case ui::WM_IME_ENDCOMPOSITION:
      doc.CancelComposition();
      changed();
      return 0;
    case ui::WM_DROPFILES: {
      auto drop = reinterpret_cast<ui::HDROP>(w);
      std::vector<std::string> paths;
      ui::UINT count = ui::DragQueryFile(drop, 0xFFFFFFFF, nullptr);
      for (ui::UINT i = 0; i < count; ++i) {
        std::string path;
        ui::DragQueryFile(drop, i, &path);
        paths.push_back(path);
      }
      ui::DragFinish(drop);
      if (c->host.onDropFiles) c->host.onDropFiles(paths);
      changed();
      return 0;
    }
    case ui::WM_SETTEXT:
      doc.SetSelection(0, -1);
      doc.ReplaceSelection(l ? reinterpret_cast<const char*>(l) : "");
      changed();
      return 1;
    case ui::WM_GETTEXTLENGTH:
      return static_cast<ui::LRESULT>(doc.Text().size());
    case ui::WM_GETTEXT: {
      std::string text = doc.Text();
      if (w == 0 || !l) return 0;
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
      merged.dwEffects = (merged.dwEffects & ~effects) | (f->dwEffects & effects);
      merged.dwMask |= f->dwMask;
      merged.cbSize = sizeof(CHARFORMAT2A);
      doc.SetDefaultFormat(merged);
      changed();
      return 1;
    }
    case EM_GETCHARFORMAT: {
      auto* f = reinterpret_cast<CHARFORMAT2A*>(l);
      if (f) *f = doc.DefaultFormat();
      return f ? f->dwMask : 0;
    }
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
      Paste(hwnd, *c);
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
  static bool registered = [] {
    ui::WNDCLASS wc;
    wc.style = ui::CS_DBLCLKS;
    wc.lpfnWndProc = ControlProc;
    wc.lpszClassName = kRichEditClass;
    return ui::RegisterClass(wc);
  }();
  return registered;
}

TextDocument* DocumentOf(ui::HWND hwnd) {
  Control* c = ControlOf(hwnd);
  return c ? &c->doc : nullptr;
}

RichEditHost* HostOf(ui::HWND hwnd) {
  Control* c = ControlOf(hwnd);
  return c ? &c->host : nullptr;
}

bool InsertObject(ui::HWND hwnd, const EmbeddedObject& object, int maxObjects) {
  Control* c = ControlOf(hwnd);
  if (!c || !c->doc.InsertObject(object, maxObjects)) return false;
  ui::InvalidateRect(hwnd, nullptr, 0);
  return true;
}

}  // namespace richedit
