// How one packed whiteboard record becomes rows of a meeting's history store.
//
// Drawing objects keep one row in their latest state (pictures and
// backgrounds one row per part); change records (colours, line style, fonts,
// shapes, text, moves, node moves) are folded into the rows of the objects
// they name; clears, view deletions and canvas closes remove what they
// supersede and are stored themselves. Every field is read and patched only
// where it lies inside both the incoming record and the stored one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wbhost/BoardRecordView.h"

namespace wbhost {

class EboardHistoryDB;

// The object key of a record: the object's GUID text for drawing objects,
// view & pointer for pointer marks, empty for an added view,
// "draw_selview" for a page selection and "no" for every other record.
std::string ObjectKeyOf(const BoardRecordView& record);

// Records `bytes` (a packed record) with its server number into the open
// store. True when the record was kept or folded into existing rows, false
// when its own insert failed or it is too short to carry its head.
bool RecordIntoHistory(EboardHistoryDB& store, const uint8_t* bytes, size_t size, uint32_t number);

}  // namespace wbhost
