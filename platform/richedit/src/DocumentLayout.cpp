#include "DocumentLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>

namespace richedit {
namespace {

constexpr char32_t kParagraphEnd = 0x0D;

// A letter of the scripts whose letters all break alike (Latin, Greek,
// Cyrillic, Armenian): between two of them there is no place to break.
template <class U>
bool IsPlainLetter(const U& u) {
  return u.object < 0 && !u.composed && u.ch < 0x0590 &&
         g_unichar_isalpha(static_cast<gunichar>(u.ch));
}

// Whether units [at, at + count) of `now`, inserted at `at` of `old`, are
// plain letters that leave every place to break as it was: with a plain
// letter beside them, the pairs they make break as the pair they split did
// (a letter typed between two hyphens would bring a place to break).
template <class U>
bool TypedLettersKeepTheBreaks(const std::vector<U>& old, const std::vector<U>& now, int at,
                               int count) {
  for (int i = at; i < at + count; ++i)
    if (!IsPlainLetter(now[static_cast<size_t>(i)])) return false;
  const bool letterBefore = at > 0 && IsPlainLetter(old[static_cast<size_t>(at - 1)]);
  const bool letterAfter =
      at < static_cast<int>(old.size()) && IsPlainLetter(old[static_cast<size_t>(at)]);
  return letterBefore || letterAfter;
}

}  // namespace

// One Pango layout of a run of units; the lines laid out from it share it.
struct DocumentLayout::Chunk {
  ~Chunk() {
    if (layout) g_object_unref(layout);
  }
  PangoLayout* layout = nullptr;
  std::vector<int> offsets;  // byte offset of each unit, and of the end
};

// The document keeps its layout between draws; a copy of the document
// starts without one.
struct TextDocument::LayoutSlot::Holder {
  DocumentLayout layout;
};

TextDocument::LayoutSlot::LayoutSlot() = default;
TextDocument::LayoutSlot::~LayoutSlot() = default;
TextDocument::LayoutSlot::LayoutSlot(const LayoutSlot&) {}
TextDocument::LayoutSlot& TextDocument::LayoutSlot::operator=(const LayoutSlot&) { return *this; }

DocumentLayout& DocumentLayout::Of(const TextDocument& doc, int width, cairo_t* target,
                                   const PangoFontDescription* font, ObjectSizeFn objectSize) {
  auto& slot = doc.layoutSlot_.holder;
  if (!slot) slot = std::make_unique<TextDocument::LayoutSlot::Holder>();
  DocumentLayout& layout = slot->layout;
  if (target) layout.Follow(target);
  layout.Update(doc, width, font, objectSize);
  return layout;
}

DocumentLayout::DocumentLayout()
    : scratch_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
      scratchCr_(cairo_create(scratch_)) {
  context_ = pango_cairo_create_context(scratchCr_);
  pango_cairo_context_set_resolution(context_, 96);
}

void DocumentLayout::Follow(cairo_t* target) { follower_.Follow(target, context_); }

DocumentLayout::~DocumentLayout() {
  lines_.clear();
  if (description_) pango_font_description_free(description_);
  g_object_unref(context_);
  cairo_destroy(scratchCr_);
  cairo_surface_destroy(scratch_);
}

std::vector<DocumentLayout::Unit> DocumentLayout::UnitsOf(const TextDocument& doc) const {
  std::vector<Unit> units;
  units.reserve(doc.items_.size() + doc.composition_.size());
  std::u32string composed = DecodeUtf8(doc.composition_);
  int caret = doc.Caret();
  for (size_t i = 0; i <= doc.items_.size(); ++i) {
    if (static_cast<int>(i) == caret)
      for (char32_t c : composed) units.push_back({c, -1, true});
    if (i == doc.items_.size()) break;
    units.push_back({doc.items_[i].ch, doc.items_[i].object, false});
  }
  return units;
}

void DocumentLayout::Update(const TextDocument& doc, int width, const PangoFontDescription* font,
                            ObjectSizeFn objectSize) {
  doc_ = &doc;
  objectSize_ = objectSize;
  std::vector<Unit> units = UnitsOf(doc);
  composeAt_ = doc.Caret();
  composeLength_ = static_cast<int>(units.size()) - doc.Length();
  compositionCaret_ = doc.CompositionCaret();
  guint serial = pango_context_get_serial(context_);
  bool same = width == width_ && serial == serial_ && description_ &&
              pango_font_description_equal(description_, font);
  width_ = width;
  serial_ = serial;
  if (!description_ || !pango_font_description_equal(description_, font)) {
    if (description_) pango_font_description_free(description_);
    description_ = pango_font_description_copy(font);
  }
  std::vector<Unit> old = std::move(units_);
  units_ = std::move(units);
  if (!same) {
    LayOutAll();
    return;
  }
  // What changed: the units between the common start and the common end.
  int oldN = static_cast<int>(old.size()), newN = static_cast<int>(units_.size());
  int prefix = 0;
  while (prefix < oldN && prefix < newN && old[prefix] == units_[prefix]) ++prefix;
  int suffix = 0;
  while (suffix < oldN - prefix && suffix < newN - prefix &&
         old[oldN - 1 - suffix] == units_[newN - 1 - suffix])
    ++suffix;
  if (prefix == oldN && prefix == newN) return;
  Relayout(old, prefix, oldN - suffix, newN - oldN);
}

int DocumentLayout::ParagraphEnd(int from) const {
  int n = static_cast<int>(units_.size());
  for (int i = from; i < n; ++i)
    if (units_[i].ch == kParagraphEnd && !units_[i].composed) return i + 1;
  return n;
}

std::vector<DocumentLayout::Line> DocumentLayout::LayRange(int from, int to, bool paragraphEnds,
                                                          bool wrapAtEnd) {
  auto chunk = std::make_shared<Chunk>();
  std::string text;
  PangoAttrList* attrs = pango_attr_list_new();
  chunk->offsets.reserve(static_cast<size_t>(to - from + 1));
  int composedFrom = -1;
  for (int i = from; i < to; ++i) {
    const Unit& u = units_[static_cast<size_t>(i)];
    chunk->offsets.push_back(static_cast<int>(text.size()));
    if (u.composed && composedFrom < 0) composedFrom = static_cast<int>(text.size());
    if (!u.composed && composedFrom >= 0) {
      auto* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
      underline->start_index = static_cast<guint>(composedFrom);
      underline->end_index = static_cast<guint>(text.size());
      pango_attr_list_insert(attrs, underline);
      composedFrom = -1;
    }
    if (u.object >= 0 && !u.composed) {
      auto [w, h] = objectSize_(doc_->objects_[static_cast<size_t>(u.object)]);
      PangoRectangle box{0, -h * PANGO_SCALE, w * PANGO_SCALE, h * PANGO_SCALE};
      auto* shape = pango_attr_shape_new(&box, &box);
      shape->start_index = static_cast<guint>(text.size());
      text += "\xEF\xBF\xBC";
      shape->end_index = static_cast<guint>(text.size());
      pango_attr_list_insert(attrs, shape);
    } else if (u.ch == kParagraphEnd && !u.composed) {
      text += "\n";
    } else {
      text += EncodeUtf8(std::u32string(1, u.ch));
    }
  }
  if (composedFrom >= 0) {
    auto* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    underline->start_index = static_cast<guint>(composedFrom);
    underline->end_index = static_cast<guint>(text.size());
    pango_attr_list_insert(attrs, underline);
  }
  chunk->offsets.push_back(static_cast<int>(text.size()));
  if (wrapAtEnd) {
    // An object wider than a line after the units: the line that takes
    // the range's last unit wraps before it, as where more text follows.
    PangoRectangle box{0, 0, (std::max(1, width_) + 1) * PANGO_SCALE, 0};
    auto* shape = pango_attr_shape_new(&box, &box);
    shape->start_index = static_cast<guint>(text.size());
    text += "\xEF\xBF\xBC";
    shape->end_index = static_cast<guint>(text.size());
    pango_attr_list_insert(attrs, shape);
  }
  chunk->layout = pango_layout_new(context_);
  pango_layout_set_font_description(chunk->layout, description_);
  pango_layout_set_width(chunk->layout, std::max(1, width_) * PANGO_SCALE);
  pango_layout_set_wrap(chunk->layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(chunk->layout, text.c_str(), static_cast<int>(text.size()));
  pango_layout_set_attributes(chunk->layout, attrs);
  pango_attr_list_unref(attrs);

  std::vector<Line> lines;
  PangoLayoutIter* iter = pango_layout_get_iter(chunk->layout);
  int index = 0;
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    Line l;
    auto at = std::lower_bound(chunk->offsets.begin(), chunk->offsets.end(), line->start_index);
    l.start = from + static_cast<int>(at - chunk->offsets.begin());
    l.base = from;
    l.chunkY = logical.y;
    l.height = logical.height;
    l.baseline = pango_layout_iter_get_baseline(iter) - logical.y;
    l.x = logical.x;
    l.index = index++;
    l.chunk = chunk;
    lines.push_back(std::move(l));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  for (size_t i = 0; i < lines.size(); ++i)
    lines[i].end = i + 1 < lines.size() ? lines[i + 1].start : to;
  bool endsWithBreak = to > from && units_[static_cast<size_t>(to - 1)].ch == kParagraphEnd &&
                       !units_[static_cast<size_t>(to - 1)].composed;
  if ((!paragraphEnds || endsWithBreak) && lines.size() > 1)
    lines.pop_back();
  else if (!paragraphEnds)
    lines.clear();
  return lines;
}

void DocumentLayout::LayOutAll() {
  lines_.clear();
  kept_.clear();
  settledFrom_ = settledTo_ = -1;
}

bool DocumentLayout::TypedLettersInsideLine(const std::vector<Unit>& old, const Line& line,
                                            int prefix, int oldEnd, int delta) const {
  if (delta <= 0 || oldEnd != prefix) return false;
  // Plain letters, not next to the line's ends: the places to break at the
  // line's start and end keep the characters around them.
  if (prefix < line.start + 3 || prefix > line.end - 2) return false;
  if (!TypedLettersKeepTheBreaks(old, units_, prefix, delta)) return false;
  // Characters whose places to break depend on runs of them (flags,
  // scripts broken by words) are left to the usual way.
  for (int i = line.start; i < line.end; ++i) {
    const Unit& u = old[static_cast<size_t>(i)];
    if (u.object < 0 && (u.ch >= 0x0E00 || u.ch == kParagraphEnd)) return false;
  }
  // The line ended at a place to break between words, not inside a word
  // wrapped character by character (letters typed could bring a place to
  // break that Pango would take instead).
  int attrCount = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(line.chunk->layout, &attrCount);
  const int endIndex = line.end - line.base;
  return endIndex > 0 && endIndex < attrCount - 1 && attrs[endIndex].is_line_break;
}

bool DocumentLayout::EndsWithBreak(const Line& line) const {
  if (line.end <= line.start) return false;
  const Unit& u = units_[static_cast<size_t>(line.end - 1)];
  return u.ch == kParagraphEnd && !u.composed;
}

bool DocumentLayout::Complete() const {
  return !lines_.empty() && lines_.back().end == static_cast<int>(units_.size()) &&
         !EndsWithBreak(lines_.back());
}

void DocumentLayout::Append(Line line) {
  line.y = lines_.empty() ? 0 : lines_.back().y + lines_.back().height;
  lines_.push_back(std::move(line));
}

bool DocumentLayout::Step() {
  if (Complete()) return false;
  int pos = lines_.empty() ? 0 : lines_.back().end;
  while (!kept_.empty() && kept_.front().start < pos) kept_.pop_front();
  // Where the new lines meet a kept line, the kept ones follow unchanged.
  if (!kept_.empty() && kept_.front().start == pos) {
    do {
      Append(std::move(kept_.front()));
      kept_.pop_front();
    } while (!kept_.empty() && kept_.front().start == lines_.back().end);
    return true;
  }
  if (pos == settledFrom_ && !kept_.empty() && kept_.front().start == settledTo_) {
    settledFrom_ = settledTo_ = -1;
    const int to = kept_.front().start;
    auto lines = LayRange(pos, to, true, true);
    // The line is settled when it takes all the range; lines that end
    // before (it no longer fits) are too, the one ending at the range's
    // end is not.
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].end > to || (lines[i].end == to && i > 0)) break;
      Append(std::move(lines[i]));
    }
    return true;
  }
  int paragraphEnd = ParagraphEnd(pos);
  // A range first runs one unit into the next kept line: when the line
  // before cannot take that unit, that line ends as in a whole layout
  // (its end is decided by the same units) and the range's last line,
  // holding the unit, is dropped. When it can, the range goes on to the
  // end of the kept line's first word: whether that word fits after the
  // line before is then decided as in a whole layout. A range whose one
  // line ends at its end comes out empty and is laid out again longer.
  // Past the last kept line, the range runs to the paragraph's end.
  int to = INT_MAX;
  if (reach_ == 0 && !kept_.empty())
    to = std::min(kept_.front().start + 1, kept_.front().end);
  else if (reach_ > 0 && reach_ <= kept_.size())
    to = BreakAfterFirstWord(kept_[reach_ - 1], kept_[reach_ - 1].start);
  bool natural = to >= paragraphEnd;
  if (natural) to = paragraphEnd;
  auto lines = LayRange(pos, to, natural);
  if (lines.empty()) {  // one line cut short by the range's end: lay out more
    reach_ = reach_ == 0 ? 1 : reach_ * 2;
    return true;
  }
  reach_ = 0;
  for (auto& line : lines) {
    int end = line.end;
    Append(std::move(line));
    auto meets =
        std::find_if(kept_.begin(), kept_.end(), [&](const Line& k) { return k.start >= end; });
    if (meets != kept_.end() && meets->start == end) break;
  }
  return true;
}

int DocumentLayout::BreakAfterFirstWord(const Line& line, int start) const {
  PangoLayoutLine* layoutLine = pango_layout_get_line_readonly(line.chunk->layout, line.index);
  const auto& offsets = line.chunk->offsets;
  const int index = start - line.base;
  const int endIndex = line.end - line.base;
  int attrCount = 0;
  const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(line.chunk->layout, &attrCount);
  if (!layoutLine || index < 0 || endIndex <= index || endIndex >= attrCount ||
      endIndex >= static_cast<int>(offsets.size()) ||
      offsets[static_cast<size_t>(index)] != layoutLine->start_index)
    return start;
  // Each unit is one character of the chunk's text, so units index Pango's
  // break data directly. The first place after the line's start where
  // Pango may break, within the line; a word that runs on to the line's end
  // (one wrapped character by character, or the line's only word) takes
  // the whole line: the line before comes out as in a whole layout all the
  // same, as that word already did not fit after it, and where the cut
  // word fits after all, it joins the range's last line, which is dropped.
  int at = index + 1;
  while (at < endIndex && !attrs[at].is_line_break) ++at;
  return line.base + at;
}

void DocumentLayout::EnsureUnit(int unit) const {
  auto* self = const_cast<DocumentLayout*>(this);
  while ((lines_.empty() || lines_.back().end <= unit) && self->Step()) {
  }
}

void DocumentLayout::EnsureY(int y) const {
  auto* self = const_cast<DocumentLayout*>(this);
  while ((lines_.empty() || lines_.back().y + lines_.back().height <= y) && self->Step()) {
  }
}

void DocumentLayout::Relayout(const std::vector<Unit>& old, int prefix, int oldEnd, int delta) {
  // Lines before the change can change with it: whether a word fits a line
  // depends on all of it, so the layout starts again from the line holding
  // the start of the changed word, and the line before that (text can move
  // back onto it). Only typing into a word already wrapped over lines,
  // which stays too long for a line, leaves the lines before the caret's.
  auto breaks = [](const Unit& u) {
    return u.object >= 0 || u.ch == U' ' || u.ch == U'\t' || u.ch == kParagraphEnd ||
           u.ch >= 0x2E80;
  };
  int wordStart = prefix;
  while (wordStart > 0 && !breaks(old[static_cast<size_t>(wordStart - 1)])) --wordStart;
  size_t first = 0;
  while (first < lines_.size() && lines_[first].end <= prefix) ++first;
  settledFrom_ = settledTo_ = -1;
  if (first < lines_.size() && TypedLettersInsideLine(old, lines_[first], prefix, oldEnd, delta)) {
    // The lines before stay: the places to break near the line's start are
    // the same, and a word of the line that grew fits no better before.
    // Laid out alone, the line shows whether it still fits; if it does, it
    // ends where it did, as what followed it fits even less now.
    settledFrom_ = lines_[first].start;
    settledTo_ = lines_[first].end + delta;
  }
  bool typedIntoWrappedWord = delta > 0 && oldEnd == prefix && first < lines_.size() &&
                              wordStart < lines_[first].start && prefix >= lines_[first].start;
  // Only letters that bring no new place to break nor take one away keep
  // the word as wide as it was up to them (a hyphen or a slash typed into
  // the word brings one, and the part before it may then fit a line before).
  if (typedIntoWrappedWord && !TypedLettersKeepTheBreaks(old, units_, prefix, delta))
    typedIntoWrappedWord = false;
  // Typed at a wrapped line's start, the text may go back onto the end of
  // the line before. That line still starts where it did while the word
  // began before it too: the word up to the typed text is then wider than
  // a line, whatever break the typed text brings.
  if (typedIntoWrappedWord && prefix == lines_[first].start) {
    if (wordStart < lines_[first - 1].start)
      --first;
    else
      typedIntoWrappedWord = false;
  }
  if (!typedIntoWrappedWord && settledFrom_ < 0) {
    while (first > 0 && first <= lines_.size() && lines_[first - 1].end > wordStart) --first;
    if (first > 0) {
      const Line& before = lines_[first - 1];
      bool breakEnds = before.end > before.start &&
                       old[static_cast<size_t>(before.end - 1)].ch == kParagraphEnd &&
                       !old[static_cast<size_t>(before.end - 1)].composed;
      if (!breakEnds) --first;
    }
  }
  // Lines after the change keep their layouts, moved by the change's size:
  // where the new lines meet one, the same units follow, so the same lines.
  std::deque<Line> kept;
  auto keep = [&](Line& line) {
    if (line.start < oldEnd) return;
    line.start += delta;
    line.end += delta;
    line.base += delta;
    kept.push_back(std::move(line));
  };
  for (size_t i = first; i < lines_.size(); ++i) keep(lines_[i]);
  // Kept lines the laid-out ones have already passed are stale: the kept
  // lines stay in order.
  const int laidOut = lines_.empty() ? 0 : lines_.back().end;
  for (auto& line : kept_)
    if (line.start >= laidOut) keep(line);
  lines_.resize(first);
  kept_ = std::move(kept);
  reach_ = 0;
}

size_t DocumentLayout::LineOf(int unit) const {
  auto it = std::upper_bound(lines_.begin(), lines_.end(), unit,
                             [](int u, const Line& l) { return u < l.start; });
  if (it == lines_.begin()) return 0;
  size_t i = static_cast<size_t>(it - lines_.begin()) - 1;
  // A unit at a wrapped line's end starts the next line.
  return i;
}

int DocumentLayout::UnitOf(int position) const {
  return composeLength_ > 0 && position >= composeAt_ ? position + composeLength_ : position;
}

int DocumentLayout::PositionOf(int unit) const {
  if (composeLength_ == 0 || unit <= composeAt_) return unit;
  if (unit < composeAt_ + composeLength_) return composeAt_;
  return unit - composeLength_;
}

int DocumentLayout::CaretUnit() const { return composeAt_ + compositionCaret_; }

PangoRectangle DocumentLayout::Box(int unit) const {
  EnsureUnit(unit);
  const Line& line = lines_[LineOf(unit)];
  PangoRectangle r;
  int i = std::clamp(unit - line.base, 0, static_cast<int>(line.chunk->offsets.size()) - 1);
  pango_layout_index_to_pos(line.chunk->layout, line.chunk->offsets[static_cast<size_t>(i)], &r);
  r.y += line.y - line.chunkY;
  return r;
}

PangoRectangle DocumentLayout::Cursor(int unit, int extraBytes) const {
  EnsureUnit(unit);
  const Line& line = lines_[LineOf(unit)];
  PangoRectangle r;
  int i = std::clamp(unit - line.base, 0, static_cast<int>(line.chunk->offsets.size()) - 1);
  pango_layout_get_cursor_pos(
      line.chunk->layout, line.chunk->offsets[static_cast<size_t>(i)] + extraBytes, &r, nullptr);
  r.y += line.y - line.chunkY;
  return r;
}

int DocumentLayout::UnitAt(int x, int y, bool* trailing) const {
  EnsureY(y);
  size_t i = 0;
  while (i + 1 < lines_.size() && y >= lines_[i].y + lines_[i].height) ++i;
  const Line& line = lines_[i];
  int index = 0, trail = 0;
  pango_layout_line_x_to_index(pango_layout_get_line_readonly(line.chunk->layout, line.index),
                               x - line.x, &index, &trail);
  const auto& offsets = line.chunk->offsets;
  auto it = std::upper_bound(offsets.begin(), offsets.end(), index);
  *trailing = trail > 0;
  return line.base + static_cast<int>(it - offsets.begin()) - 1;
}

std::pair<int, int> DocumentLayout::UnitsIn(int top, int bottom) const {
  EnsureY(bottom);
  auto first = std::upper_bound(lines_.begin(), lines_.end(), top,
                                [](int v, const Line& l) { return v < l.y + l.height; });
  if (first == lines_.end()) return {0, 0};
  auto last = std::lower_bound(lines_.begin(), lines_.end(), bottom,
                               [](const Line& l, int v) { return l.y < v; });
  int end = last == lines_.begin() ? first->start : std::prev(last)->end;
  return {first->start, std::max(first->start, end)};
}

std::vector<std::pair<int, const EmbeddedObject*>> DocumentLayout::ObjectsIn(int from,
                                                                             int to) const {
  std::vector<std::pair<int, const EmbeddedObject*>> objects;
  for (int i = std::max(0, from); i < to && i < static_cast<int>(units_.size()); ++i) {
    const Unit& u = units_[static_cast<size_t>(i)];
    if (u.object >= 0 && !u.composed)
      objects.emplace_back(i, &doc_->objects_[static_cast<size_t>(u.object)]);
  }
  return objects;
}

int DocumentLayout::Height() const {
  while (const_cast<DocumentLayout*>(this)->Step()) {
  }
  return lines_.empty() ? 0 : lines_.back().y + lines_.back().height;
}

// A line drawn once into a picture of its own, copied while it is shown
// again unchanged in the same colour at the same sub-pixel place.
struct DocumentLayout::LinePicture {
  ~LinePicture() {
    if (surface) cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface = nullptr;
  double rgba[4] = {};
  double phaseX = 0, phaseY = 0;  // of the line's origin on the target
  int left = 0, top = 0;          // the picture's corner from the origin's pixel
  int width = 0, height = 0;
};

void DocumentLayout::Draw(cairo_t* cr, double x, double y, int top, int bottom) const {
  EnsureY(bottom);
  auto it = std::upper_bound(lines_.begin(), lines_.end(), top,
                             [](int v, const Line& l) { return v < l.y + l.height; });
  // Pictures hold the glyphs as an image target draws them, so they stand
  // in for drawing only on an image target that is not scaled, and for a
  // plain colour.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  double rgba[4] = {};
  bool pictures = cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE &&
                  m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 &&
                  cairo_pattern_get_rgba(cairo_get_source(cr), &rgba[0], &rgba[1], &rgba[2],
                                         &rgba[3]) == CAIRO_STATUS_SUCCESS;
  std::vector<std::shared_ptr<LinePicture>> shown;
  for (; it != lines_.end() && it->y < bottom; ++it) {
    double ox = x + pango_units_to_double(it->x);
    double oy = y + pango_units_to_double(it->y + it->baseline);
    PangoLayoutLine* line = pango_layout_get_line_readonly(it->chunk->layout, it->index);
    if (!pictures) {
      cairo_move_to(cr, ox, oy);
      pango_cairo_show_layout_line(cr, line);
      continue;
    }
    double dx = ox, dy = oy;
    cairo_user_to_device(cr, &dx, &dy);
    double phaseX = dx - std::floor(dx), phaseY = dy - std::floor(dy);
    auto picture = it->picture.lock();
    if (!picture || picture->phaseX != phaseX || picture->phaseY != phaseY ||
        !std::equal(rgba, rgba + 4, picture->rgba)) {
      picture = DrawLine(line, rgba, phaseX, phaseY);
      it->picture = picture;
    }
    double left = ox - phaseX + picture->left, up = oy - phaseY + picture->top;
    cairo_set_source_surface(cr, picture->surface, left, up);
    cairo_rectangle(cr, left, up, picture->width, picture->height);
    cairo_fill(cr);
    shown.push_back(std::move(picture));
  }
  if (pictures) cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
  // Pictures of lines no longer shown are let go.
  shown_ = std::move(shown);
}

std::shared_ptr<DocumentLayout::LinePicture> DocumentLayout::DrawLine(PangoLayoutLine* line,
                                                                      const double* rgba,
                                                                      double phaseX,
                                                                      double phaseY) const {
  PangoRectangle ink, logical;
  pango_layout_line_get_pixel_extents(line, &ink, &logical);
  auto picture = std::make_shared<LinePicture>();
  std::copy(rgba, rgba + 4, picture->rgba);
  picture->phaseX = phaseX;
  picture->phaseY = phaseY;
  // Ink and logical box, a pixel more on each side for the sub-pixel place.
  int x0 = std::min(ink.x, logical.x) - 1, y0 = std::min(ink.y, logical.y) - 1;
  int x1 = std::max(ink.x + ink.width, logical.x + logical.width) + 2;
  int y1 = std::max(ink.y + ink.height, logical.y + logical.height) + 2;
  picture->left = x0;
  picture->top = y0;
  picture->width = std::max(1, x1 - x0);
  picture->height = std::max(1, y1 - y0);
  picture->surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture->width, picture->height);
  cairo_t* pc = cairo_create(picture->surface);
  cairo_set_source_rgba(pc, rgba[0], rgba[1], rgba[2], rgba[3]);
  cairo_move_to(pc, phaseX - x0, phaseY - y0);
  pango_cairo_show_layout_line(pc, line);
  cairo_destroy(pc);
  cairo_surface_flush(picture->surface);
  return picture;
}

}  // namespace richedit
