/*
 * Gives forward-only access to the rows of a statement that has already been stepped once; the eof
 * flag passed in records what that step found. Callers read the fields of the current row, then
 * call nextRow until eof. Field access first checks the statement and the column, and throws the
 * wrapper's own error when either is bad. The ownership flag decides whether the cursor finalizes
 * the statement or merely borrows it from a CSQLite3Statement.
 */
#include "storage/SQLite3Query.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "Errors.h"
#include "storage/SQLite3Exception.h"

using namespace storage_errors;

CSQLite3Query::CSQLite3Query()
    : m_pDB(nullptr), m_pStatement(nullptr), m_eof(true), m_numColumns(0), m_ownsStatement(false) {}

// The column count is taken once here and bounds later index checks; a null statement counts as 0
// columns.
CSQLite3Query::CSQLite3Query(sqlite3* db, sqlite3_stmt* statement, bool eof, bool ownsStatement)
    : m_pDB(db),
      m_pStatement(statement),
      m_eof(eof),
      m_numColumns(statement ? sqlite3_column_count(statement) : 0),
      m_ownsStatement(ownsStatement) {}

// The source keeps its other values but loses the statement, so its checks throw and its
// destructor releases nothing.
CSQLite3Query::CSQLite3Query(CSQLite3Query&& other) noexcept
    : m_pDB(other.m_pDB),
      m_pStatement(std::exchange(other.m_pStatement, nullptr)),
      m_eof(other.m_eof),
      m_numColumns(other.m_numColumns),
      m_ownsStatement(other.m_ownsStatement) {}

CSQLite3Query& CSQLite3Query::operator=(CSQLite3Query&& other) noexcept {
  if (this == &other) return *this;
  try {
    // The old statement must be released before its pointer is overwritten, or an owned one would
    // leak. The catch is needed because the operator is noexcept, and an escaping exception would
    // end the program.
    finalize();
  } catch (const CSQLite3Exception&) {
    // The old statement is gone either way; its error is of no use here.
  }
  m_pDB = other.m_pDB;
  m_pStatement = std::exchange(other.m_pStatement, nullptr);
  m_eof = other.m_eof;
  m_numColumns = other.m_numColumns;
  m_ownsStatement = other.m_ownsStatement;
  return *this;
}

CSQLite3Query::~CSQLite3Query() {
  // Destructors are noexcept by default, so an error from finalize must be swallowed here.
  try {
    finalize();
  } catch (const CSQLite3Exception&) {
  }
}

void CSQLite3Query::checkStatement() const {
  if (!m_pStatement) throw CSQLite3Exception(kWrapperErrorCode, kNullStatement);
}

void CSQLite3Query::checkIndex(int index) const {
  checkStatement();
  // With two columns, 0 and 1 pass while -1 and 2 throw; with no columns every index is refused.
  if (index < 0 || index > m_numColumns - 1) {
    throw CSQLite3Exception(kWrapperErrorCode, kBadFieldIndex);
  }
}

int CSQLite3Query::numFields() const {
  checkStatement();
  return m_numColumns;
}

int CSQLite3Query::fieldIndex(const char* name) const {
  checkStatement();
  if (name) {
    // The comparison is case-sensitive, and when two columns share a name the leftmost one wins.
    for (int i = 0; i < m_numColumns; ++i) {
      const char* column = sqlite3_column_name(m_pStatement, i);
      if (column && std::strcmp(column, name) == 0) return i;
    }
  }
  throw CSQLite3Exception(kWrapperErrorCode, kBadFieldName);
}

const char* CSQLite3Query::fieldName(int index) const {
  checkIndex(index);
  return sqlite3_column_name(m_pStatement, index);
}

// SQLite returns null here for a column that is an expression rather than a plain table column.
const char* CSQLite3Query::fieldDeclType(int index) const {
  checkIndex(index);
  return sqlite3_column_decltype(m_pStatement, index);
}

int CSQLite3Query::fieldDataType(int index) const {
  checkIndex(index);
  return sqlite3_column_type(m_pStatement, index);
}

// An SQL NULL comes back as a null pointer. The text belongs to the statement and is valid only
// until the cursor steps or the statement is reset or finalized.
const char* CSQLite3Query::fieldValue(int index) const {
  checkIndex(index);
  return reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, index));
}

const char* CSQLite3Query::fieldValue(const char* name) const {
  return fieldValue(fieldIndex(name));
}

int CSQLite3Query::getIntField(int index, int nullValue) const {
  // The type has to be tested first, because SQLite would convert NULL to 0 and nullValue would
  // never be used. This call also validates the index.
  if (fieldDataType(index) == SQLITE_NULL) return nullValue;
  return sqlite3_column_int(m_pStatement, index);
}

int CSQLite3Query::getIntField(const char* name, int nullValue) const {
  return getIntField(fieldIndex(name), nullValue);
}

double CSQLite3Query::getFloatField(int index, double nullValue) const {
  if (fieldDataType(index) == SQLITE_NULL) return nullValue;
  return sqlite3_column_double(m_pStatement, index);
}

double CSQLite3Query::getFloatField(const char* name, double nullValue) const {
  return getFloatField(fieldIndex(name), nullValue);
}

const char* CSQLite3Query::getStringField(int index, const char* nullValue) const {
  if (fieldDataType(index) == SQLITE_NULL) return nullValue;
  return reinterpret_cast<const char*>(sqlite3_column_text(m_pStatement, index));
}

const char* CSQLite3Query::getStringField(const char* name, const char* nullValue) const {
  return getStringField(fieldIndex(name), nullValue);
}

// A zero-length blob gives a null pointer and length 0, just as NULL does; fieldIsNull tells them
// apart. The bytes stay the property of the statement.
const unsigned char* CSQLite3Query::getBlobField(int index, int& length) const {
  checkIndex(index);
  // The blob pointer first, then its size: the documented order of the calls.
  auto bytes = static_cast<const unsigned char*>(sqlite3_column_blob(m_pStatement, index));
  length = sqlite3_column_bytes(m_pStatement, index);
  return bytes;
}

const unsigned char* CSQLite3Query::getBlobField(const char* name, int& length) const {
  return getBlobField(fieldIndex(name), length);
}

bool CSQLite3Query::fieldIsNull(int index) const { return fieldDataType(index) == SQLITE_NULL; }

bool CSQLite3Query::fieldIsNull(const char* name) const { return fieldIsNull(fieldIndex(name)); }

bool CSQLite3Query::eof() const {
  checkStatement();
  return m_eof;
}

// Ends the cursor after a failed step and always throws. The pointer is cleared first, so later
// calls report a null statement. An owned statement is finalized, while a borrowed one is only
// reset because its owner still needs it. Both calls normally return the error of the failed step;
// stepCode is the fallback when they report SQLITE_OK.
void CSQLite3Query::failStep(int stepCode) {
  sqlite3_stmt* statement = std::exchange(m_pStatement, nullptr);
  int code = m_ownsStatement ? sqlite3_finalize(statement) : sqlite3_reset(statement);
  throw CSQLite3Exception(code != SQLITE_OK ? code : stepCode, ConnectionErrorText(m_pDB));
}

void CSQLite3Query::nextRow() {
  checkStatement();
  int rc = sqlite3_step(m_pStatement);
  if (rc == SQLITE_DONE) {
    m_eof = true;
  } else if (rc == SQLITE_ROW) {
    m_eof = false;
  } else {
    failStep(rc);
  }
}

void CSQLite3Query::finalize() {
  // A borrowed statement is left alone, and the cursor keeps its pointer to it.
  if (!m_pStatement || !m_ownsStatement) return;
  // The pointer is cleared before a possible throw, so a second call cannot finalize the same
  // statement again.
  int rc = sqlite3_finalize(std::exchange(m_pStatement, nullptr));
  if (rc != SQLITE_OK) throw CSQLite3Exception(rc, ConnectionErrorText(m_pDB));
}
