/*
 * Builds the exception that carries an SQLite or wrapper error code together with a readable
 * message. The text is formatted once, at construction, as name[code]: detail, so code 3 without a
 * detail reads "SQLITE_PERM[3]: ". The message comes from SQLite's allocator and belongs to one
 * object, so copies duplicate it and the destructor returns it with sqlite3_free.
 */
#include "storage/SQLite3Exception.h"

#include <sqlite3.h>

CSQLite3Exception::CSQLite3Exception(int errorCode, char* detail, bool freeDetail)
    : m_errorCode(errorCode) {
  m_errorMessage =
      sqlite3_mprintf("%s[%d]: %s", ErrorCodeAsString(errorCode), errorCode, detail ? detail : "");
  // The detail can be released only after the message has been formatted from it, and only when
  // the caller hands it over through freeDetail.
  if (freeDetail && detail) sqlite3_free(detail);
}

// The const_cast is sound because false for freeDetail means the text is only read.
CSQLite3Exception::CSQLite3Exception(int errorCode, const char* detail)
    : CSQLite3Exception(errorCode, const_cast<char*>(detail), false) {}

CSQLite3Exception::CSQLite3Exception(const CSQLite3Exception& other)
    : m_errorCode(other.m_errorCode), m_errorMessage(nullptr) {
  // A null message stays null; formatting it with %s would yield an empty string instead.
  if (other.m_errorMessage) m_errorMessage = sqlite3_mprintf("%s", other.m_errorMessage);
}

CSQLite3Exception& CSQLite3Exception::operator=(const CSQLite3Exception& other) {
  if (this == &other) return *this;
  // The copy is made before the old message is freed.
  char* copy = other.m_errorMessage ? sqlite3_mprintf("%s", other.m_errorMessage) : nullptr;
  sqlite3_free(m_errorMessage);
  m_errorCode = other.m_errorCode;
  m_errorMessage = copy;
  return *this;
}

CSQLite3Exception::~CSQLite3Exception() { sqlite3_free(m_errorMessage); }

const char* CSQLite3Exception::ErrorCodeAsString(int errorCode) {
  // Codes are matched whole, so an extended code such as 2067 gets the default name.
  switch (errorCode) {
    case 0:
      return "SQLITE_OK";
    case 1:
      return "SQLITE_ERROR";
    case 2:
      return "SQLITE_INTERNAL";
    case 3:
      return "SQLITE_PERM";
    case 4:
      return "SQLITE_ABORT";
    case 5:
      return "SQLITE_BUSY";
    case 6:
      return "SQLITE_LOCKED";
    case 7:
      return "SQLITE_NOMEM";
    case 8:
      return "SQLITE_READONLY";
    case 9:
      return "SQLITE_INTERRUPT";
    case 10:
      return "SQLITE_IOERR";
    case 11:
      return "SQLITE_CORRUPT";
    case 12:
      return "SQLITE_NOTFOUND";
    case 13:
      return "SQLITE_FULL";
    case 14:
      return "SQLITE_CANTOPEN";
    case 15:
      return "SQLITE_PROTOCOL";
    case 16:
      return "SQLITE_EMPTY";
    case 17:
      return "SQLITE_SCHEMA";
    case 18:
      return "SQLITE_TOOBIG";
    case 19:
      return "SQLITE_CONSTRAINT";
    case 20:
      return "SQLITE_MISMATCH";
    case 21:
      return "SQLITE_MISUSE";
    case 22:
      return "SQLITE_NOLFS";
    case 23:
      return "SQLITE_AUTH";
    case 24:
      return "SQLITE_FORMAT";
    case 25:
      return "SQLITE_RANGE";
    case 100:
      return "SQLITE_ROW";
    case 101:
      return "SQLITE_DONE";
    case kWrapperErrorCode:
      return "CPPSQLITE_ERROR";
    default:
      return "UNKNOWN_ERROR";
  }
}
