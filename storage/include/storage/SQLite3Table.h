// A whole query result held in memory (sqlite3_get_table).
//
// The table owns the result array and frees it; moving a table hands the
// array to the target and leaves the source holding none.
#pragma once

class CSQLite3Table {
 public:
  CSQLite3Table();
  CSQLite3Table(char** results, int numRows, int numColumns);
  CSQLite3Table(CSQLite3Table&& other) noexcept;
  CSQLite3Table& operator=(CSQLite3Table&& other) noexcept;
  CSQLite3Table(const CSQLite3Table&) = delete;
  CSQLite3Table& operator=(const CSQLite3Table&) = delete;
  virtual ~CSQLite3Table();

  int numFields() const;
  int numRows() const;
  const char* fieldName(int index) const;
  const char* fieldValue(int index) const;  // null for a NULL cell
  const char* fieldValue(const char* name) const;

  int getIntField(int index, int nullValue = 0) const;
  int getIntField(const char* name, int nullValue = 0) const;
  double getFloatField(int index, double nullValue = 0.0) const;
  double getFloatField(const char* name, double nullValue = 0.0) const;
  const char* getStringField(int index, const char* nullValue = "") const;
  const char* getStringField(const char* name, const char* nullValue = "") const;
  bool fieldIsNull(int index) const;
  bool fieldIsNull(const char* name) const;

  void setRow(int row);
  void finalize();

 private:
  void checkResults() const;
  int columnOf(const char* name) const;

  int m_numColumns;
  int m_numRows;
  int m_currentRow;
  char** m_results;
};
