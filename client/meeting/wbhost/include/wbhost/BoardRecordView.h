// Bounds-checked reads of the packed whiteboard records that the meeting
// host stores, sends and receives (body offsets of WhiteBoardRecord.h).
//
// Every read states the record's size: a field that does not lie wholly
// inside the record reads as absent, so a short or forged record can never
// make the host read or write past its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace wbhost {

// The largest record the meeting sender hands on: a packet of 15 + 4981 bytes
// stays within the session's 4996-byte limit.
inline constexpr int kMaxSendRecord = 4981;
// The common head of every packed record (version, packet GUID, op, history
// flag, view and canvas GUIDs).
inline constexpr int kRecordHeadSize = 51;

class BoardRecordView {
 public:
  BoardRecordView(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(bytes ? size : 0) {}

  size_t size() const { return size_; }
  const uint8_t* data() const { return bytes_; }
  bool Holds(size_t offset, size_t width) const {
    return offset <= size_ && width <= size_ - offset;
  }

  template <typename T>
  std::optional<T> Read(size_t offset) const {
    if (!Holds(offset, sizeof(T))) return std::nullopt;
    T value;
    std::memcpy(&value, bytes_ + offset, sizeof value);
    return value;
  }
  // The byte at offset, or -1 when the record is shorter.
  int Byte(size_t offset) const { return Holds(offset, 1) ? bytes_[offset] : -1; }
  int Op() const { return Byte(17); }
  int HistoryFlag() const { return Byte(18); }

  // A GUID at offset in the registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  // (upper-case hexadecimal); the empty text when the record is too short.
  std::string GuidText(size_t offset) const;
  bool SameBytes(size_t offset, const BoardRecordView& other, size_t other_offset,
                 size_t width) const {
    return Holds(offset, width) && other.Holds(other_offset, width) &&
           std::memcmp(bytes_ + offset, other.bytes_ + other_offset, width) == 0;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// The GUID text of 16 bytes in a record's byte order (Data1, Data2 and Data3
// little-endian, then Data4 as it stands).
std::string GuidToText(const uint8_t* guid16);
// Parses a GUID text back into the 16 record bytes; false for a text that
// is not a GUID.
bool TextToGuid(const std::string& text, uint8_t* guid16);

}  // namespace wbhost
