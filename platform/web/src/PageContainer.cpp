/*
 * Answers litehtml's drawing calls by noting them in a BlockRecord, and later draws that record
 * with Cairo. Record passes the address of the BlockRecord as litehtml's drawing handle, so the
 * draw callbacks cast the handle back and append to it. Replay goes through the noted operations
 * in order, keeps its own stack of clips, and gathers neighbouring words so that one Cairo call
 * shows them. Text is measured in one Pango context with fixed settings and drawn in another that
 * follows the target. Records name fonts by their index in this container, so they must be
 * replayed by the container that made them.
 */
#include "PageContainer.h"

#include <cairo.h>
#include <el_image.h>
#include <el_text.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "gdi/Font.h"

namespace web {

// Owns its Pango description. Instances sit behind unique_ptr and keep their address when fonts_
// grows, which Shaped relies on when it uses the address as part of its key.
struct PageContainer::Font {
  ~Font() {
    if (description) pango_font_description_free(description);
  }
  PangoFontDescription* description = nullptr;
  bool underline = false;
  bool strikeOut = false;
  // Whole pixels, rounded up from Pango's metrics of the measuring context.
  int ascent = 0;
  int descent = 0;
  // Widths of the words measured with this font: a page repeats its words.
  std::unordered_map<std::string, int> widths;
};

namespace {

// An <img> whose width and height come from the program's picture sizing
// when it has set them for the element's id, whatever the page says.
class SizedImage final : public litehtml::el_image {
 public:
  SizedImage(const std::shared_ptr<litehtml::document>& doc, ImageOverride image)
      : litehtml::el_image(doc), image_(std::move(image)) {
    // The page's own img may carry no size: these hold unless it does.
    litehtml::el_image::set_attr("width", std::to_string(image_.size.width).c_str());
    litehtml::el_image::set_attr("height", std::to_string(image_.size.height).c_str());
  }
  // Page values for width and height are dropped in favour of the set ones. A page's src is
  // replaced only when the override names a picture. Everything else, a null name included, goes
  // through unchanged.
  void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* value) override {
    std::string n = name ? name : "";
    if (n == "width")
      return litehtml::el_image::set_attr(name, std::to_string(image_.size.width).c_str());
    if (n == "height")
      return litehtml::el_image::set_attr(name, std::to_string(image_.size.height).c_str());
    if (n == "src" && !image_.src.empty())
      return litehtml::el_image::set_attr(name, image_.src.c_str());
    litehtml::el_image::set_attr(name, value);
  }

 private:
  ImageOverride image_;
};

// Picks the first entry of a CSS family list, without quotes and blanks: " 'Georgia', serif" gives
// Georgia. A null or empty list gives Arial. The generic names are matched exactly as written
// here, in lower case.
std::string FirstFamily(const char* faces) {
  std::string list = faces ? faces : "";
  std::string first = list.substr(0, list.find(','));
  auto strip = [](std::string s) {
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) || s.front() == '"' ||
                          s.front() == '\''))
      s.erase(s.begin());
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == '"' ||
                          s.back() == '\''))
      s.pop_back();
    return s;
  };
  first = strip(first);
  if (first.empty() || first == "sans-serif") return "Arial";
  if (first == "serif") return "Times New Roman";
  if (first == "monospace") return "Courier New";
  return first;
}

// Words whose widths a font keeps: fonts live as long as the view, and a
// long page has many words said once.
constexpr size_t kWidthsKept = 1024;

// Words kept shaped for drawing.
constexpr size_t kShapedKept = 1024;

// Clips and whatever else is recorded reach this far around a block.
constexpr int kRecordReach = 1 << 24;

// Layout is 0xRRGGBBAA: red 255, green 128, blue 0, alpha 255 gives 0xFF8000FF. SetColor unpacks
// the same order, so the two must change together.
uint32_t Packed(const litehtml::web_color& c) {
  return uint32_t(c.red) << 24 | uint32_t(c.green) << 16 | uint32_t(c.blue) << 8 | c.alpha;
}

void SetColor(cairo_t* cr, uint32_t rgba) {
  cairo_set_source_rgba(cr, (rgba >> 24) / 255.0, ((rgba >> 16) & 0xFF) / 255.0,
                        ((rgba >> 8) & 0xFF) / 255.0, (rgba & 0xFF) / 255.0);
}

// Fills in just what all kinds share. Text and picture operations must still set their own indexes
// before being added.
BlockRecord::Op Placed(BlockRecord::Kind kind, const litehtml::position& pos,
                       const litehtml::web_color& color) {
  BlockRecord::Op op;
  op.kind = kind;
  op.color = Packed(color);
  op.x = pos.x;
  op.y = pos.y;
  op.w = pos.width;
  op.h = pos.height;
  return op;
}

// Text as whoever pastes it reads it: a no-break space is a blank.
std::string PlainText(const litehtml::tstring& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The two bytes are the UTF-8 form of U+00A0, and the extra step of i skips the second one.
    // Other characters are copied byte by byte, so longer sequences stay whole.
    if (text.compare(i, 2, "\xC2\xA0") == 0) {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text runs of a laid-out document in reading order, with their boxes.
void WalkTextRuns(const litehtml::element::ptr& el, BlockRecord& out) {
  if (!el) return;
  if (dynamic_cast<litehtml::el_text*>(el.get())) {
    auto pos = el->get_placement();
    // Text that layout gave no size is left out of the runs.
    if (pos.width > 0 || pos.height > 0) {
      litehtml::tstring text;
      el->get_text(text);
      std::string plain = PlainText(text);
      BlockRecord::Run* word = out.runs.empty() ? nullptr : &out.runs.back();
      if (plain == " " && word && !word->blankAfter && word->y == pos.y && word->h == pos.height &&
          word->right() <= pos.x) {
        // A lone blank on the same line is folded into the word before it: a word at x 10, 30
        // wide, and a blank at 40, 4 wide, become one run 34 wide. A second blank gets its own
        // run, since blankAfter is already set.
        word->blankAfter = 1;
        word->w = pos.right() - word->x;
      } else {
        out.runs.push_back({out.Keep(plain), static_cast<uint32_t>(plain.size()), 0, pos.x, pos.y,
                            pos.width, pos.height});
      }
    }
  }
  for (size_t i = 0; i < el->get_children_count(); ++i)
    WalkTextRuns(el->get_child(static_cast<int>(i)), out);
}

// A file beside `dir` whose name matches `name` without regard to case.
std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& file) {
  std::error_code ec;
  // The exact name wins, so the folder is listed only when that fails.
  if (std::filesystem::is_regular_file(file, ec)) return file;
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  std::string wanted = lower(file.filename().string());
  // With an error code passed in, a folder that can't be opened gives an empty loop and so no
  // result.
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec))
    if (entry.is_regular_file() && lower(entry.path().filename().string()) == wanted)
      return entry.path();
  return std::nullopt;
}

}  // namespace

// Neither pointer is owned and both must outlive the container. The sizes may be null, but the
// pictures may not: Picture uses them unchecked.
PageContainer::PageContainer(PictureStore* pictures,
                             const std::unordered_map<std::string, ImageOverride>* sizes)
    : pictures_(pictures), sizes_(sizes) {
  gdi::EnsureFontsLoaded();
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinted metrics round advances to whole pixels, which suits litehtml's integer layout.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context_, 96);
  // One layout serves all measuring, so text_width has to set both font and text each time.
  measure_ = pango_layout_new(context_);
  // Gets no font options here, because Replay brings it in line with its target before drawing.
  drawContext_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(drawContext_, 96);
}

PageContainer::~PageContainer() {
  // Cached words in shaped_ are destroyed after this body runs, but each layout holds its own
  // reference to the drawing context.
  g_object_unref(drawContext_);
  g_object_unref(measure_);
  g_object_unref(context_);
}

// Leaves the collected text empty, so each sheet is handed out once.
std::string PageContainer::TakeImportedCss() { return std::exchange(importedCss_, {}); }

litehtml::uint_ptr PageContainer::create_font(const litehtml::tchar_t* faceName, int size,
                                              int weight, litehtml::font_style italic,
                                              unsigned int decoration, litehtml::font_metrics* fm) {
  // The key has to hold everything that shapes a Font, decoration included, since underline and
  // strike-out are stored in it. The size is clamped as it is below, so sizes 0 and 1 share a
  // font.
  std::string key = FirstFamily(faceName) + '\n' + std::to_string(std::clamp(size, 1, 512)) + ' ' +
                    std::to_string(weight) + ' ' + std::to_string(int(italic)) + ' ' +
                    std::to_string(decoration);
  // The size of fonts_ is the index the new font will get, so the push_back below must happen
  // whenever the key was added. For a known key, emplace changes nothing and the old index is
  // used.
  auto [it, added] = fontIndex_.emplace(key, fonts_.size());
  if (added) {
    gdi::LOGFONT lf;
    // By the LOGFONT convention, a negative height means the height of the characters rather than
    // of the line cell.
    lf.lfHeight = -std::clamp(size, 1, 512);
    lf.lfWeight = weight;
    lf.lfItalic = italic == litehtml::fontStyleItalic;
    lf.lfFaceName = FirstFamily(faceName);
    auto font = std::make_unique<Font>();
    font->description = gdi::Font(lf).NewDescription();
    font->underline = decoration & litehtml::font_decoration_underline;
    font->strikeOut = decoration & litehtml::font_decoration_linethrough;
    PangoFontMetrics* metrics = pango_context_get_metrics(context_, font->description, nullptr);
    font->ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
    font->descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    fonts_.push_back(std::move(font));
  }
  const Font& font = *fonts_[it->second];
  if (fm) {
    fm->ascent = font.ascent;
    fm->descent = font.descent;
    fm->height = font.ascent + font.descent;
    // An estimate, half the ascent, and not read from the font.
    fm->x_height = std::max(1, font.ascent / 2);
    // Blanks need drawing only when a line has to run through them unbroken.
    fm->draw_spaces = font.underline || font.strikeOut;
  }
  // 0 is no font to litehtml: the handle is the index plus one.
  return static_cast<litehtml::uint_ptr>(it->second + 1);
}

// Fonts stay with the container: records drawn after their document is
// gone still use them.
void PageContainer::delete_font(litehtml::uint_ptr) {}

// Undoes the plus one of create_font: handle 1 is fonts_[0]. Handle 0 and handles past the end
// give null.
PageContainer::Font* PageContainer::FontOf(litehtml::uint_ptr handle) const {
  return handle > 0 && handle <= fonts_.size() ? fonts_[handle - 1].get() : nullptr;
}

int PageContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  Font* font = FontOf(hFont);
  if (!font || !text) return 0;
  auto it = font->widths.find(text);
  if (it != font->widths.end()) return it->second;
  pango_layout_set_font_description(measure_, font->description);
  pango_layout_set_text(measure_, text, -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(measure_, &width, &height);
  // A full table keeps what it has, and further words are measured each time. Kept widths stay
  // valid because the measuring context doesn't change after construction.
  if (font->widths.size() < kWidthsKept) font->widths.emplace(text, width);
  return width;
}

// Each cairo_clip intersects with the clip already set, so nested clips narrow one another. A clip
// can't be widened again, so callers put this between cairo_save and cairo_restore.
void PageContainer::ApplyClip(cairo_t* cr) const {
  for (const auto& c : clips_) {
    cairo_rectangle(cr, c.x, c.y, c.width, c.height);
    cairo_clip(cr);
  }
}

void PageContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                              litehtml::uint_ptr hFont, litehtml::web_color color,
                              const litehtml::position& pos) {
  auto* record = reinterpret_cast<BlockRecord*>(hdc);
  if (!record || !FontOf(hFont) || !text) return;
  std::string_view word(text);
  BlockRecord::Op op = Placed(BlockRecord::Kind::Text, pos, color);
  // Stored as the plain index, not the handle. Replay uses it without a check, which holds because
  // FontOf has accepted the handle and fonts_ never shrinks.
  op.font = static_cast<uint16_t>(hFont - 1);
  // The record keeps its own copy of the word, as litehtml's text need not live until Replay.
  op.first = record->Keep(word);
  op.count = static_cast<uint32_t>(word.size());
  record->ops.push_back(op);
}

void PageContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  auto* record = reinterpret_cast<BlockRecord*>(hdc);
  if (record) record->ops.push_back(Placed(BlockRecord::Kind::Marker, marker.pos, marker.color));
}

// The name is resolved against base_ as it stands at the call. Replay comes through here too, so
// the base must still be the record's own when it is drawn. Null means that there is no picture to
// show.
const gdi::Bitmap* PageContainer::Picture(const std::string& src) {
  auto file = LocalReference(src, base_);
  if (!file) return nullptr;
  return pictures_->Get(*file);
}

void PageContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t*, bool) {
  // The result is dropped: layout and drawing each look the picture up again by name.
  if (src) Picture(src);
}

void PageContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t*,
                                   litehtml::size& sz) {
  const gdi::Bitmap* picture = src ? Picture(src) : nullptr;
  sz.width = picture ? picture->Width() : 0;
  sz.height = picture ? picture->Height() : 0;
}

void PageContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  auto* record = reinterpret_cast<BlockRecord*>(hdc);
  if (!record) return;
  // A fully transparent colour would paint nothing, so it adds no operation.
  if (bg.color.alpha)
    record->ops.push_back(Placed(BlockRecord::Kind::Paint, bg.clip_box, bg.color));
  if (!bg.image.empty() && bg.image_size.width > 0 && bg.image_size.height > 0) {
    BlockRecord::Op op = Placed(BlockRecord::Kind::Picture, bg.clip_box, {});
    // The index the picture is about to get, so it must be read before the push_back.
    op.first = static_cast<uint32_t>(record->pictures.size());
    // litehtml gives the picture's place in page coordinates.
    record->pictures.push_back(
        {bg.image, bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height});
    record->ops.push_back(op);
  }
}

void PageContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b,
                                 const litehtml::position& p, bool) {
  auto* record = reinterpret_cast<BlockRecord*>(hdc);
  if (!record) return;
  // Each visible side becomes a solid rectangle inside the box. For a box from x 10 to 110 with a
  // right border of 2, that side starts at 108. Left and right are added last and span the full
  // height, so their colours win at the corners.
  auto side = [&](const litehtml::border& border, int x, int y, int w, int h) {
    if (border.width <= 0 || border.style == litehtml::border_style_none ||
        border.style == litehtml::border_style_hidden)
      return;
    record->ops.push_back(
        Placed(BlockRecord::Kind::Fill, litehtml::position(x, y, w, h), border.color));
  };
  side(b.top, p.x, p.y, p.width, b.top.width);
  side(b.bottom, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width);
  side(b.left, p.x, p.y, b.left.width, p.height);
  side(b.right, p.right() - b.right.width, p.y, b.right.width, p.height);
}

void PageContainer::Record(litehtml::document& doc, BlockRecord& out) {
  // A record may be used again, as earlier contents are dropped first.
  out = {};
  // litehtml gives set_clip and del_clip no drawing handle, so they find the record through this
  // member. It is set only while the document draws.
  recording_ = &out;
  // Everything the document has, whatever the view later shows of it.
  litehtml::position all(-kRecordReach, -kRecordReach, 2 * kRecordReach, 2 * kRecordReach);
  doc.draw(reinterpret_cast<litehtml::uint_ptr>(&out), 0, 0, &all);
  recording_ = nullptr;
  WalkTextRuns(doc.root(), out);
  out.Shrink();
}

void PageContainer::Replay(cairo_t* cr, const BlockRecord& record, int dx, int dy) {
  double x0, y0, x1, y1;
  // Read once, in the coordinates of cr. It stays true for the whole loop because each case that
  // changes cr restores it.
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  auto outside = [&](const litehtml::position& pos, int margin) {
    return pos.bottom() + margin < y0 || pos.y - margin > y1 || pos.right() + margin < x0 ||
           pos.x - margin > x1;
  };
  // One context for every word drawn, brought up to date with the target.
  follower_.Follow(cr, drawContext_);
  clips_.clear();
  for (const auto& op : record.ops) {
    // Operations hold document coordinates, and the shift is applied here, so one record can be
    // drawn at different places.
    litehtml::position pos(op.x + dx, op.y + dy, op.w, op.h);
    // Words waiting to be shown go before whatever else is drawn, and
    // under the clips they were drawn with.
    if (op.kind != BlockRecord::Kind::Text) FlushWords(cr);
    switch (op.kind) {
      case BlockRecord::Kind::PushClip:
        // Kept already shifted, so ApplyClip needs no offset. Cairo itself learns of the clip only
        // when something is drawn.
        clips_.push_back(pos);
        continue;
      case BlockRecord::Kind::PopClip:
        // A pop without a matching push is ignored.
        if (!clips_.empty()) clips_.pop_back();
        continue;
      case BlockRecord::Kind::Text:
        // Words wholly outside what is being drawn are not shaped at all
        // (a scrolled view draws only a strip); the margin covers glyphs
        // that reach past their box.
        if (outside(pos, std::max(pos.height, 8))) continue;
        DrawWord(cr, *fonts_[op.font], record.Text(op.first, op.count), op.color, pos);
        continue;
      case BlockRecord::Kind::Marker: {
        if (outside(pos, 2)) continue;
        cairo_save(cr);
        ApplyClip(cr);
        SetColor(cr, op.color);
        // Integer halving: a marker 7 wide gets radius 3, and a very narrow one still gets 1.
        double r = std::max(1, pos.width / 2);
        cairo_arc(cr, pos.x + r, pos.y + pos.height / 2.0, r, 0, 6.2832);
        cairo_fill(cr);
        cairo_restore(cr);
        continue;
      }
      case BlockRecord::Kind::Fill:
        if (outside(pos, 0)) continue;
        cairo_save(cr);
        ApplyClip(cr);
        SetColor(cr, op.color);
        cairo_rectangle(cr, pos.x, pos.y, pos.width, pos.height);
        cairo_fill(cr);
        cairo_restore(cr);
        continue;
      case BlockRecord::Kind::Paint:
        if (outside(pos, 0)) continue;
        cairo_save(cr);
        ApplyClip(cr);
        // The box becomes one more clip, and the paint then floods what is left of it.
        cairo_rectangle(cr, pos.x, pos.y, pos.width, pos.height);
        cairo_clip(cr);
        SetColor(cr, op.color);
        cairo_paint(cr);
        cairo_restore(cr);
        continue;
      case BlockRecord::Kind::Picture: {
        if (outside(pos, 0) || op.first >= record.pictures.size()) continue;
        const auto& at = record.pictures[op.first];
        const gdi::Bitmap* picture = Picture(at.src);
        // The sizes are divisors below, so an empty bitmap must stop here.
        if (!picture || picture->Width() <= 0 || picture->Height() <= 0) continue;
        cairo_save(cr);
        ApplyClip(cr);
        cairo_rectangle(cr, pos.x, pos.y, pos.width, pos.height);
        cairo_clip(cr);
        // Moving before scaling keeps the offset in page pixels. A bitmap 200 wide shown at 100 is
        // then scaled by 0.5 and drawn from the new origin.
        cairo_translate(cr, at.x + dx, at.y + dy);
        cairo_scale(cr, double(at.w) / picture->Width(), double(at.h) / picture->Height());
        cairo_set_source_surface(cr, picture->Surface(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        continue;
      }
    }
  }
  // The last words still need their clips, so this comes before clips_ is cleared.
  FlushWords(cr);
  clips_.clear();
}

// Returns a word laid out for the drawing context as it is now. The reference holds only until the
// next call, which may empty the table.
const PageContainer::ShapedWord& PageContainer::Shaped(const Font& font, std::string_view text) {
  const Font* which = &font;
  // The bytes of the font's address followed by the word: the same word in two fonts gets two
  // entries.
  std::string key(reinterpret_cast<const char*>(&which), sizeof which);
  key.append(text);
  auto it = shaped_.find(key);
  // Pango changes the serial when the context changes, so an entry made for another target state
  // is not reused as it is.
  if (it != shaped_.end() && it->second.serial == pango_context_get_serial(drawContext_))
    return it->second;
  if (it == shaped_.end()) {
    // A page repeats its words; a bound keeps a long page's rare words
    // from piling up.
    if (shaped_.size() >= kShapedKept) shaped_.clear();
    it = shaped_.emplace(std::move(key), ShapedWord{}).first;
  }
  ShapedWord& word = it->second;
  // A stale entry keeps its layout, which notices the changed context by itself. Only the values
  // read from it below are taken anew.
  if (!word.layout) {
    word.layout = pango_layout_new(drawContext_);
    pango_layout_set_font_description(word.layout, font.description);
    pango_layout_set_text(word.layout, text.data(), static_cast<int>(text.size()));
  }
  word.serial = pango_context_get_serial(drawContext_);
  // Pango units cut down to whole pixels: 12800 / 1024 = 12.5 gives 12.
  word.baseline = pango_layout_get_baseline(word.layout) / PANGO_SCALE;
  int height = 0;
  pango_layout_get_pixel_size(word.layout, &word.width, &height);
  TakeGlyphs(word);
  return word;
}

// The glyphs a Pango renderer would show for a word of one line in one
// font, at the places it would show them (from the point the layout is
// shown at): drawn with one call, without a renderer. Words in several
// fonts or with a glyph Pango draws itself (a missing one) keep the
// renderer.
void PageContainer::TakeGlyphs(ShapedWord& word) {
  // Cleared first, so that each early return below leaves scaledFont null, which sends DrawWord to
  // the layout.
  word.glyphs.clear();
  word.scaledFont = nullptr;
  if (pango_layout_get_line_count(word.layout) != 1) return;
  PangoLayoutIter* iter = pango_layout_get_iter(word.layout);
  PangoRectangle logical;
  pango_layout_iter_get_line_extents(iter, nullptr, &logical);
  const int baseline = pango_layout_iter_get_baseline(iter);
  pango_layout_iter_free(iter);
  PangoLayoutLine* line = pango_layout_get_line_readonly(word.layout, 0);
  cairo_scaled_font_t* scaled = nullptr;
  std::vector<cairo_glyph_t> glyphs;
  // The pen position in Pango units, at the start of the current run.
  int runX = logical.x;
  for (GSList* l = line->runs; l; l = l->next) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    auto* font = run->item->analysis.font;
    // Borrowed from the Pango font, which the layout keeps alive. Whoever needs it beyond the
    // word's life must take a reference, as DrawWord does.
    cairo_scaled_font_t* runFont =
        font ? pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)) : nullptr;
    if (!runFont || (scaled && runFont != scaled)) return;
    scaled = runFont;
    int at = 0;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& info = run->glyphs->glyphs[i];
      if (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) return;
      // An empty glyph shows nothing, but its width still moves the pen below.
      if (info.glyph != PANGO_GLYPH_EMPTY) {
        // With 1024 units to a pixel, a run at 2048 and a pen at 1024 within it put the glyph at x
        // 3.
        double x = double(runX) / PANGO_SCALE + double(at + info.geometry.x_offset) / PANGO_SCALE;
        double y = double(baseline) / PANGO_SCALE +
                   (info.geometry.y_offset ? double(info.geometry.y_offset) / PANGO_SCALE : 0);
        glyphs.push_back({info.glyph, x, y});
      }
      at += info.geometry.width;
    }
    runX += pango_glyph_string_get_width(run->glyphs);
  }
  // An empty word has no runs and so no font.
  if (!scaled) return;
  // Handed over only once the whole word has passed, so a word never holds part of its glyphs.
  word.glyphs = std::move(glyphs);
  word.scaledFont = scaled;
}

PageContainer::ShapedWord::~ShapedWord() {
  if (layout) g_object_unref(layout);
}

void PageContainer::DrawWord(cairo_t* cr, const Font& font, std::string_view text, uint32_t color,
                             const litehtml::position& pos) {
  const ShapedWord& word = Shaped(font, text);
  // The baseline comes from the measured descent, and the top from the drawn layout. With a box
  // bottom at 120, descent 4 and word baseline 15, the baseline is 116 and the top 101. Words stay
  // on the measured baseline even if the target shapes them differently.
  int baseline = pos.bottom() - font.descent;
  int top = baseline - word.baseline;
  if (word.scaledFont && !font.underline && !font.strikeOut) {
    // Words in one font and colour one after the other are shown in one
    // call; each glyph still goes over what was drawn before it.
    if (word.scaledFont != batchFont_ || color != batchColor_) {
      // Must run before the two assignments, because the waiting glyphs are shown with the old
      // font and colour.
      FlushWords(cr);
      // The batch takes its own reference, since the word may leave the table before the batch is
      // shown.
      batchFont_ = cairo_scaled_font_reference(word.scaledFont);
      batchColor_ = color;
    }
    for (const auto& glyph : word.glyphs)
      batch_.push_back({glyph.index, pos.x + glyph.x, top + glyph.y});
    return;
  }
  // This word is drawn at once, so the words before it have to be on the target first.
  FlushWords(cr);
  cairo_save(cr);
  ApplyClip(cr);
  SetColor(cr, color);
  cairo_move_to(cr, pos.x, top);
  pango_cairo_show_layout(cr, word.layout);
  if (font.underline) {
    cairo_rectangle(cr, pos.x, baseline + 1, word.width, 1);
    cairo_fill(cr);
  }
  if (font.strikeOut) {
    // A third of the ascent above the baseline: 5 pixels up for an ascent of 15.
    cairo_rectangle(cr, pos.x, baseline - font.ascent / 3, word.width, 1);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// Shows the waiting glyphs under the clips now in clips_, so it must be called before these
// change. A null batchFont_ means that nothing waits.
void PageContainer::FlushWords(cairo_t* cr) {
  if (!batchFont_) return;
  // A word made only of empty glyphs sets a font but adds no glyphs; the font's reference still
  // has to be dropped below.
  if (!batch_.empty()) {
    cairo_save(cr);
    ApplyClip(cr);
    SetColor(cr, batchColor_);
    cairo_set_scaled_font(cr, batchFont_);
    cairo_show_glyphs(cr, batch_.data(), static_cast<int>(batch_.size()));
    cairo_restore(cr);
  }
  batch_.clear();
  cairo_scaled_font_destroy(batchFont_);
  batchFont_ = nullptr;
}

void PageContainer::on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) {
  if (onLink && url) onLink(url);
}

void PageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  if (tt == litehtml::text_transform_uppercase || tt == litehtml::text_transform_capitalize) {
    // Capitalize leaves t null on purpose and so falls to the branch that raises just the first
    // byte.
    gchar* t = tt == litehtml::text_transform_uppercase ? g_utf8_strup(text.c_str(), -1) : nullptr;
    if (t) {
      text = t;
      g_free(t);
    } else if (!text.empty()) {
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
  } else if (tt == litehtml::text_transform_lowercase) {
    gchar* t = g_utf8_strdown(text.c_str(), -1);
    text = t;
    g_free(t);
  }
}

void PageContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                               litehtml::tstring&) {
  // Cleared before any return, so a sheet that can't be found reaches litehtml as empty text.
  text.clear();
  auto file = LocalReference(url, base_);
  if (!file) return;
  auto found = FindIgnoringCase(*file);
  if (!found) return;
  std::ifstream in(*found, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  importedCss_ += text;
  // Keeps the end of one sheet from running into the start of the next.
  importedCss_ += '\n';
}

void PageContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                             bool) {
  // Outside Record there is nothing to note the clip in, and the call does nothing.
  if (recording_) recording_->ops.push_back(Placed(BlockRecord::Kind::PushClip, pos, {}));
}

void PageContainer::del_clip() {
  if (recording_) recording_->ops.push_back(Placed(BlockRecord::Kind::PopClip, {}, {}));
}

void PageContainer::get_client_rect(litehtml::position& client) const {
  client = litehtml::position(0, 0, width_, height_);
}

std::shared_ptr<litehtml::element> PageContainer::create_element(
    const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
    const std::shared_ptr<litehtml::document>& doc) {
  // A null result leaves the element to litehtml. Only an img whose id has an entry in the sizes
  // is replaced.
  if (!tag_name || std::string(tag_name) != "img" || !sizes_ || sizes_->empty()) return nullptr;
  auto id = attributes.find("id");
  if (id == attributes.end()) return nullptr;
  auto size = sizes_->find(id->second);
  if (size == sizes_->end()) return nullptr;
  return std::make_shared<SizedImage>(doc, size->second);
}

void PageContainer::get_media_features(litehtml::media_features& media) const {
  media.type = litehtml::media_type_screen;
  media.width = width_;
  media.height = height_;
  // Fixed values, not read from the real screen; only width and height follow SetClientSize.
  media.device_width = 1920;
  media.device_height = 1080;
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  // Agrees with the resolution set on both Pango contexts and with pt_to_px.
  media.resolution = 96;
}

void PageContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  language = "zh";
  culture = "CN";
}

}  // namespace web
