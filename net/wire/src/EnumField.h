// Internal: setting a closed-enum field to a value its enum lacks.
//
// The generated setters accept declared values only. A value outside the enum
// is written as the raw varint among the message's unknown fields, which is
// what a peer's parser keeps for such a value, so the number still travels.
#pragma once

#include <google/protobuf/unknown_field_set.h>

#include <cstdint>

namespace network::session {

template <typename Message, typename Setter>
void SetEnumField(Message& message, int fieldNumber, int32_t value, bool declared, Setter set) {
  if (declared) {
    set(value);
  } else {
    message.mutable_unknown_fields()->AddVarint(fieldNumber,
                                                static_cast<uint64_t>(static_cast<int64_t>(value)));
  }
}

}  // namespace network::session
