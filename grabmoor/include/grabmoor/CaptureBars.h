// The capture's two bars: the tool bar (drawing tools, undo, save, exit,
// finish) shown beside a confirmed selection, and the pen bar with the
// pen's widths and colours, shown while a drawing tool is chosen. Both
// only place, draw and hit-test their items; the overlay acts on them.
// Used on the overlay's thread.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "actions/RectActions.h"
#include "gdi/Bitmap.h"
#include "gdi/DC.h"

#define GRABMOOR_API __attribute__((visibility("default")))

namespace grabmoor {

// Tool-bar button ids (0: a gap).
enum ToolId : int {
  kNoTool = -1,
  kGap = 0,
  kFinish = 1,
  kExit = 2,
  kSave = 3,
  kUndo = 4,
  kRectangleTool = 7,
  kEllipseTool = 8,
  kBrushTool = 9,
};
inline bool IsDrawingTool(int id) {
  return id == kRectangleTool || id == kEllipseTool || id == kBrushTool;
}

// The folder of the bar pictures: "Resource/Skins/Black/tool" beside the
// program.
GRABMOOR_API std::string ToolPictureFolder();

class GRABMOOR_API CCaptureActions : public actions::CMatrixActions {
 public:
  static constexpr int kWidth = 330;
  static constexpr int kHeight = 30;

  // Lays out the buttons and loads their pictures from `folder` (a missing
  // picture draws nothing).
  void Build(const std::string& folder);
  // The id of the button (not a gap) under the point, or 0.
  int ButtonAt(gdi::POINT p) const;
  // True when any item, gaps included, lies under the point.
  bool ItemAt(gdi::POINT p) const { return HitTest(p) != nullptr; }
  void Draw(gdi::DC& dc) const;

  int chosen = kNoTool;
  gdi::POINT hover{-1, -1};

 private:
  void AddButton(int id, int width, const char* name);
  struct Pictures {
    std::unique_ptr<gdi::Bitmap> normal, hover, selected;
  };
  std::string folder_;
  std::vector<Pictures> pictures_;  // one per item, in item order
  std::unique_ptr<gdi::Bitmap> background_;
};

class GRABMOOR_API CColorActions : public actions::CMatrixActions {
 public:
  gdi::RECT preview{};
  gdi::RECT background{};
  int previewMargin = 10;
  gdi::POINT hover{-1, -1};
  gdi::COLORREF chosen = 0;
};

class GRABMOOR_API CSizeActions : public actions::CMatrixActions {
 public:
  gdi::POINT hover{-1, -1};
  int chosen = 0;
};

class GRABMOOR_API CPenBar {
 public:
  static constexpr int kWidth = 365;
  static constexpr int kHeight = 55;
  static constexpr std::array<gdi::COLORREF, 10> kColours = {
      gdi::RGB(255, 0, 0),    gdi::RGB(255, 255, 0),  gdi::RGB(0, 0, 0),     gdi::RGB(128, 0, 255),
      gdi::RGB(0, 255, 0),    gdi::RGB(0, 0, 255),    gdi::RGB(0, 255, 255), gdi::RGB(255, 0, 255),
      gdi::RGB(50, 128, 255), gdi::RGB(128, 128, 128)};

  // Lays the bar out at (0, 0) with these choices made.
  void Build(gdi::COLORREF colour, int width);
  // Moves the bar (and its choices) so that its top-left is the point.
  void MoveTo(gdi::POINT p);
  const gdi::RECT& Rect() const { return rect_; }
  // The colour or width under the point, or -1.
  long ColorAt(gdi::POINT p) const;
  int WidthAt(gdi::POINT p) const;
  void SetHover(gdi::POINT p);
  void Choose(gdi::COLORREF colour, int width);
  void Draw(gdi::DC& dc) const;

 private:
  gdi::RECT rect_{0, 0, kWidth, kHeight};
  CColorActions colours_;
  CSizeActions widths_;
};

}  // namespace grabmoor
