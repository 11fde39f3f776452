// Result codes of XMPP error answers, shared by the managers.
#pragma once

#include <gloox/tag.h>

#include <string>

namespace im {

// An IQ of type "error": 31 when its error element names no condition, 32
// "bad-request" .. 53 "unexpected-request" in the order of the XMPP stanza
// error conditions, -1 for a condition outside that list.
int StanzaErrorCode(const gloox::Tag* stanza);

// The number of a stanza error condition in the order of the XMPP stanza
// error conditions: 1 "bad-request" .. 22 "unexpected-request"; 0 for any
// other name.
int StanzaConditionNumber(const std::string& name);

// The IQ's "type" attribute.
bool IsIqType(const gloox::Tag* stanza, const char* type);

}  // namespace im
