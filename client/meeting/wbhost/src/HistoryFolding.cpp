/*
 * Folds whiteboard records into the stored history, so that it describes the board as it now
 * stands instead of listing each change. RecordIntoHistory copies a record, derives its object key
 * and branches on its op. Changes to existing objects are patched into the packets of the rows
 * they name, which then take new numbers; removals delete rows first and are then stored
 * themselves; other records are inserted, replacing an earlier row of the same key where that
 * applies. Fields are found by fixed byte offsets, which differ between a change record and the
 * stored object. The state lives in the EboardHistoryDB passed in.
 */
#include "wbhost/HistoryFolding.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "network/session/WhiteBoardRecord.h"
#include "wbhost/EboardHistoryDB.h"

namespace wbhost {

using namespace network::session;

namespace {

constexpr size_t kObjectGuid = 55;
constexpr size_t kGuid = 16;

bool IsPictureOp(int op) { return op == DRAW_PIC || op == DRAW_BACKGROUND; }

// The object keys of a list of GUIDs: those that lie inside the record,
// whatever its count says; empty keys are skipped by the callers.
std::vector<std::string> ListedKeys(const BoardRecordView& record, size_t count_at,
                                    size_t list_at) {
  std::vector<std::string> keys;
  const auto count = record.Read<int32_t>(count_at);
  if (!count || *count <= 0) return keys;
  for (int32_t i = 0; i < *count; ++i) {
    // With a list at 63, the third GUID starts at 63 + 2 * 16 = 95 and needs the record to reach
    // byte 110; otherwise the list ends after two keys.
    const size_t at = list_at + static_cast<size_t>(i) * kGuid;
    if (!record.Holds(at, kGuid)) break;
    keys.push_back(record.GuidText(at));
  }
  return keys;
}

// Copies the whole field or nothing. Testing `to` first keeps the unsigned subtraction from
// wrapping. With 90 stored bytes, a field of 4 at 87 has only 3 left and is skipped.
void CopyBytes(std::vector<uint8_t>& stored, size_t to, const BoardRecordView& incoming,
               size_t from, size_t width) {
  if (to > stored.size() || width > stored.size() - to || !incoming.Holds(from, width)) return;
  std::memcpy(stored.data() + to, incoming.data() + from, width);
}

// The value goes through memcpy because offsets such as 71 are not aligned for a float. A packet
// too short for the field stays unchanged.
template <typename T>
void AddTo(std::vector<uint8_t>& stored, size_t at, T delta) {
  if (at > stored.size() || sizeof(T) > stored.size() - at) return;
  T value;
  std::memcpy(&value, stored.data() + at, sizeof value);
  value += delta;
  std::memcpy(stored.data() + at, &value, sizeof value);
}

int StoredOp(const EboardHistoryRecord& row) {
  return row.packet.size() > 17 ? row.packet[17] : -1;
}

// Where a colour of a kind lives in a stored object, or 0 where it has none.
size_t ColourOffset(uint32_t kind, int stored_op) {
  switch (kind) {
    case 0:
      if (stored_op == DRAW_ARROW) return 99;
      if (stored_op == DRAW_BEZIER || stored_op == DRAW_PEN || stored_op == DRAW_POLY) return 91;
      if (stored_op == DRAW_SHAPE) return 103;
      if (stored_op == DRAW_LINE) return 107;
      return 0;
    case 1:
      if (stored_op == DRAW_SHAPE) return 99;
      if (stored_op == DRAW_SIGN) return 83;
      return 0;
    case 2:
      return stored_op == DRAW_SHAPE ? 107 : 0;
    default:
      return 0;
  }
}

// The change holds the kind at 51 and the colour at 55. A kind the object lacks leaves its bytes
// alone, though PatchListed still gives the row a new number.
void PatchColour(std::vector<uint8_t>& stored, const BoardRecordView& change) {
  const auto kind = change.Read<uint32_t>(51);
  if (!kind) return;
  const size_t at = ColourOffset(*kind, stored.size() > 17 ? stored[17] : -1);
  if (at != 0) CopyBytes(stored, at, change, 55, 4);
}

void PatchLineStyle(std::vector<uint8_t>& stored, const BoardRecordView& change) {
  const int op = stored.size() > 17 ? stored[17] : -1;
  size_t dash = 0, width = 0;
  if (op == DRAW_BEZIER || op == DRAW_PEN || op == DRAW_POLY) {
    dash = 87, width = 83;
  } else if (op == DRAW_SHAPE) {
    dash = 91, width = 87;
  } else if (op == DRAW_LINE) {
    dash = 103, width = 99;
  } else {
    return;
  }
  // The two fields swap order: the change has dash before width, the stored object has width 4
  // bytes before dash.
  CopyBytes(stored, dash, change, 51, 4);
  CopyBytes(stored, width, change, 55, 4);
}

void PatchFonts(std::vector<uint8_t>& stored, const BoardRecordView& change) {
  CopyBytes(stored, 95, change, 51, 4);
  // The family is 64 bytes of UTF-16 on both sides.
  CopyBytes(stored, 111, change, 55, 64);
  CopyBytes(stored, 175, change, 119, 4);
}

void PatchShapeKind(std::vector<uint8_t>& stored, const BoardRecordView& change) {
  CopyBytes(stored, 83, change, 51, 4);
}

void PatchNodes(std::vector<uint8_t>& stored, const BoardRecordView& change) {
  const int op = stored.size() > 17 ? stored[17] : -1;
  size_t nodes_at = 0;
  if (op == DRAW_ARROW || op == DRAW_LINE) {
    nodes_at = 83;
  } else if (op == DRAW_BEZIER || op == DRAW_PEN || op == DRAW_POLY) {
    nodes_at = 99;
  } else if (op == DRAW_SHAPE) {
    nodes_at = 179;
  } else {
    return;
  }
  // Nodes take 8 bytes each. The number copied is cut to what both packets hold and to 1000, so
  // the stored packet never grows: a DRAW_LINE of 99 bytes has room for (99 - 83) / 8 = 2 nodes,
  // and a count of 5 copies 2. The size tests before it keep the subtractions from wrapping.
  const auto count = change.Read<int16_t>(81);
  if (count && *count > 0 && change.size() >= 83 && stored.size() >= nodes_at) {
    const size_t nodes =
        std::min<size_t>({static_cast<size_t>(*count), 1000, (change.size() - 83) / 8,
                          (stored.size() - nodes_at) / 8});
    CopyBytes(stored, nodes_at, change, 83, nodes * 8);
  }
  // These fields are copied even when no node was. 71 and 75 are the two values MoveListed shifts,
  // so they must stay in step with the nodes.
  CopyBytes(stored, 71, change, 69, 4);
  CopyBytes(stored, 75, change, 73, 4);
  CopyBytes(stored, 79, change, 77, 4);
}

// Runs `patch` on the first row of every listed object (pictures and
// backgrounds, kept in parts, are left alone), numbering the rows from the
// record's number.
template <typename Patch>
void PatchListed(EboardHistoryDB& store, const BoardRecordView& change, size_t count_at,
                 size_t list_at, uint32_t number, Patch patch) {
  uint32_t n = number;
  for (const std::string& key : ListedKeys(change, count_at, list_at)) {
    if (key.empty()) continue;
    EboardHistoryRecord row;
    if (store.ReadObject(key, &row) != 0 || IsPictureOp(StoredOp(row))) continue;
    patch(row.packet, change);
    row.FServerPktID = static_cast<int32_t>(n);
    // The number advances only after a successful update, so skipped objects leave no gap: from
    // 40, with the second of three objects missing, the rows get 40 and 41.
    if (store.UpdateById(row) == 0) ++n;
  }
}

void MoveListed(EboardHistoryDB& store, const BoardRecordView& change, uint32_t number) {
  const auto dx = change.Read<float>(51);
  const auto dy = change.Read<float>(55);
  if (!dx || !dy) return;
  uint32_t n = number;
  for (const std::string& key : ListedKeys(change, 59, 63)) {
    if (key.empty()) continue;
    std::vector<EboardHistoryRecord> rows;
    if (store.ReadObjectRows(key, &rows) != 0) continue;
    // Every part of a picture moves, or it would be rebuilt at its old place.
    for (EboardHistoryRecord& row : rows) {
      AddTo(row.packet, 71, *dx);
      AddTo(row.packet, 75, *dy);
      // Numbering runs on across parts and objects: a picture in three parts moved under 40 takes
      // 40, 41 and 42.
      row.FServerPktID = static_cast<int32_t>(n);
      if (store.UpdateById(row) == 0) ++n;
    }
  }
}

void ReplaceText(EboardHistoryDB& store, const BoardRecordView& change, uint32_t number) {
  const std::string key = change.GuidText(51);
  const auto length = change.Read<int32_t>(67);
  // A negative length must be refused before the cast, which would turn it into a huge size.
  if (key.empty() || !length || *length < 0 || !change.Holds(71, static_cast<size_t>(*length)))
    return;
  EboardHistoryRecord row;
  if (store.ReadObject(key, &row) != 0) return;
  const size_t text = static_cast<size_t>(*length);
  // The new text starts at 223 and two more bytes follow it, so a text of 10 bytes needs at least
  // 235. A longer old packet keeps its size, and its old tail stays behind the new text; the
  // length at 219 marks where the text ends.
  std::vector<uint8_t> packet(std::max(text + 225, row.packet.size()), 0);
  std::copy(row.packet.begin(), row.packet.end(), packet.begin());
  std::memcpy(packet.data() + 223, change.data() + 71, text);
  if (text == 0) packet[223] = 0;
  // The stored text is sized by its length field, so it follows the text.
  std::memcpy(packet.data() + 219, &*length, 4);
  row.packet = std::move(packet);
  row.FServerPktID = static_cast<int32_t>(number);
  store.UpdateById(row);
}

}  // namespace

// The key decides how a record is kept. Objects use their GUID, and a point uses view and pointer
// together, giving one row per pointer in each view. An empty key is stored as NULL and outlives
// DRAW_CLEAR. "draw_selview" is one key for all views, so a new selection replaces the last. "no"
// marks records that do not replace one another.
std::string ObjectKeyOf(const BoardRecordView& record) {
  const int op = record.Op();
  // This range test relies on the order of the op constants: an op placed between DRAW_ARROW and
  // DRAW_TEXT would be keyed by the GUID at 55.
  if ((op >= DRAW_ARROW && op <= DRAW_TEXT) || op == DRAW_SIGN || op == DRAW_PIC ||
      op == DRAW_BACKGROUND) {
    return record.GuidText(kObjectGuid);
  }
  if (op == DRAW_POINT) {
    const std::string view = record.GuidText(19);
    const std::string pointer = record.GuidText(63);
    if (view.empty() || pointer.empty()) return {};
    return view + "&" + pointer;
  }
  if (op == DRAW_ADDVIEW) return {};
  if (op == DRAW_SELVIEW) return "draw_selview";
  return "no";
}

// False means null or too short input, or a failed insert, for example with an empty canvas or
// view id. A change naming objects the history does not hold still gives true, as there is nothing
// to patch.
bool RecordIntoHistory(EboardHistoryDB& store, const uint8_t* bytes, size_t size, uint32_t number) {
  if (!bytes || size < static_cast<size_t>(kRecordHeadSize)) return false;
  // Stored packets carry 1 in byte 18 whatever arrived; the copy leaves the caller's buffer as it
  // was.
  std::vector<uint8_t> copy(bytes, bytes + size);
  copy[18] = 1;
  const BoardRecordView record(copy.data(), copy.size());
  const int op = record.Op();
  const std::string canvas = record.GuidText(35);
  const std::string view = record.GuidText(19);
  const std::string key = ObjectKeyOf(record);

  switch (op) {
    case DRAW_POINT: {
      EboardHistoryRecord row;
      if (!key.empty() && store.ReadObject(key, &row) == 0) {
        // The 12 bytes from 51 to 62 stop just before the pointer GUID at 63, which is part of the
        // key. The first point of a pointer finds no row and is inserted below.
        CopyBytes(row.packet, 51, record, 51, 12);
        row.FServerPktID = static_cast<int32_t>(number);
        store.UpdateById(row);
        return true;
      }
      break;
    }
    case DRAW_COLORS:
      PatchListed(store, record, 59, 63, number, PatchColour);
      return true;
    case DRAW_LINESTYLE:
      PatchListed(store, record, 59, 63, number, PatchLineStyle);
      return true;
    case DRAW_FONTS:
      PatchListed(store, record, 123, 127, number, PatchFonts);
      return true;
    case DRAW_SHAPES:
      PatchListed(store, record, 55, 59, number, PatchShapeKind);
      return true;
    case DRAW_DEL:
      for (const std::string& listed : ListedKeys(record, 51, 55)) {
        if (!listed.empty()) store.DeleteByObject(listed);
      }
      break;
    case DRAW_CLEAR:
      // Deleting comes before the insert at the end. The other way round, the removal could take
      // the record just stored with it, as DRAW_DELVIEW and DRAW_CLOSECANVAS match rows by nothing
      // but view or canvas.
      store.DeleteViewObjects(canvas, view);
      break;
    case DRAW_STRING:
      ReplaceText(store, record, number);
      return true;
    case DRAW_MOVE:
      MoveListed(store, record, number);
      return true;
    case DRAW_MOVENODE: {
      EboardHistoryRecord row;
      const std::string object = record.GuidText(51);
      if (object.empty() || store.ReadObject(object, &row) != 0) return true;
      if (IsPictureOp(StoredOp(row))) break;  // kept as a row of its own
      PatchNodes(row.packet, record);
      row.FServerPktID = static_cast<int32_t>(number);
      store.UpdateById(row);
      return true;
    }
    case DRAW_DELVIEW:
      store.DeleteByView(view);
      break;
    case DRAW_CLOSECANVAS:
      store.DeleteByCanvas(canvas);
      break;
    default:
      break;
  }

  EboardHistoryRecord row;
  row.FServerPktID = static_cast<int32_t>(number);
  row.FCanvasID = canvas;
  row.FViewID = view;
  row.FObjID = key;
  row.packet = std::move(copy);
  // Two cases must not replace: the parts of a picture share one key, so each new part would erase
  // the one before, and deleting by "no" would drop all the unrelated records stored under it.
  if (!key.empty() && key != "no" && !IsPictureOp(op) && store.HasObject(key))
    store.DeleteByObject(key);
  return store.Insert(row) == 0;
}

}  // namespace wbhost
