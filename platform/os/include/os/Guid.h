// Globally unique ids in the Windows field layout, made by libuuid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};

bool operator==(const Guid& a, const Guid& b);

Guid NewGuid();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal digits.
std::string GuidToString(const Guid& guid);
// Accepts the braced form and the bare 36-character form, digits in either
// case; anything else gives nullopt.
std::optional<Guid> GuidFromString(std::string_view text);

}  // namespace os
