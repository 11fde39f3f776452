/*
 * Turns XMPP stanza errors into result codes. Both number functions search the same table, so a
 * condition's place in it fixes its value in each. StanzaErrorCode walks the children of an
 * answer's error element, while StanzaConditionNumber looks up a bare name.
 */
#include "StanzaErrors.h"

#include <array>
#include <string>

#include "im/ResultCodes.h"

namespace im {
namespace {

const char* const kStanzaErrorNamespace = "urn:ietf:params:xml:ns:xmpp-stanzas";

// The order is part of the result codes: moving or inserting an entry renumbers those after it.
// For example, service-unavailable at index 18 gives condition number 19 and result code 31 + 1 +
// 18 = 50.
constexpr std::array<const char*, 22> kConditions = {"bad-request",
                                                     "conflict",
                                                     "feature-not-implemented",
                                                     "forbidden",
                                                     "gone",
                                                     "internal-server-error",
                                                     "item-not-found",
                                                     "jid-malformed",
                                                     "not-acceptable",
                                                     "not-allowed",
                                                     "not-authorized",
                                                     "payment-required",
                                                     "recipient-unavailable",
                                                     "redirect",
                                                     "registration-required",
                                                     "remote-server-not-found",
                                                     "remote-server-timeout",
                                                     "resource-constraint",
                                                     "service-unavailable",
                                                     "subscription-required",
                                                     "undefined-condition",
                                                     "unexpected-request"};

}  // namespace

int StanzaConditionNumber(const std::string& name) {
  for (size_t i = 0; i < kConditions.size(); ++i) {
    if (name == kConditions[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

int StanzaErrorCode(const gloox::Tag* stanza) {
  const gloox::Tag* error = stanza ? stanza->findChild("error") : nullptr;
  if (!error) return kResultStanzaErrorFirst;
  bool named = false;
  for (const gloox::Tag* child : error->children()) {
    // Application-specific children live in other namespaces, and text shares the conditions'
    // namespace without being one, so neither counts as a condition.
    if (child->xmlns() != kStanzaErrorNamespace || child->name() == "text") continue;
    // Set before the lookup, so that an unlisted condition yields kResultFailed unless a later
    // child is listed.
    named = true;
    for (size_t i = 0; i < kConditions.size(); ++i) {
      if (child->name() == kConditions[i]) return kResultStanzaErrorFirst + 1 + static_cast<int>(i);
    }
  }
  return named ? kResultFailed : kResultStanzaErrorFirst;
}

bool IsIqType(const gloox::Tag* stanza, const char* type) {
  // A null stanza gives false; type must not be null, as its characters are compared.
  return stanza && stanza->findAttribute("type") == type;
}

}  // namespace im
