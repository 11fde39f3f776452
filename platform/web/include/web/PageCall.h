// The calls a host makes on a page: one function name with string and
// boolean arguments, written as a script call ("WinCall_Chat(\"a\",false)").
// The view parses the call and runs its own code for the name; the text is
// never evaluated as script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace web {

using PageArg = std::variant<std::string, bool>;

struct PageCall {
  std::string function;
  std::vector<PageArg> args;
};

// Grammar: identifier "(" [arg {"," arg}] ")" [";"], blanks allowed between
// tokens; an arg is a double-quoted string with the escapes \\ \" \' \n \r
// \t, or the bare word true or false. Anything else gives nullopt.
std::optional<PageCall> ParsePageCall(std::string_view text);

// The argument as a string literal the parser reads back to the same text.
std::string QuoteCallArg(std::string_view text);

}  // namespace web
