// QR-code payload: big-endian binary form and web-safe Base64 text.
#include <algorithm>
#include <optional>
#include <vector>

#include "crypto/Encoding.h"
#include "im/Types.h"

namespace im {

namespace {

// Packs an action and numbered 32-bit values into a length-prefixed block and carries it as Base64
// text with URL-friendly characters. Encoding sizes a buffer, fills it and then swaps the
// alphabet; decoding takes the same steps backwards and checks the length, size and type fields as
// it goes. A block is a 4-byte header, total length then action, followed by the items.
constexpr int kHeaderSize = 4;
// Two bytes each for size, id and type, then four for the value: 2 + 2 + 2 + 4 = 10.
constexpr int kInt32ItemSize = 10;
constexpr int kInt64ItemSize = 14;
constexpr uint16_t kItemTypeInt32 = 5;

void PutU16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}

void PutU32(unsigned char* at, uint32_t value) {
  // The shift runs 24, 16, 8, 0, so 0x01020304 is stored as 01 02 03 04 on any host.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

uint16_t GetU16(const unsigned char* at) { return static_cast<uint16_t>((at[0] << 8) | at[1]); }

// The top byte is widened before its shift; as a promoted int, 0x80 << 24 would not fit.
uint32_t GetU32(const unsigned char* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}


}  // namespace

QRData::QRData() : action_(QRActionNone) {}
QRData::QRData(QRAction action) : action_(action) {}
QRData::QRData(QRAction action, uint16_t id, int32_t value) : action_(action) {
  values32_[id] = value;
}
QRData::QRData(QRAction action, uint16_t id, int64_t value) : action_(action) {
  values64_[id] = value;
}
QRData::QRData(const QRData& other) = default;
QRData::~QRData() = default;
QRData& QRData::operator=(const QRData& other) = default;

QRAction QRData::GetAction() const { return action_; }
void QRData::SetAction(QRAction action) { action_ = action; }

void QRData::SetInt32Value(uint16_t id, int32_t value) { values32_[id] = value; }

// An id that was never set yields 0, since operator[] adds a zero entry for it.
void QRData::GetInt32Value(uint16_t id, int32_t& value) { value = values32_[id]; }

int QRData::GetSerializedSize() const {
  return kHeaderSize + kInt32ItemSize * static_cast<int>(values32_.size()) +
         kInt64ItemSize * static_cast<int>(values64_.size());
}

int QRData::Serialize(unsigned char* buffer, int length) {
  if (values32_.empty() && values64_.empty()) return -1;
  if (length < GetSerializedSize()) return -2;
  int offset = kHeaderSize;
  PutU16(buffer + 2, static_cast<uint16_t>(action_));
  for (const auto& [id, value] : values32_) {
    PutU16(buffer + offset, kInt32ItemSize);
    PutU16(buffer + offset + 2, id);
    PutU16(buffer + offset + 4, kItemTypeInt32);
    PutU32(buffer + offset + 6, static_cast<uint32_t>(value));
    offset += kInt32ItemSize;
  }
  // The length is written last, when offset holds the total: two 32-bit values give 4 + 2 * 10 =
  // 24.
  PutU16(buffer, static_cast<uint16_t>(offset));
  return offset;
}

int QRData::Deserialize(const unsigned char* bytes, int length) {
  // The shortest block accepted is a header and one item, 14 bytes. This refusal leaves the object
  // as it was; the later ones come after the old values are cleared.
  if (bytes == nullptr || length < kHeaderSize + kInt32ItemSize) return -1;
  values32_.clear();
  values64_.clear();
  if (GetU16(bytes) != length) return -2;
  action_ = static_cast<QRAction>(GetU16(bytes + 2));
  for (int offset = kHeaderSize; offset < length; offset += kInt32ItemSize) {
    // Keeps the reads below inside the block: with length 20 the second item starts at 14, has 6
    // bytes left and ends in -3.
    if (length - offset < kInt32ItemSize) return -3;
    if (GetU16(bytes + offset) != kInt32ItemSize) return -3;
    if (GetU16(bytes + offset + 4) != kItemTypeInt32) return -3;
    // An id that occurs twice in the block keeps its last value.
    values32_[GetU16(bytes + offset + 2)] = static_cast<int32_t>(GetU32(bytes + offset + 6));
  }
  return 0;
}

bool QRData::EncodeToBase64String(std::string& text) {
  const int size = GetSerializedSize();
  // The length field has 16 bits: a larger payload has no binary form.
  if (size > 0xFFFF) return false;
  std::vector<unsigned char> buffer(static_cast<size_t>(size), 0);
  if (Serialize(buffer.data(), size) != size) return false;
  text = StandardBase64ToWebsafe(crypto::Base64Encode(
      std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size())));
  return true;
}

bool QRData::DecodeFromBase64String(const std::string& text) {
  if (text.empty()) return false;
  const auto bytes = crypto::Base64Decode(WebsafeBase64ToStandard(text));
  if (!bytes || bytes->size() > 0xFFFF) return false;
  return Deserialize(reinterpret_cast<const unsigned char*>(bytes->data()),
                     static_cast<int>(bytes->size())) == 0;
}

// Padding is not dropped but turned into '.', so the text keeps its length and
// WebsafeBase64ToStandard can restore it character by character.
std::string QRData::StandardBase64ToWebsafe(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
    else if (c == '=')
      c = '.';
  }
  return out;
}

std::string QRData::WebsafeBase64ToStandard(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
    else if (c == '.')
      c = '=';
  }
  return out;
}

}  // namespace im
