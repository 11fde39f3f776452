/*
 * Lays out, hit-tests and paints the two bars. An item's text holds its meaning as a decimal
 * number (button id, pen width or colour), which the Build methods write and the hit tests and
 * Draw parse back. Build therefore comes first, as it creates the items. Hover and choice are
 * plain state set from outside; they change nothing until the next Draw.
 */
#include "grabmoor/CaptureBars.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "gdi/Codec.h"
#include "os/Paths.h"

namespace grabmoor {

namespace {

// Bar pictures are small; anything larger is not one of ours.
constexpr std::size_t kMaxPictureBytes = 1 << 20;

// Returns null for a file that is missing, empty, larger than the limit or not decodable; drawing
// then skips the picture. Of an image with several frames the first is used.
std::unique_ptr<gdi::Bitmap> LoadPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > kMaxPictureBytes) return nullptr;
  gdi::DecodedImage image;
  if (gdi::DecodeImage(bytes, image) != gdi::CodecError::None) return nullptr;
  return std::make_unique<gdi::Bitmap>(std::move(image.frames.front().bitmap));
}

// Right and bottom are exclusive: a box from 15 to 40 holds 39 but not 40.
bool Inside(const gdi::RECT& r, gdi::POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

void Stretch(gdi::DC& dc, const gdi::Bitmap* picture, const gdi::RECT& r) {
  if (picture != nullptr) dc.DrawBitmap(*picture, r.left, r.top, r.Width(), r.Height(), nullptr);
}

// A white frame on the edge and a black one just outside it.
void MarkChoice(gdi::DC& dc, const gdi::RECT& r) {
  dc.FrameRect(r, gdi::Brush::Solid(gdi::RGB(255, 255, 255)));
  dc.FrameRect({r.left - 1, r.top - 1, r.right + 1, r.bottom + 1},
               gdi::Brush::Solid(gdi::RGB(0, 0, 0)));
}

}  // namespace

std::string ToolPictureFolder() {
  return (os::ExecutableDir() / "Resource" / "Skins" / "Black" / "tool").string();
}

// A gap passes no name but still pushes an empty set, because Draw pairs items and pictures by
// index. "Brush" loads SC_Brush_n.png, SC_Brush_h.png and SC_Brush_s.png.
void CCaptureActions::AddButton(int id, int width, const char* name) {
  AddCell(width, std::to_string(id));
  Pictures set;
  if (name != nullptr) {
    const std::string base = folder_ + "/SC_" + name;
    set.normal = LoadPicture(base + "_n.png");
    set.hover = LoadPicture(base + "_h.png");
    set.selected = LoadPicture(base + "_s.png");
  }
  pictures_.push_back(std::move(set));
}

void CCaptureActions::Build(const std::string& folder) {
  folder_ = folder;
  // Items and pictures are emptied together, so a second Build keeps their indices in step.
  Clear();
  pictures_.clear();
  horizontalMargin = 15;
  verticalMargin = 5;
  columnGap = 10;
  itemHeight = 20;
  ResetPlacement();
  background_ = LoadPicture(folder + "/SC_Tools_bg.png");
  // The order here is the order from left to right. Cells of 210, nine gaps of 10 and two margins
  // of 15 add up to kWidth, 330; a changed width or button must keep that sum.
  AddButton(kBrushTool, 20, "Brush");
  AddButton(kEllipseTool, 20, "Circle");
  AddButton(kRectangleTool, 20, "Square");
  AddButton(kGap, 20, nullptr);
  AddButton(kGap, 10, nullptr);
  AddButton(kUndo, 20, "Undo");
  AddButton(kSave, 20, "Save");
  AddButton(kGap, 10, nullptr);
  AddButton(kExit, 20, "Exit");
  AddButton(kFinish, 50, "Finish");
}

// A gap's text is "0", so a gap and a miss both give 0; ItemAt tells them apart.
int CCaptureActions::ButtonAt(gdi::POINT p) const {
  const std::string* text = HitTest(p);
  return text != nullptr ? std::stoi(*text) : 0;
}

void CCaptureActions::Draw(gdi::DC& dc) const {
  const gdi::RECT& bounds = Bounds();
  Stretch(dc, background_.get(), bounds);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const gdi::RECT r = Placed(items_[i]);
    const int id = std::stoi(items_[i].text);
    const Pictures& set = pictures_[i];
    // The normal picture goes down first, so a button whose state picture is missing still shows.
    // A chosen button ignores the hover, and the test for 0 keeps gaps from being highlighted.
    Stretch(dc, set.normal.get(), r);
    if (id != 0 && id == chosen) {
      Stretch(dc, set.selected.get(), r);
    } else if (id != 0 && Inside(r, hover)) {
      Stretch(dc, set.hover.get(), r);
    }
  }
}

void CPenBar::Build(gdi::COLORREF colour, int width) {
  rect_ = {0, 0, kWidth, kHeight};
  widths_.Clear();
  for (int v = 1; v <= 5; ++v) {
    // Boxes of 25 pixels, 35 apart: width 3 spans x 85 to 110.
    const int x = 15 + 35 * (v - 1);
    widths_.AddItem({x, 15, x + 25, 40}, std::to_string(v));
  }
  colours_.Clear();
  colours_.background = {195, 5, 355, 50};
  colours_.preview = {205, 10, 240, 45};
  for (std::size_t i = 0; i < kColours.size(); ++i) {
    // Two rows of five: colour 7 lands in column 2 of the second row, at (295, 30).
    const int x = 255 + 20 * static_cast<int>(i % 5), y = i < 5 ? 10 : 30;
    colours_.AddItem({x, y, x + 15, y + 15}, std::to_string(kColours[i]));
  }
  Choose(colour, width);
  MoveTo({0, 0});
}

void CPenBar::MoveTo(gdi::POINT p) {
  // The frame and both item sets have to move together: Draw places the panels from `rect_`, while
  // hit tests use the item sets.
  rect_ = {p.x, p.y, p.x + kWidth, p.y + kHeight};
  colours_.MoveTo(p);
  widths_.MoveTo(p);
}

// A miss is -1 because 0 is a real colour, the black in kColours.
long CPenBar::ColorAt(gdi::POINT p) const {
  const std::string* text = colours_.HitTest(p);
  return text != nullptr ? std::stol(*text) : -1;
}

int CPenBar::WidthAt(gdi::POINT p) const {
  const std::string* text = widths_.HitTest(p);
  return text != nullptr ? std::stoi(*text) : -1;
}

void CPenBar::SetHover(gdi::POINT p) { colours_.hover = widths_.hover = p; }

// Values that the bar does not offer are accepted: such a colour fills the preview, but no box is
// marked.
void CPenBar::Choose(gdi::COLORREF colour, int width) {
  colours_.chosen = colour;
  widths_.chosen = width;
}

void CPenBar::Draw(gdi::DC& dc) const {
  const gdi::COLORREF green = gdi::RGB(214, 243, 210);
  const gdi::POINT o{rect_.left, rect_.top};
  // Shifts a rectangle given relative to the bar to where the bar now stands; items get theirs
  // from Placed instead.
  auto at = [&](gdi::RECT r) {
    return gdi::RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
  };
  dc.FillSolidRect(rect_, green);
  dc.FrameRect(rect_, gdi::Brush::Solid(gdi::RGB(185, 231, 178)));
  dc.FillSolidRect(at({10, 5, 185, 50}), green);
  // The caller's pen and brush are kept here and selected again at the end.
  const gdi::Pen oldPen = dc.SelectPen(gdi::Pen{});
  const gdi::Brush oldBrush = dc.SelectBrush(gdi::Brush::Solid(gdi::RGB(255, 255, 255)));
  const gdi::RECT* chosenWidth = nullptr;
  const gdi::RECT* hoveredWidth = nullptr;
  std::vector<gdi::RECT> placed;
  // The pointers to the chosen and hovered boxes point into this vector; without the reserve, a
  // growing vector would leave them dangling.
  placed.reserve(widths_.Items().size());
  for (const auto& item : widths_.Items()) {
    const gdi::RECT r = widths_.Placed(item);
    const int v = std::stoi(item.text);
    // Integer division gives insets of 6, 3, 2, 1 and 1 for widths 1 to 5, so the circles grow
    // from 13 to 23 pixels across.
    const int inset = (25 / v) / 4;
    dc.Ellipse({r.left + inset, r.top + inset, r.right - inset, r.bottom - inset});
    placed.push_back(r);
    if (v == widths_.chosen) chosenWidth = &placed.back();
    if (Inside(r, widths_.hover)) hoveredWidth = &placed.back();
  }
  dc.FillSolidRect(at(colours_.background), green);
  const gdi::RECT preview = at(colours_.preview);
  dc.FillSolidRect(preview, colours_.chosen);
  for (const auto& item : colours_.Items()) {
    const gdi::RECT r = colours_.Placed(item);
    const auto c = static_cast<gdi::COLORREF>(std::stoul(item.text));
    dc.FillSolidRect(r, c);
    if (c == colours_.chosen) MarkChoice(dc, r);
    if (Inside(r, colours_.hover)) {
      MarkChoice(dc, r);
      // Overrides the chosen colour in the preview while the pointer is on a box.
      dc.FillSolidRect(preview, c);
    }
  }
  if (chosenWidth != nullptr) MarkChoice(dc, *chosenWidth);
  if (hoveredWidth != nullptr) MarkChoice(dc, *hoveredWidth);
  // Drawn after the loop, since the fill for a hovered colour would cover the frame.
  dc.FrameRect(preview, gdi::Brush::Solid(gdi::RGB(0, 0, 0)));
  // The dividing line runs midway between the width panel, which ends at 185, and the colour
  // panel, which begins at 195.
  dc.MoveTo(o.x + 190, o.y + 5);
  dc.LineTo(o.x + 190, o.y + 50);
  dc.SelectPen(oldPen);
  dc.SelectBrush(oldBrush);
}

}  // namespace grabmoor
