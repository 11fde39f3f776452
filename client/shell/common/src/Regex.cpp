/*
 * Compiles PCRE patterns and tests text against them, sending the outcome of a match or a failed
 * compile to the debug output.
 */
#include "shell/Regex.h"

#include <cstring>
#include <string>

#include "os/Debug.h"

void CompileRegex(const char* pattern, CompiledRegex& compiled) {
  // Emptied first, so a null or invalid pattern leaves no earlier pattern behind, and MatchRegex
  // answers false for a null one.
  compiled.reset();
  if (pattern == nullptr) return;
  const char* error = nullptr;
  int errorOffset = 0;
  // "$" only at the very end: a trailing line break must not pass a check.
  pcre* result = pcre_compile(pattern, PCRE_DOLLAR_ENDONLY, &error, &errorOffset, nullptr);
  if (result == nullptr) {
    os::DebugOutput("PCRE compilation failed at offset " + std::to_string(errorOffset) + ": " +
                    (error ? error : "") + "\n");
    return;
  }
  compiled.reset(result);
}

bool MatchRegex(const pcre* compiled, const char* text) {
  if (compiled == nullptr || text == nullptr) return false;
  int rc =
      pcre_exec(compiled, nullptr, text, static_cast<int>(std::strlen(text)), 0, 0, nullptr, 0);
  // With no output vector a match returns 0, so zero counts as success.
  if (rc >= 0) {
    os::DebugOutput("\nOK, has matched ...\n\n");
    return true;
  }
  if (rc == PCRE_ERROR_NOMATCH) {
    os::DebugOutput("Sorry, no match ...\n");
  } else {
    os::DebugOutput("Matching error " + std::to_string(rc) + "\n");
  }
  return false;
}
