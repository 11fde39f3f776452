// Fixed details of the wrapper's own errors, and the connection's error text.
#pragma once

#include <sqlite3.h>

namespace storage_errors {

inline constexpr const char* kNotOpen = "Database not open";
inline constexpr const char* kNullStatement = "Null Virtual Machine pointer";
inline constexpr const char* kBadFieldIndex = "Invalid field index requested";
inline constexpr const char* kBadFieldName = "Invalid field name requested";
inline constexpr const char* kBadScalar = "Invalid scalar query";
inline constexpr const char* kNullResults = "Null Results pointer";
inline constexpr const char* kBadRowIndex = "Invalid row index requested";
inline constexpr const char* kNoMemory = "Cannot allocate memory";
inline constexpr const char* kCannotDecode = "Cannot decode binary";

// SQLite owns the returned text and may replace it on the next call on this connection, so copy it
// before closing the handle, as FailOpen does. A null handle gives an empty string, so callers can
// pass the result on without a null check.
inline const char* ConnectionErrorText(sqlite3* db) {
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  return text ? text : "";
}

}  // namespace storage_errors
