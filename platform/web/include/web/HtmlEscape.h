// Escaping of text placed into the chat page's HTML.
#pragma once

#include <string>
#include <string_view>

namespace web {

// Text as HTML that shows it verbatim: & < > " ' as entities, each blank as
// &nbsp; (runs of blanks keep their width), a line feed as <br/>; carriage
// returns are dropped.
std::string HtmlEscape(std::string_view text);

// Text for a double- or single-quoted attribute value: & < > " ' as
// entities, nothing else changed.
std::string HtmlEscapeAttribute(std::string_view text);

}  // namespace web
