// Objects made from what arrives: a received record (by its operation) and a
// board file (by the TOOL_TYPE written before each object).
#pragma once

#include <memory>
#include <span>

#include "whiteboard/Tool.h"

class CArchive;

namespace whiteboard {

// A drawing object from a record body (DRAW_ARROW, DRAW_BEZIER, DRAW_SHAPE,
// DRAW_TEXT, DRAW_LINE, DRAW_PEN, DRAW_POLY, DRAW_SIGN; a gathered picture
// record for DRAW_PIC). Null for other operations and refused records.
std::unique_ptr<XToolDraw> ObjectFromRecord(std::span<const uint8_t> body);
// The same with the operation of the record's head.
std::unique_ptr<XToolDraw> ObjectFromRecord(std::span<const uint8_t> body, int op);

// Writes the object's TOOL_TYPE and its content.
void StoreObject(CArchive& ar, XTool& object);
// Reads a TOOL_TYPE and the object's content; an unknown type or a short or
// wrong content throws CArchiveException.
std::unique_ptr<XTool> LoadObject(CArchive& ar);

}  // namespace whiteboard
