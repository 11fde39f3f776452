// The local chat history of one account: "message.db" (one-to-one and group
// chat) and "meeting.db" (meeting chat and each meeting's session GUID) in
// the account's data folder, both encrypted with the account's database key.
//
// Stateless operations: a caller opens a database, runs one insert, query or
// session operation on it, and closes it again whatever the results were:
//
//   CSQLite3DB* db = nullptr;
//   if (HistoryStore::OpenMessageDatabase(key, db, folder + u"/message.db") == 0) {
//     HistoryStore::InsertContactMessage(db, record);
//   }
//   HistoryStore::CloseHistoryDatabase(db);
//
// Every outcome is a result code; nothing is shown or logged.
//
// Threads: no state and no lock. Each operation runs on the calling thread
// through its own connection (the parse thread writes received messages, the
// send workers sent ones, the UI thread reads); connections wait for each
// other through SQLite's file locks for up to 60 s.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "im/Types.h"

class CSQLite3DB;

struct ContactMessageRecord {
  int32_t id = -1;       // row number; a higher one is a later insert
  std::string contact;   // the peer's bare JID
  std::string sender;    // the peer's bare JID (received) or the own id (sent)
  int64_t time = 0;      // seconds since 1970 UTC
  std::string content;   // chat markup, UTF-8
};

struct GroupMessageRecord {
  int32_t id = -1;
  int64_t conversationId = -1;  // the group id, or the meeting id for meeting chat
  std::string sender;
  int64_t time = 0;
  std::string content;
};

// Messages whose time lies in [begin, end], newest first. A page size of 0
// selects the whole range; n > 0 selects page `pageNumber` (from 1) of n rows.
struct ContactMessageQuery {
  std::string contact;
  int64_t begin = 0;
  int64_t end = 0;
  int32_t pageSize = 0;
  int32_t pageNumber = 1;
};

struct GroupMessageQuery {
  int64_t conversationId = 0;
  int64_t begin = 0;
  int64_t end = 0;
  int32_t pageSize = 0;
  int32_t pageNumber = 1;
};

class HistoryStore {
 public:
  // Open and ensure the tables. 0 opened; -1 when `db` is not null on entry
  // or the key is empty (nothing is done), or on a database error. On failure the message database
  // leaves its object in `db` for the close; the meeting database deletes it.
  static int OpenMessageDatabase(const std::string& key, CSQLite3DB*& db, const std::u16string& path);
  static int OpenMeetingDatabase(const std::string& key, CSQLite3DB*& db, const std::u16string& path);
  // Closes and deletes the database and sets `db` to null; nothing for null.
  static void CloseHistoryDatabase(CSQLite3DB*& db);

  // 0 one row added; 1 the record is refused (contact or content empty); -1
  // no database, not exactly one row changed, or a database error.
  static int InsertContactMessage(CSQLite3DB*& db, const ContactMessageRecord& record);
  // 1: group id negative, or sender or content empty.
  static int InsertGroupMessage(CSQLite3DB*& db, const GroupMessageRecord& record);
  // 1: meeting id zero or negative, or sender or content empty.
  static int InsertMeetingMessage(CSQLite3DB*& db, const GroupMessageRecord& record);

  // Replaces `out` with the page. 0 read; 1 contact empty; -1 no database or
  // a negative page size; 2 a database error (rows read before it stay).
  static int QueryContactMessages(const ContactMessageQuery& query, CSQLite3DB*& db,
                                  std::list<ContactMessageRecord>& out);
  // Append the page to `out`. 0 read (also for a negative page size, which
  // reads nothing); 1 group id zero or negative / meeting id not valid; 2 a
  // database error; -1 no database.
  static int QueryGroupMessages(const GroupMessageQuery& query, CSQLite3DB*& db,
                                std::list<GroupMessageRecord>& out);
  static int QueryMeetingMessages(const GroupMessageQuery& query, CSQLite3DB*& db,
                                  std::list<GroupMessageRecord>& out);

  // 0 written (a second save for a meeting replaces the first); 1 meeting id
  // not valid or GUID empty; -1 not exactly one row changed; 2 any error.
  static int SaveMeetingSession(CSQLite3DB*& db, const meeting::MID& mid, const std::string& guid);
  // 0 found and `guid` set; 1 meeting id not valid; 5 no database; 3 no row
  // (`guid` unchanged); 2 a database error.
  static int LoadMeetingSession(CSQLite3DB*& db, const meeting::MID& mid, std::string& guid);
};
