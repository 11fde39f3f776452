/*
 * Stores and loads raw bytes, counts and strings, with out_ deciding the direction: set for
 * storing, null for loading. Storing appends to out_; loading copies from in_ at pos_ and moves
 * pos_ on, and a call in the wrong direction or past the end throws. Counts and string lengths use
 * the shortest form that fits, with reserved values announcing a wider one, so a reader has to
 * test them in its writer's order.
 */
#include "mfc/Archive.h"

void CArchive::Throw(CArchiveException::Cause cause, const char* what) {
  throw CArchiveException(cause, what);
}

void CArchive::Write(const void* data, size_t size) {
  if (!out_) Throw(CArchiveException::readOnly, "archive opened for loading");
  const auto* bytes = static_cast<const uint8_t*>(data);
  out_->insert(out_->end(), bytes, bytes + size);
}

void CArchive::Read(void* data, size_t size) {
  if (out_) Throw(CArchiveException::writeOnly, "archive opened for storing");
  if (size > Remaining()) Throw(CArchiveException::endOfFile, "archive ends early");
  if (size) std::memcpy(data, in_.data() + pos_, size);
  pos_ += size;
}

void CArchive::Skip(size_t size) {
  if (out_) Throw(CArchiveException::writeOnly, "archive opened for storing");
  if (size > Remaining()) Throw(CArchiveException::endOfFile, "archive ends early");
  pos_ += size;
}

// 0xFFFF is the escape, so a count of exactly 65535 already takes the long form: 0xFFFF, then 32
// bits.
void CArchive::WriteCount(uint32_t count) {
  if (count < 0xFFFF) {
    *this << static_cast<uint16_t>(count);
  } else {
    *this << static_cast<uint16_t>(0xFFFF) << count;
  }
}

uint32_t CArchive::ReadCount() {
  uint16_t small = 0;
  *this >> small;
  if (small != 0xFFFF) return small;
  uint32_t large = 0;
  *this >> large;
  return large;
}

// 0xFFFE is kept free as the wide-string mark, so 65534 skips the 16-bit form. A length of 300
// becomes 0xFF, then 0x012C.
void CArchive::WriteLength(uint64_t length) {
  if (length < 0xFF) {
    *this << static_cast<uint8_t>(length);
  } else if (length < 0xFFFE) {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(length);
  } else {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF)
          << static_cast<uint32_t>(length);
  }
}

void CArchive::WriteString(std::string_view bytes) {
  WriteLength(bytes.size());
  Write(bytes.data(), bytes.size());
}

void CArchive::WriteWideString(std::u16string_view units) {
  *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFE);
  WriteLength(units.size());
  for (char16_t unit : units) *this << static_cast<uint16_t>(unit);
}

CArchiveString CArchive::ReadString() {
  CArchiveString result;
  uint64_t length = 0;
  uint8_t b = 0;
  uint16_t w = 0;
  *this >> b;
  bool done = b < 0xFF;
  length = b;
  if (!done) {
    *this >> w;
    if (w == 0xFFFE) {
      result.wide = true;
      *this >> b;
      done = b < 0xFF;
      length = b;
      if (!done) *this >> w;
    }
  }
  if (!done && w < 0xFFFF) {
    length = w;
    done = true;
  }
  if (!done) {
    uint32_t d = 0;
    *this >> d;
    if (d == 0xFFFFFFFF) Throw(CArchiveException::badIndex, "string too long");
    length = d;
  }
  const uint64_t bytes = result.wide ? length * 2 : length;
  // Checked before the resize, so a damaged length throws here instead of allocating gigabytes.
  if (bytes > Remaining()) Throw(CArchiveException::endOfFile, "archive ends inside a string");
  if (result.wide) {
    result.units.resize(length);
    for (char16_t& unit : result.units) {
      uint16_t u = 0;
      *this >> u;
      unit = static_cast<char16_t>(u);
    }
  } else {
    result.narrow.resize(length);
    Read(result.narrow.data(), length);
  }
  return result;
}
