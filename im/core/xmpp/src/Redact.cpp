/*
 * Works on a copy of the XML, making one pass per secret element name and overwriting the text
 * between its start and end tags.
 */
#include "Redact.h"

namespace gloox {
inline namespace quorvane {

std::string RedactCredentials(const std::string& xml) {
  static const char* const kSecretElements[] = {"password", "digest", "oldpassword"};
  std::string out = xml;
  for (const char* name : kSecretElements) {
    const std::string open = std::string("<") + name;
    const std::string close = std::string("</") + name + ">";
    size_t at = 0;
    while ((at = out.find(open, at)) != std::string::npos) {
      const size_t after_name = at + open.size();
      // Only this element, not one whose name merely starts the same way.
      if (after_name >= out.size() || (out[after_name] != '>' && out[after_name] != ' ')) {
        at = after_name;
        continue;
      }
      const size_t body = out.find('>', after_name);
      // A start tag ending in "/>" has no text to hide.
      if (body == std::string::npos || out[body - 1] == '/') {
        at = after_name;
        continue;
      }
      const size_t end = out.find(close, body);
      if (end == std::string::npos) break;
      out.replace(body + 1, end - body - 1, "***");
      // Steps over '>' and the three stars to the end tag. In <password>abc</password>, body is 9
      // and the search resumes at 13.
      at = body + 4;
    }
  }
  return out;
}

}  // namespace quorvane
}  // namespace gloox
