// Every value reaches SQLite through a bound parameter; no text of a record
// is ever part of a statement's text.
#include "wbhost/EboardHistoryDB.h"

#include <string>

#include "storage/SQLite3.h"

namespace wbhost {

namespace {
// HasObject and ReadObjectRows share this text. It has no ORDER BY, so when several rows carry one
// key their order is left to SQLite.
constexpr const char* kSelectObject = "SELECT * FROM TbEboardHistory WHERE FObjID=?;";

// An empty packet is stored as NULL, not as a zero-length blob. ReadRows and ReadRangePackets pass
// over such a row, so it can be counted or deleted but does not come back as a record.
void BindPacket(CSQLite3Statement& statement, int index, const std::vector<uint8_t>& packet) {
  if (packet.empty()) {
    statement.bindNull(index);
  } else {
    statement.bind(index, packet.data(), static_cast<int>(packet.size()));
  }
}
}  // namespace

EboardHistoryDB::EboardHistoryDB() = default;

EboardHistoryDB::~EboardHistoryDB() { Close(); }

// Gives 1 for an empty path, -1 when a database is already open or any step throws, and 0 on
// success. A second Open needs a Close first.
int EboardHistoryDB::Open(const std::u16string& path, const std::string& key) {
  if (path.empty()) return 1;
  path_ = path;
  if (db_) return -1;
  try {
    db_ = std::make_unique<CSQLite3DB>();
    db_->setBusyTimeout(CSQLite3DB::kDefaultBusyTimeoutMs);
    db_->open(path.c_str(), key.c_str());
    db_->execDML(kCreateHistory);
    db_->execDML(kCreateInfo);
    // This transaction stays open after Open returns, so later writes collect in it until Commit,
    // Checkpoint or Close. SQLite does not nest BEGIN, so calling Begin straight after Open gives
    // 2.
    db_->execDML("BEGIN TRANSACTION;");
  } catch (const CSQLite3Exception&) {
    // A null db_ is how the other methods recognise a closed store and answer 5, so a half-opened
    // connection must not stay here. Dropping it also lets Open be tried again.
    db_.reset();
    return -1;
  }
  opened_ = true;
  return 0;
}

int EboardHistoryDB::Begin() {
  if (!db_) return 5;
  try {
    db_->execDML("BEGIN TRANSACTION;");
  } catch (const CSQLite3Exception&) {
    return 2;
  }
  return 0;
}

// Ends the running transaction without starting another. Until the next Begin, SQLite commits each
// write on its own. Without an open transaction the statement fails and the result is 2.
int EboardHistoryDB::Commit() {
  if (!db_) return 5;
  try {
    db_->execDML("COMMIT TRANSACTION;");
  } catch (const CSQLite3Exception&) {
    return 2;
  }
  return 0;
}

// Begin runs even when the commit failed: if there was simply no transaction to commit, one is
// open afterwards. The commit's error wins over Begin's, since it tells the caller that the
// pending writes were not confirmed.
int EboardHistoryDB::Checkpoint() {
  const int committed = Commit();
  const int begun = Begin();
  return committed != 0 ? committed : begun;
}

// Commits first, because SQLite rolls back a transaction still open when its connection closes.
// The results of the commit and the close are dropped. A repeated call finds db_ null and does
// nothing more, which lets the destructor call it after an explicit Close.
void EboardHistoryDB::Close() {
  if (db_) {
    Commit();
    try {
      db_->close();
    } catch (const CSQLite3Exception&) {
    }
    db_.reset();
  }
  opened_ = false;
}

int EboardHistoryDB::Insert(const EboardHistoryRecord& record) {
  if (!db_) return 5;
  if (record.FCanvasID.empty() || record.FViewID.empty()) return 1;
  try {
    // The first column gets NULL instead of record.PKID, so the caller's PKID is ignored and is
    // not filled in afterwards. To learn a row's id, read the row back.
    CSQLite3Statement statement = db_->compileStatement(
        "INSERT OR REPLACE INTO TbEboardHistory VALUES (NULL, ?, ?, ?, ?, ?);");
    statement.bind(1, record.FServerPktID);
    statement.bind(2, record.FCanvasID.c_str());
    statement.bind(3, record.FViewID.c_str());
    // An empty key becomes NULL, which is what the IS NOT NULL test in DeleteViewObjects looks at:
    // rows without a key outlive the clearing of their view.
    if (record.FObjID.empty()) {
      statement.bindNull(4);
    } else {
      statement.bind(4, record.FObjID.c_str());
    }
    BindPacket(statement, 5, record.packet);
    return statement.execDML() == 1 ? 0 : -1;
  } catch (const CSQLite3Exception&) {
    return 2;
  }
}

int EboardHistoryDB::DeleteWhere(const char* column, const std::string& value) {
  if (!db_) return 5;
  if (value.empty()) return 1;
  try {
    // A column name cannot be a bound parameter, so it is joined into the text. Pass only fixed
    // names, as the three callers do; the value itself is bound.
    const std::string sql = std::string("DELETE FROM TbEboardHistory WHERE ") + column + "=?;";
    CSQLite3Statement statement = db_->compileStatement(sql.c_str());
    statement.bind(1, value.c_str());
    return statement.execDML();
  } catch (const CSQLite3Exception&) {
    return 2;
  }
}

// 0 when rows were deleted; an empty id deletes nothing and is no success.
int EboardHistoryDB::DeleteByCanvas(const std::string& canvas) {
  return !canvas.empty() && DeleteWhere("FCanvasID", canvas) > 0 ? 0 : -1;
}
int EboardHistoryDB::DeleteByView(const std::string& view) {
  return !view.empty() && DeleteWhere("FViewID", view) > 0 ? 0 : -1;
}
int EboardHistoryDB::DeleteByObject(const std::string& key) {
  return !key.empty() && DeleteWhere("FObjID", key) > 0 ? 0 : -1;
}

// Canvas and view must both match. Gives 0 when at least one row went and -1 when none matched, so
// -1 on an already empty view is not a database error.
int EboardHistoryDB::DeleteViewObjects(const std::string& canvas, const std::string& view) {
  if (!db_) return 5;
  if (canvas.empty() || view.empty()) return 1;
  try {
    CSQLite3Statement statement = db_->compileStatement(
        "DELETE FROM TbEboardHistory WHERE FCanvasID=? AND FViewID=? AND FObjID IS NOT NULL;");
    statement.bind(1, canvas.c_str());
    statement.bind(2, view.c_str());
    return statement.execDML() > 0 ? 0 : -1;
  } catch (const CSQLite3Exception&) {
    return 2;
  }
}

// A closed store, an empty key and a database error also give false, so false does not prove the
// object is absent. A row without a packet counts here, although ReadObject answers 3 for it.
bool EboardHistoryDB::HasObject(const std::string& key) {
  if (!db_ || key.empty()) return false;
  try {
    CSQLite3Statement statement = db_->compileStatement(kSelectObject);
    statement.bind(1, key.c_str());
    CSQLite3Query query = statement.execQuery();
    return !query.eof();
  } catch (const CSQLite3Exception&) {
    return false;
  }
}

// The where text must hold exactly one placeholder, which becomes parameter 5 after the four SET
// values. FObjID is not among the columns set, so a row keeps its key. Callers check db_ first. 0
// means exactly one row changed; no match gives -1.
int EboardHistoryDB::Update(const EboardHistoryRecord& record, const char* where, bool by_id) {
  try {
    const std::string sql =
        std::string(
            "UPDATE TbEboardHistory SET FServerPktID=?, FCanvasID=?, FViewID=?, FPacket=? WHERE ") +
        where;
    CSQLite3Statement statement = db_->compileStatement(sql.c_str());
    statement.bind(1, record.FServerPktID);
    statement.bind(2, record.FCanvasID.c_str());
    statement.bind(3, record.FViewID.c_str());
    BindPacket(statement, 4, record.packet);
    if (by_id) {
      statement.bind(5, static_cast<int64_t>(static_cast<uint32_t>(record.PKID)));
    } else {
      statement.bind(5, record.FObjID.c_str());
    }
    return statement.execDML() == 1 ? 0 : -1;
  } catch (const CSQLite3Exception&) {
    return 2;
  }
}

int EboardHistoryDB::UpdateByObject(const EboardHistoryRecord& record) {
  if (!db_) return 5;
  if (record.FObjID.empty()) return 1;
  return Update(record, "FObjID=?", false);
}

// Reaches a single row even where several share one FObjID, as the parts of a picture do. The PKID
// has to come from a row read earlier, because Insert does not report it.
int EboardHistoryDB::UpdateById(const EboardHistoryRecord& record) {
  if (!db_) return 5;
  if (record.PKID <= 0) return 1;
  return Update(record, "PKID=?", true);
}

// Fields are taken by position, so the query must be a SELECT * whose columns run PKID,
// FServerPktID, FCanvasID, FViewID, FObjID, FPacket. Rows are appended; clearing the list is the
// caller's part. A NULL key comes back as an empty string, the form Insert accepts.
void EboardHistoryDB::ReadRows(CSQLite3Query& query, std::vector<EboardHistoryRecord>* out) {
  for (; !query.eof(); query.nextRow()) {
    int length = 0;
    const unsigned char* blob = query.getBlobField(5, length);
    if (!blob || length <= 0) continue;
    EboardHistoryRecord record;
    record.PKID = query.getIntField(0, -1);
    record.FServerPktID = query.getIntField(1, -1);
    record.FCanvasID = query.getStringField(2, "");
    record.FViewID = query.getStringField(3, "");
    record.FObjID = query.getStringField(4, "");
    // The blob pointer belongs to the statement and ends with nextRow, so the bytes are copied
    // now.
    record.packet.assign(blob, blob + length);
    out->push_back(std::move(record));
  }
}

// Zero means an open end. 5 and 0 reads numbers from 5 up, 5 and 9 reads 5 to 9 inclusive, and 9
// and 5 gives -1 with the list untouched. A zero start reads the whole table in no set order, even
// when an upper end is given.
int EboardHistoryDB::ReadRange(uint32_t from, uint32_t to, std::vector<EboardHistoryRecord>* out) {
  if (!db_) return 5;
  if (from != 0 && to != 0 && to < from) return -1;
  out->clear();
  try {
    CSQLite3Statement statement;
    if (from == 0) {
      statement = db_->compileStatement("SELECT * FROM TbEboardHistory;");
    } else if (to == 0) {
      statement = db_->compileStatement(
          "SELECT * FROM TbEboardHistory WHERE FServerPktID >= ? ORDER BY FServerPktID ASC;");
      statement.bind(1, static_cast<int64_t>(from));
    } else {
      statement = db_->compileStatement(
          "SELECT * FROM TbEboardHistory WHERE FServerPktID BETWEEN ? AND ? ORDER BY FServerPktID "
          "ASC;");
      statement.bind(1, static_cast<int64_t>(from));
      statement.bind(2, static_cast<int64_t>(to));
    }
    CSQLite3Query query = statement.execQuery();
    ReadRows(query, out);
  } catch (const CSQLite3Exception&) {
    // Rows read before the error are dropped, so a failure does not pass for a short history.
    out->clear();
    return 2;
  }
  return 0;
}

// Follows the range rules of ReadRange but hands rows over one at a time without building records.
// The bytes are valid only during the callback, so a receiver that keeps them must copy. After a
// result of 2, some rows may already have been delivered.
int EboardHistoryDB::ReadRangePackets(uint32_t from, uint32_t to, const PacketRow& row) {
  if (!db_) return 5;
  if (from != 0 && to != 0 && to < from) return -1;
  try {
    CSQLite3Statement statement;
    if (from == 0) {
      statement = db_->compileStatement("SELECT PKID, FServerPktID, FPacket FROM TbEboardHistory;");
    } else if (to == 0) {
      statement = db_->compileStatement(
          "SELECT PKID, FServerPktID, FPacket FROM TbEboardHistory WHERE FServerPktID >= ? ORDER "
          "BY FServerPktID ASC;");
      statement.bind(1, static_cast<int64_t>(from));
    } else {
      statement = db_->compileStatement(
          "SELECT PKID, FServerPktID, FPacket FROM TbEboardHistory WHERE FServerPktID BETWEEN ? "
          "AND ? ORDER BY FServerPktID ASC;");
      statement.bind(1, static_cast<int64_t>(from));
      statement.bind(2, static_cast<int64_t>(to));
    }
    CSQLite3Query query = statement.execQuery();
    for (; !query.eof(); query.nextRow()) {
      int length = 0;
      const unsigned char* blob = query.getBlobField(2, length);
      if (!blob || length <= 0) continue;
      row(query.getIntField(0, -1), query.getIntField(1, -1), blob, static_cast<size_t>(length));
    }
  } catch (const CSQLite3Exception&) {
    return 2;
  }
  return 0;
}

// Gives 3 when no row with a packet has this key. The key is checked before the database, so an
// empty key gives 1 even on a closed store.
int EboardHistoryDB::ReadObjectRows(const std::string& key, std::vector<EboardHistoryRecord>* out) {
  if (key.empty()) return 1;
  if (!db_) return 5;
  out->clear();
  try {
    CSQLite3Statement statement = db_->compileStatement(kSelectObject);
    statement.bind(1, key.c_str());
    CSQLite3Query query = statement.execQuery();
    ReadRows(query, out);
  } catch (const CSQLite3Exception&) {
    out->clear();
    return 2;
  }
  return out->empty() ? 3 : 0;
}

// Takes the first row SQLite returns, which for an object kept in several rows is just one of its
// parts. On any result but 0 the output is left as it was.
int EboardHistoryDB::ReadObject(const std::string& key, EboardHistoryRecord* out) {
  std::vector<EboardHistoryRecord> rows;
  const int result = ReadObjectRows(key, &rows);
  if (result == 0) *out = std::move(rows.front());
  return result;
}

int EboardHistoryDB::WriteSessionGuid(int64_t meeting_id, const std::string& guid_text) {
  if (meeting_id <= 0 || guid_text.empty()) return 1;
  if (!db_) return 5;
  try {
    CSQLite3Statement statement =
        db_->compileStatement("INSERT OR REPLACE INTO TbEboardInfo VALUES ( ?, ?);");
    // The id is bound as decimal text, 12 as "12", and ReadSessionGuid binds the same form. Change
    // both together, or stored rows may no longer be found.
    const std::string id = std::to_string(meeting_id);
    statement.bind(1, id.c_str());
    statement.bind(2, guid_text.c_str());
    return statement.execDML() == 1 ? 0 : -1;
  } catch (const CSQLite3Exception&) {
    return 2;
  }
}

// Gives 3 when the meeting has no row; guid_text is then unchanged.
int EboardHistoryDB::ReadSessionGuid(int64_t meeting_id, std::string* guid_text) {
  if (meeting_id <= 0) return 1;
  if (!db_) return 5;
  try {
    CSQLite3Statement statement =
        db_->compileStatement("SELECT * FROM TbEboardInfo WHERE PKMID=?;");
    const std::string id = std::to_string(meeting_id);
    statement.bind(1, id.c_str());
    CSQLite3Query query = statement.execQuery();
    if (query.eof()) return 3;
    *guid_text = query.getStringField(1, "");
  } catch (const CSQLite3Exception&) {
    return 2;
  }
  return 0;
}

}  // namespace wbhost
