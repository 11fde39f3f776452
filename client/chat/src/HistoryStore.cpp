/*
 * Keeps the chat and meeting history in encrypted SQLite files: opening with table creation,
 * inserts, paged range queries and the session text of a meeting. The public methods check their
 * arguments and then share the helpers Open, InsertRow, RunRange and QueryConversationMessages,
 * which differ per table only in the SQL passed in. The caller owns the database pointer: an open
 * call fills it, the other calls use it, and CloseHistoryDatabase frees it and sets it to null.
 * Database exceptions are caught here and turned into result codes, whose values differ from
 * method to method.
 */
#include "chat/HistoryStore.h"

#include <charconv>
#include <filesystem>
#include <new>
#include <string_view>

#include "chat/HistorySql.h"
#include "storage/DamagedStores.h"
#include "storage/SQLite3.h"

namespace {

using namespace historysql;

constexpr int kBusyTimeoutMs = 60000;  // writers on other threads finish their one statement

// Kept to the byte as the message tables are (chat/HistorySql.h).
constexpr const char* kMeetingTables[] = {
    "CREATE TABLE IF NOT EXISTS main.TbMeeting (PKMID\t\tTEXT PRIMARY KEY,FCreator   TEXT,"
    "FSubject   TEXT,FSummary   TEXT,FAgenda\tTEXT,FBeginTime INTEGER,FEndTime   INTEGER,"
    "FStatus    INTEGER);",
    "CREATE TABLE IF NOT EXISTS main.TbMeetingMember (PKMID\t\tTEXT NOT NULL,PKUID\t\tTEXT NOT NULL,"
    "FPerm      INTEGER,FRole\t\tINTEGER,CONSTRAINT PK PRIMARY KEY(PKMID, PKUID));",
    "CREATE TABLE IF NOT EXISTS main.TbMeetingInfo (PKMID\t\tTEXT PRIMARY KEY,FSessGUID  TEXT);",
    "CREATE TABLE IF NOT EXISTS main.TbMeetingGroupMsg (PKID\t\tINTEGER PRIMARY KEY AUTOINCREMENT,"
    "FMID\t\tTEXT,FSender \tTEXT,FDateTime \tINTEGER,FContent \tTEXT);",
    "CREATE TABLE IF NOT EXISTS main.TbMeetingPrivateMsg (PKID       INTEGER PRIMARY KEY AUTOINCREMENT,"
    "FMID\t\tTEXT,FContact   TEXT,FSender    TEXT,FDateTime  INTEGER,FContent   TEXT);",
    "CREATE INDEX IF NOT EXISTS main.IdxMeetingGroupMsg ON TbMeetingGroupMsg(FMID, PKID);",
};

// The group and meeting ranges, bound as the contact range is.
constexpr const char* kGroupRange =
    "SELECT * FROM TbGroupHistory WHERE FGID=? AND ( FDateTime BETWEEN ? AND ? ) ORDER BY PKID DESC";
// Both ends of the time range are included. Rows come by descending PKID, that is the last
// inserted first, whatever their times, so page 1 holds the latest additions.
constexpr const char* kMeetingRange =
    "SELECT * FROM TbMeetingGroupMsg WHERE FMID=? AND ( FDateTime BETWEEN ? AND ? ) "
    "ORDER BY PKID DESC";

int Open(const std::string& key, CSQLite3DB*& db, const std::u16string& path,
         const char* const* tables, size_t tableCount) {
  // A pointer that is already set is refused and left alone, so an open database is neither leaked
  // nor replaced.
  if (db != nullptr) {
    return -1;
  }
  // SQLCipher leaves a file keyed with the empty text unencrypted: a key
  // that could not be derived must not write the history in the clear.
  if (key.empty()) {
    return -1;
  }
  db = new (std::nothrow) CSQLite3DB();
  if (db == nullptr) {
    return -1;
  }
  db->setBusyTimeout(kBusyTimeoutMs);
  try {
    storage::OpenSettingAsideDamaged(*db, std::filesystem::path(path), key.c_str(),
                                     [tables, tableCount](CSQLite3DB& opened) {
                                       // The meeting statements all carry IF NOT EXISTS, so
                                       // running them at every opening leaves the tables and rows
                                       // of an existing file as they are.
                                       for (size_t i = 0; i < tableCount; ++i) {
                                         opened.execDML(tables[i]);
                                       }
                                     });
  } catch (const CSQLite3Exception&) {
    return -1;
  }
  return 0;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

// A 64-bit integer column; `nullValue` for NULL. Values come back whole (a
// 32-bit read would cut times after 2038 and large ids).
int64_t Int64Field(const CSQLite3Query& row, const char* name, int64_t nullValue) {
  if (row.fieldIsNull(name)) {
    return nullValue;
  }
  const std::string_view text = row.getStringField(name);
  int64_t value = 0;
  // Text that does not begin with a number leaves 0, not nullValue, which stands for NULL alone.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Binds range and page and runs the statement; the caller reads the rows.
CSQLite3Query RunRange(CSQLite3Statement& statement, int64_t begin, int64_t end, int32_t pageSize,
                       int32_t pageNumber) {
  // Parameter 1, the contact or conversation id, must already be bound by the caller. Times go in
  // as decimal text; the INTEGER affinity of the time column makes SQLite compare them as numbers.
  statement.bind(2, Decimal(begin).c_str());
  statement.bind(3, Decimal(end).c_str());
  // The condition must stay the same as in RangeSql: parameters 4 and 5 exist only when the page
  // clause was appended.
  if (pageSize > 0) {
    // Pages count from 1, and this is the number of rows before the page: page 3 with 20 rows
    // gives (3 - 1) * 20 = 40. Widening to 64 bits first keeps the product from overflowing.
    statement.bind(4, (static_cast<int64_t>(pageNumber) - 1) * pageSize);
    statement.bind(5, static_cast<int64_t>(pageSize));
  }
  return statement.execQuery();
}

// A page size of 0 asks for the whole range and just ends the statement.
std::string RangeSql(const char* range, int32_t pageSize) {
  return std::string(range) + (pageSize > 0 ? kPage : ";");
}

// One message row: key (the contact, or the conversation id as decimal text),
// sender, time as decimal text, content. 0 when exactly one row was added.
int InsertRow(CSQLite3DB* db, const char* sql, const std::string& key, const std::string& sender,
              int64_t time, const std::string& content) {
  if (db == nullptr) {
    return -1;
  }
  try {
    CSQLite3Statement statement = db->compileStatement(sql);
    // The values are bound and not pasted into the SQL, so quotes in a message need no escaping.
    statement.bind(1, key.c_str());
    statement.bind(2, sender.c_str());
    statement.bind(3, Decimal(time).c_str());
    statement.bind(4, content.c_str());
    return statement.execDML() == 1 ? 0 : -1;
  } catch (const CSQLite3Exception&) {
    return -1;
  }
}

int InsertConversationMessage(CSQLite3DB* db, const char* sql, const GroupMessageRecord& record) {
  // The id is stored as decimal text and looked up the same way in QueryConversationMessages; the
  // two must stay alike or the rows are not found.
  return InsertRow(db, sql, Decimal(record.conversationId), record.sender, record.time, record.content);
}

// Shared by the group and the meeting query; idColumn names the column that holds the conversation
// id in the table of the given range. Rows are appended to out, which is not cleared here, and
// those read before an exception stay in it along with the result 2.
int QueryConversationMessages(const char* range, const char* idColumn, const GroupMessageQuery& query,
                              CSQLite3DB*& db, std::list<GroupMessageRecord>& out) {
  if (db == nullptr) {
    return -1;
  }
  if (query.pageSize < 0) {
    return 0;
  }
  try {
    CSQLite3Statement statement = db->compileStatement(RangeSql(range, query.pageSize).c_str());
    statement.bind(1, Decimal(query.conversationId).c_str());
    CSQLite3Query rows = RunRange(statement, query.begin, query.end, query.pageSize, query.pageNumber);
    for (; !rows.eof(); rows.nextRow()) {
      GroupMessageRecord record;
      record.id = static_cast<int32_t>(Int64Field(rows, "PKID", -1));
      record.conversationId = Int64Field(rows, idColumn, -1);
      record.sender = rows.getStringField("FSender");
      record.time = Int64Field(rows, "FDateTime", 0);
      record.content = rows.getStringField("FContent");
      out.push_back(std::move(record));
    }
  } catch (const CSQLite3Exception&) {
    return 2;
  }
  return 0;
}

}  // namespace

int HistoryStore::OpenMessageDatabase(const std::string& key, CSQLite3DB*& db, const std::u16string& path) {
  return Open(key, db, path, kMessageTables, std::size(kMessageTables));
}

// When opening throws, Open leaves the allocated object in db. It is closed here so that the
// caller gets null back and can try again. If db was set on entry, the failure only means that it
// was already open, and it must not be closed.
int HistoryStore::OpenMeetingDatabase(const std::string& key, CSQLite3DB*& db, const std::u16string& path) {
  const bool wasNull = db == nullptr;
  const int result = Open(key, db, path, kMeetingTables, std::size(kMeetingTables));
  if (result != 0 && wasNull) {
    CloseHistoryDatabase(db);
  }
  return result;
}

// Does nothing for null, so it can be called twice. Resetting the pointer is what allows the next
// opening, as Open refuses one that is set.
void HistoryStore::CloseHistoryDatabase(CSQLite3DB*& db) {
  if (db == nullptr) {
    return;
  }
  try {
    db->close();
  } catch (const CSQLite3Exception&) {
    // The handle is released by the destructor in any case.
  }
  delete db;
  db = nullptr;
}

int HistoryStore::InsertContactMessage(CSQLite3DB*& db, const ContactMessageRecord& record) {
  if (db == nullptr) {
    return -1;
  }
  // Result 1 marks a record that is refused before the database is touched. The sender may be
  // empty here, while group and meeting messages need one.
  if (record.contact.empty() || record.content.empty()) {
    return 1;
  }
  return InsertRow(db, kContactInsert, record.contact,
                   record.sender, record.time, record.content);
}

int HistoryStore::InsertGroupMessage(CSQLite3DB*& db, const GroupMessageRecord& record) {
  // The record is checked before the handle, so a bad record gives 1 even when db is null; a null
  // db with a good record gives -1 from InsertRow.
  if (record.conversationId < 0 || record.sender.empty() || record.content.empty()) {
    return 1;
  }
  return InsertConversationMessage(db, "INSERT INTO TbGroupHistory VALUES (NULL, ?, ?, ?, ?);", record);
}

int HistoryStore::InsertMeetingMessage(CSQLite3DB*& db, const GroupMessageRecord& record) {
  if (record.conversationId <= 0 || record.sender.empty() || record.content.empty()) {
    return 1;
  }
  // NULL lets AUTOINCREMENT choose a new PKID, the table's only unique column, so REPLACE finds no
  // row to replace and each call adds one.
  return InsertConversationMessage(db, "INSERT OR REPLACE INTO TbMeetingGroupMsg VALUES (NULL, ?, ?, ?, ?);",
                                   record);
}

int HistoryStore::QueryContactMessages(const ContactMessageQuery& query, CSQLite3DB*& db,
                                       std::list<ContactMessageRecord>& out) {
  if (db == nullptr) {
    return -1;
  }
  if (query.contact.empty()) {
    return 1;
  }
  // Cleared only after the first two checks: with a null db or an empty contact the caller's list
  // keeps its contents, while from here on it holds only rows of this query, possibly a part of
  // them if reading fails with 2.
  out.clear();
  if (query.pageSize < 0) {
    return -1;
  }
  try {
    CSQLite3Statement statement = db->compileStatement(RangeSql(kContactRange, query.pageSize).c_str());
    statement.bind(1, query.contact.c_str());
    CSQLite3Query rows = RunRange(statement, query.begin, query.end, query.pageSize, query.pageNumber);
    for (; !rows.eof(); rows.nextRow()) {
      ContactMessageRecord record;
      record.id = rows.fieldIsNull(0) ? -1 : rows.getIntField(0);
      record.contact = rows.getStringField("FContact");
      record.sender = rows.getStringField("FSender");
      record.time = Int64Field(rows, "FDateTime", 0);
      record.content = rows.getStringField("FContent");
      out.push_back(std::move(record));
    }
  } catch (const CSQLite3Exception&) {
    return 2;
  }
  return 0;
}

int HistoryStore::QueryGroupMessages(const GroupMessageQuery& query, CSQLite3DB*& db,
                                     std::list<GroupMessageRecord>& out) {
  if (query.conversationId <= 0) {
    return 1;
  }
  return QueryConversationMessages(kGroupRange, "FGID", query, db, out);
}

int HistoryStore::QueryMeetingMessages(const GroupMessageQuery& query, CSQLite3DB*& db,
                                       std::list<GroupMessageRecord>& out) {
  // The number goes through meeting::MID so that its own test decides what a valid meeting id is.
  if (!meeting::MID(query.conversationId)) {
    return 1;
  }
  return QueryConversationMessages(kMeetingRange, "FMID", query, db, out);
}

// PKMID is the primary key, so a meeting has one row and saving again replaces its session text.
int HistoryStore::SaveMeetingSession(CSQLite3DB*& db, const meeting::MID& mid, const std::string& guid) {
  if (!mid || guid.empty()) {
    return 1;
  }
  if (db == nullptr) {
    return 2;
  }
  try {
    CSQLite3Statement statement = db->compileStatement("INSERT OR REPLACE INTO TbMeetingInfo VALUES ( ?, ?);");
    statement.bind(1, mid.ToString().c_str());
    statement.bind(2, guid.c_str());
    // SQLite does not count the row that REPLACE removes, so one changed row is right for a first
    // save and for a later one.
    return statement.execDML() == 1 ? 0 : -1;
  } catch (...) {
    return 2;
  }
}

// guid is written only when the result is 0. The other codes are 1 for an invalid id, 5 for a null
// db, 3 when the meeting has no saved session and 2 for a database error.
int HistoryStore::LoadMeetingSession(CSQLite3DB*& db, const meeting::MID& mid, std::string& guid) {
  if (!mid) {
    return 1;
  }
  if (db == nullptr) {
    return 5;
  }
  try {
    CSQLite3Statement statement = db->compileStatement("SELECT * FROM TbMeetingInfo WHERE PKMID=?;");
    statement.bind(1, mid.ToString().c_str());
    CSQLite3Query rows = statement.execQuery();
    if (rows.eof()) {
      return 3;
    }
    guid = rows.getStringField("FSessGUID");
  } catch (const CSQLite3Exception&) {
    return 2;
  }
  return 0;
}
