// Text between the wide strings of the library's interfaces and the UTF-8
// of XML stanzas, where the peer's bytes or the caller's characters may not
// fit: one bad character costs one character, never the whole text.
#pragma once

#include <string>

namespace im {

// UTF-8 from a peer to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::u16string WideFromPeer(const std::string& utf8);

// UTF-16 to UTF-8 for an XML element: unpaired surrogates and characters
// XML cannot carry become U+FFFD (the XML library drops a whole text that
// holds any of them).
std::string Utf8ForXml(const std::u16string& wide);

}  // namespace im
