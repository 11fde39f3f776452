/*
 * Runs one prepared statement as often as needed, with new parameter values between runs. Callers
 * bind values, then call execDML for changes or execQuery for rows; execDML resets the statement
 * itself, while after execQuery the caller calls reset before binding again. The object owns the
 * statement, and a cursor from execQuery only borrows it, so this object must outlive that cursor.
 */
#include "storage/SQLite3Statement.h"

#include <sqlite3.h>

#include <utility>

#include "Errors.h"
#include "storage/SQLite3Exception.h"

using namespace storage_errors;

CSQLite3Statement::CSQLite3Statement() : m_pDB(nullptr), m_pStatement(nullptr) {}

CSQLite3Statement::CSQLite3Statement(sqlite3* db, sqlite3_stmt* statement)
    : m_pDB(db), m_pStatement(statement) {}

CSQLite3Statement::CSQLite3Statement(CSQLite3Statement&& other) noexcept
    : m_pDB(other.m_pDB), m_pStatement(std::exchange(other.m_pStatement, nullptr)) {}

CSQLite3Statement& CSQLite3Statement::operator=(CSQLite3Statement&& other) noexcept {
  if (this == &other) return *this;
  try {
    // Releases the statement held so far before its pointer is replaced; nothing may escape a
    // noexcept operator.
    finalize();
  } catch (const CSQLite3Exception&) {
  }
  m_pDB = other.m_pDB;
  m_pStatement = std::exchange(other.m_pStatement, nullptr);
  return *this;
}

CSQLite3Statement::~CSQLite3Statement() {
  try {
    finalize();
  } catch (const CSQLite3Exception&) {
  }
}

void CSQLite3Statement::checkDB() const {
  if (!m_pDB) throw CSQLite3Exception(kWrapperErrorCode, kNotOpen);
}

void CSQLite3Statement::checkStatement() const {
  if (!m_pStatement) throw CSQLite3Exception(kWrapperErrorCode, kNullStatement);
}

void CSQLite3Statement::bind(int index, const char* value) {
  checkStatement();
  // The length -1 makes SQLite read up to the terminating zero, and SQLITE_TRANSIENT makes it copy
  // the text, so the caller's buffer may go away after the call. A null value binds NULL.
  // Parameter indexes start at 1.
  int rc = sqlite3_bind_text(m_pStatement, index, value, -1, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, "Error binding string param");
}

void CSQLite3Statement::bind(int index, int value) {
  checkStatement();
  int rc = sqlite3_bind_int(m_pStatement, index, value);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, "Error binding int param");
}

void CSQLite3Statement::bind(int index, int64_t value) {
  checkStatement();
  int rc = sqlite3_bind_int64(m_pStatement, index, value);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, "Error binding int64 param");
}

void CSQLite3Statement::bind(int index, double value) {
  checkStatement();
  int rc = sqlite3_bind_double(m_pStatement, index, value);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, "Error binding double param");
}

void CSQLite3Statement::bind(int index, const unsigned char* blob, int length) {
  checkStatement();
  // The explicit length lets the blob contain zero bytes, and SQLite takes its own copy here too.
  int rc = sqlite3_bind_blob(m_pStatement, index, blob, length, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, "Error binding blob param");
}

void CSQLite3Statement::bindNull(int index) {
  checkStatement();
  int rc = sqlite3_bind_null(m_pStatement, index);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, "Error binding NULL param");
}

int CSQLite3Statement::execDML() {
  checkDB();
  checkStatement();
  int rc = sqlite3_step(m_pStatement);
  if (rc == SQLITE_DONE) {
    // SQLite counts the rows of the latest insert, update or delete on the connection, so a
    // statement of another kind does not set this number anew.
    int changes = sqlite3_changes(m_pDB);
    rc = sqlite3_reset(m_pStatement);
    if (rc != SQLITE_OK) throw CSQLite3Exception(rc, ConnectionErrorText(m_pDB));
    return changes;
  }
  // The reset makes the statement ready for another run and normally repeats the step's error. If
  // a statement returned a row instead, reset gives SQLITE_OK and the exception carries
  // SQLITE_ROW, 100.
  int resetRc = sqlite3_reset(m_pStatement);
  throw CSQLite3Exception(resetRc != SQLITE_OK ? resetRc : rc, ConnectionErrorText(m_pDB));
}

CSQLite3Query CSQLite3Statement::execQuery() {
  checkDB();
  checkStatement();
  int rc = sqlite3_step(m_pStatement);
  // The first step has already been made, so the cursor starts on the first row or at its end. The
  // last argument, false, keeps ownership here.
  if (rc == SQLITE_DONE) return CSQLite3Query(m_pDB, m_pStatement, true, false);
  if (rc == SQLITE_ROW) return CSQLite3Query(m_pDB, m_pStatement, false, false);
  int resetRc = sqlite3_reset(m_pStatement);
  throw CSQLite3Exception(resetRc != SQLITE_OK ? resetRc : rc, ConnectionErrorText(m_pDB));
}

// Bound values survive a reset, so only the parameters that change need binding again.
void CSQLite3Statement::reset() {
  if (!m_pStatement) return;
  int rc = sqlite3_reset(m_pStatement);
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, ConnectionErrorText(m_pDB));
}

void CSQLite3Statement::finalize() {
  if (!m_pStatement) return;
  // Clearing the pointer first means the destructor finds nothing left to release, even when this
  // throws.
  int rc = sqlite3_finalize(std::exchange(m_pStatement, nullptr));
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, ConnectionErrorText(m_pDB));
}
