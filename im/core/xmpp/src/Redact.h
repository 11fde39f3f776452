// Log copies of XML with credentials blanked out.
#pragma once

#include <string>

namespace gloox {
inline namespace quorvane {

// `xml` with the text of every <password>, <digest> and <oldpassword>
// element replaced by "***": the password digest is a password equivalent
// and must not reach a log file.
std::string RedactCredentials(const std::string& xml);

}  // namespace quorvane
}  // namespace gloox
