// The member tree's item painter: background, arrow, avatar with presence
// marker, check box, texts, item buttons and the voice level bar, each a
// virtual step so that a derived tree can replace one.
#include <algorithm>
#include <cstdio>

#include "chat/MemberTree.h"

namespace {

using gdi::plus::RectF;

RectF ToF(const gdi::RECT& r) {
  return RectF{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.Width()),
               static_cast<float>(r.Height())};
}

// Works on a copy, so the caller's rectangle keeps its size; the negative amount shrinks all four
// sides.
gdi::RECT Deflate(gdi::RECT r, int by) {
  r.Inflate(-by, -by);
  return r;
}

// A rounded rectangle as a path (corner radius in pixels).
gdi::plus::GraphicsPath RoundRect(const RectF& r, float radius) {
  gdi::plus::GraphicsPath path;
  float d = radius * 2;
  // With no radius the arcs would have empty boxes, so the path is a plain rectangle instead.
  if (radius <= 0) {
    path.AddRectangle(r);
    return path;
  }
  // The four quarter arcs run clockwise from the top left corner. The path joins the end of one
  // arc to the start of the next with a straight edge, and CloseFigure adds the last edge, so the
  // order of the arcs matters.
  path.AddArc(RectF{r.X, r.Y, d, d}, 180, 90);
  path.AddArc(RectF{r.X + r.Width - d, r.Y, d, d}, 270, 90);
  path.AddArc(RectF{r.X + r.Width - d, r.Y + r.Height - d, d, d}, 0, 90);
  path.AddArc(RectF{r.X, r.Y + r.Height - d, d, d}, 90, 90);
  path.CloseFigure();
  return path;
}

void DrawPicture(gdi::plus::Graphics& g, const Picture& picture, const gdi::RECT& r) {
  // Callers may pass a picture that was never set or a rectangle squeezed to nothing; both draw
  // nothing.
  if (!picture || r.IsEmpty()) return;
  g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
  g.DrawImage(*picture, ToF(r));
}

int TextWidth(gdi::DC& dc, const gdi::Font& font, const std::string& text) {
  // Measures with the font the text is later drawn in and puts the old font back, so the caller's
  // device context is left as it was.
  gdi::Font old = dc.SelectFont(font);
  int w = dc.GetTextExtent(text).cx;
  dc.SelectFont(old);
  return w;
}

void DrawLine(gdi::DC& dc, const gdi::Font& font, gdi::COLORREF colour, const std::string& text,
              gdi::RECT r, uint32_t ellipsis) {
  if (r.IsEmpty() || text.empty()) return;
  gdi::Font old = dc.SelectFont(font);
  dc.SetTextColor(colour);
  dc.SetBkMode(gdi::TRANSPARENT);
  // DT_NOPREFIX keeps an ampersand in a name or signature as a plain character instead of
  // underlining the one after it.
  dc.DrawText(text, r, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT | gdi::DT_NOPREFIX | ellipsis);
  dc.SelectFont(old);
}

}  // namespace

void CMemberTree::ResetJiggle(MemberTreeItem& r) const {
  int d = GetItemHeight() / 10;
  // These four numbers are insets from the avatar column's sides, not a position. For an item 50
  // high, d is 5 and the insets are 0, 6, 12, 6, which leaves a 38 by 38 square. DrawAvatar uses
  // the same formula for an item that does not blink.
  r.jiggle = gdi::RECT{0, d + 1, 2 * d + 2, d + 1};
  r.jigglePhase = 0;
  r.jiggleTick = false;
}

void CMemberTree::BeginPaintPass(gdi::DC& dc, const gdi::RECT& client) {
  dc.FillSolidRect(client, GetBkColor());
}

// Lays the item out from left to right (indent, arrow or avatar, check box, texts) and hands each
// step its own rectangle. Painting also writes to the record: the steps store the avatar, check
// box and button rectangles there and advance the jiggle and the voice level.
void CMemberTree::DrawItem(gdi::DC& dc, HTREEITEM item) {
  MemberTreeItem* r = RecordLocked(item);
  if (!r || r->id == kPlaceholderItemId) return;
  gdi::RECT rc{};
  if (!GetItemRect(item, &rc)) return;
  rc.top += 1;
  Graphics g(&dc);
  g.SetSmoothingMode(gdi::plus::SmoothingModeAntiAlias);

  // The background step gets a copy because it takes the rectangle by reference; a replacement
  // that changes it cannot disturb the layout below.
  gdi::RECT full = rc;
  DrawItemBackground(dc, g, item, *r, full);

  const int h = rc.Height();
  const int d = h / 10;
  // Taken before rc.left moves past the indent, as the admin icon is drawn inside the indent
  // itself.
  const gdi::RECT indentArea{rc.left, rc.top, rc.left + r->indent, rc.bottom};
  rc.left += r->indent;

  if (r->isGroup) {
    gdi::RECT arrow{rc.left, rc.top, rc.left + h, rc.bottom};
    DrawExpandArrow(dc, g, item, *r, arrow);
  }
  if (!r->isGroup && r->admin && adminIcon_)
    DrawPicture(g, adminIcon_, Deflate(indentArea, d + 2));

  gdi::RECT column{rc.left, rc.top, rc.left, rc.bottom};
  // A square avatar's column is as wide as the item is high, so it grows with an enlarged item.
  // Otherwise a member gets the base height as width, whatever its present height, and a group
  // gets none.
  if (m_squareAvatar) column.right = rc.left + h;
  else if (!r->isGroup) column.right = rc.left + m_baseItemHeight;
  DrawAvatar(dc, g, item, *r, column);

  const bool enlargedCurrent = EnlargeMode() && item == current_ && GetItemIntegral(item) > 1;
  // In single height mode just the enlarged current member has room for a second line; otherwise
  // each member has it.
  const bool twoLine = !r->isGroup && (!m_singleHeightMembers || enlargedCurrent);
  gdi::RECT text{column.right, rc.top, rc.right, rc.bottom};
  // A noEnlarge member gives the upper three quarters to text and the rest to the level bar: 30
  // and 10 pixels of 40. A two-line member gives the upper half to text and the lower half to its
  // buttons.
  if (!r->isGroup && r->noEnlarge) text.bottom = rc.top + h * 3 / 4;
  else if (twoLine) text.bottom = rc.top + h / 2;
  if (m_checkBoxes) {
    // The box column is as wide as the text line is high, so it follows the split made above.
    gdi::RECT square{text.left, text.top, text.left + text.Height(), text.bottom};
    DrawCheckBox(dc, g, item, *r, square);
    text.left = square.right;
  }
  gdi::RECT textArea = text;
  // DrawItemText adds these 8 pixels back to find the item's right edge, so the two numbers must
  // stay equal.
  textArea.right -= 8;
  DrawItemText(dc, g, item, *r, textArea);

  // In single height mode the enlarged member shows its buttons just while the mouse is over it.
  if (twoLine && !r->noEnlarge && (!m_singleHeightMembers || item == hotItem_)) {
    gdi::RECT buttons{column.right + 5, rc.top + h / 2, rc.right, rc.bottom - 5};
    DrawButtons(dc, g, item, *r, buttons);
  }
  if (!r->isGroup && r->noEnlarge) {
    gdi::RECT meter{column.right + 5, text.bottom, column.right + 5 + 80, rc.bottom};
    DrawLevelMeter(dc, g, item, *r, meter);
  }
}

void CMemberTree::DrawItemBackground(gdi::DC& dc, Graphics&, HTREEITEM item, MemberTreeItem& r,
                                     gdi::RECT& rc) {
  // No owner sets background pictures, so the colour fills apply.
  if (item == current_) {
    // A group never gets the current fill; a group that is current can still get the hover fill
    // below.
    if (!r.isGroup) dc.FillSolidRect(rc, kCurrentFill);
  }
  if (item == hotItem_) {
    if (r.isGroup) {
      gdi::RECT upper = rc, lower = rc;
      // With an odd height the lower half takes the extra row: 41 splits into 20 and 21.
      upper.bottom = lower.top = rc.top + rc.Height() / 2;
      dc.FillSolidRect(upper, 0xEBE6DC);
      dc.FillSolidRect(lower, 0xEBEBDC);
    } else if (item != current_) {
      dc.FillSolidRect(rc, kHoverFill);
    }
  }
}

void CMemberTree::DrawExpandArrow(gdi::DC&, Graphics& g, HTREEITEM item, MemberTreeItem&,
                                  gdi::RECT& rc) {
  if (!expandImage_) return;
  // The picture holds two glyphs side by side: closed, then open.
  float half = static_cast<float>(expandImage_->GetWidth()) / 2;
  // For a picture 100 wide, half is 50: a closed group takes the source from x 0, an open one from
  // x 50.
  RectF src{IsExpanded(item) ? half : 0.0f, 0.0f, half, static_cast<float>(expandImage_->GetHeight())};
  gdi::RECT dst = Deflate(rc, rc.Height() / 10 + 1);
  g.SetInterpolationMode(gdi::plus::InterpolationModeHighQualityBicubic);
  g.DrawImage(*expandImage_, ToF(dst), src);
}

void CMemberTree::DrawAvatar(gdi::DC&, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                             gdi::RECT& column) {
  if (r.isGroup) {
    // A group has no avatar, but its column is still recorded, so a rectangle left from an earlier
    // paint does not stay behind.
    r.avatarRect = column;
    return;
  }
  const int d = column.Height() / 10;
  // The jiggle moves on just when jiggleTick is set, and the tick is used up here. A repaint for
  // another reason keeps the last insets, so the speed does not depend on how often the item is
  // painted.
  if (r.blink && r.jiggleTick) {
    // Offsets (left, d + top, 2d + right, d + bottom) taken as the phase
    // moves 0 -> 1 -> 2 -> 3 -> 0.
    static const int kPhases[4][4] = {{-1, 2, 3, 0}, {0, 0, 2, 2}, {1, 2, 1, 0}, {0, 0, 2, 2}};
    const int* p = kPhases[r.jigglePhase];
    r.jigglePhase = (r.jigglePhase + 1) % 4;
    // Each phase adds up to 2d + 2 across and 2d + 2 down, so the avatar shifts without changing
    // size. With a column 50 square, phase 0 gives the insets -1, 7, 13, 5 and phase 1 gives 0, 5,
    // 12, 7; both leave 38 by 38.
    r.jiggle = gdi::RECT{p[0], d + p[1], 2 * d + p[2], d + p[3]};
    r.jiggleTick = false;
  } else if (!r.blink) {
    r.jiggle = gdi::RECT{0, d + 1, 2 * d + 2, d + 1};
  }
  gdi::RECT square{column.left + r.jiggle.left, column.top + r.jiggle.top,
                   column.right - r.jiggle.right, column.bottom - r.jiggle.bottom};
  if (m_squareAvatar && r.avatar && !square.IsEmpty()) {
    const bool enlarged = EnlargeMode() && item == current_ && GetItemIntegral(item) > 1;
    // The rounded clip must be undone before the marker is drawn, or it and the later steps that
    // use this Graphics would be cut to the avatar's shape.
    auto state = g.Save();
    g.SetClip(RoundRect(ToF(square), enlarged ? 3.0f : 1.0f));
    DrawPicture(g, r.avatar, square);
    g.Restore(state);
  }
  auto marker = stateImages_.find(r.status);
  if (marker != stateImages_.end() && marker->second) {
    const Picture& pic = marker->second;
    gdi::RECT m{};
    if (m_squareAvatar) {
      // The marker sits in the avatar's lower right corner, at most half its height and never
      // scaled above the picture's width: 19 pixels for an avatar of 38 if the picture is that
      // wide.
      int side = std::min<int>(square.Height() / 2, static_cast<int>(pic->GetWidth()));
      m = gdi::RECT{square.right - side, square.bottom - side, square.right, square.bottom};
    } else {
      // Without an avatar the marker stands alone, centred in height. A column 24 high gives 16
      // pixels, one 48 high would give 32 and is held to 20.
      int side = std::min({column.Height() * 2 / 3, 20, static_cast<int>(pic->GetWidth())});
      int top = column.top + (column.Height() - side) / 2;
      m = gdi::RECT{column.left, top, column.left + side, top + side};
    }
    DrawPicture(g, pic, m);
  }
  r.avatarRect = square;
}

void CMemberTree::DrawCheckBox(gdi::DC&, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                               gdi::RECT& rc) {
  gdi::RECT box = CheckSquare(rc);
  const bool hover = checkHover_ && item == hotItem_;
  const Picture& pic = r.checked ? (hover ? checkTickedHoverPicture_ : checkTickedPicture_)
                                 : (hover ? checkHoverPicture_ : checkNormalPicture_);
  DrawPicture(g, pic, box);
  // Kept in the record so that it matches what was last painted.
  r.checkRect = box;
}

void CMemberTree::DrawItemText(gdi::DC& dc, Graphics& g, HTREEITEM, MemberTreeItem& r,
                               gdi::RECT& rc) {
  if (r.isGroup) {
    gdi::RECT name = rc;
    name.left += 5;
    int nameWidth = TextWidth(dc, groupFont_, r.name);
    // A limit of 0 or less means the name may use its full measured width.
    if (m_maxGroupNameWidth > 0) nameWidth = std::min(nameWidth, m_maxGroupNameWidth);
    name.right = std::min(rc.right, name.left + nameWidth);
    gdi::COLORREF colour = r.noEnlarge ? 0x0000C8 : groupNameColour_;
    DrawLine(dc, groupFont_, colour, r.name, name, gdi::DT_WORD_ELLIPSIS);
    char counts[32];
    // Two counts of ten digits with the brackets, slash and closing zero need 24 bytes, so the
    // buffer holds the largest values.
    std::snprintf(counts, sizeof counts, "[%u/%u]", r.onlineChildCount, r.childCount);
    gdi::RECT c{name.right + 8, rc.top, rc.right, rc.bottom};
    DrawLine(dc, groupFont_, groupNameColour_, counts, c, 0);
    // Name, counts and signature each start 8 pixels after the one before. When an earlier one
    // uses up the row, the rectangle left has no width and DrawLine skips it.
    gdi::RECT sig{c.left + TextWidth(dc, groupFont_, counts) + 8, rc.top, rc.right, rc.bottom};
    DrawLine(dc, secondaryFont_, secondaryColour_, r.signature, sig, gdi::DT_END_ELLIPSIS);
    return;
  }
  const int right = rc.right + 8;  // the item's own right edge
  const int midY = rc.top + rc.Height() / 2;
  int nameEnd = right - 20;
  if (!IsOfflineStatus(r.status)) {
    const Picture* mark = nullptr;
    if (r.resource == "windows") mark = &pcIcon_;
    else if (r.resource == "ipad") mark = &padIcon_;
    else if (r.resource == "iphone" || r.resource == "android") mark = &phoneIcon_;
    if (mark && *mark) DrawPicture(g, *mark, gdi::RECT{right - 20, midY - 8, right - 4, midY + 8});
  }
  if (r.noEnlarge) {
    int leftmost = right;
    // Draws one 16 pixel mark in its fixed place and remembers the leftmost one drawn. A mark that
    // is off or has no picture leaves its place blank; the others do not move up.
    auto mark = [&](bool on, const Picture& pic, int fromRight, int down) {
      if (!on || !pic) return;
      int x = right - fromRight;
      DrawPicture(g, pic, gdi::RECT{x, midY - 8 + down, x + 16, midY + 8 + down});
      leftmost = std::min(leftmost, x);
    };
    mark(r.video, videoIcon_, 40, 0);
    mark(r.audio, audioIcon_, 60, 0);
    mark(r.speaker, speakerIcon_, 104, 2);
    // The name stops 2 pixels before the leftmost mark. With the right edge at 300, speaker puts
    // it at 194, video alone at 258, and no mark at 280.
    nameEnd = leftmost == right ? right - 20 : leftmost - 2;
  }
  gdi::RECT name{rc.left + 5, rc.top, nameEnd, rc.bottom};
  // The signature starts after the visible part of the name. A name that fills its space leaves
  // the signature no width, so it is not drawn.
  int nameWidth = std::min(TextWidth(dc, memberFont_, r.name), std::max(0, name.Width()));
  DrawLine(dc, memberFont_, memberNameColour_, r.name, name, gdi::DT_END_ELLIPSIS);
  gdi::RECT sig{name.left + nameWidth + 8, rc.top, nameEnd, rc.bottom};
  DrawLine(dc, secondaryFont_, secondaryColour_, r.signature, sig, gdi::DT_END_ELLIPSIS);
}

void CMemberTree::DrawButtons(gdi::DC&, Graphics& g, HTREEITEM item, MemberTreeItem& r,
                              gdi::RECT& rc) {
  // The old rectangles go first, since fewer buttons may fit this time.
  r.buttonRects.clear();
  const int side = rc.Height();
  int x = rc.left;
  for (int32_t button : r.buttons) {
    // The first button that does not fit ends the row; it and those after it are neither drawn nor
    // given a rectangle. Buttons 15 high in a space 50 wide make three.
    if (x + side > rc.right) break;
    gdi::RECT b{x, rc.top, x + side, rc.bottom};
    const bool hot = item == hotItem_ && button == hotButton_;
    gdi::RECT drawn = b;
    // Just the picture moves when pressed; the recorded rectangle and the hover frame stay in
    // place.
    if (hot && pressed_) drawn.Offset(1, 1);
    else drawn.top += 1;
    auto pic = buttonImages_.find(button);
    if (pic != buttonImages_.end()) DrawPicture(g, pic->second, drawn);
    if (hot) DrawPicture(g, buttonHoverImage_, b);
    r.buttonRects[button] = b;
    x += side;
  }
}

void CMemberTree::DrawLevelMeter(gdi::DC& dc, Graphics&, HTREEITEM item, MemberTreeItem& r,
                                 gdi::RECT& rc) {
  // A negative level means no bar at all, while 0 draws an empty one.
  if (r.voiceLevel < 0) return;
  int mid = rc.top + rc.Height() / 2;
  gdi::RECT bar{rc.left, mid - 1, rc.right, mid + 1};
  // Chosen in the same order as in DrawItemBackground, so the empty part of the bar matches the
  // row.
  gdi::COLORREF fill = item == current_ ? kCurrentFill : item == hotItem_ ? kHoverFill : GetBkColor();
  dc.FillSolidRect(bar, fill);
  gdi::RECT level = bar;
  // Level 9 fills the bar. Multiplying before dividing keeps the fraction: level 4 of 80 pixels
  // gives 35, where 4 / 9 first would give 0.
  level.right = bar.left + bar.Width() * r.voiceLevel / 9;
  if (!level.IsEmpty()) dc.FillSolidRect(level, kLevelGreen);
  // Each paint lowers the level by one, so the bar falls to empty over repeated paints unless a
  // new level is set.
  if (r.voiceLevel > 0) --r.voiceLevel;
}
