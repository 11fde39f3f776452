/*
 * Draws 32 by 32 cursors for the whiteboard tools and turns them into system cursor handles.
 * ToolCursor answers the hand and move tools with stock cursors and looks up the rest in a table
 * shared by the whole process. On a miss the request goes through ToolCursorPicture to Draw, which
 * picks a pencil, an eraser or a cross with a small shape beside it, and reports the hot spot. A
 * tool without a drawing gets an empty bitmap and so a null handle, which is remembered like the
 * others.
 */
#include "whiteboard/ToolCursors.h"

#include <map>
#include <mutex>

#include "gdi/Plus.h"

namespace whiteboard {
namespace {

using network::session::TOOL_TYPE;
namespace ns = network::session;
using gdi::plus::Color;
using gdi::plus::Pen;

constexpr int kSize = 32;
constexpr float kCross = 7.5f;  // the cross's centre, the hot spot of the shape tools

// Draws a figure twice: a white halo, then black over it, so that the
// cursor shows on dark and light pages alike.
template <class Figure>
void Haloed(Figure figure) {
  // The wide pen must go first: 3 wide under 1 wide leaves a white rim of 1 on either side, while
  // the other order would cover the black line.
  Pen halo(Color(0xFFFFFFFF), 3.0f);
  figure(halo);
  Pen ink(Color(0xFF000000), 1.0f);
  figure(ink);
}

void Cross(gdi::plus::Graphics& g) {
  Haloed([&](const Pen& pen) {
    // Both arms run from 1 to 14, which is 6.5 either way from the centre at 7.5.
    g.DrawLine(pen, PointF(kCross, 1), PointF(kCross, 14));
    g.DrawLine(pen, PointF(1, kCross), PointF(14, kCross));
  });
}

// The shape a tool makes, drawn beside the cross.
void Shape(gdi::plus::Graphics& g, TOOL_TYPE tool) {
  // The box spans 15.5 to 29.5 across and 15.5 to 26.5 down. It starts beyond the cross, which
  // ends at 14, and its halo reaches 31, still inside the 32 pixels.
  const RectF box(15.5f, 15.5f, 14, 11);
  Haloed([&](const Pen& pen) {
    switch (tool) {
      case ns::TOOL_TEXT:  // a capital A
        g.DrawLines(pen, std::vector<PointF>{{16.5f, 29.5f}, {22.5f, 15.5f}, {28.5f, 29.5f}});
        g.DrawLine(pen, PointF(19, 24.5f), PointF(26, 24.5f));
        break;
      case ns::TOOL_BEZIER:
        g.DrawBezier(pen, PointF(16, 28), PointF(18, 12), PointF(26, 32), PointF(29, 16));
        break;
      case ns::TOOL_RECT:
        g.DrawRectangle(pen, box);
        break;
      case ns::TOOL_ELLIPSE:
        g.DrawEllipse(pen, box);
        break;
      case ns::TOOL_ROUNDRECT:
        // Four quarter arcs of radius 3 alternate with straight edges, clockwise from the left
        // side. Each edge starts where an arc ends: 15.5 + 3 gives the 18.5 of the top edge.
        g.DrawArc(pen, RectF(15.5f, 15.5f, 6, 6), 180, 90);
        g.DrawLine(pen, PointF(18.5f, 15.5f), PointF(26.5f, 15.5f));
        g.DrawArc(pen, RectF(23.5f, 15.5f, 6, 6), 270, 90);
        g.DrawLine(pen, PointF(29.5f, 18.5f), PointF(29.5f, 23.5f));
        g.DrawArc(pen, RectF(23.5f, 20.5f, 6, 6), 0, 90);
        g.DrawLine(pen, PointF(26.5f, 26.5f), PointF(18.5f, 26.5f));
        g.DrawArc(pen, RectF(15.5f, 20.5f, 6, 6), 90, 90);
        g.DrawLine(pen, PointF(15.5f, 23.5f), PointF(15.5f, 18.5f));
        break;
      case ns::TOOL_POLY:
        g.DrawLines(pen, std::vector<PointF>{{16, 28}, {19, 16}, {25, 22}, {29, 15}});
        break;
      case ns::TOOL_LINE:
        g.DrawLine(pen, PointF(16, 29), PointF(29, 16));
        break;
      case ns::TOOL_CUSTOM:  // a balloon with its tail
        g.DrawRectangle(pen, RectF(15.5f, 15.5f, 14, 9));
        g.DrawLines(pen, std::vector<PointF>{{19.5f, 24.5f}, {18.5f, 29.5f}, {23.5f, 24.5f}});
        break;
      case ns::TOOL_PICTURE:  // a framed picture of a hill
        g.DrawRectangle(pen, box);
        g.DrawLines(
            pen,
            std::vector<PointF>{
                {16.5f, 25.5f}, {21.5f, 19.5f}, {24.5f, 23.5f}, {26.5f, 21.5f}, {29.5f, 25.5f}});
        break;
      default:
        break;
    }
  });
}

// A pencil whose point is the hot spot (bottom left).
void Pencil(gdi::plus::Graphics& g) {
  // The first point is the tip; Draw returns the same 2, 30 as the hot spot, so the two must
  // change together.
  const std::vector<PointF> body{{2, 30}, {4, 23}, {23, 4}, {28, 9}, {9, 28}};
  // The fill goes before the outline, or it would cover the inner half of the halo and ink.
  g.FillPolygon(gdi::plus::SolidBrush(Color(0xFFFFE080)), body);
  Haloed([&](const Pen& pen) {
    g.DrawPolygon(pen, body);
    g.DrawLine(pen, PointF(4, 23), PointF(9, 28));
  });
}

// An eraser rubbing the page at its lower edge.
void Eraser(gdi::plus::Graphics& g) {
  const std::vector<PointF> body{{3, 24}, {17, 10}, {27, 20}, {13, 30}};
  g.FillPolygon(gdi::plus::SolidBrush(Color(0xFFF08080)), body);
  Haloed([&](const Pen& pen) {
    g.DrawPolygon(pen, body);
    g.DrawLine(pen, PointF(8, 19), PointF(18, 29));
  });
}

struct Made {
  bool drawn = false;
  int hotX = 0, hotY = 0;
};

Made Draw(TOOL_TYPE tool, gdi::Bitmap& picture) {
  picture = gdi::Bitmap(kSize, kSize);
  gdi::plus::Graphics g(&picture);
  g.SetSmoothingMode(gdi::plus::SmoothingModeAntiAlias);
  switch (tool) {
    case ns::TOOL_PEN:
      Pencil(g);
      return {true, 2, 30};
    case ns::TOOL_DEL:
      Eraser(g);
      return {true, 5, 26};
    case ns::TOOL_TEXT:
    case ns::TOOL_BEZIER:
    case ns::TOOL_RECT:
    case ns::TOOL_ELLIPSE:
    case ns::TOOL_ROUNDRECT:
    case ns::TOOL_POLY:
    case ns::TOOL_LINE:
    case ns::TOOL_CUSTOM:
    case ns::TOOL_PICTURE:
      Cross(g);
      Shape(g, tool);
      // The hot spot is in whole pixels, so the 7.5 of kCross becomes 7.
      return {true, 7, 7};
    default:
      picture = gdi::Bitmap();
      return {};
  }
}

}  // namespace

gdi::Bitmap ToolCursorPicture(TOOL_TYPE tool, int* hotX, int* hotY) {
  gdi::Bitmap picture;
  const Made made = Draw(tool, picture);
  if (hotX) *hotX = made.hotX;
  if (hotY) *hotY = made.hotY;
  return picture;
}

ui::HCURSOR ToolCursor(TOOL_TYPE tool, bool pannable) {
  switch (tool) {
    case ns::TOOL_HAND:
      return ui::LoadCursor(ui::IDC_HAND);
    case ns::TOOL_MOVE:
      return ui::LoadCursor(pannable ? ui::IDC_SIZEALL : ui::IDC_ARROW);
    default:
      break;
  }
  // The lock is held while the cursor is drawn, so two threads asking for the same tool cannot
  // both create one.
  static std::mutex mutex;
  static std::map<int, ui::HCURSOR> made;  // for the process, by tool
  std::lock_guard<std::mutex> lock(mutex);
  auto it = made.find(tool);
  if (it != made.end()) return it->second;
  int hotX = 0, hotY = 0;
  const gdi::Bitmap picture = ToolCursorPicture(tool, &hotX, &hotY);
  ui::HCURSOR cursor =
      picture.Width() > 0 ? ui::CreateCursorFromBitmap(picture, hotX, hotY) : nullptr;
  // A null result is stored too, so a tool without a picture is not tried again. Callers share the
  // stored handle and must not destroy it.
  made.emplace(tool, cursor);
  return cursor;
}

}  // namespace whiteboard
