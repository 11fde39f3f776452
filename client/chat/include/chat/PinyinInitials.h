// The key the local contact search matches typed letters against: the
// Mandarin initials of a display name, so "ZS" finds 张三.
#pragma once

#include <cstddef>
#include <string>

// Reduces a display name (the program's 8-bit text) to its initials key:
// every Chinese ideograph becomes the capital initial of its reading, ASCII
// letters stay as they are, full-width digits and letters become ASCII digits
// and capitals, everything else is dropped. Replaces `out` and returns its
// length in bytes. Thread-safe (the table is constant).
size_t GetPinyinInitials(std::string text, std::string& out);
