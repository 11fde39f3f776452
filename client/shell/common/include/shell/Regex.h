// Patterns compiled once and matched against whole texts (PCRE), as the
// account checks of the login form use them.
//
// "$" matches only at the very end of the text (a final line break is not
// skipped), so a text with a trailing newline does not pass a "^…$" check.
// A compiled pattern may be matched from several threads at once.
#pragma once

#include <pcre.h>

#include <memory>
#include <string>

struct PcreDeleter {
  void operator()(pcre* compiled) const { pcre_free(compiled); }
};
using CompiledRegex = std::unique_ptr<pcre, PcreDeleter>;

// A null pattern gives no compiled pattern; so does a pattern that does not
// compile (a diagnostic line goes to the debug output).
void CompileRegex(const char* pattern, CompiledRegex& compiled);
// False for no compiled pattern or a null text.
bool MatchRegex(const pcre* compiled, const char* text);
inline bool MatchRegex(const CompiledRegex& compiled, const char* text) {
  return MatchRegex(compiled.get(), text);
}
inline bool MatchRegex(const CompiledRegex& compiled, const std::string& text) {
  return MatchRegex(compiled.get(), text.c_str());
}
