// The password digest that the login sends and the saved logins keep; the
// client shell, the local server stack and the tests all make it here.
//
// The digest is a contract with the server: SHA-256 of the password's bytes
// in the GBK code page (the bytes Windows clients hash), every pair of digest
// bytes swapped, SHA-256 of those 32 bytes, as 64 lowercase hex digits.
// Thread-safe; no state.
#pragma once

#include <string>
#include <string_view>

namespace os {

// `password` is UTF-8 as the window gives it. Throws os::CodePageError when
// it holds a character GBK cannot represent (the login refuses such
// passwords before a digest is asked for).
std::string HashPassword(std::string_view password);

// The same digest over bytes already in the code page.
std::string HashPasswordBytes(std::string_view codePageBytes);

}  // namespace os
