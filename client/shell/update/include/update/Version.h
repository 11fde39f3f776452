// Version numbers of the client: four signed 32-bit numbers in text order,
// written "%d.%d.%d.%d" (for example "3.5.1.10227").
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace update {

using Version = std::array<int32_t, 4>;

// Reads "a.b.c.d" (each an optional sign and decimal digits, leading blanks
// allowed, anything after the fourth number ignored). True only when all
// four numbers were read; the numbers read before the text stopped matching
// are stored all the same, the others keep their values. An empty text gives
// false and changes nothing. A number outside 32 bits stops the reading.
bool ParseVersionText(std::string_view text, Version& out);

// True when `a` is strictly newer than `b`: at the first position where they
// differ, a's number is greater (signed). Equal versions give false.
bool IsVersionNewer(const Version& a, const Version& b);

}  // namespace update
