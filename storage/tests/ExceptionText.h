// The message of the wrapper's exception, for tests that check error texts.
#pragma once

#include <string>

#include "storage/SQLite3Exception.h"

namespace storage_test {

// Runs `action` and returns the message of the CSQLite3Exception it throws.
template <typename F>
std::string MessageOf(F action) {
  try {
    action();
  } catch (const CSQLite3Exception& e) {
    return e.errorMessage() ? e.errorMessage() : "(null)";
  }
  return "(no exception)";
}

}  // namespace storage_test
