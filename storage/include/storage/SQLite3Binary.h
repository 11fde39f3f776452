// Text encoding of binary values and SQLite-formatted texts.
//
// sqlite3_encode_binary writes bytes as a text without zero bytes or
// apostrophes (so it can stand in a quoted SQL literal): an offset byte, then
// each byte minus the offset, with 0, 1 and 39 escaped as 1 1, 1 2, 1 3.
// These are the wrapper's own functions, not functions of the SQLite library.
#pragma once

#include <cstdarg>

// Returns the length of the encoded text without its terminator. `out` needs
// room for 3 + 257 * length / 254 bytes.
int sqlite3_encode_binary(const unsigned char* in, int length, unsigned char* out);
// Returns the number of bytes written, or -1 for a malformed text. `in` and
// `out` may be the same buffer.
int sqlite3_decode_binary(const unsigned char* in, unsigned char* out);

// A text made by SQLite's formatter (so %q, %Q and %w quoting are available).
class CSQLite3Buffer {
 public:
  CSQLite3Buffer();
  virtual ~CSQLite3Buffer();
  CSQLite3Buffer(const CSQLite3Buffer&) = delete;
  CSQLite3Buffer& operator=(const CSQLite3Buffer&) = delete;

  // SQLite's own conversions (%q, %Q, %w) are not printf's, so no format check.
  const char* format(const char* fmt, ...);
  void clear();
  operator const char*() const { return m_buffer; }

 private:
  char* m_buffer;
};

// Holds one binary value either as raw bytes or as its encoded text and
// converts between the two in place.
class CSQLite3Binary {
 public:
  CSQLite3Binary();
  virtual ~CSQLite3Binary();
  CSQLite3Binary(const CSQLite3Binary&) = delete;
  CSQLite3Binary& operator=(const CSQLite3Binary&) = delete;

  void setBinary(const unsigned char* bytes, int length);
  void setEncoded(const unsigned char* text);
  const unsigned char* getEncoded();
  const unsigned char* getBinary();
  int getBinaryLength();
  unsigned char* allocBuffer(int length);
  void clear();

 private:
  unsigned char* m_buffer;
  int m_binaryLength;
  int m_bufferLength;
  int m_encodedLength;
  bool m_encoded;
};
