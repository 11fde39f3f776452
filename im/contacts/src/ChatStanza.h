// The one-to-one chat message as the contact manager writes and reads it:
//
//   <message type="chat" from="me@host" to="you@host" time="1700000000">
//     <body-text>plain text</body-text><body-quorvane>markup</body-quorvane>
//   </message>
//
// Receivers read the standard "body" as the plain text (what any XMPP client
// sends) and "body-quorvane" as the markup.
#pragma once

#include <gloox/tag.h>

#include <cstdint>
#include <string>

namespace im::contacts {

struct ChatMessage {
  std::string sender;  // bare JID
  std::u16string text;
  std::u16string markup;
  int64_t time = 0;
};

// A new stanza, owned by the caller.
gloox::Tag* BuildChatStanza(const std::string& from, const std::string& to,
                            const std::u16string& text, const std::u16string& markup, int64_t time);

// False for a stanza that is not a chat message.
bool ReadChatStanza(const gloox::Tag* stanza, ChatMessage* message);

// A signed decimal 64-bit number; 0 for anything else.
int64_t ParseInt64(const std::string& text);

}  // namespace im::contacts
