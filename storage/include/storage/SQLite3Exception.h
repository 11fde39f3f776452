// The one exception type of the local database wrapper.
//
// Every failing wrapper operation throws a CSQLite3Exception by value; callers
// catch it by reference and read errorCode() and errorMessage(). The message
// is "<code name>[<code>]: <detail>", allocated by SQLite's formatter.
#pragma once

// Code of the wrapper's own errors (misuse, allocation, decoding).
inline constexpr int kWrapperErrorCode = 1000;

class CSQLite3Exception {
 public:
  // `detail` may be null (taken as the empty text). When `freeDetail` is
  // true the detail was allocated by SQLite and is freed once formatted.
  CSQLite3Exception(int errorCode, char* detail, bool freeDetail);
  CSQLite3Exception(int errorCode, const char* detail);
  CSQLite3Exception(const CSQLite3Exception& other);
  CSQLite3Exception& operator=(const CSQLite3Exception& other);
  virtual ~CSQLite3Exception();

  int errorCode() const { return m_errorCode; }
  // Null only after copying an exception that had no message.
  const char* errorMessage() const { return m_errorMessage; }

  // "SQLITE_OK" … "SQLITE_DONE", "CPPSQLITE_ERROR" for 1000, else "UNKNOWN_ERROR".
  static const char* ErrorCodeAsString(int errorCode);

 private:
  int m_errorCode;
  char* m_errorMessage;
};
