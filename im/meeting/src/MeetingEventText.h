// How the meeting client reads the identities and texts of pushed events.
#pragma once

#include <gloox/jid.h>
#include <gloox/tag.h>

#include <string>

#include "MeetingVocabulary.h"
#include "meeting/Meeting.h"

namespace meeting::events {

// The meeting: the user part of the sender's address as a decimal number.
inline MID MidOf(const gloox::Tag& stanza) {
  return MID(TextToInt64(gloox::JID(stanza.findAttribute("from")).username()));
}

// The member: the resource of the sender's address; empty without one.
inline im::UID SenderOf(const gloox::Tag& stanza) {
  const std::string resource = gloox::JID(stanza.findAttribute("from")).resource();
  return resource.empty() ? im::UID() : im::UID(resource);
}

// Text from the service as UTF-16; false (and nothing stored) when it is not
// valid UTF-8, so that a malformed event is dropped instead of ending the
// parse thread.
inline bool Wide(const std::string& utf8, std::u16string& text) {
  try {
    text = Utf8ToWide(utf8);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace meeting::events
