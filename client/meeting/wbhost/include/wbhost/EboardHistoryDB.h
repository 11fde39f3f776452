// One meeting's whiteboard history store, "simple.db", in the meeting's
// whiteboard folder.
//
// The store keeps, as far as it can, one row per drawing object in its latest
// state plus the records that have no object (page and canvas operations);
// RecordIntoHistory (HistoryFolding.h) edits it that way. The two table
// statements are the file's format and are run exactly as written.
//
// Result codes: 0 done, 1 an argument is empty, 2 a database error was
// caught, 3 nothing found, 5 the store is not open, -1 any other failure.
//
// A store is used by one thread at a time (the history manager's store lock).
// It keeps one open transaction; Commit ends it and opens the next, so what
// was written up to a commit survives a crash of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CSQLite3DB;
class CSQLite3Query;

namespace wbhost {

struct EboardHistoryRecord {
  int32_t PKID = -1;
  int32_t FServerPktID = -1;
  std::string FCanvasID;
  std::string FViewID;
  std::string FObjID;
  std::vector<uint8_t> packet;
};

class EboardHistoryDB {
 public:
  static constexpr const char* kFileName = "simple.db";
  static constexpr const char* kCreateHistory =
      "CREATE TABLE IF NOT EXISTS main.TbEboardHistory (PKID\t\t\tINTEGER PRIMARY KEY "
      "AUTOINCREMENT,FServerPktID   INTEGER,FCanvasID      TEXT,FViewID\t\tTEXT,FObjID         "
      "TEXT,FPacket        BLOB);";
  static constexpr const char* kCreateInfo =
      "CREATE TABLE IF NOT EXISTS main.TbEboardInfo (PKMID\t\tTEXT PRIMARY KEY,FSessGUID  TEXT);";

  EboardHistoryDB();
  ~EboardHistoryDB();  // closes (and so commits) an open store
  EboardHistoryDB(const EboardHistoryDB&) = delete;
  EboardHistoryDB& operator=(const EboardHistoryDB&) = delete;

  // Opens or creates the file with the key (busy time-out 60 s), creates the
  // tables and begins the store's transaction.
  int Open(const std::u16string& path, const std::string& key);
  bool opened() const { return opened_; }
  const std::u16string& path() const { return path_; }
  int Begin();
  int Commit();
  // Commits what is pending and begins the next transaction.
  int Checkpoint();
  void Close();

  int Insert(const EboardHistoryRecord& record);
  int DeleteByCanvas(const std::string& canvas);
  int DeleteByView(const std::string& view);
  int DeleteByObject(const std::string& key);
  // Every row of the view whose object key is not NULL.
  int DeleteViewObjects(const std::string& canvas, const std::string& view);
  bool HasObject(const std::string& key);
  int UpdateByObject(const EboardHistoryRecord& record);
  int UpdateById(const EboardHistoryRecord& record);
  // from 0: every row in PKID order (to ignored); else by server number from
  // `from` (to 0: no upper bound), ascending; to below from gives -1.
  int ReadRange(uint32_t from, uint32_t to, std::vector<EboardHistoryRecord>* out);
  // The same rows, only their PKID, number and record, each handed to
  // `row` (the bytes are valid for the call): what a history replay needs,
  // without the text columns.
  using PacketRow =
      std::function<void(int32_t pkid, int32_t number, const uint8_t* bytes, size_t size)>;
  int ReadRangePackets(uint32_t from, uint32_t to, const PacketRow& row);
  int ReadObject(const std::string& key, EboardHistoryRecord* out);
  int ReadObjectRows(const std::string& key, std::vector<EboardHistoryRecord>* out);
  int WriteSessionGuid(int64_t meeting_id, const std::string& guid_text);
  int ReadSessionGuid(int64_t meeting_id, std::string* guid_text);

 private:
  int DeleteWhere(const char* column, const std::string& value);
  int Update(const EboardHistoryRecord& record, const char* where, bool by_id);
  // Rows of a cursor; rows without a packet are left out.
  static void ReadRows(CSQLite3Query& query, std::vector<EboardHistoryRecord>* out);

  bool opened_ = false;
  std::unique_ptr<CSQLite3DB> db_;
  std::u16string path_;
};

}  // namespace wbhost
