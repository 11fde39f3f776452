/*
 * Converts a pen and its points to record bytes or archive content and back, and computes the
 * bounds of a transformed rectangle. The record readers return false on bad input, while the
 * archive loaders throw CArchiveException. Values are read into locals and checked before they
 * reach the caller's pen or points. Node records carry a point list with a 16-bit count and no
 * pen.
 */
#include "StrokeForms.h"

#include <algorithm>
#include <cmath>

namespace whiteboard {

bool ValidDash(int32_t dash) {
  return dash >= gdi::plus::DashStyleSolid && dash <= gdi::plus::DashStyleDashDotDot;
}

void FillStrokeBody(std::vector<uint8_t>& body, const gdi::plus::Pen& pen,
                    std::span<const PointF> points) {
  // Bytes already written below the stroke fields survive the resize. Three points give 99 + 24 =
  // 123 bytes.
  body.resize(wb::kStrokePoints + points.size() * wb::kPointSize);
  wb::Store<float>(body.data(), wb::kStrokeWidth, pen.GetWidth());
  wb::Store<int32_t>(body.data(), wb::kStrokeStyle, pen.GetDashStyle());
  wb::Store<uint32_t>(body.data(), wb::kStrokeArgb, pen.GetColor().GetValue());
  wb::Store<int32_t>(body.data(), wb::kStrokeCount, static_cast<int32_t>(points.size()));
  WritePoints(body, wb::kStrokePoints, points);
}

bool ReadStrokeBody(std::span<const uint8_t> body, gdi::plus::Pen& pen,
                    std::vector<PointF>& points) {
  if (body.size() < wb::kStrokePoints) return false;
  const float width = wb::Load<float>(body.data(), wb::kStrokeWidth);
  const int32_t dash = wb::Load<int32_t>(body.data(), wb::kStrokeStyle);
  if (!ValidPenWidth(width) || !ValidDash(dash)) return false;
  std::vector<PointF> read;
  // The last check that can fail; the pen is not touched until it has passed.
  if (!ReadPoints(body, wb::kStrokeCount, wb::kStrokePoints, kMaxRecordPoints, &read)) return false;
  pen.SetWidth(width);
  pen.SetDashStyle(static_cast<gdi::plus::DashStyle>(dash));
  pen.SetColor(gdi::plus::Color(wb::Load<uint32_t>(body.data(), wb::kStrokeArgb)));
  points = std::move(read);
  return true;
}

void SerializePenTail(CArchive& ar, gdi::plus::Pen& pen) {
  if (ar.IsStoring()) {
    // Colour, width, dash: the loading branch must read in this same order, which differs from the
    // record body.
    ar << pen.GetColor().GetValue() << pen.GetWidth() << static_cast<int32_t>(pen.GetDashStyle());
    return;
  }
  uint32_t argb = 0;
  float width = 0;
  int32_t dash = 0;
  ar >> argb >> width >> dash;
  if (!ValidPenWidth(width) || !ValidDash(dash))
    throw CArchiveException(CArchiveException::badSchema, "pen out of range");
  pen.SetColor(gdi::plus::Color(argb));
  pen.SetWidth(width);
  pen.SetDashStyle(static_cast<gdi::plus::DashStyle>(dash));
}

void SerializeStroke(CArchive& ar, std::vector<PointF>& points, PointF& position, float& rotation,
                     gdi::plus::Pen& pen, uint32_t maxPoints) {
  if (ar.IsStoring()) {
    StorePointArray(ar, points);
    ar << position.X << position.Y << rotation;
  } else {
    std::vector<PointF> read = LoadPointArray(ar, maxPoints);
    float x = 0, y = 0, r = 0;
    ar >> x >> y >> r;
    if (!AllDrawable({x, y, r}))
      throw CArchiveException(CArchiveException::badSchema, "position not finite");
    points = std::move(read);
    position = PointF(x, y);
    // A stored angle of -90 becomes 270.
    rotation = NormalizeDegrees(r);
  }
  SerializePenTail(ar, pen);
}

void FillNodePoints(std::vector<uint8_t>& record, std::span<const PointF> points) {
  // The count field has 16 bits, so points after the first 65535 are left out of the record.
  const size_t n = std::min<size_t>(points.size(), 0xFFFF);
  record.resize(wb::kNodePoints + n * wb::kPointSize);
  wb::Store<uint16_t>(record.data(), wb::kNodeCount, static_cast<uint16_t>(n));
  WritePoints(record, wb::kNodePoints, points.first(n));
}

bool ReadNodePoints(std::span<const uint8_t> record, std::span<PointF> points) {
  if (record.size() < wb::kNodePoints) return false;
  size_t n = wb::Load<uint16_t>(record.data(), wb::kNodeCount);
  // The smallest limit wins: a count of 10, a list of 6 and bytes for 8 points give 6. Points
  // after those keep their values.
  n = std::min({n, points.size(), (record.size() - wb::kNodePoints) / wb::kPointSize});
  std::vector<PointF> read(n);
  for (size_t i = 0; i < n; ++i) {
    read[i].X = wb::Load<float>(record.data(), wb::kNodePoints + i * wb::kPointSize);
    read[i].Y = wb::Load<float>(record.data(), wb::kNodePoints + i * wb::kPointSize + 4);
    // Returning before the copy leaves the whole list unchanged when one point is bad.
    if (!AllDrawable({read[i].X, read[i].Y})) return false;
  }
  std::copy(read.begin(), read.end(), points.begin());
  return true;
}

// All four corners are needed, since a rotation can make any of them the outermost. A 10 by 20 box
// at the origin turned by 90 degrees gives (-20, 0), 20 wide and 10 high.
RectF TransformedBounds(const RectF& local, const Matrix& m) {
  PointF corners[4] = {{local.X, local.Y},
                       {local.GetRight(), local.Y},
                       {local.GetRight(), local.GetBottom()},
                       {local.X, local.GetBottom()}};
  m.TransformPoints(corners);
  return PointBounds(corners);
}

}  // namespace whiteboard
