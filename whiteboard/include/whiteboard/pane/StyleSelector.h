// The style panels' common part: what a panel holds (its kind, the page it is
// bound to, the colour, pen, font or balloon shape it shows) and how it hands
// its value back to the pane when it closes; where a panel opens beside the
// button (or the mouse point) that opened it. UI thread only.
#pragma once

#include <string>

#include "gdi/Types.h"
#include "whiteboard/Tool.h"

class CWhiteBoardPane;

namespace whiteboard::pane {

enum StyleKind : int {
  kFillColor = 0,
  kLineColor = 1,
  kTextColor = 2,
  kLineStyle = 3,
  kFontStyle = 4,
  kBalloonShape = 5,
};

struct PenStyle {
  ARGB color = 0xFF000000;
  float width = 1;
  int dashStyle = 0;  // solid, dot, dash, dash-dot, dash-dot-dot
};

struct FontStyle {
  std::string family = "Tahoma";
  float size = 12;
  int style = 0;  // 1 bold, 2 italic, 4 underline, 8 strikeout
};

inline constexpr int kMinLineWidth = 1;
inline constexpr int kMaxLineWidth = 80;
inline constexpr int kMinFontSize = 8;
inline constexpr int kMaxFontSize = 96;
inline constexpr int kBalloonShapeCount = 13;

// Where a panel of `size` opens for an opener at `anchor` (screen
// rectangle): at its right edge and top; pulled left to end at the work
// width when `pullLeft`; lifted to end at the anchor's bottom when it would
// reach below the work height.
gdi::POINT PlacePanel(const gdi::RECT& anchor, gdi::SIZE size, gdi::SIZE work, bool pullLeft);

}  // namespace whiteboard::pane

class CGraphicsStyleSelector {
 public:
  CGraphicsStyleSelector(CWhiteBoardPane* pane, int kind) : pane_(pane), kind_(kind) {}
  virtual ~CGraphicsStyleSelector() = default;

  int GetKind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  CWhiteBoardPane* Pane() const { return pane_; }

  // The page whose selection the panel changes; a null canvas id: whatever
  // canvas is current when the value is applied.
  void BindToCanvas(const whiteboard::Guid& canvas, const whiteboard::Guid& page) {
    canvas_ = canvas;
    page_ = page;
  }
  const whiteboard::Guid& CanvasId() const { return canvas_; }
  const whiteboard::Guid& PageId() const { return page_; }

  whiteboard::ARGB Color() const { return color_; }
  const whiteboard::pane::PenStyle& Pen() const { return pen_; }
  const whiteboard::pane::FontStyle& Font() const { return font_; }
  int ShapeType() const { return shape_; }
  bool IsCancelled() const { return cancelled_; }
  bool IsShown() const { return shown_; }

  // The value of the panel's kind changes; line colour, line style and shape
  // are shown on the bound page at once (a preview).
  void SetColorValue(whiteboard::ARGB argb);
  void SetPen(const whiteboard::pane::PenStyle& pen);
  void SetFont(const whiteboard::pane::FontStyle& font);
  void SetShapeType(int shape);

  // Shown: the cancelled mark is cleared and the texts read again.
  void Show();
  // Hidden by losing activation, Enter, the close button or a double click
  // on a shape: the value is applied.
  void Close() { Hide(false); }
  // Escape: hidden with the change marked as cancelled.
  void Cancel() { Hide(true); }
  // The panel's title as the pane's texts give it.
  const std::string& Title() const { return title_; }

 protected:
  virtual void TranslateControls();
  void Preview();
  void set_title(std::string title) { title_ = std::move(title); }

 private:
  void Hide(bool cancelled);

  CWhiteBoardPane* pane_;
  int kind_;
  whiteboard::Guid canvas_{};
  whiteboard::Guid page_{};
  whiteboard::ARGB color_ = 0;
  whiteboard::pane::PenStyle pen_;
  whiteboard::pane::FontStyle font_;
  int shape_ = 2;
  bool cancelled_ = false;
  bool shown_ = false;
  std::string title_;
};
