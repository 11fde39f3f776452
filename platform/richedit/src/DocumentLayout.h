// A document laid out line by line at one width, kept with the document
// between draws. An edit lays out again only from the line before the
// change to where the old line breaks come back (at the latest the end of
// the paragraph); the other lines keep their layouts, so typing into a long
// text costs about what typing into a short one does. A line drawn is kept
// as a picture while it stays shown, so a redraw copies the lines an edit
// left alone instead of drawing their glyphs again.
//
// Owner thread of the document only.
#pragma once

#include <pango/pangocairo.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gdi/PangoTarget.h"
#include "richedit/TextDocument.h"

namespace richedit {

class DocumentLayout {
 public:
  // The size an object takes in the text, in pixels.
  using ObjectSizeFn = std::pair<int, int> (*)(const EmbeddedObject&);

  // The layout of `doc` wrapped at `width` pixels, brought up to date.
  // `target`, when given, is where it will be drawn (its font options
  // count).
  static DocumentLayout& Of(const TextDocument& doc, int width, cairo_t* target,
                            const PangoFontDescription* font, ObjectSizeFn objectSize);

  DocumentLayout();
  ~DocumentLayout();
  DocumentLayout(const DocumentLayout&) = delete;
  DocumentLayout& operator=(const DocumentLayout&) = delete;

  // Units are the positions of the document with the composition's
  // characters standing at the caret.
  int UnitOf(int position) const;
  int PositionOf(int unit) const;
  int CaretUnit() const;
  // The box of a unit and the caret before it, in Pango units from the top
  // left of the text.
  PangoRectangle Box(int unit) const;
  PangoRectangle Cursor(int unit, int extraBytes = 0) const;
  // The unit at (x, y) (Pango units) and whether it is past its middle.
  int UnitAt(int x, int y, bool* trailing) const;
  int Height() const;  // Pango units
  // The units of the lines that meet [top, bottom) (Pango units).
  std::pair<int, int> UnitsIn(int top, int bottom) const;
  // The objects among units [from, to), with their units.
  std::vector<std::pair<int, const EmbeddedObject*>> ObjectsIn(int from, int to) const;
  // Draws the lines that meet [top, bottom) (Pango units of the text) with
  // the text's origin at (x, y) of `cr`.
  void Draw(cairo_t* cr, double x, double y, int top, int bottom) const;

 private:
  struct Unit {
    char32_t ch = 0;
    int object = -1;  // index into the document's objects
    bool composed = false;
    bool operator==(const Unit&) const = default;
  };
  struct Chunk;
  struct LinePicture;
  struct Line {
    int start = 0;  // units [start, end)
    int end = 0;
    int base = 0;  // the unit the chunk's first byte offset belongs to
    int y = 0;     // top, in the text
    int chunkY = 0;
    int height = 0;
    int baseline = 0;  // from the line's top
    int x = 0;
    int index = 0;  // in the chunk's layout
    std::shared_ptr<Chunk> chunk;
    // The line as last drawn, while it is shown (held by shown_).
    mutable std::weak_ptr<LinePicture> picture;
  };

  // Takes the font options and scale of the target drawn into.
  void Follow(cairo_t* target);
  void Update(const TextDocument& doc, int width, const PangoFontDescription* font,
              ObjectSizeFn objectSize);
  std::vector<Unit> UnitsOf(const TextDocument& doc) const;
  void LayOutAll();
  // Notes a change of units [prefix, oldEnd) of `old` into delta more
  // units: the lines from the change on are laid out again when needed.
  void Relayout(const std::vector<Unit>& old, int prefix, int oldEnd, int delta);
  // Lines are laid out on demand, from the top: Step lays out the next
  // ones (false when all are), the Ensure calls as far as they need.
  bool Step();
  void EnsureUnit(int unit) const;
  void EnsureY(int y) const;
  bool Complete() const;
  bool EndsWithBreak(const Line& line) const;
  void Append(Line line);
  // Lines of units [from, to); the last one is dropped unless `to` ends a
  // paragraph, as is the empty line after a paragraph end. With
  // `wrapAtEnd`, the line holding `to` wraps there when the units fit.
  std::vector<Line> LayRange(int from, int to, bool paragraphEnds, bool wrapAtEnd = false);
  int ParagraphEnd(int from) const;
  // Whether the change of units [prefix, oldEnd) of `old` into delta more
  // is plain letters typed inside `line`, which ended at a place to break
  // between words: the line then ends after the letters where it ended
  // before, as long as it still fits.
  bool TypedLettersInsideLine(const std::vector<Unit>& old, const Line& line, int prefix,
                              int oldEnd, int delta) const;
  // The unit after `line`'s first word and the spaces after it (the first
  // place within the line where it may break), the line's end when that
  // word runs on to it, or `start` (the line's first unit) when the line's
  // layout cannot tell.
  int BreakAfterFirstWord(const Line& line, int start) const;
  size_t LineOf(int unit) const;
  std::shared_ptr<LinePicture> DrawLine(PangoLayoutLine* line, const double* rgba, double phaseX,
                                        double phaseY) const;

  PangoContext* context_ = nullptr;
  cairo_surface_t* scratch_ = nullptr;
  cairo_t* scratchCr_ = nullptr;
  guint serial_ = 0;
  gdi::PangoTargetFollower follower_;
  int width_ = -1;
  std::string font_;
  PangoFontDescription* description_ = nullptr;
  ObjectSizeFn objectSize_ = nullptr;
  const TextDocument* doc_ = nullptr;
  std::vector<Unit> units_;
  std::vector<Line> lines_;  // laid out from the top
  std::deque<Line> kept_;    // laid out before a change, after it, in order
  // Kept lines a range spans before it is cut; 0: one unit into the first.
  size_t reach_ = 0;
  // The line an edit typed letters into, [from, to) after it, while not
  // laid out again.
  int settledFrom_ = -1;
  int settledTo_ = -1;
  int composeAt_ = 0;
  int composeLength_ = 0;
  int compositionCaret_ = 0;
  mutable std::vector<std::shared_ptr<LinePicture>> shown_;  // lines of the last draw
};

}  // namespace richedit
