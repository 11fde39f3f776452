// Where the four videos of the meeting grid lie: the strip inside the
// meeting window, and in full screen the speaker view (one large video with
// up to three thumbnails below), the two-by-two grid view and one enlarged
// video; the movement between two arrangements; and the fractions of the
// client area that the engine draws a video into.
//
// All sizes are client pixels; divisions truncate toward zero. Cells keep an
// aspect of 1.3 (width over height) in every arrangement.
//
// Threads: pure functions, any thread.
#pragma once

#include <array>

#include "gdi/Types.h"
#include "meeting/Meeting.h"

namespace videogrid {

// Rectangles by position 0 to 3 of the arrangement's order.
using Positions = std::array<gdi::RECT, 4>;

constexpr int kAnimationSteps = 91;  // s = 0 … 90

// The height that four strip cells need at this width.
int StripHeightFor(int height, int width);
// The strip: four equal cells in a row, centred vertically.
Positions StripCells(int cx, int cy);

// The big-mode margin: 135 pixels per 1080 of the smaller side, at least 135.
int BigMargin(int cx, int cy);

struct SpeakerView {
  Positions cells;  // position 0 the large video; empty rectangles for
                    // thumbnail positions without a member
  int videoBottom;  // the toolbar stands 50 pixels below this
};
// occupied[i]: position i + 1 has a member.
SpeakerView SpeakerCells(int cx, int cy, const std::array<bool, 3>& occupied);
Positions GridCells(int cx, int cy);
// An enlarged video keeps the cell aspect and fills one side of the client.
gdi::RECT EnlargedCell(int cx, int cy);

// The fractions of the client area the engine receives for a cell.
meeting::VideoRegion ToRegion(const gdi::RECT& cell, int cx, int cy, int layer);
// The label's font size: the width / 20, clamped to 12 … 70.
int LabelSize(int cellWidth);

// One video's movement during an animation, in client pixels.
struct Motion {
  double fromX, fromY, fromHalfW, fromHalfH;
  double toX, toY, toHalfW, toHalfH;
};
// The movements of the four positions. In the speaker view a video that comes
// in grows from the nearest edge (left, right or bottom) and one that leaves
// shrinks towards it; otherwise the rectangles move as they are.
std::array<Motion, 4> PlanMotion(const Positions& from, const Positions& to, bool speakerView,
                                 int cx, int cy);
// Where a movement stands at step s (0 … 90): t = sin(s°).
meeting::VideoRegion MotionAt(const Motion& m, int step, int cx, int cy, int layer);

}  // namespace videogrid
