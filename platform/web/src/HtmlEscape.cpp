/*
 * Escapes text for HTML one character at a time, so the ampersand of an entity just written is
 * never escaped again; both functions share the entity table.
 */
#include "web/HtmlEscape.h"

namespace web {
namespace {

bool AppendEntity(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      out += "&quot;";
      return true;
    case '\'':
      out += "&#39;";
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    if (AppendEntity(out, c)) continue;
    // Tabs and the bytes of multi-byte characters match none of these cases and pass through
    // unchanged.
    if (c == ' ')
      out += "&nbsp;";
    else if (c == '\n')
      out += "<br/>";
    else if (c != '\r')
      out += c;
  }
  return out;
}

std::string HtmlEscapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!AppendEntity(out, c)) out += c;
  return out;
}

}  // namespace web
