/*
 * Turns bytes into text without zeros or apostrophes, which fits between quotes in an SQL
 * statement, and back again. The encoder subtracts one offset from each byte, stores that offset
 * first and escapes what still collides. CSQLite3Binary keeps a single buffer that holds either
 * form, with m_encoded telling which, and its getters convert in place on demand. A pointer from
 * one getter therefore sees its bytes change once the other is called. CSQLite3Buffer separately
 * owns one string formatted by SQLite.
 */
#include "storage/SQLite3Binary.h"

#include <sqlite3.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Errors.h"
#include "storage/SQLite3Exception.h"

using namespace storage_errors;

namespace {

constexpr unsigned char kEscape = 1;
constexpr int kApostrophe = 39;

}  // namespace

// Returns the text length without the terminator. For the bytes 0, 1, 39, offset 1 would leave one
// collision (1 becomes 0) but offset 2 leaves none, so the output is 2, 254, 255, 37 and the
// terminator.
int sqlite3_encode_binary(const unsigned char* in, int length, unsigned char* out) {
  if (length <= 0) {
    out[0] = 'x';
    out[1] = 0;
    return 1;
  }
  int counts[256] = {};
  for (int i = length - 1; i >= 0; --i) counts[in[i]]++;

  // The offset that makes the fewest bytes fall on 0, 1 or the apostrophe.
  int best = length;
  int offset = 1;
  for (int e = 1; e < 256; ++e) {
    // The offset is itself written as the first byte, so it must not be an apostrophe; starting at
    // 1 rules out zero.
    if (e == kApostrophe) continue;
    int sum = counts[e] + counts[(e + 1) & 0xFF] + counts[(e + kApostrophe) & 0xFF];
    if (sum < best) {
      best = sum;
      offset = e;
      if (sum == 0) break;
    }
  }

  int written = 0;
  out[written++] = static_cast<unsigned char>(offset);
  for (int i = 0; i < length; ++i) {
    int c = (in[i] - offset) & 0xFF;
    if (c == 0) {
      out[written++] = kEscape;
      out[written++] = 1;
    } else if (c == 1) {
      out[written++] = kEscape;
      out[written++] = 2;
    } else if (c == kApostrophe) {
      out[written++] = kEscape;
      out[written++] = 3;
    } else {
      out[written++] = static_cast<unsigned char>(c);
    }
  }
  out[written] = 0;
  return written;
}

// May run with in and out being the same buffer: the offset byte puts reading ahead of writing,
// and an escape pair shrinks to one byte.
int sqlite3_decode_binary(const unsigned char* in, unsigned char* out) {
  int offset = in[0];
  if (offset == 0) return -1;  // an empty text has no offset byte
  int read = 1;
  int written = 0;
  int c;
  while ((c = in[read++]) != 0) {
    if (c == kEscape) {
      int escaped = in[read++];
      if (escaped == 1) {
        c = 0;
      } else if (escaped == 2) {
        c = 1;
      } else if (escaped == 3) {
        c = kApostrophe;
      } else {
        return -1;  // also the terminator right after an escape byte
      }
    }
    out[written++] = static_cast<unsigned char>((c + offset) & 0xFF);
  }
  return written;
}

CSQLite3Buffer::CSQLite3Buffer() : m_buffer(nullptr) {}

CSQLite3Buffer::~CSQLite3Buffer() { clear(); }

void CSQLite3Buffer::clear() {
  sqlite3_free(m_buffer);
  m_buffer = nullptr;
}

// The result lives until the next format, clear or destruction, and is null when SQLite runs out
// of memory. The old string is freed first, so it cannot serve as an argument.
const char* CSQLite3Buffer::format(const char* fmt, ...) {
  clear();
  va_list args;
  va_start(args, fmt);
  m_buffer = sqlite3_vmprintf(fmt, args);
  va_end(args);
  return m_buffer;
}

CSQLite3Binary::CSQLite3Binary()
    : m_buffer(nullptr),
      m_binaryLength(0),
      m_bufferLength(0),
      m_encodedLength(0),
      m_encoded(false) {}

CSQLite3Binary::~CSQLite3Binary() { clear(); }

void CSQLite3Binary::clear() {
  std::free(m_buffer);
  m_buffer = nullptr;
  m_binaryLength = 0;
  m_bufferLength = 0;
  m_encodedLength = 0;
  m_encoded = false;
}

unsigned char* CSQLite3Binary::allocBuffer(int length) {
  // Room for the offset byte, the escapes and the terminator, computed in 64
  // bits so that no length can wrap the size around.
  if (length < 0) throw CSQLite3Exception(kWrapperErrorCode, kNoMemory);
  // Each byte value collides under at most three of the 254 usable offsets, so the best offset
  // needs at most 3 * length / 254 escapes. For 254 bytes that is 254 + 3 + 2 = 259, within the
  // 260 computed here.
  int64_t size = 3 + (int64_t{257} * length) / 254;
  if (size > INT_MAX) throw CSQLite3Exception(kWrapperErrorCode, kNoMemory);
  // Only now is the old content dropped, so a rejected length leaves the object as it was.
  clear();
  m_buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  if (!m_buffer) throw CSQLite3Exception(kWrapperErrorCode, kNoMemory);
  m_binaryLength = length;
  m_bufferLength = static_cast<int>(size);
  m_encoded = false;
  return m_buffer;
}

void CSQLite3Binary::setBinary(const unsigned char* bytes, int length) {
  allocBuffer(length);
  if (length > 0) std::memcpy(m_buffer, bytes, static_cast<size_t>(length));
}

void CSQLite3Binary::setEncoded(const unsigned char* text) {
  size_t length = std::strlen(reinterpret_cast<const char*>(text));
  if (length >= static_cast<size_t>(INT_MAX)) {
    throw CSQLite3Exception(kWrapperErrorCode, kNoMemory);
  }
  clear();
  m_buffer = static_cast<unsigned char*>(std::malloc(length + 1));
  if (!m_buffer) throw CSQLite3Exception(kWrapperErrorCode, kNoMemory);
  std::memcpy(m_buffer, text, length + 1);
  m_bufferLength = static_cast<int>(length + 1);
  m_encodedLength = static_cast<int>(length);
  m_encoded = true;
}

const unsigned char* CSQLite3Binary::getEncoded() {
  if (!m_buffer) allocBuffer(0);
  if (!m_encoded) {
    // Encoding can write ahead of its reading position, so it needs a copy of the input, unlike
    // decoding.
    unsigned char* raw = nullptr;
    if (m_binaryLength > 0) {
      raw = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(m_binaryLength)));
      if (!raw) throw CSQLite3Exception(kWrapperErrorCode, kNoMemory);
      std::memcpy(raw, m_buffer, static_cast<size_t>(m_binaryLength));
    }
    m_encodedLength = sqlite3_encode_binary(raw, m_binaryLength, m_buffer);
    std::free(raw);
    m_encoded = true;
  }
  return m_buffer;
}

const unsigned char* CSQLite3Binary::getBinary() {
  if (m_encoded) {
    int length = sqlite3_decode_binary(m_buffer, m_buffer);
    if (length == -1) throw CSQLite3Exception(kWrapperErrorCode, kCannotDecode);
    m_binaryLength = length;
    m_encoded = false;
  }
  return m_buffer;
}

// Decodes first, because after setEncoded the binary length is unknown until then; this can throw.
int CSQLite3Binary::getBinaryLength() {
  getBinary();
  return m_binaryLength;
}
