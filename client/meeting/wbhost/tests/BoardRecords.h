// Packed whiteboard records for the host's tests, built field by field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wbhost/BoardRecordView.h"

namespace wbhost_test {

// A GUID whose bytes are all `tag` (its text: "{TTTTTTTT-…}").
inline std::vector<uint8_t> Guid(uint8_t tag) { return std::vector<uint8_t>(16, tag); }
inline std::string GuidText(uint8_t tag) { return wbhost::GuidToText(Guid(tag).data()); }

class Record {
 public:
  Record(int op, size_t size, uint8_t view = 0x11, uint8_t canvas = 0x22) : bytes_(size, 0) {
    bytes_[0] = 2;
    Put(1, Guid(static_cast<uint8_t>(op + size)));
    bytes_[17] = static_cast<uint8_t>(op);
    Put(19, Guid(view));
    Put(35, Guid(canvas));
  }
  Record& Put(size_t at, const std::vector<uint8_t>& bytes) {
    // A record shorter than its fields keeps the part that fits.
    if (at < bytes_.size())
      std::memcpy(bytes_.data() + at, bytes.data(), std::min(bytes.size(), bytes_.size() - at));
    return *this;
  }
  template <typename T>
  Record& Set(size_t at, T value) {
    std::memcpy(bytes_.data() + at, &value, sizeof value);
    return *this;
  }
  Record& Object(uint8_t tag) { return Put(55, Guid(tag)); }
  Record& PacketGuid(uint8_t tag) { return Put(1, Guid(tag)); }
  // A list of objects: count at count_at, GUIDs from list_at.
  Record& List(size_t count_at, size_t list_at, const std::vector<uint8_t>& tags) {
    Set<int32_t>(count_at, static_cast<int32_t>(tags.size()));
    for (size_t i = 0; i < tags.size(); ++i) Put(list_at + 16 * i, Guid(tags[i]));
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t at) {
  T value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace wbhost_test
