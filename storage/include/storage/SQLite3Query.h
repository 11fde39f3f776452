// A forward-only cursor over one prepared statement.
//
// A cursor from CSQLite3DB::execQuery owns its statement and finalizes it;
// one from CSQLite3Statement::execQuery shares the statement object's
// statement and leaves it alone. Moving a cursor hands its statement to the
// target and leaves the source holding none. Texts and bytes returned belong
// to SQLite and stay valid until the cursor moves or is finalized.
// A cursor is used by one thread at a time, like its connection.
#pragma once

struct sqlite3;
struct sqlite3_stmt;

class CSQLite3Query {
 public:
  CSQLite3Query();
  CSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement);
  CSQLite3Query(CSQLite3Query&& other) noexcept;
  CSQLite3Query& operator=(CSQLite3Query&& other) noexcept;
  CSQLite3Query(const CSQLite3Query&) = delete;
  CSQLite3Query& operator=(const CSQLite3Query&) = delete;
  virtual ~CSQLite3Query();

  int numFields() const;
  int fieldIndex(const char* name) const;
  const char* fieldName(int index) const;
  const char* fieldDeclType(int index) const;
  int fieldDataType(int index) const;  // 5 is NULL

  const char* fieldValue(int index) const;
  const char* fieldValue(const char* name) const;

  int getIntField(int index, int nullValue = 0) const;
  int getIntField(const char* name, int nullValue = 0) const;
  double getFloatField(int index, double nullValue = 0.0) const;
  double getFloatField(const char* name, double nullValue = 0.0) const;
  const char* getStringField(int index, const char* nullValue = "") const;
  const char* getStringField(const char* name, const char* nullValue = "") const;
  const unsigned char* getBlobField(int index, int& length) const;
  const unsigned char* getBlobField(const char* name, int& length) const;

  bool fieldIsNull(int index) const;
  bool fieldIsNull(const char* name) const;

  bool eof() const;
  void nextRow();
  void finalize();

 private:
  void checkStatement() const;
  void checkIndex(int index) const;
  // Ends the hold on the statement after a failed step and throws.
  [[noreturn]] void failStep(int stepCode);

  sqlite3* m_pDB;
  sqlite3_stmt* m_pStatement;
  bool m_eof;
  int m_numColumns;
  bool m_ownsStatement;
};
