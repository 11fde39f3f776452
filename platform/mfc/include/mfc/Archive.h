// Binary archives in the class library's encoding: little-endian values
// without padding, counts and string lengths in its variable-length forms.
// Board files and other stored object content are written and read with it,
// so files made by other clients load byte for byte.
//
// An archive stores into a byte vector or loads from a span it does not own
// (the bytes must outlive it). Reading past the end, a wrong mode or an
// impossible length throws CArchiveException; nothing is read partially.
// Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class CArchiveException : public std::runtime_error {
 public:
  enum Cause {
    none = 0,
    genericException = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7
  };
  CArchiveException(Cause cause, const char* what) : std::runtime_error(what), m_cause(cause) {}
  Cause m_cause;
};

// A string read from an archive: the stored form tells narrow from wide.
struct CArchiveString {
  bool wide = false;
  std::string narrow;    // the bytes as stored (narrow form)
  std::u16string units;  // the UTF-16 units (wide form)
};

class CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  explicit CArchive(std::vector<uint8_t>* out) : out_(out) {}
  explicit CArchive(std::span<const uint8_t> in) : in_(in) {}
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsStoring() const { return out_ != nullptr; }
  bool IsLoading() const { return out_ == nullptr; }
  // Bytes not yet read (loading).
  size_t Remaining() const { return in_.size() - pos_; }
  size_t Position() const { return out_ ? out_->size() : pos_; }
  // The bytes not yet read, for readers of embedded forms; Skip then moves
  // past what they took (throws endOfFile beyond the end).
  std::span<const uint8_t> RemainingBytes() const { return in_.subspan(pos_); }
  void Skip(size_t size);

  void Write(const void* data, size_t size);
  // Reads exactly size bytes or throws endOfFile.
  void Read(void* data, size_t size);

  template <typename T>
  requires std::is_arithmetic_v<T> CArchive& operator<<(T value) {
    Write(&value, sizeof value);
    return *this;
  }
  template <typename T>
  requires std::is_arithmetic_v<T> CArchive& operator>>(T& value) {
    Read(&value, sizeof value);
    return *this;
  }

  // Element counts of stored arrays: u16, or 0xFFFF then u32.
  void WriteCount(uint32_t count);
  uint32_t ReadCount();

  // A narrow string: length prefix u8 (< 0xFF), else 0xFF and u16
  // (< 0xFFFF), else 0xFFFF and u32; then the bytes.
  void WriteString(std::string_view bytes);
  // A wide string: 0xFF 0xFFFE, then the length prefix in units, then the
  // UTF-16LE units.
  void WriteWideString(std::u16string_view units);
  // Either form. Lengths beyond the bytes left throw endOfFile before
  // anything is allocated.
  CArchiveString ReadString();

 private:
  [[noreturn]] static void Throw(CArchiveException::Cause cause, const char* what);
  void WriteLength(uint64_t length);

  std::vector<uint8_t>* out_ = nullptr;
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};
