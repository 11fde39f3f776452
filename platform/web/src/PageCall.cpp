/*
 * Reads a single call written as text, such as name("a", true);, into a function name and a list
 * of string or boolean arguments, and quotes strings for use in such calls. The reader moves one
 * position forward through the text, and the first thing that does not fit makes the whole result
 * nullopt, so a caller never gets half a call.
 */
#include "web/PageCall.h"

#include <cctype>

namespace web {
namespace {

class CallReader {
 public:
  explicit CallReader(std::string_view text) : s_(text) {}

  std::optional<PageCall> Read() {
    PageCall call;
    SkipBlanks();
    // Digits are taken anywhere in the name here; the check after the loop then refuses a name
    // that starts with one.
    while (pos_ < s_.size() && (std::isalnum(Byte()) || s_[pos_] == '_'))
      call.function += s_[pos_++];
    if (call.function.empty() || std::isdigit(static_cast<unsigned char>(call.function[0])))
      return std::nullopt;
    if (!Expect('(')) return std::nullopt;
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == ')') {
      ++pos_;
    } else {
      for (;;) {
        // A comma must be followed by another value, so f("a",) is refused.
        auto arg = ReadArg();
        if (!arg) return std::nullopt;
        call.args.push_back(std::move(*arg));
        SkipBlanks();
        if (pos_ >= s_.size()) return std::nullopt;
        char c = s_[pos_++];
        if (c == ')') break;
        if (c != ',') return std::nullopt;
      }
    }
    SkipBlanks();
    // One closing semicolon is allowed and nothing after it: a();b() fails as a whole instead of
    // yielding its first call.
    if (pos_ < s_.size() && s_[pos_] == ';') ++pos_;
    SkipBlanks();
    if (pos_ != s_.size()) return std::nullopt;
    return call;
  }

 private:
  unsigned char Byte() const { return static_cast<unsigned char>(s_[pos_]); }
  void SkipBlanks() {
    while (pos_ < s_.size() && std::isspace(Byte())) ++pos_;
  }
  bool Expect(char c) {
    SkipBlanks();
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Matches a whole word only, so "trueish" is not read as true; on failure the position stays put
  // for the next try.
  bool Word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    size_t end = pos_ + w.size();
    if (end < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[end])) || s_[end] == '_'))
      return false;
    pos_ = end;
    return true;
  }
  std::optional<PageArg> ReadArg() {
    SkipBlanks();
    if (Word("true")) return PageArg(true);
    if (Word("false")) return PageArg(false);
    if (pos_ >= s_.size() || s_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return PageArg(std::move(out));
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return std::nullopt;
      char e = s_[pos_++];
      switch (e) {
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        case '\'':
          out += '\'';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;  // unterminated
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<PageCall> ParsePageCall(std::string_view text) { return CallReader(text).Read(); }

// Escapes just what ReadArg must see escaped or can decode, so the text reads back unchanged: a"b
// becomes "a\"b".
std::string QuoteCallArg(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace web
