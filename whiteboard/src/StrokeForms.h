// The record body and board-file content shared by the objects made of a
// point list (polyline, free-hand stroke, Bezier curve): pen width, dash
// style, colour and the points.
#pragma once

#include <span>
#include <vector>

#include "gdi/Plus.h"
#include "mfc/Archive.h"
#include "whiteboard/Tool.h"

namespace whiteboard {

// Record body from 83: width, dash, ARGB, count, points (99 + 8n bytes).
void FillStrokeBody(std::vector<uint8_t>& body, const gdi::plus::Pen& pen,
                    std::span<const PointF> points);
// False when the count is negative, above the cap or beyond the bytes, or a
// value is not finite; nothing changed then.
bool ReadStrokeBody(std::span<const uint8_t> body, gdi::plus::Pen& pen,
                    std::vector<PointF>& points);

// Board file: points (CArray), pos, rotation, ARGB, width, dash.
void SerializeStroke(CArchive& ar, std::vector<PointF>& points, PointF& position, float& rotation,
                     gdi::plus::Pen& pen, uint32_t maxPoints);
void SerializePenTail(CArchive& ar, gdi::plus::Pen& pen);

// DRAW_MOVENODE point lists: the count (u16 at 81) and the points at 83.
void FillNodePoints(std::vector<uint8_t>& record, std::span<const PointF> points);
// Copies at most as many points as both the record and the list hold.
bool ReadNodePoints(std::span<const uint8_t> record, std::span<PointF> points);

// A dash style from a record or a file, refused outside 0..4.
bool ValidDash(int32_t dash);

// Bounds of a path (optionally widened by a pen), mapped through a matrix
// and bounded again.
RectF TransformedBounds(const RectF& local, const Matrix& m);

}  // namespace whiteboard
