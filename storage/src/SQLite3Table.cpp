/*
 * Holds a complete query result in memory and lets callers move to any row of it. The results are
 * one flat array of strings: the column names first, then the data cells row by row. setRow
 * chooses the row, and the getters read its cells and convert the text. The strings belong to the
 * array, so pointers handed out die with finalize, the destructor or an assignment to this table.
 */
#include "storage/SQLite3Table.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "Errors.h"
#include "storage/SQLite3Exception.h"

using namespace storage_errors;

CSQLite3Table::CSQLite3Table()
    : m_numColumns(0), m_numRows(0), m_currentRow(0), m_results(nullptr) {}

// Takes over the array. numRows counts data rows only, without the header.
CSQLite3Table::CSQLite3Table(char** results, int numRows, int numColumns)
    : m_numColumns(numColumns), m_numRows(numRows), m_currentRow(0), m_results(results) {}

CSQLite3Table::CSQLite3Table(CSQLite3Table&& other) noexcept
    : m_numColumns(other.m_numColumns),
      m_numRows(other.m_numRows),
      m_currentRow(other.m_currentRow),
      m_results(std::exchange(other.m_results, nullptr)) {}

CSQLite3Table& CSQLite3Table::operator=(CSQLite3Table&& other) noexcept {
  if (this == &other) return *this;
  // No try block is needed here, since this finalize does not throw.
  finalize();
  m_numColumns = other.m_numColumns;
  m_numRows = other.m_numRows;
  m_currentRow = other.m_currentRow;
  m_results = std::exchange(other.m_results, nullptr);
  return *this;
}

CSQLite3Table::~CSQLite3Table() { finalize(); }

void CSQLite3Table::finalize() {
  // The array and its strings were allocated together by SQLite and need sqlite3_free_table.
  // Clearing the pointer makes repeated calls harmless.
  if (m_results) sqlite3_free_table(std::exchange(m_results, nullptr));
}

void CSQLite3Table::checkResults() const {
  if (!m_results) throw CSQLite3Exception(kWrapperErrorCode, kNullResults);
}

int CSQLite3Table::numFields() const {
  checkResults();
  return m_numColumns;
}

int CSQLite3Table::numRows() const {
  checkResults();
  return m_numRows;
}

const char* CSQLite3Table::fieldName(int index) const {
  checkResults();
  if (index < 0 || index > m_numColumns - 1) {
    throw CSQLite3Exception(kWrapperErrorCode, kBadFieldIndex);
  }
  return m_results[index];
}

const char* CSQLite3Table::fieldValue(int index) const {
  checkResults();
  if (index < 0 || index > m_numColumns - 1) {
    throw CSQLite3Exception(kWrapperErrorCode, kBadFieldIndex);
  }
  // Row 0 of the array is the header of column names.
  size_t cell = (static_cast<size_t>(m_currentRow) + 1) * static_cast<size_t>(m_numColumns) +
                static_cast<size_t>(index);
  // With 3 columns, current row 1 and index 2, the cell is (1 + 1) * 3 + 2 = 8. A null entry
  // stands for SQL NULL.
  return m_results[cell];
}

int CSQLite3Table::columnOf(const char* name) const {
  checkResults();
  if (name) {
    // Only the header entries are searched, by exact case, and the first match wins.
    for (int i = 0; i < m_numColumns; ++i) {
      if (m_results[i] && std::strcmp(m_results[i], name) == 0) return i;
    }
  }
  throw CSQLite3Exception(kWrapperErrorCode, kBadFieldName);
}

const char* CSQLite3Table::fieldValue(const char* name) const { return fieldValue(columnOf(name)); }

int CSQLite3Table::getIntField(int index, int nullValue) const {
  const char* value = fieldValue(index);
  // Only NULL yields nullValue. Text without a leading number gives 0, and "12abc" gives 12.
  return value ? std::atoi(value) : nullValue;
}

int CSQLite3Table::getIntField(const char* name, int nullValue) const {
  return getIntField(columnOf(name), nullValue);
}

double CSQLite3Table::getFloatField(int index, double nullValue) const {
  const char* value = fieldValue(index);
  // As with integers, text that is not a number reads as 0.0, not as nullValue.
  return value ? std::atof(value) : nullValue;
}

double CSQLite3Table::getFloatField(const char* name, double nullValue) const {
  return getFloatField(columnOf(name), nullValue);
}

const char* CSQLite3Table::getStringField(int index, const char* nullValue) const {
  const char* value = fieldValue(index);
  return value ? value : nullValue;
}

const char* CSQLite3Table::getStringField(const char* name, const char* nullValue) const {
  return getStringField(columnOf(name), nullValue);
}

bool CSQLite3Table::fieldIsNull(int index) const { return fieldValue(index) == nullptr; }

bool CSQLite3Table::fieldIsNull(const char* name) const { return fieldIsNull(columnOf(name)); }

void CSQLite3Table::setRow(int row) {
  checkResults();
  // With 3 rows, 0 to 2 are accepted; with no rows even 0 is refused. A refused call leaves the
  // current row unchanged.
  if (row < 0 || row > m_numRows - 1) throw CSQLite3Exception(kWrapperErrorCode, kBadRowIndex);
  m_currentRow = row;
}
