// Account names that come from the server (the account id of a new
// registration, the user name of the login) are used by the main program to
// name per-account folders and keys. Only names of this shape are accepted.
#pragma once

#include <string>

namespace im {

// True for 1..64 characters of letters, digits and ". _ - + @", not starting
// with "." and without "..": never a path separator or a parent folder.
bool IsSafeAccountName(const std::string& name);

}  // namespace im
