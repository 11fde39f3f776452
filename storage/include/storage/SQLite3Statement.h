// A prepared statement with bound parameters, made by
// CSQLite3DB::compileStatement.
//
// Parameter indexes are 1-based. Bindings stay on the statement after
// execDML (only the step state is reset), so a caller rebinds what changes and
// runs it again; after reading a cursor from execQuery the caller calls
// reset() before the next run. Moving hands the statement to the target.
#pragma once

#include <cstdint>

#include "storage/SQLite3Query.h"

struct sqlite3;
struct sqlite3_stmt;

class CSQLite3Statement {
 public:
  CSQLite3Statement();
  CSQLite3Statement(sqlite3* db, sqlite3_stmt* statement);
  CSQLite3Statement(CSQLite3Statement&& other) noexcept;
  CSQLite3Statement& operator=(CSQLite3Statement&& other) noexcept;
  CSQLite3Statement(const CSQLite3Statement&) = delete;
  CSQLite3Statement& operator=(const CSQLite3Statement&) = delete;
  virtual ~CSQLite3Statement();

  void bind(int index, const char* value);  // SQLite copies the text
  void bind(int index, int value);
  void bind(int index, int64_t value);
  void bind(int index, double value);
  void bind(int index, const unsigned char* blob, int length);  // SQLite copies the bytes
  void bindNull(int index);

  int execDML();
  CSQLite3Query execQuery();  // the cursor shares this statement
  void reset();
  void finalize();

 private:
  void checkDB() const;
  void checkStatement() const;

  sqlite3* m_pDB;
  sqlite3_stmt* m_pStatement;
};
